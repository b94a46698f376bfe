// The filter of what the Mac check keeps: its output, and each run's record
// folder, so that nothing kept names the Mac's owner.
#ifndef ORVANE_MAC_CHECK_RECORD_FILTER_H
#define ORVANE_MAC_CHECK_RECORD_FILTER_H

#include <string>

// One line of the check's output as its record keeps it (no newline in
// LINE): HOME (trailing slashes aside; a HOME of "/" or "" replaces nothing)
// as ~, in any ASCII letter case, where it ends at a "/", at the end of the
// line or before a character that cannot go on a name (not a letter, digit,
// "_", "." or "-"); and a long listing's owner and group left out.
std::string filtered_line(const std::string& line, const std::string& home);

#endif
