/*
 * Times how this Mac and its platform behave, and settles on the file whose download the waits
 * will use. The file is read while current and again once evicted, and the lateness of wake-ups is
 * taken; the bounds derived from those figures say how long a download has to last and how long it
 * may. Then downloads are timed, and a file that does not fit gives way to one of another size,
 * until one fits or the tries or the size run out. The measurements gather in figures_, the reason
 * measured() failed in failure_, and what is kept by path in the caller's preparing object.
 */
#include "measuring.h"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <vector>

#include "check_limits.h"
#include "uploads.h"

namespace mac_check {

namespace {

// Splits at any white space, newlines included, so a tool's closing newline adds no empty word and
// blank output gives no words at all, which download_measured tests for.
std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The limit of 15 digits keeps a later std::stoll, and the sums made with it, from overflowing; a
// sign or a decimal point is refused. Where there are no words from FROM on the answer is true, so
// callers check the number of words as well.
bool all_whole_numbers(const std::vector<std::string>& words, std::size_t from) {
    for (std::size_t at = from; at < words.size(); ++at) {
        if (words[at].empty() || words[at].size() > 15 || words[at].find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
    }
    return true;
}

std::string without_trailing_newlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// TEXT in double quotes, each newline shown as \n.
std::string shown(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
    return quoted + "\"";
}

// Rounds up so that a time is never understated: 1200 us gives (1200 + 999) / 1000 = 2 ms, and
// 1000 us gives 1 ms. The text must have passed all_whole_numbers, as std::stoll throws on one
// that is no number.
long long ms_of_us_rounded_up(const std::string& us) { return (std::stoll(us) + 999) / 1000; }

std::string ms(long long value) { return std::to_string(value) + " ms"; }

}  // namespace

Measuring::Measuring(Preparing& preparing, const ScratchFiles& files, std::string file, long long file_kib)
    : preparing_(preparing), files_(files), file_(std::move(file)) {
    figures_.file_kib = file_kib;
    figures_.file_cap_mib = preparing.settings.file_cap_mib;
}

// The slowest of all is kept apart as an outlier; the slowest read is the
// slowest of the others.
void Measuring::read_took(long long took_ms) {
    // The first read of all only sets the outlier. Reads of 12, 40 and 20 ms, in that order, leave
    // 40 as the outlier: 12 moves down to the slowest when 40 arrives, and 20 then replaces it. A
    // read equal to the outlier counts as one of the others, so both figures can be the same.
    if (!figures_.outlier_read_ms || took_ms > *figures_.outlier_read_ms) {
        if (figures_.outlier_read_ms) figures_.slowest_read_ms = std::max(figures_.slowest_read_ms, *figures_.outlier_read_ms);
        figures_.outlier_read_ms = took_ms;
    } else {
        figures_.slowest_read_ms = std::max(figures_.slowest_read_ms, took_ms);
    }
}

// The time and CPU of a read of the two values orvane reads, of the file
// (WHAT says what it is), cold (a process's first) and warm, in processes
// of several reads, after one more as a warm-up (the tools' read-sampler),
// recorded and folded into the figures.
bool Measuring::reads_measured(const std::string& what) {
    const PrepareSettings& settings = preparing_.settings;
    const PrepareWorld::Ran sampled = preparing_.world.run(
        {settings.tools, "read-sampler", settings.helper, file_, std::to_string(settings.read_processes),
         std::to_string(settings.reads_per_process)},
        preparing_.quick_ms());
    const std::vector<std::string> w = words_of(sampled.out);
    // All eight words are checked before any is used, so an answer cut short changes no figure.
    if (sampled.status != 0 || w.size() != 8 || !all_whole_numbers(w, 0)) {
        preparing_.out << "RECORD a read of " << what << ": the helper could not read it\n" << std::flush;
        return false;
    }
    preparing_.out << "RECORD a read of the two values orvane reads, " << what << ", in " << settings.read_processes
                   << " processes of " << settings.reads_per_process
                   << " reads (after one read as a warm-up): cold (a process's first) median " << w[0]
                   << " ms, slowest " << w[1] << " ms; warm median " << w[2] << " ms, slowest " << w[3]
                   << " ms; CPU at most " << w[4] << " ms a read; the helper's start, at most " << w[5]
                   << " ms of CPU\n" << std::flush;
    // The last two words are not in the RECORD line; they go through read_took, which sorts out
    // the outlier.
    read_took(std::stoll(w[6]));
    read_took(std::stoll(w[7]));
    // The maximum, not the latest, because measured() calls this for the current file and again
    // for the evicted one, and the figures have to cover both.
    figures_.read_cpu_ms = std::max(figures_.read_cpu_ms, std::stoll(w[4]));
    figures_.start_cpu_ms = std::max(figures_.start_cpu_ms, std::stoll(w[5]));
    return true;
}

// How late this Mac wakes a process from a sleep of orvane's, as orvane
// sleeps between its reads: three sleeps in one process, the latest kept. A
// Mac may coalesce timers, and a loaded one wakes a process late: the bound
// on orvane's sleep is made from what this Mac did, not from a guess.
void Measuring::wakeups_measured() {
    const Margins& margins = preparing_.settings.margins;
    const PrepareWorld::Ran woke = preparing_.world.run(
        {preparing_.settings.tools, "wakeups", std::to_string(margins.sleep_ms), "3"}, preparing_.quick_ms());
    const std::string late = without_trailing_newlines(woke.out);
    const std::string said = "RECORD how late this Mac wakes a process from a sleep of " + ms(margins.sleep_ms) + ": ";
    // The output alone decides, not the exit status: one whole number of at most 12 digits, or the
    // measurement counts as not made and the margin for a line after a call stands in for it.
    if (late.empty() || late.size() > 12 || late.find_first_not_of("0123456789") != std::string::npos) {
        figures_.wake_late_ms = margins.line_after_call_ms;
        preparing_.out << said << "not measured; " << ms(margins.line_after_call_ms) << " taken\n" << std::flush;
        return;
    }
    figures_.wake_late_ms = std::stoll(late);
    preparing_.out << said << "at most " << late << " ms, in 3 sleeps\n" << std::flush;
}

// Evicted beforehand, the file is asked for by the helper, which watches until it is current. True
// means there is a floor to judge, even where the download was not over in time; false means no
// usable answer, with the reason in failure_.
bool Measuring::download_measured(long long longest_ms) {
    // The helper takes whole seconds, so the limit is rounded up: 150001 ms becomes 151 s. The
    // process itself gets a margin beyond that, so that the helper has time to say NOT_CURRENT
    // before it is ended.
    const long long limit_s = (longest_ms + 999) / 1000;
    const PrepareWorld::Ran answer = preparing_.world.run(
        {preparing_.settings.helper, "download", file_, std::to_string(limit_s)},
        (limit_s + limits::download_margin_seconds) * 1000);
    const std::string text = without_trailing_newlines(answer.out);
    const std::vector<std::string> w = words_of(text);
    const std::string first = w.empty() ? "" : w[0];
    const std::string kib = std::to_string(figures_.file_kib);
    if (first == "DOWNLOADED" && w.size() == 6 && all_whole_numbers(w, 1)) {
        // The floor is rounded down and the top up, so that the true length lies between them: not
        // over at 12345678 us and over at 12395100 us gives 12345 and 12396 ms.
        figures_.download_floor_ms = std::stoll(w[1]) / 1000;
        figures_.download_top_ms = ms_of_us_rounded_up(w[2]);
        read_took(ms_of_us_rounded_up(w[4]));
        read_took(ms_of_us_rounded_up(w[5]));
        preparing_.out << "RECORD a download of the file (" << kib << " KiB) asked for by the helper: not over "
                       << ms(figures_.download_floor_ms) << " after the request, over by " << ms(*figures_.download_top_ms)
                       << " (" << w[3] << " reads, " << ms(preparing_.settings.margins.pace_ms) << " apart, the slowest "
                       << ms(ms_of_us_rounded_up(w[4])) << ")\n" << std::flush;
        return true;
    }
    if (first == "NOT_CURRENT" && w.size() == 4 && all_whole_numbers(w, 1)) {
        // Its download may still run: the file is removed, or the run ends.
        preparing_.carried.pending.insert(file_);
        // The whole limit is the floor, and the top is cleared so that none is left from an
        // earlier, smaller file: with a limit of 150 s, the floor is 150000 ms and there is no
        // top.
        figures_.download_floor_ms = limit_s * 1000;
        figures_.download_top_ms.reset();
        preparing_.out << "RECORD a download of the file (" << kib << " KiB) asked for by the helper: not over after "
                       << limit_s << " s\n" << std::flush;
        return true;
    }
    // No request is noted as pending here, since the platform turned it down; in the two branches
    // below it may have been made before the answer failed, so the path is noted.
    if (first == "REFUSED") {
        failure_ = "the platform refused the helper's download request: " +
                   (text.compare(0, 8, "REFUSED ") == 0 ? text.substr(8) : text);
    } else if (w.empty()) {
        preparing_.carried.pending.insert(file_);
        failure_ = "the helper answered nothing to `download` (exit status " + std::to_string(answer.status);
        if (answer.status == 142) {
            failure_ += ": ended at its limit of " + std::to_string(limit_s + limits::download_margin_seconds) + " s";
        }
        failure_ += ")";
    } else {
        preparing_.carried.pending.insert(file_);
        failure_ = "the helper's answer to `download` is not one it gives: " + shown(text);
    }
    preparing_.out << "RECORD a download of the file asked for by the helper: " << failure_ << '\n' << std::flush;
    return false;
}

// Any result but Evicted::yes counts as a failure. The settling time is passed on in whole
// seconds, so 2500 ms becomes 2.
bool Measuring::evicted() {
    const PrepareSettings& settings = preparing_.settings;
    EvictionSettings eviction;
    eviction.current = settings.current;
    eviction.not_downloaded = settings.not_downloaded;
    eviction.settle_seconds = settings.margins.settle_ms / 1000;
    eviction.eviction_seconds = settings.eviction_seconds;
    return evict_file(file_, preparing_.carried.facts, preparing_.carried.pending, eviction, preparing_.world,
                      preparing_.out) == Evicted::yes;
}

// The file waited for becomes a new file of KIB KiB, uploaded and current.
// The file it replaces is removed first: it would hold the owner's iCloud
// storage, and sync to their other devices, for nothing; a download of it
// that may still run is not waited for.
bool Measuring::file_made(long long kib) {
    figures_.file_kib = kib;
    const PrepareWorld::Ran removed = preparing_.world.run({"rm", "-f", file_}, preparing_.quick_ms());
    // What was recorded so far is flushed before the removal's errors go to the other stream, so
    // that the two keep their order where both reach one place.
    preparing_.out << std::flush;
    std::cerr << removed.err << std::flush;
    // Both are keyed by path, so the old entries have to go before file_ takes the new name.
    preparing_.carried.pending.erase(file_);
    preparing_.carried.facts.erase(file_);
    file_ = files_.waited_for_of_kib(kib);
    if (!written(file_, 1024, kib, preparing_)) return false;
    upload_ended(file_, preparing_.settings.upload_seconds, preparing_);
    // The upload's end is waited for but its result is not used; whether the file reads as current
    // decides.
    if (!reads_current_within(file_, limits::reads_current_seconds, preparing_)) {
        preparing_.out << "RECORD a file of " << kib << " KiB, uploaded, did not read as current within "
                       << limits::reads_current_seconds << " s\n"
                       << std::flush;
        return false;
    }
    return true;
}

// False leaves the reason in failure_; a network too slow for the check is thrown as MacCannotRun
// instead. The order matters: the bounds need the reads and the wake-ups, and the download needs
// an evicted file.
bool Measuring::measured() {
    failure_.clear();
    if (!reads_measured("the uploaded file, current")) {
        failure_ = "the helper could not read it";
        return false;
    }
    if (!evicted()) {
        preparing_.out << "RECORD the file could not be evicted: nothing more measured\n" << std::flush;
        failure_ = "it could not be evicted";
        return false;
    }
    if (!reads_measured("the file, evicted")) {
        failure_ = "the helper could not read it";
        return false;
    }
    wakeups_measured();
    // What the waits need, from the reads measured so far.
    const Bounds bounds = derive_bounds(figures_, preparing_.settings.margins);
    // Fixed for the whole loop: reads timed during the downloads still enter figures_, but do not
    // move these two limits.
    const long long need = bounds.need_ms;
    const long long longest = bounds.longest_download_ms;
    const std::string deadline = std::to_string(bounds.margins.wait_deadline_ms / 1000) + " s";
    long long too_long_kib = 0;
    bool smallest = false;
    for (long long tries = 1;; ++tries) {
        const std::string kib = std::to_string(figures_.file_kib) + " KiB";
        // The first file was evicted above; each later one has just been uploaded and is current,
        // so it has to be evicted before its download can be timed.
        if (tries != 1 && !evicted()) {
            failure_ = "a file of " + kib + " could not be evicted";
            return false;
        }
        if (!download_measured(longest)) return false;
        const long long floor = figures_.download_floor_ms;
        const DownloadFit fit = bounds.fit_of(floor, figures_.download_top_ms);
        if (fit == DownloadFit::fits) {
            preparing_.out << "RECORD the file waited for (" << kib << ") comes down in no less than " << ms(floor)
                           << ", at least the " << ms(need)
                           << " that a wait needs to read it twice and a signal to find its download in progress, "
                              "and in no more than " << ms(*figures_.download_top_ms) << ", at most the " << ms(longest)
                           << " that leave orvane's " << deadline << " deadline at least half its length\n"
                           << std::flush;
            break;
        }
        long long next = 0;
        if (fit == DownloadFit::too_long) {
            const std::string took = figures_.download_top_ms ? "took " + ms(*figures_.download_top_ms)
                                                              : "was not over within " + ms(floor);
            // Going smaller is tried once: a file already chosen as the smallest the waits need,
            // and still too long, leaves no size to try. Running out of tries ends it too.
            if (smallest || tries >= bounds.margins.sizing_tries) {
                const std::string which = smallest ? "the smallest file that the waits need"
                                                   : "the last of the " + std::to_string(tries) + " files measured";
                throw MacCannotRun("a download of " + kib + " (" + which + ") " + took + ", and the check allows " +
                                   ms(longest) + " at most (half of orvane's " + deadline +
                                   " deadline), where the waits need one that lasts " + ms(need) +
                                   " or more: this network is too slow for the check; on a faster one it can run");
            }
            // The size found too long earlier, or 0 for none, is passed before this file's size
            // replaces it.
            next = bounds.next_file_kib(fit, figures_.file_kib, floor, too_long_kib);
            too_long_kib = figures_.file_kib;
            smallest = true;
            preparing_.out << "RECORD a download of " << kib << " " << took << "; the check allows " << ms(longest)
                           << " at most: a file of " << next << " KiB, the smallest that the waits need, is measured\n"
                           << std::flush;
        } else {
            // Too quick a download does not end the check, unlike one too long: at the last try,
            // or at the cap (100 MiB is 102400 KiB), the file at hand is kept.
            if (tries >= bounds.margins.sizing_tries || figures_.file_kib >= figures_.file_cap_mib * 1024) {
                preparing_.out << "RECORD no file of up to " << figures_.file_cap_mib << " MiB (in " << tries
                               << " tries) came down in " << ms(need) << " or more: the file waited for is the last "
                               << "measured, " << kib << ", in " << ms(floor) << " at least; the judgments that need "
                               << "a second read, or a download in progress, say so where they find none\n"
                               << std::flush;
                break;
            }
            next = bounds.next_file_kib(fit, figures_.file_kib, floor, too_long_kib);
            // A larger file comes next, so if that one is too long, a smaller one may be tried
            // again.
            smallest = false;
            preparing_.out << "RECORD a download of " << kib << " lasted less than the " << ms(need)
                           << " needed: a file of " << next << " KiB is measured\n" << std::flush;
        }
        if (!file_made(next)) {
            failure_ = "no file of " + std::to_string(next) + " KiB could be made";
            return false;
        }
    }
    // Reached only through the two breaks, so this is done for the file finally kept and not for
    // those it replaced.
    remember(file_, preparing_);
    return true;
}

}  // namespace mac_check
