// The bounds, each from its own figure.
#include <gtest/gtest.h>

#include "bounds.h"

namespace {

mac_check::Figures measured() {
    mac_check::Figures figures;
    figures.slowest_read_ms = 40;
    figures.read_cpu_ms = 3;
    figures.start_cpu_ms = 50;
    figures.wake_late_ms = 12;
    return figures;
}

TEST(Bounds, EachFromItsOwnFigure) {
    const mac_check::Bounds bounds = mac_check::derive_bounds(measured());
    EXPECT_EQ(bounds.sleep_floor_ms, 2000 - 5);
    EXPECT_EQ(bounds.sleep_ceiling_ms, 2000 + 12 + 200);
    EXPECT_EQ(bounds.first_read_after_request_ms, 200);
    EXPECT_EQ(bounds.end_after_completion_ms, 200 + 250);
    EXPECT_EQ(bounds.sigterm_after_ms, 40 + 200);
    EXPECT_EQ(bounds.sigint_after_ms, 0);
    EXPECT_EQ(bounds.need_ms, 40 + 3 * 200 + 250);
    EXPECT_EQ(bounds.margins.eof_after_end_ms, 500);
    EXPECT_EQ(bounds.margins.pace_ms, 100);
    // Twice the start and the reads (three, and one each 2 s), and 100 ms.
    EXPECT_EQ(bounds.cpu_ms_for(1999), 2 * (50 + 3 * 3) + 100);
    EXPECT_EQ(bounds.cpu_ms_for(10000), 2 * (50 + 8 * 3) + 100);
}

TEST(Bounds, ChangingOneMarginMovesOnlyWhatIsMadeFromIt) {
    mac_check::Margins margins;
    margins.end_after_signal_ms = 400;
    const mac_check::Bounds moved = mac_check::derive_bounds(measured(), margins);
    const mac_check::Bounds usual = mac_check::derive_bounds(measured());
    EXPECT_EQ(moved.end_after_completion_ms, usual.end_after_completion_ms);
    EXPECT_EQ(moved.sigint_after_ms, usual.sigint_after_ms);
    EXPECT_EQ(moved.need_ms, usual.need_ms + 150);
}

TEST(Bounds, SlowReadsSendSigintInTheSleepToo) {
    mac_check::Figures slow = measured();
    slow.slowest_read_ms = 250;
    EXPECT_EQ(mac_check::derive_bounds(slow).sigint_after_ms, 250 + 200);
    slow.slowest_read_ms = 249;
    EXPECT_EQ(mac_check::derive_bounds(slow).sigint_after_ms, 0);
}

TEST(Bounds, AWakeUpNotMeasuredTakesTheLineMargin) {
    mac_check::Figures unmeasured = measured();
    unmeasured.wake_late_ms.reset();
    const mac_check::Bounds bounds = mac_check::derive_bounds(unmeasured);
    EXPECT_EQ(bounds.wake_late_ms, 200);
    EXPECT_EQ(bounds.sleep_ceiling_ms, 2000 + 200 + 200);
}

TEST(Bounds, TheRecordSaysEachBoundAndTheOutlierLeftOut) {
    mac_check::Figures figures = measured();
    figures.outlier_read_ms = 900;
    const std::vector<std::string> lines = mac_check::derive_bounds(figures).described();
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_NE(all.find("(the slowest read of all, 900 ms, is left out as one hiccup)"), std::string::npos) << all;
    EXPECT_NE(all.find("from 1995 ms"), std::string::npos) << all;
    EXPECT_NE(all.find("to 2212 ms"), std::string::npos) << all;
    EXPECT_NE(all.find("at end-of-file within 500 ms"), std::string::npos) << all;
    EXPECT_EQ(mac_check::derive_bounds(figures).described("CLOCK_UPTIME_RAW").front(),
              "RECORD the bounds, each made from what was measured above, every time on CLOCK_UPTIME_RAW:");
    figures.outlier_read_ms = figures.slowest_read_ms;
    for (const std::string& line : mac_check::derive_bounds(figures).described()) {
        EXPECT_EQ(line.find("hiccup"), std::string::npos) << line;
    }
}

TEST(Bounds, WakeUpsMeasuredAgainOnlyEverRaiseTheSleepsCeiling) {
    const mac_check::Bounds first = mac_check::derive_bounds(measured());
    const mac_check::Bounds later = first.with_wake_late_again(400);
    EXPECT_EQ(later.wake_late_ms, 400);
    EXPECT_EQ(later.sleep_ceiling_ms, 2000 + 400 + 200);
    EXPECT_EQ(later.sleep_floor_ms, first.sleep_floor_ms);
    // A quicker wake-up after that relaxes nothing.
    const mac_check::Bounds quicker = later.with_wake_late_again(3);
    EXPECT_EQ(quicker.wake_late_ms, 400);
    EXPECT_EQ(quicker.sleep_ceiling_ms, later.sleep_ceiling_ms);
    std::string all;
    for (const std::string& line : later.described()) all += line + "\n";
    EXPECT_NE(all.find("to 2600 ms (and this Mac's wake-up lateness, 400 ms"), std::string::npos) << all;
}

TEST(Bounds, ADownloadFitsBetweenTheNeedAndHalfOfOrvanesDeadline) {
    const mac_check::Bounds bounds = mac_check::derive_bounds(measured());
    const long long need = 40 + 3 * 200 + 250;
    EXPECT_EQ(bounds.longest_download_ms, 150000);
    const struct {
        long long floor_ms;
        std::optional<long long> top_ms;
        mac_check::DownloadFit fit;
    } cases[] = {
        {need - 1, need + 100, mac_check::DownloadFit::too_short},
        {need, need + 100, mac_check::DownloadFit::fits},
        {149000, 150000, mac_check::DownloadFit::fits},
        {149900, 150001, mac_check::DownloadFit::too_long},
        {150000, std::nullopt, mac_check::DownloadFit::too_long},  // not over within 150 s
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bounds.fit_of(c.floor_ms, c.top_ms), c.fit) << c.floor_ms;
    }
}

TEST(Bounds, TheFileWaitedForIsSizedDownAsWellAsUp) {
    const mac_check::Bounds bounds = mac_check::derive_bounds(measured());
    const long long need = bounds.need_ms;  // 890 ms
    using mac_check::DownloadFit;
    const struct {
        DownloadFit fit;
        long long file_kib, floor_ms, too_long_kib, next_kib;
    } cases[] = {
        // 32 MiB not over within 150 s: the smallest that the waits need,
        // sized to last twice the need by the proportion.
        {DownloadFit::too_long, 32768, 150000, 0, 32768 * 2 * need / 150000 + 1},
        // A download of 200 s measured.
        {DownloadFit::too_long, 32768, 200000, 0, 32768 * 2 * need / 200000 + 1},
        // Always at least half as small, and never nothing.
        {DownloadFit::too_long, 1000, 160000, 0, 12},
        {DownloadFit::too_long, 64, 1000, 0, 32},
        {DownloadFit::too_long, 1, 160000, 0, 1},
        // Too short: twice the proportion, at least twice the size, at most the cap.
        {DownloadFit::too_short, 32768, 100, 0, 256 * 1024},
        {DownloadFit::too_short, 32768, 1780, 0, 65536},
        {DownloadFit::too_short, 1024, 100, 0, 1024 * 2 * need / 100 + 1},
        // Below a size found too long, halfway to it.
        {DownloadFit::too_short, 12, 400, 40, (12 + 40) / 2},
        {DownloadFit::too_short, 12, 400, 200, 12 * 2 * need / 400 + 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bounds.next_file_kib(c.fit, c.file_kib, c.floor_ms, c.too_long_kib), c.next_kib)
            << c.file_kib << " KiB in " << c.floor_ms << " ms";
    }
}

TEST(Bounds, SettleWaitsAtLeastTwiceTheDownloadMeasured) {
    mac_check::Figures figures = measured();
    EXPECT_EQ(mac_check::derive_bounds(figures).settle_ms, 300000);
    figures.download_top_ms = 12400;
    mac_check::Margins quick;
    quick.settle_ms = 5000;
    const mac_check::Bounds bounds = mac_check::derive_bounds(figures, quick);
    EXPECT_EQ(bounds.settle_ms, 24800);
    std::string all;
    for (const std::string& line : bounds.described()) all += line + "\n";
    EXPECT_NE(all.find("a request left running has 25 s to end before the next eviction (at least 5 s, and twice "
                       "the download measured, 12400 ms)"),
              std::string::npos)
        << all;
    figures.download_top_ms = 100000;
    EXPECT_EQ(mac_check::derive_bounds(figures).settle_ms, 300000);
}

}  // namespace
