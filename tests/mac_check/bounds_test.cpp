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
    figures.outlier_read_ms = figures.slowest_read_ms;
    for (const std::string& line : mac_check::derive_bounds(figures).described()) {
        EXPECT_EQ(line.find("hiccup"), std::string::npos) << line;
    }
}

}  // namespace
