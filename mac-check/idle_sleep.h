// The record of idle sleep, near the top of the check's output: the whole
// run goes under caffeinate -i, and nothing tells the check where caffeinate
// could not take its assertion, so the record shows what the system says it
// holds (caffeinate's own lines of `pmset -g assertions`, and the
// system-wide idle sleep assertion), and says so where none is
// caffeinate's: a Mac that sleeps in the middle fails what is timed.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace mac_check {

// The record's lines on OUT; ASSERTIONS gives what `pmset -g assertions`
// wrote (whatever its status), asked once the first line is out.
void record_idle_sleep(const std::function<std::string()>& assertions, std::ostream& out);

}  // namespace mac_check
