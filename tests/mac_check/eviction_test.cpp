// Eviction before a case's precondition (mac-check/eviction.h), on a
// made-up Mac and a made-up clock: the requests left running are let end
// first, the eviction is retried within its time and read back, and what
// it says of the file's facts and of a refusal.
#include <gtest/gtest.h>

#include <sstream>

#include "eviction.h"

namespace {

using mac_check::Evicted;
using mac_check::EvictionSettings;
using mac_check::EvictionWorld;
using mac_check::FactsByPath;
using mac_check::PendingRequests;

const std::string file = "/icloud/scratch/small.bin";
const std::string folder = "/icloud/scratch/deep";
const std::string deep_file = "/icloud/scratch/deep/file.bin";

// One file and one folder as the platform would have them, and every helper
// call, with its moment. Each call takes 5 ms.
struct MadeUpMac : EvictionWorld {
    long long now = 0;
    std::string status = "Current";
    // A download under way until then; never ending where -1.
    bool downloading = false;
    long long download_ends_ms = 0;
    long long request_takes_ms = 4000;
    // Eviction refused until then; always where -1.
    long long refused_until_ms = 0;
    // An eviction that says EVICTED leaves the file or the folder so.
    bool eviction_holds = true;
    bool folder_dataless = false;
    std::string facts_line = "65536 1767225600";
    std::vector<std::pair<long long, std::string>> calls;

    Answer helper(const std::vector<std::string>& args, bool) override {
        calls.push_back({now, args[0] + " " + args[1]});
        now += 5;
        if (downloading && download_ends_ms >= 0 && now >= download_ends_ms) {
            downloading = false;
            status = "Current";
        }
        const std::string& what = args[0];
        if (what == "progress") {
            return {true, std::string("REQUESTED=") + (downloading ? "1" : "0") + " DOWNLOADING=" +
                              (downloading ? "1" : "0") + " STATUS=" + status + "\n"};
        }
        if (what == "status") return {true, status + "\n"};
        if (what == "dataless") return {true, folder_dataless ? "DATALESS=1\n" : "DATALESS=0\n"};
        if (what == "request") {
            downloading = true;
            download_ends_ms = now + request_takes_ms;
            return {true, "ACCEPTED\n"};
        }
        if (refused_until_ms < 0 || now < refused_until_ms) return {false, "EVICT_FAILED: NSCocoaErrorDomain 256 busy\n"};
        if (eviction_holds && args[1] == folder) folder_dataless = true;
        if (eviction_holds && args[1] != folder) status = "NotDownloaded";
        return {true, "EVICTED\n"};
    }
    std::string facts(const std::string&) override { return facts_line; }
    long long now_ms() override { return now; }
    void sleep_ms(long long ms) override { now += ms; }

    int evictions() const {
        int count = 0;
        for (const auto& call : calls) count += call.second.rfind("evict ", 0) == 0;
        return count;
    }
    long long first_eviction_ms() const {
        for (const auto& call : calls) {
            if (call.second.rfind("evict ", 0) == 0) return call.first;
        }
        return -1;
    }
};

EvictionSettings settings_of(long long settle_seconds, long long eviction_seconds, bool works = true) {
    EvictionSettings settings;
    settings.current = "Current";
    settings.not_downloaded = "NotDownloaded";
    settings.settle_seconds = settle_seconds;
    settings.eviction_seconds = eviction_seconds;
    settings.works = works;
    return settings;
}

// A request left running is waited for, as long as the settle time and no
// longer: the eviction comes only once its download has ended, and never
// where it has not, which is said. A request that shows no download yet is
// not taken for one that has ended.
TEST(Eviction, WaitsForTheRequestsLeftRunning) {
    struct Row {
        const char* name;
        std::string status;
        bool downloading;
        long long ends_ms;
        Evicted evicted;
        long long evicted_after_ms;  // the first eviction no sooner; -1 none
        std::string said;
    };
    const std::vector<Row> rows{
        {"ends-in-12-s", "NotDownloaded", true, 12000, Evicted::yes, 12000, ""},
        {"never-ends", "NotDownloaded", true, -1, Evicted::no, -1,
         "       a download asked for earlier had not ended after 30 s: " + file +
             ", REQUESTED=1 DOWNLOADING=1 STATUS=NotDownloaded\n"},
        {"not-started", "NotDownloaded", false, 0, Evicted::no, -1,
         "       a download asked for earlier had not ended after 30 s: " + file +
             ", REQUESTED=0 DOWNLOADING=0 STATUS=NotDownloaded\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MadeUpMac mac;
        mac.status = row.status;
        mac.downloading = row.downloading;
        mac.download_ends_ms = row.ends_ms;
        FactsByPath facts;
        PendingRequests pending{file};
        std::ostringstream out;
        EXPECT_EQ(mac_check::evict_file(file, facts, pending, settings_of(30, 10), mac, out), row.evicted);
        EXPECT_EQ(out.str(), row.said);
        EXPECT_TRUE(pending.empty());
        if (row.evicted_after_ms < 0) {
            EXPECT_EQ(mac.evictions(), 0);
            EXPECT_GE(mac.now, 30000) << "it gave up before the settle time";
            EXPECT_LT(mac.now, 32000) << "it waited past the settle time";
        } else {
            EXPECT_GE(mac.first_eviction_ms(), row.evicted_after_ms);
        }
    }
}

// An eviction is retried, 3 s apart, within its time, and counts only once
// the platform reads the file as evicted; one that fails for the whole time
// says its last answer and is not to be tried again; a file that reads as
// evicted already is left as it is, whether or not eviction still works.
TEST(Eviction, IsRetriedWithinItsTimeAndReadBack) {
    struct Row {
        const char* name;
        std::string status;
        long long refused_until_ms;
        bool holds;
        bool works;
        Evicted evicted;
        int evictions;
        std::string said;
    };
    const std::string given_up = "       eviction failed for 10 s; its last answer: ";
    const std::vector<Row> rows{
        {"refused-for-5-s", "Current", 5000, true, true, Evicted::yes, 3, ""},
        {"always-refused", "Current", -1, true, true, Evicted::given_up, 5,
         given_up + "EVICT_FAILED: NSCocoaErrorDomain 256 busy\n"},
        {"said-but-not-so", "Current", 0, false, true, Evicted::given_up, 1, given_up + "EVICTED\n"},
        {"given-up-before", "Current", 0, true, false, Evicted::no, 0, ""},
        {"evicted-already", "NotDownloaded", -1, true, false, Evicted::yes, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MadeUpMac mac;
        mac.status = row.status;
        mac.refused_until_ms = row.refused_until_ms;
        mac.eviction_holds = row.holds;
        FactsByPath facts;
        PendingRequests pending;
        std::ostringstream out;
        EXPECT_EQ(mac_check::evict_file(file, facts, pending, settings_of(30, 10, row.works), mac, out), row.evicted);
        EXPECT_EQ(mac.evictions(), row.evictions);
        EXPECT_EQ(out.str(), row.said);
    }
}

// The copy is away from the eviction on; where it was away at the last
// look, a download may have ended since and dated it anew: its date is taken
// afresh, and a change recorded.
TEST(Eviction, TakesTheDateAfreshWhereADownloadMayHaveEnded) {
    MadeUpMac mac;
    FactsByPath facts{{file, {"65536", "1767225000", "", true}}};
    PendingRequests pending;
    std::ostringstream out;
    EXPECT_EQ(mac_check::evict_file(file, facts, pending, settings_of(30, 10), mac, out), Evicted::yes);
    EXPECT_EQ(out.str(), "RECORD the file's modification date across a download: 1767225000 before, 1767225600 after\n");
    EXPECT_EQ(facts[file].modified, "1767225600");
    EXPECT_TRUE(facts[file].copy_was_away);

    // Here at the last look: nothing to take afresh, and the date kept.
    FactsByPath here{{file, {"65536", "1767225000", "abc", false}}};
    std::ostringstream quiet;
    EXPECT_EQ(mac_check::evict_file(file, here, pending, settings_of(30, 10), mac, quiet), Evicted::yes);
    EXPECT_EQ(quiet.str(), "");
    EXPECT_EQ(here[file].modified, "1767225000");
    EXPECT_TRUE(here[file].copy_was_away);
}

// A folder's file is brought in, and its download let end, before the
// folder is evicted; a folder dataless already is left as it is; one whose
// listing stays listed after the eviction says so in its last answer.
TEST(Eviction, OfAFolderBringsItsFileInFirst) {
    MadeUpMac mac;
    mac.status = "NotDownloaded";
    PendingRequests pending;
    std::ostringstream out;
    EXPECT_EQ(mac_check::evict_folder(folder, deep_file, pending, settings_of(30, 10), mac, out), Evicted::yes);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(mac.folder_dataless);
    EXPECT_GE(mac.first_eviction_ms(), mac.request_takes_ms) << "evicted while its file's download went on";
    EXPECT_TRUE(pending.empty());

    mac.calls.clear();
    EXPECT_EQ(mac_check::evict_folder(folder, deep_file, pending, settings_of(30, 10, false), mac, out), Evicted::yes);
    EXPECT_EQ(mac.calls.size(), 1u) << "a dataless folder was looked into or evicted again";

    MadeUpMac listed;
    listed.eviction_holds = false;
    std::ostringstream said;
    EXPECT_EQ(mac_check::evict_folder(folder, deep_file, pending, settings_of(30, 10), listed, said),
              Evicted::given_up);
    EXPECT_EQ(said.str(), "       eviction failed for 10 s; its last answer: EVICTED\n"
                          "the listing is not dataless: DATALESS=0\n");
}

}  // namespace
