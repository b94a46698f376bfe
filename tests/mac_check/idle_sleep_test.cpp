// The record of idle sleep (mac-check/idle_sleep.h) from pmset's list.
#include "idle_sleep.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// One made-up list of assertions and the whole text that must come of it; what names the case when
// the two differ.
struct IdleCase {
    std::string what;
    std::string assertions;
    std::string said;
};

// Two kinds of line are taken from the list: the system-wide PreventUserIdleSystemSleep line and
// the one whose owner is caffeinate. In the held case the BackgroundTask line, the timeout line
// and powerd's line, whose name merely begins alike, must be left out.
TEST(IdleSleep, ShowsCaffeinatesAssertionOrSaysThereIsNone) {
    const std::string first = "idle sleep: caffeinate -i was asked to hold it off for the whole run; the system shows:\n";
    // Wanted wherever no line of caffeinate's was found: after a system-wide 0 and after an empty
    // list.
    const std::string none = "         no assertion of caffeinate's: idle sleep may not be held off, and a Mac that "
                             "sleeps in the middle fails what is timed\n";
    const IdleCase cases[] = {
        {"held",
         "Assertion status system-wide:\n   BackgroundTask                 0\n"
         "   PreventUserIdleSystemSleep     1\nListed by owning process:\n"
         "   pid 4711(caffeinate): [0x0000e1e000018a1c] 00:00:03 PreventUserIdleSystemSleep named: "
         "\"caffeinate command-line tool\"\n\tTimeout will fire in 180 secs Action=TimeoutActionRelease\n"
         "   pid 99(powerd): PreventUserIdleSystemSleepX named: \"x\"\n",
         first + "         PreventUserIdleSystemSleep     1\n"
                 "         pid 4711(caffeinate): [0x0000e1e000018a1c] 00:00:03 PreventUserIdleSystemSleep named: "
                 "\"caffeinate command-line tool\"\n"},
        {"not held", "Assertion status system-wide:\n   PreventUserIdleSystemSleep     0\n",
         first + "         PreventUserIdleSystemSleep     0\n" + none},
        {"no list (pmset failed or hung)", "", first + none},
        {"its name indented by a tab, which is not the system-wide line", "\tPreventUserIdleSystemSleep     1",
         first + none},
    };
    for (const IdleCase& c : cases) {
        std::ostringstream out;
        // The list comes through a function, so no pmset runs here; an empty string still has to
        // give both sentences.
        mac_check::record_idle_sleep([&] { return c.assertions; }, out);
        EXPECT_EQ(out.str(), c.said) << c.what;
    }
}

}  // namespace
