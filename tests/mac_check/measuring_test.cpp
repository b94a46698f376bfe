// The measuring before the cases in iCloud Drive (mac-check/measuring.h), on
// a made-up helper and clock: the file waited for sized until its download
// fits the waits, each file made in place of the last, and every answer of
// the helper's `download` handled, each with its RECORD line.
#include <gtest/gtest.h>

#include <sstream>

#include "made_up_icloud.h"
#include "measuring.h"

namespace {

using mac_check::MacCannotRun;
using mac_check::Measuring;
using mac_check::Preparing;
using mac_check::ScratchFiles;

const ScratchFiles files("/icloud/scratch");

struct Measure : made_up::MadeUpPreparing {
    Measure() {
        settings.file_mib = 2;
        settings.file_cap_mib = 16;
        settings.margins.settle_ms = 30000;
        mac.kib[files.first_waited_for] = 2048;
        mac.status[files.first_waited_for] = made_up::current;
    }
};

// The reads measured (30 ms and 25 ms the slowest, twice) make the waits
// need 30 + 3 x 200 + 250 = 880 ms of a download; orvane's deadline leaves
// 150,000 ms at most.
struct Sizing {
    const char* what;
    long long cap_mib;
    std::function<long long(long long kib)> ms_of;
    const char* file;  // the file waited for at the end; empty: cannot run
    const char* said;  // a line of the record, or the reason it cannot run
};

long long fixed(long long, long long ms) { return ms; }

TEST(Measuring, SizesTheFileWaitedForUntilItsDownloadFitsTheWaits) {
    const Sizing sizings[] = {
        {"too short: a larger file, in proportion to the time, twice", 16, [](long long kib) { return kib / 4; },
         "/icloud/scratch/sample-7836.bin", "RECORD a download of 2048 KiB lasted less than the 880 ms needed: a file of 7836 KiB is measured"},
        {"too long: the smallest file that the waits need", 16, [](long long kib) { return kib * 100; },
         "/icloud/scratch/sample-25.bin",
         "RECORD a download of 2048 KiB was not over within 150000 ms; the check allows 150000 ms at most: a file of 25 KiB, the smallest that the waits need, is measured"},
        {"at the cap: the last measured", 16, [](long long kib) { return kib / 100; }, "/icloud/scratch/sample-16384.bin",
         "RECORD no file of up to 16 MiB (in 2 tries) came down in 880 ms or more: the file waited for is the last measured, 16384 KiB, in 146 ms at least; the judgments that need a second read, or a download in progress, say so where they find none"},
        {"out of tries: the last measured", 256, [](long long kib) { return fixed(kib, 300); },
         "/icloud/scratch/sample-87023.bin",
         "RECORD no file of up to 256 MiB (in 3 tries) came down in 880 ms or more: the file waited for is the last measured, 87023 KiB, in 270 ms at least; the judgments that need a second read, or a download in progress, say so where they find none"},
        {"too slow however small", 16, [](long long kib) { return fixed(kib, 160000); }, "",
         "a download of 25 KiB (the smallest file that the waits need) was not over within 150000 ms, and the check allows 150000 ms at most (half of orvane's 300 s deadline), where the waits need one that lasts 880 ms or more: this network is too slow for the check; on a faster one it can run"},
        {"too long at the last try", 256, [](long long kib) { return kib > 20000 ? 160000 : 300; }, "",
         "a download of 87023 KiB (the last of the 3 files measured) was not over within 150000 ms, and the check allows 150000 ms at most (half of orvane's 300 s deadline), where the waits need one that lasts 880 ms or more: this network is too slow for the check; on a faster one it can run"},
    };
    for (const Sizing& sizing : sizings) {
        SCOPED_TRACE(sizing.what);
        Measure measure;
        measure.settings.file_cap_mib = sizing.cap_mib;
        measure.mac.ms_of = sizing.ms_of;
        Preparing preparing = measure.preparing();
        Measuring measuring(preparing, files, files.first_waited_for, 2048);
        if (std::string(sizing.file).empty()) {
            try {
                measuring.measured();
                ADD_FAILURE() << "measured on a network too slow for the check:\n" << measure.out.str();
            } catch (const MacCannotRun& why) {
                EXPECT_EQ(why.what(), std::string(sizing.said));
            }
            continue;
        }
        ASSERT_TRUE(measuring.measured()) << measuring.failure() << '\n' << measure.out.str();
        EXPECT_EQ(measuring.file(), sizing.file);
        EXPECT_NE(measure.out.str().find(std::string(sizing.said) + "\n"), std::string::npos) << measure.out.str();
        // One file of the measuring in iCloud Drive at a time; the file
        // waited for remembered, and no other of them.
        EXPECT_EQ(measure.mac.most_measured_at_once, 1u);
        EXPECT_EQ(measure.carried.facts.count(sizing.file), 1u);
        EXPECT_EQ(measure.carried.facts.size(), 1u);
        EXPECT_EQ(measure.carried.facts[sizing.file].digest, "d1g35t");
        EXPECT_EQ(measuring.figures().file_kib * 1024,
                  std::stoll(measure.carried.facts[sizing.file].size));
    }
}

TEST(Measuring, FitsAtOnceWithTheFiguresOfTheFileMeasured) {
    Measure measure;
    // One hiccup of 1.6 s among the reads of the file current.
    measure.mac.read_sampler = {"10 20 5 1600 3 40 1600 25\n", "10 20 5 8 3 40 30 20\n"};
    measure.mac.ms_of = [](long long) { return 2000LL; };
    Preparing preparing = measure.preparing();
    Measuring measuring(preparing, files, files.first_waited_for, 2048);
    ASSERT_TRUE(measuring.measured()) << measuring.failure();
    const std::string out = measure.out.str();
    EXPECT_NE(out.find("RECORD the file waited for (2048 KiB) comes down in no less than 1800 ms, at least the 880 ms "
                       "that a wait needs to read it twice and a signal to find its download in progress, and in no "
                       "more than 2000 ms, at most the 150000 ms that leave orvane's 300 s deadline at least half its "
                       "length\n"),
              std::string::npos)
        << out;
    // Every read measured counts, the slowest of all left out as a hiccup:
    // the evicted file's 30 ms, above the download's 20 ms.
    EXPECT_EQ(measuring.figures().slowest_read_ms, 30);
    EXPECT_EQ(*measuring.figures().outlier_read_ms, 1600);
    EXPECT_EQ(*measuring.figures().wake_late_ms, 7);
    EXPECT_EQ(measuring.figures().download_floor_ms, 1800);
    EXPECT_EQ(*measuring.figures().download_top_ms, 2000);
    EXPECT_EQ(measuring.file(), files.first_waited_for);
}

TEST(Measuring, WakeUpsNotMeasuredTakeTheNoise) {
    Measure measure;
    measure.mac.wakeups = "late\n";
    Preparing preparing = measure.preparing();
    Measuring measuring(preparing, files, files.first_waited_for, 2048);
    ASSERT_TRUE(measuring.measured());
    EXPECT_NE(measure.out.str().find("RECORD how late this Mac wakes a process from a sleep of 2000 ms: not measured; "
                                     "200 ms taken\n"),
              std::string::npos);
    EXPECT_EQ(*measuring.figures().wake_late_ms, 200);
}

// Each answer of the helper's `download`, its RECORD line, and whether its
// request may still run.
TEST(Measuring, HandlesEveryAnswerOfTheHelpersDownload) {
    struct Answer {
        const char* what;
        std::string answer;
        int status;
        bool measured;
        const char* record;
        bool pending;
    };
    const Answer answers[] = {
        {"downloaded", "DOWNLOADED 1900500 2000001 19 20001 15000\n", 0, true,
         "RECORD a download of the file (2048 KiB) asked for by the helper: not over 1900 ms after the request, over "
         "by 2001 ms (19 reads, 100 ms apart, the slowest 21 ms)",
         false},
        {"not over in time", "NOT_CURRENT 150000000 1500 20000\n", 0, true,
         "RECORD a download of the file (2048 KiB) asked for by the helper: not over after 150 s", true},
        {"refused", "REFUSED NSCocoaErrorDomain 256 The file couldn't be opened.\n", 0, false,
         "RECORD a download of the file asked for by the helper: the platform refused the helper's download request: "
         "NSCocoaErrorDomain 256 The file couldn't be opened.",
         false},
        {"nothing", "", 1, false,
         "RECORD a download of the file asked for by the helper: the helper answered nothing to `download` (exit "
         "status 1)",
         true},
        {"nothing, at its limit", "", 142, false,
         "RECORD a download of the file asked for by the helper: the helper answered nothing to `download` (exit "
         "status 142: ended at its limit of 180 s)",
         true},
        {"a wrong answer", "DOWNLOADED 1900500 2000001\nsoon\n", 0, false,
         "RECORD a download of the file asked for by the helper: the helper's answer to `download` is not one it "
         "gives: \"DOWNLOADED 1900500 2000001\\nsoon\"",
         true},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.what);
        Measure measure;
        measure.mac.download = [&](long long, long long) { return answer.answer; };
        measure.mac.download_status = answer.status;
        Preparing preparing = measure.preparing();
        Measuring measuring(preparing, files, files.first_waited_for, 2048);
        EXPECT_EQ(measuring.download_measured(150000), answer.measured);
        EXPECT_EQ(measure.out.str(), std::string(answer.record) + "\n");
        EXPECT_EQ(measure.carried.pending.count(files.first_waited_for), answer.pending ? 1u : 0u);
        EXPECT_EQ(measure.mac.commands.back(), "helper download " + files.first_waited_for + " 150");
    }
}

// A measuring that fails says why: a helper that could not read the file,
// or a file waited for that could not be made in place of the last (whose
// request is then no longer waited for).
TEST(Measuring, SaysWhyItCouldNotMeasure) {
    Measure measure;
    measure.mac.read_sampler = {"10 20\n"};
    Preparing preparing = measure.preparing();
    Measuring measuring(preparing, files, files.first_waited_for, 2048);
    EXPECT_FALSE(measuring.measured());
    EXPECT_EQ(measuring.failure(), "the helper could not read it");
    EXPECT_EQ(measure.out.str(), "RECORD a read of the uploaded file, current: the helper could not read it\n");

    Measure replaced;
    replaced.mac.ms_of = [](long long kib) { return kib / 4; };
    Preparing again = replaced.preparing();
    Measuring remade(again, files, files.first_waited_for, 2048);
    replaced.mac.dd_status = 1;
    replaced.mac.dd_err = "dd: sample-7836.bin: Input/output error\n";
    EXPECT_FALSE(remade.measured());
    EXPECT_EQ(remade.failure(), "no file of 7836 KiB could be made");
    EXPECT_NE(replaced.out.str().find("FAIL   setup: sample-7836.bin could not be written in iCloud Drive: dd: "
                                      "sample-7836.bin: Input/output error\n"),
              std::string::npos);
    // The file it was to replace is gone, and so is its request.
    EXPECT_EQ(replaced.mac.kib.count(files.first_waited_for), 0u);
    EXPECT_EQ(replaced.carried.pending.count(files.first_waited_for), 0u);
}

}  // namespace
