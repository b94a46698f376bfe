/*
 * Gives the check's waits a real clock and sleep, and a retry loop that runs on whichever clock it
 * is handed.
 */
#include "polling.h"

#include <time.h>

#include "check_clock.h"

namespace mac_check {

long long RealClock::now_ms() { return check_clock_ns() / 1000000; }

void RealClock::sleep_ms(long long ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

bool until_true(long long seconds, PollingClock& clock, const std::function<bool()>& attempt) {
    const long long deadline = clock.now_ms() + seconds * 1000;
    for (int tries = 1; !attempt(); ++tries) {
        // Tested only after a failed attempt, so ATTEMPT runs at least once, even with 0 seconds.
        if (clock.now_ms() >= deadline) return false;
        clock.sleep_ms(tries <= 20 ? 250 : 1000);
    }
    return true;
}

}  // namespace mac_check
