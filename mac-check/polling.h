// Time as the check's waits on the platform see it, and the one pace they
// poll at: a clock that a unit test makes up (EvictionWorld's), or the
// check's own (check_clock.h) and a real sleep.
#pragma once

#include <functional>

namespace mac_check {

class PollingClock {
public:
    virtual ~PollingClock() = default;
    virtual long long now_ms() = 0;
    virtual void sleep_ms(long long ms) = 0;
};

// The check's own clock and a real sleep.
class RealClock : public PollingClock {
public:
    long long now_ms() override;
    void sleep_ms(long long ms) override;
};

// ATTEMPT until it holds, within SECONDS: four times a second at first,
// then every second.
bool until_true(long long seconds, PollingClock& clock, const std::function<bool()>& attempt);

}  // namespace mac_check
