// The loop over the table of the cases in iCloud Drive (mac-check/icloud_loop.h),
// on a made-up Mac, a made-up clock and made-up cases: which rows run, which
// are skipped and with what, what eviction is tried, and the sleep's
// ceiling each wait is judged against.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <sstream>

#include "icloud_loop.h"

namespace {

using mac_check::IcloudCaseRow;

// Files that evict or not, a folder that does; each case's run noted with
// the file it acted on and the sleep's ceiling it was judged against.
struct MadeUpMac : mac_check::EvictionWorld, mac_check::IcloudLoopWorld {
    long long now = 0;
    bool files_evict = true;
    std::map<std::string, std::string> status;
    bool folder_dataless = false;
    bool folders_evict = true;
    std::deque<std::optional<long long>> wake_ups;
    std::optional<std::string> nosync_refused;
    std::vector<std::string> calls;

    std::string status_of(const std::string& path) const {
        return status.count(path) != 0 ? status.at(path) : "Current";
    }
    Answer helper(const std::vector<std::string>& args, bool) override {
        calls.push_back(args[0] + " " + args[1]);
        now += 5;
        const std::string& what = args[0];
        const std::string& path = args[1];
        if (what == "status") return {true, status_of(path) + "\n"};
        if (what == "progress") return {true, "REQUESTED=0 DOWNLOADING=0 STATUS=" + status_of(path) + "\n"};
        if (what == "dataless") return {true, folder_dataless ? "DATALESS=1\n" : "DATALESS=0\n"};
        if (what == "uploaded") return {true, "UPLOADED=1\n"};
        if (path.find("deep/note") != std::string::npos || path.rfind("/deep") == path.size() - 5) {
            if (what == "evict" && !folders_evict) return {false, "EVICT_FAILED: NSCocoaErrorDomain 256\n"};
            if (what == "evict") folder_dataless = true;
            return {true, "EVICTED\n"};
        }
        if (!files_evict) return {false, "EVICT_FAILED: NSCocoaErrorDomain 256\n"};
        status[path] = "NotDownloaded";
        return {true, "EVICTED\n"};
    }
    std::string facts(const std::string&) override { return "65536 1767225600"; }
    long long now_ms() override { return now; }
    void sleep_ms(long long ms) override { now += ms; }

    mac_check::EvictionWorld& platform() override { return *this; }
    void run_case(const IcloudCaseRow& row, const std::string& file, const std::string& way,
                  const mac_check::Judging& judging, mac_check::Carried&, mac_check::Verdicts&) override {
        calls.push_back("case " + row.name + " " + file + (way.empty() ? "" : " " + way) + " ceiling " +
                        std::to_string(judging.bounds.sleep_ceiling_ms) + " floor " +
                        std::to_string(judging.bounds.sleep_floor_ms));
        // What orvane fetches, the next eviction evicts again.
        status[file] = "Current";
        folder_dataless = false;
    }
    std::string note(const std::string& title, const std::vector<std::string>& args) override {
        calls.push_back("note " + title);
        if (args[0] != "request") return "";
        // The link's file, fetched at once.
        status["/d/s/small.bin"] = "Current";
        return "ACCEPTED\n";
    }
    std::optional<long long> wake_late_ms(long long sleep_ms) override {
        if (wake_ups.empty() || sleep_ms != 2000) return std::nullopt;
        const std::optional<long long> late = wake_ups.front();
        wake_ups.pop_front();
        return late;
    }
    std::optional<std::string> write_failure(const std::string& path, const std::string&) override {
        calls.push_back("write " + path);
        return nosync_refused;
    }

    // The calls that begin with WORD, in order.
    std::vector<std::string> calls_of(const std::string& word) const {
        std::vector<std::string> of;
        for (const std::string& call : calls) {
            if (call.rfind(word, 0) == 0) of.push_back(call);
        }
        return of;
    }
    std::vector<std::string> cases_run() const {
        std::vector<std::string> names;
        for (const std::string& call : calls_of("case ")) names.push_back(call.substr(5, call.find(' ', 5) - 5));
        return names;
    }
};

struct Loop {
    MadeUpMac mac;
    std::ostringstream out;
    mac_check::Verdicts verdicts{out};
    mac_check::Carried carried;
    mac_check::Judging judging;

    void run(const std::vector<std::string>& only = {}) {
        mac_check::IcloudLoopSettings settings(mac_check::CaseFiles("/d/s", "/d/s/sample-64.bin", "/l/link.bin", "/home"));
        settings.eviction.current = "Current";
        settings.eviction.not_downloaded = "NotDownloaded";
        settings.eviction.settle_seconds = 5;
        settings.eviction.eviction_seconds = 6;
        settings.only = only;
        mac_check::Figures figures;
        figures.wake_late_ms = 50;
        judging.bounds = mac_check::derive_bounds(figures);
        mac_check::run_icloud_loop(mac_check::cases_in_icloud(), settings, judging, carried, mac, verdicts, out);
    }
    std::vector<std::string> lines_of(const std::string& start) const {
        std::vector<std::string> lines;
        std::istringstream text(out.str());
        for (std::string line; std::getline(text, line);) {
            if (line.rfind(start, 0) == 0) lines.push_back(line);
        }
        return lines;
    }
};

// A Mac that never evicts a file, or a folder: each row that needs it
// evicted is skipped, saying so, and so is the row after it that takes the
// file as it left it, but those whose skip another row's said (the status
// after a wait) and those only recorded; the eviction is tried for its
// whole time once, then never again (each later precondition only reads
// the status), and the other kind's eviction goes on: its rows run, and so
// do those on the current file.
TEST(IcloudLoop, WhatCannotBeEvictedSkipsItsRowsAndIsTriedOnce) {
    const std::string file_skip = ": the file could not be evicted (a skip fails the run)";
    const std::string again = ": the file could not be evicted again (a skip fails the run)";
    const std::string folder_skip = ": the folder could not be evicted (a skip fails the run)";
    const struct {
        const char* name;
        bool files_evict;
        std::vector<std::string> skipped;
        std::vector<std::string> not_run;  // the rows skipped, and those skipped silently
        const char* eviction_tried;
    } rows[] = {
        {"a-file",
         false,
         {"status-evicted" + file_skip, "request-evicted" + file_skip, "wait-after-request" + file_skip,
          "wait-evicted" + again, "link-status-evicted" + again, "link-wait-evicted" + again,
          "link-request-evicted" + again, "wait-cancelled-by-SIGINT" + again, "wait-cancelled-by-SIGTERM" + again},
         {"status-evicted", "request-evicted", "wait-after-request", "wait-evicted", "status-after-wait",
          "link-status-evicted", "link-wait-evicted", "link-status-after-wait", "link-request-evicted",
          "wait-cancelled-by-SIGINT", "wait-cancelled-by-SIGTERM"},
         "evict /d/s/s"},
        {"a-folder",
         true,
         {"unmaterialized-status-by-file" + folder_skip, "unmaterialized-status-by-link" + folder_skip,
          "unmaterialized-request" + folder_skip, "unmaterialized-wait" + folder_skip},
         {"evicted-folder-recorded", "unmaterialized-status-by-file", "unmaterialized-status-by-link",
          "unmaterialized-request", "unmaterialized-wait", "evicted-folder-own-status-recorded",
          "folder-commands-recorded"},
         "evict /d/s/deep"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Loop loop;
        loop.mac.files_evict = row.files_evict;
        loop.mac.folders_evict = !row.files_evict;
        loop.run();
        std::vector<std::string> skipped;
        for (const std::string& line : row.skipped) skipped.push_back("SKIP   " + line);
        EXPECT_EQ(loop.lines_of("SKIP"), skipped);
        EXPECT_EQ(loop.verdicts.counts().blocking_skips, static_cast<int>(skipped.size()));
        // Three tries 3 s apart, within the 6 s that eviction is retried.
        EXPECT_EQ(loop.lines_of("       eviction failed for 6 s").size(), 1u) << loop.out.str();
        EXPECT_EQ(loop.mac.calls_of(row.eviction_tried).size(), 3u);
        const std::vector<std::string> run = loop.mac.cases_run();
        for (const IcloudCaseRow& table_row : mac_check::cases_in_icloud()) {
            if (table_row.name.empty()) continue;
            const bool skips = std::count(row.not_run.begin(), row.not_run.end(), table_row.name) != 0;
            EXPECT_EQ(std::count(run.begin(), run.end(), table_row.name), skips ? 0 : 1) << table_row.name;
        }
    }
}

// Each row acts on its own file, by its own way, and the rows that evict
// each evict again (a wait fetches the file); the choreography only
// recorded runs in a whole run, after the request through the link, and
// waits for the file it left current.
TEST(IcloudLoop, EachRowOnItsFileAfterItsOwnEviction) {
    Loop loop;
    loop.run();
    EXPECT_TRUE(loop.lines_of("SKIP").empty()) << loop.out.str();
    const std::vector<std::string> cases = loop.mac.calls_of("case ");
    const auto run_as = [&](const std::string& name) {
        for (const std::string& call : cases) {
            if (call.rfind("case " + name + " ", 0) == 0) return call.substr(0, call.find(" ceiling"));
        }
        return std::string("not run");
    };
    EXPECT_EQ(run_as("non-ascii-decomposed"), "case non-ascii-decomposed /d/s/R\xc3\xa9sum\xc3\xa9.bin /d/s/Re\xcc\x81sume\xcc\x81.bin");
    EXPECT_EQ(run_as("wait-evicted"), "case wait-evicted /d/s/sample-64.bin");
    EXPECT_EQ(run_as("status-after-wait"), "case status-after-wait /d/s/sample-64.bin");
    EXPECT_EQ(run_as("unmaterialized-wait"), "case unmaterialized-wait /d/s/deep/note.txt");
    EXPECT_EQ(run_as("package-recorded"), "case package-recorded /d/s/Note.rtfd/TXT.rtf");
    EXPECT_EQ(run_as("private-places-recorded"), "case private-places-recorded /home");
    EXPECT_EQ(loop.mac.calls_of("evict /d/s/sample-64.bin").size(), 3u);  // wait-evicted, SIGINT, SIGTERM
    EXPECT_EQ(loop.mac.calls_of("evict /d/s/deep").size(), 7u);
    EXPECT_EQ(loop.mac.calls_of("note ").size(), 5u);
    EXPECT_EQ(loop.lines_of("RECORD the file's status "), (std::vector<std::string>{
        "RECORD the file's status 0 s after that request: Current"}));
    // The request on the link is let end before the next eviction.
    const auto asked = std::find(loop.mac.calls.begin(), loop.mac.calls.end(),
                                 "note a download request on the link itself, the file evicted");
    const auto settled = std::find(asked, loop.mac.calls.end(), "progress /d/s/small.bin");
    EXPECT_LT(settled, std::find(asked, loop.mac.calls.end(), "evict /d/s/sample-64.bin"));
}

// A partial run: only the rows named run, their group's precondition made
// though the row that begins the group is not named, and the group's notes
// and wake-ups measured again in their places; a skip is said only of a
// row named; the choreography that is no case never runs.
TEST(IcloudLoop, APartialRunRunsAndSkipsOnlyTheRowsNamed) {
    Loop loop;
    loop.mac.files_evict = false;
    loop.run({"request-evicted", "unmaterialized-wait", "status-current"});
    EXPECT_EQ(loop.lines_of("SKIP"), (std::vector<std::string>{
        "SKIP   request-evicted: the file could not be evicted (a skip fails the run)"}));
    EXPECT_EQ(loop.mac.cases_run(), (std::vector<std::string>{"status-current", "unmaterialized-wait"}));
    EXPECT_TRUE(loop.mac.calls_of("note a download request on the link itself").empty());
    EXPECT_TRUE(loop.mac.calls_of("write ").empty());

    Loop evicting;
    evicting.run({"request-evicted"});
    EXPECT_EQ(evicting.mac.cases_run(), (std::vector<std::string>{"request-evicted"}));
    EXPECT_EQ(evicting.mac.calls_of("note "), (std::vector<std::string>{
        "note the platform's own values of an evicted file", "note the platform's values a second after that request"}));
    EXPECT_EQ(evicting.lines_of("RECORD how late").size(), 1u) << evicting.out.str();
}

// The wake-up lateness measured again before each wait whose sleep is
// judged: a larger figure raises the sleep's ceiling for that wait and
// every one after; a smaller one, or none, leaves it; the floor never moves.
TEST(IcloudLoop, WakeUpsMeasuredAgainOnlyRaiseTheCeiling) {
    Loop loop;
    loop.mac.wake_ups = {30, 400, std::nullopt, 100};
    loop.run();
    const long long at_first = 2000 + 50 + 200;
    const long long raised = 2000 + 400 + 200;
    std::vector<std::string> waits;
    for (const std::string& call : loop.mac.calls_of("case ")) {
        for (const char* wait : {"wait-after-request ", "wait-evicted ", "link-wait-evicted ", "unmaterialized-wait ",
                                 "status-current "}) {
            if (call.rfind(std::string("case ") + wait, 0) == 0) waits.push_back(call.substr(call.find(" ceiling") + 1));
        }
    }
    const std::string floor = " floor " + std::to_string(2000 - 5);
    EXPECT_EQ(waits, (std::vector<std::string>{
        "ceiling " + std::to_string(at_first) + floor, "ceiling " + std::to_string(at_first) + floor,
        "ceiling " + std::to_string(raised) + floor, "ceiling " + std::to_string(raised) + floor,
        "ceiling " + std::to_string(raised) + floor}));
    EXPECT_EQ(loop.lines_of("RECORD how late"), (std::vector<std::string>{
        "RECORD how late this Mac wakes a process from a sleep of 2000 ms, again before wait-after-request: 30 ms; "
        "the sleep's ceiling is 2250 ms (this Mac's wake-up lateness, the larger measured, 50 ms)",
        "RECORD how late this Mac wakes a process from a sleep of 2000 ms, again before wait-evicted: 400 ms; "
        "the sleep's ceiling is 2600 ms (this Mac's wake-up lateness, the larger measured, 400 ms)",
        "RECORD how late this Mac wakes a process from a sleep of 2000 ms, again before link-wait-evicted: not "
        "measured; the sleep's ceiling stays 2600 ms",
        "RECORD how late this Mac wakes a process from a sleep of 2000 ms, again before unmaterialized-wait: 100 ms; "
        "the sleep's ceiling is 2600 ms (this Mac's wake-up lateness, the larger measured, 400 ms)"}));
    EXPECT_EQ(loop.judging.bounds.sleep_ceiling_ms, raised);
}

// A *.nosync file that cannot be written fails the setup, saying why, and
// no row after it runs.
TEST(IcloudLoop, ANosyncFileNotWrittenEndsTheLoop) {
    Loop loop;
    loop.mac.nosync_refused = "No space left on device";
    loop.run();
    EXPECT_EQ(loop.lines_of("FAIL"), (std::vector<std::string>{
        "FAIL   setup: local.nosync could not be written in iCloud Drive: No space left on device"}));
    const std::vector<std::string> cases = loop.mac.cases_run();
    EXPECT_EQ(cases.back(), "folder-commands-recorded");
    EXPECT_EQ(loop.verdicts.counts().failed, 1);
}

}  // namespace
