/*
 * Writes a fixed first line, then the lines worth keeping from the list of assertions, then a
 * warning where none of them names caffeinate. The list comes from a function handed in, called
 * once and after the first line has been flushed, so that line is out however long the call takes.
 */
#include "idle_sleep.h"

#include <sstream>

namespace mac_check {

namespace {

// A line of pmset's list that the record keeps: one of caffeinate's, or the
// system-wide assertion (its name after spaces alone).
bool kept(const std::string& line) {
    // The space at the end closes the name, so that a longer name beginning the same way is not
    // taken for it.
    static const std::string system_wide = "PreventUserIdleSystemSleep ";
    const std::size_t text = line.find_first_not_of(' ');
    return line.find("caffeinate") != std::string::npos ||
           (text != std::string::npos && line.compare(text, system_wide.size(), system_wide) == 0);
}

}  // namespace

void record_idle_sleep(const std::function<std::string()>& assertions, std::ostream& out) {
    out << "idle sleep: caffeinate -i was asked to hold it off for the whole run; the system shows:\n" << std::flush;
    std::istringstream lines(assertions());
    bool caffeinates = false;
    for (std::string line; std::getline(lines, line);) {
        if (!kept(line)) continue;
        caffeinates = caffeinates || line.find("caffeinate") != std::string::npos;
        const std::size_t text = line.find_first_not_of(" \t\n\v\f\r");
        out << "         " << (text == std::string::npos ? "" : line.substr(text)) << '\n';
    }
    if (!caffeinates) {
        out << "         no assertion of caffeinate's: idle sleep may not be held off, and a Mac that sleeps in the "
               "middle fails what is timed\n";
    }
    out << std::flush;
}

}  // namespace mac_check
