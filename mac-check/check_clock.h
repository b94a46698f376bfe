/* The one clock of the Mac check: every stamp and every measured duration of
 * its runner, of the recorder inserted into orvane and of the helper is read
 * here, so that stamps from those processes lie on one time axis.
 *
 * On macOS, CLOCK_UPTIME_RAW: clock_gettime(3) names it among the clocks
 * unaffected by frequency or time adjustments (CLOCK_MONOTONIC is not among
 * them). It does not advance while the Mac sleeps, which the check prevents
 * with caffeinate -i. On Linux, CLOCK_MONOTONIC, the clock of the self-test's
 * stand-in layer (tests/mac/selftest/slow_reads.c).
 *
 * Plain C, so that the stand-in layer can include it too. */
#ifndef ORVANE_MAC_CHECK_CHECK_CLOCK_H
#define ORVANE_MAC_CHECK_CHECK_CLOCK_H

#include <time.h>

#if defined(__APPLE__)
#define CHECK_CLOCK_NAME "CLOCK_UPTIME_RAW"
/* clock_gettime_nsec_np (macOS 10.12 and later) gives the clock in
 * nanoseconds; it returns 0 only for a clock it does not know. */
static inline long long check_clock_ns(void) {
    return (long long)clock_gettime_nsec_np(CLOCK_UPTIME_RAW);
}
#else
#define CHECK_CLOCK_NAME "CLOCK_MONOTONIC"
static inline long long check_clock_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}
#endif

#endif
