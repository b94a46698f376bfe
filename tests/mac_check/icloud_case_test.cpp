// The check's run's command line, and, in the cases in iCloud Drive, what
// carries over from case to case through the files that bash
// and the program hand on (the facts by path, the pending requests, the one
// allowed skip), and what a `--status` row reads of the platform around its
// run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "carried.h"
#include "cases_in_icloud.h"
#include "check_options.h"
#include "check_runs.h"
#include "run_mode.h"
#include "made_up_runs.h"

namespace {

// The check's run, as scripts/check-on-mac.sh gives it every flag.
std::vector<std::string> run_line() {
    return {"run", "--orvane", "/o", "--helper", "/h", "--recorder", "/rec.dylib", "--layer", "objc",
            "--tools", "/t", "--local-dir", "/l", "--record", "/r.txt", "--record-dir", "/r", "--quick", "60",
            "--local-request", "", "--timing-limit", "60", "--timed-runs", "20", "--drive", "/icloud",
            "--run-pid", "42", "--upload-seconds", "600", "--settle-seconds", "5", "--eviction-seconds", "180",
            "--file-mib", "32", "--file-cap-mib", "256", "--read-processes", "4", "--wait-limit", "330",
            "--request-seconds", "60", "--orvane-without-opt-in", "", "--record-limit", "30",
            "--consent-limit", "20", "--only", "wait-evicted", "--only", "usage"};
}

TEST(RunOptions, TheScriptsLineAsGiven) {
    std::string error;
    const std::optional<mac_check::RunFlags> flags = mac_check::parse_run_flags(run_line(), error);
    ASSERT_TRUE(flags) << error;
    EXPECT_FALSE(flags->without_icloud);
    EXPECT_EQ(flags->numbers.at("--settle-seconds"), 5);
    EXPECT_EQ(flags->texts.at("--drive"), "/icloud");
    EXPECT_EQ(flags->texts.at("--local-request"), "");
    EXPECT_EQ(flags->only, (std::vector<std::string>{"wait-evicted", "usage"}));
}

// A setting left out is never taken for 0, nor for a default of the
// program's own: the line is refused, naming it.
TEST(RunOptions, WrongLinesAreRefusedSayingWhy) {
    const auto without = [](const std::string& flag, const std::string& other = "") {
        std::vector<std::string> line = run_line();
        for (std::size_t at = 1; at < line.size();) {
            if (line[at] == flag || line[at] == other) {
                line.erase(line.begin() + static_cast<long>(at), line.begin() + static_cast<long>(at) + 2);
            } else {
                at += 2;
            }
        }
        return line;
    };
    const auto with = [&](const std::string& left_out, const std::vector<std::string>& more) {
        std::vector<std::string> line = without(left_out);
        line.insert(line.end(), more.begin(), more.end());
        return line;
    };
    const struct {
        const char* name;
        std::vector<std::string> line;
        const char* said;
    } rows[] = {
        {"a-limit-left-out", without("--wait-limit"), "run needs --wait-limit"},
        {"the-tools-left-out", without("--tools"), "run needs --tools"},
        {"icloud-drive-left-out", without("--drive"), "run needs --drive"},
        {"a-limit-that-is-no-number", with("--quick", {"--quick", "1 min"}), "--quick needs a whole number"},
        {"a-path-empty", with("--helper", {"--helper", ""}), "run needs --helper"},
        {"a-limit-given-twice", with("", {"--quick", "30"}), "--quick given twice"},
        {"an-option-of-no-mode", with("", {"--counts", "/c"}), "wrong option --counts"},
        {"a-local-request-of-no-kind", with("--local-request", {"--local-request", "maybe"}),
         "--local-request is refused or accepted"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_FALSE(mac_check::parse_run_flags(row.line, error));
        EXPECT_NE(error.find(row.said), std::string::npos) << error;
    }
    // Without iCloud Drive, none of it is needed.
    std::vector<std::string> without_icloud = without("--drive", "--run-pid");
    without_icloud.push_back("--without-icloud");
    std::string error;
    EXPECT_TRUE(mac_check::parse_run_flags(without_icloud, error)) << error;
}

// The facts kept go out and come back as they were, a path with spaces and
// a fact not known yet ("-") included, so that the next case judges the
// file against what this one left.
TEST(Carried, FactsPendingAndTheSkipComeBackAsTheyWent) {
    mac_check::FactsByPath facts;
    facts["/icloud/Mobile Documents/small.bin"] = {"1024", "1767000000", "", true};
    facts["/icloud/Mobile Documents/sample-1024.bin"] = {"1048576", "1767000001", "ab12", false};
    const std::string text = mac_check::facts_text(facts);
    EXPECT_NE(text.find("1024 1767000000 - away /icloud/Mobile Documents/small.bin\n"), std::string::npos) << text;
    const mac_check::FactsByPath back = mac_check::facts_of(text);
    ASSERT_EQ(back.size(), 2u);
    for (const auto& [path, kept] : facts) {
        SCOPED_TRACE(path);
        const mac_check::KeptFacts& seen = back.at(path);
        EXPECT_EQ(seen.size, kept.size);
        EXPECT_EQ(seen.modified, kept.modified);
        EXPECT_EQ(seen.digest, kept.digest);
        EXPECT_EQ(seen.copy_was_away, kept.copy_was_away);
    }
    const mac_check::PendingRequests pending{"/icloud/Mobile Documents/small.bin", "/icloud/a b.bin"};
    EXPECT_EQ(mac_check::pending_of(mac_check::pending_text(pending)), pending);
    EXPECT_TRUE(mac_check::allowed_skip_of(mac_check::allowed_skip_text({true})).used);
    EXPECT_FALSE(mac_check::allowed_skip_of(mac_check::allowed_skip_text({false})).used);
    EXPECT_THROW(mac_check::facts_of("1024 1767000000 -\n"), std::invalid_argument);
    EXPECT_THROW(mac_check::allowed_skip_of("yes\n"), std::invalid_argument);
}

// The one allowed skip, carried in its file: the second cancel case whose
// download was over by orvane's first read, in a run of its own, is a skip
// that fails the run.
TEST(Carried, ASecondSkipOfTheRunBlocksIt) {
    mac_check::Judging judging = made_up::judging();
    mac_check::RunRecord over = made_up::wait("q95-99A,r100-110C", 100, 111, 300, 20);
    over.signal = mac_check::SignalSent{SIGINT, std::nullopt};
    std::string file = mac_check::allowed_skip_text({});
    for (const mac_check::Outcome wanted : {mac_check::Outcome::allowed_skip, mac_check::Outcome::skip}) {
        mac_check::AllowedSkip allowed = mac_check::allowed_skip_of(file);
        const std::vector<mac_check::Verdict> verdicts = mac_check::judge_cancelled("c", over, judging, allowed);
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].outcome, wanted);
        file = mac_check::allowed_skip_text(allowed);
    }
}

// In a place that may name the owner (a provider's folder named by its
// account, a file of theirs), only orvane's tokens and KEY=VALUE lines are
// kept whole, and of any other line the words before its first ": "; the
// place's path, its name and the file's name never, in a line or in a word
// of the command kept in a record folder.
TEST(PrivatePlaces, NothingReadThereIsKept) {
    const mac_check::HiddenPlace place{"/Users/jane/Library/CloudStorage/GoogleDrive-jane@example.com",
                                       "GoogleDrive-jane@example.com", "~/Library/CloudStorage/GoogleDrive-…",
                                       "Jane's notes.txt"};
    const struct {
        const char* line;
        const char* kept;
    } rows[] = {
        {"ICLOUD_MANAGED=false", "ICLOUD_MANAGED=false"},
        {"DOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusCurrent",
         "DOWNLOAD_STATUS=NSURLUbiquitousItemDownloadingStatusCurrent"},
        {"STATUS_CHECK_FAILED: The file “Jane's notes” couldn’t be opened.", "STATUS_CHECK_FAILED: …"},
        {"DOWNLOAD_STATUS=Jane Doe", "…"},
        {"DOWNLOAD_STATUS=", "…"},
        {"Status_Check_Failed", "…"},
        {"A=B=C", "…"},
        {"the notes of GoogleDrive-jane@example.com", "…"},
        {"/Users/jane/Library/CloudStorage/GoogleDrive-jane@example.com/Jane's notes.txt: gone",
         "~/Library/CloudStorage/GoogleDrive-…/…: …"},
        {"GoogleDrive-jane@example.com: gone", "GoogleDrive-…: …"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(mac_check::unnamed(row.line, place), row.kept);
    }
    EXPECT_EQ(mac_check::hidden_in(place.path + "/" + place.file, place), "~/Library/CloudStorage/GoogleDrive-…/…");
}

// A `--status` row run in-process against a helper and tools played by
// scripts, which note each call in a log: the helper reads the file as not
// downloaded, and shows a download once orvane has made the file
// "downloading" (as an orvane that asks for it on a status would).
class IcloudStatusRow : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mac-check-icloud-row.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        script("helper", "echo \"helper $*\" >>'" + dir_ + "/log'\n"
                         "case $1 in\n"
                         "  status) echo NotDownloaded ;;\n"
                         "  progress) [ -e '" + dir_ + "/downloading' ] && d=1 || d=0\n"
                         "    echo \"REQUESTED=0 DOWNLOADING=$d STATUS=NotDownloaded\" ;;\n"
                         "  unmaterialized) shift; exec \"$@\" ;;\n"
                         "esac\n");
        script("tools", "echo \"tools $*\" >>'" + dir_ + "/log'\necho 1024 1767000000\n");
        options_.helper = dir_ + "/helper";
        options_.tools = dir_ + "/tools";
        options_.local_dir = dir_;
        options_.record_dir = dir_ + "/record";
        options_.recorder_why = "not here";
        options_.file = dir_ + "/small.bin";
        options_.current = "Current";
        options_.not_downloaded = "NotDownloaded";
        carried_.facts[options_.file] = {"1024", "1767000000", "", true};
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

    void script(const std::string& name, const std::string& body) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    // An orvane that notes its run and answers NotDownloaded, first
    // running DOING.
    void orvane(const std::string& doing) {
        script("orvane", doing + "\necho \"orvane $*\" >>'" + dir_ + "/log'\n"
                         "printf 'ICLOUD_MANAGED=true\\nDOWNLOAD_STATUS=NotDownloaded\\n'\n");
        options_.orvane = dir_ + "/orvane";
    }
    // The case NAME run; what it printed.
    std::string run(const std::string& name) {
        mac_check::CheckRuns runs(options_, "/nowhere");
        std::ostringstream out;
        mac_check::Verdicts verdicts(out);
        mac_check::Judging judging = made_up::judging();
        judging.current = options_.current;
        judging.not_downloaded = options_.not_downloaded;
        mac_check::IcloudContext context{runs, verdicts, judging, carried_};
        const mac_check::IcloudCaseRow* row = mac_check::icloud_case_named(name);
        if (row == nullptr) return "no such row";
        row->step(*row, context);
        return out.str();
    }
    std::string log() const {
        std::ifstream file(dir_ + "/log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string dir_;
    mac_check::CheckOptions options_;
    mac_check::Carried carried_;
};

// On the file evicted, the platform's request and download values are read
// before and after the run: a status that sets a download going fails
// status-evicted/no-download-shown, even where the record of its calls
// (none here) cannot tell; one that does not passes it.
TEST_F(IcloudStatusRow, TheEvictedFileShowsNoDownloadAfterTheStatus) {
    const struct {
        const char* doing;
        const char* said;
    } rows[] = {
        {"", "PASS   status-evicted/no-download-shown"},
        {"touch '{dir}/downloading'",
         "FAIL   status-evicted/no-download-shown: the platform shows a download after it: before, REQUESTED=0 "
         "DOWNLOADING=0 STATUS=NotDownloaded; after, REQUESTED=0 DOWNLOADING=1 STATUS=NotDownloaded"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.doing);
        std::string doing = row.doing;
        if (!doing.empty()) doing.replace(doing.find("{dir}"), 5, dir_);
        unlink((dir_ + "/downloading").c_str());
        orvane(doing);
        const std::string out = run("status-evicted");
        EXPECT_NE(out.find("PASS   status-evicted/output"), std::string::npos) << out;
        EXPECT_NE(out.find(row.said), std::string::npos) << out;
        EXPECT_NE(out.find("PASS   status-evicted/untouched"), std::string::npos) << out;
    }
}

// In a folder evicted whole, nothing reads the file before orvane does (a
// read from the check's own process would fetch the folder's listing), for
// each kind of case there: a status is judged against the platform's
// reading after the run, and a request must show against no reading before.
TEST_F(IcloudStatusRow, InAnEvictedFolderNothingReadsTheFileBeforeOrvane) {
    const struct {
        const char* name;
        const char* verb;
        const char* judged;  // a verdict that the run gives
    } rows[] = {
        {"unmaterialized-status-by-file", "--status", "PASS   unmaterialized-status-by-file/output"},
        {"unmaterialized-request", "--request-download", "PASS   unmaterialized-request/request-shown"},
        {"unmaterialized-wait", "--download-and-wait", "FAIL   unmaterialized-wait/output"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        unlink((dir_ + "/log").c_str());
        unlink((dir_ + "/downloading").c_str());
        // It answers a status, and sets a download going, which the
        // platform then shows.
        orvane("touch '" + dir_ + "/downloading'");
        const std::string out = run(row.name);
        EXPECT_NE(out.find(row.judged), std::string::npos) << out;
        const std::string calls = log();
        EXPECT_EQ(calls.rfind("helper unmaterialized " + options_.orvane + " " + row.verb + " " + options_.file + "\n", 0),
                  0u)
            << calls;
        EXPECT_NE(calls.find("helper status " + options_.file), std::string::npos) << calls;
    }
}

}  // namespace
