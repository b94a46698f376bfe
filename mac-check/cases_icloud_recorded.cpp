// The cases in iCloud Drive that are only recorded: what only a Mac can
// answer (a folder evicted, a package, a *.nosync file, the places that
// other File Providers or the owner's consent hold), each run kept in a
// record folder of its own and shown in RECORD lines; nothing here is
// judged. The loop over the table makes each one's precondition
// (icloud_loop.h).
#include <sstream>

#include "cases_in_icloud.h"
#include "check_limits.h"
#include "polling.h"
#include "runner.h"

namespace mac_check {

namespace {

using Words = std::vector<std::string>;

const std::string ellipsis = "…";
const std::string indent = "         ";

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string last_part(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string replaced_all(std::string text, const std::string& what, const std::string& with) {
    if (what.empty()) return text;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// What the platform answered, as a RECORD under TITLE (CheckRuns::note),
// the helper's or a command's; its standard output returned.
std::string noted(IcloudContext& context, const std::string& label, const std::string& title, const Words& command) {
    std::ostringstream lines;
    const std::string out = context.runs.note(context.runs.options().icloud_case + "-" + label, title, command, lines);
    std::string text = lines.str();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    context.verdicts.note(text);
    return out;
}

void shown_lines(const RunRecord& record, IcloudContext& context) {
    for (const Line& line : record.out) context.verdicts.note(indent + line.text);
}

// COMMAND within LIMIT seconds, both streams in one pipe, recorded: how it
// ended, how long it took, and what it wrote, under TITLE.
RunRecord timed(IcloudContext& context, const std::string& label, const std::string& title, long long limit_seconds,
                const Words& command) {
    RunHow how;
    how.streams = Streams::one_pipe;
    how.limit_ms = limit_seconds * 1000;
    const RunRecord record =
        context.runs.run(context.runs.next_folder(context.runs.options().icloud_case + "-" + label), command, how);
    context.verdicts.note("RECORD " + title + ": exit " + std::to_string(record.ending.shell_status()) + ", " +
                          std::to_string(record.end_ms) + " ms");
    shown_lines(record, context);
    return record;
}

// Whether TEXT holds LINE, whole.
bool holds_line(const std::string& text, const std::string& line) {
    return ("\n" + text + "\n").find("\n" + line + "\n") != std::string::npos;
}

// What the three commands do on the folder that holds the file (a folder,
// or a package, shown as WHAT), and whether a request on it brings the file
// in (shown as MEMBER): the platform's reading of it until it is current,
// four times a second at first, then every second, for at most 30 s.
void record_container(IcloudContext& context, const std::string& what, const std::string& member) {
    const CheckOptions& options = context.runs.options();
    const std::string item = folder_of(options.file);
    timed(context, "status", "--status of " + what, options.quick_seconds, {options.orvane, "--status", item});
    const RunRecord request = timed(context, "request", "--request-download of " + what, options.quick_seconds,
                                    {options.orvane, "--request-download", item});
    if (request.has_line("DOWNLOAD_REQUEST_ACCEPTED")) {
        context.carried.pending.insert(options.file);
        RealClock clock;
        const long long asked_ms = clock.now_ms();
        std::optional<std::string> now;
        until_true(limits::container_request_seconds, clock, [&] {
            now = context.runs.reading(options.file, context.judging.current).status;
            return now == context.judging.current;
        });
        const long long seconds = (clock.now_ms() - asked_ms) / 1000;
        context.verdicts.note("RECORD " + member + " " + std::to_string(seconds) +
                              " s after that request: " + now.value_or(""));
    }
    timed(context, "wait",
          "--download-and-wait of " + what + " (at most " + std::to_string(options.record_limit_seconds) + " s)",
          options.record_limit_seconds, {options.orvane, "--download-and-wait", item});
}

// The names that the check's tools list in DIR, of KIND ("folders" or
// "files"), NUL-terminated, within the consent limit; none where DIR could
// not be listed in time. The listing is kept nowhere: it names what the
// place holds.
std::optional<std::string> names_in(IcloudContext& context, const std::string& kind, const std::string& dir) {
    const CheckOptions& options = context.runs.options();
    RunOptions listing;
    listing.command = {options.tools, "names", kind, dir};
    listing.limit_ms = options.consent_limit_seconds * 1000;
    listing.out = options.local_dir + "/names";
    listing.err = options.local_dir + "/names-err";
    RunResult result;
    std::string error;
    if (!run_command(listing, result, error) || result.died_of || result.status != 0) return std::nullopt;
    std::string names;
    for (const StreamChunk& chunk : result.out_chunks) names += chunk.bytes;
    return names;
}

// COMMAND in the place, recorded under WHAT with every name from the place
// left out, in the output and in its record folder alike.
void record_private(IcloudContext& context, const std::string& label, const std::string& what, const Words& command,
                    const HiddenPlace& place) {
    const CheckOptions& options = context.runs.options();
    RunHow how;
    how.streams = Streams::one_pipe;
    how.limit_ms = options.consent_limit_seconds * 1000;
    RunRecord record = context.runs.ran(command, how);
    for (std::string& word : record.command) word = hidden_in(word, place);
    for (std::vector<Line>* stream : {&record.out, &record.err}) {
        for (Line& line : *stream) line.text = unnamed(line.text, place);
    }
    const std::string folder = context.runs.next_folder(options.icloud_case + "-" + label);
    record.folder = context.runs.shown(folder);
    context.runs.keep(folder, record);
    context.verdicts.note("RECORD " + what + ": exit " + std::to_string(record.ending.shell_status()) + ", " +
                          std::to_string(record.end_ms) + " ms");
    if (record.ending.kind == Ending::Kind::time_limit) {
        context.verdicts.note(indent + "(no answer within " + std::to_string(options.consent_limit_seconds) +
                              " s: a consent dialog may be waiting)");
    }
    shown_lines(record, context);
}

// `--status` of the folder PATH and of one file in it, shown as SHOWN_AS
// and "…".
void record_place(IcloudContext& context, const std::string& path, const std::string& shown_as) {
    const CheckOptions& options = context.runs.options();
    const std::optional<std::string> names = names_in(context, "files", path);
    if (!names) {
        context.verdicts.note("RECORD " + shown_as + ": not listed within " +
                              std::to_string(options.consent_limit_seconds) +
                              " s, or not a folder (a consent dialog may be waiting)");
        return;
    }
    HiddenPlace place{path, last_part(path), shown_as, ""};
    record_private(context, "folder", "--status of the folder " + shown_as, {options.orvane, "--status", path}, place);
    place.file = names->substr(0, names->find('\0'));
    if (!place.file.empty()) {
        record_private(context, "file", "--status of a file in " + shown_as + " (its name left out)",
                       {options.orvane, "--status", path + "/" + place.file}, place);
    }
}

}  // namespace

std::string hidden_in(std::string word, const HiddenPlace& place) {
    word = replaced_all(std::move(word), place.path, place.shown_as);
    word = replaced_all(std::move(word), place.name, last_part(place.shown_as));
    return replaced_all(std::move(word), place.file, ellipsis);
}

std::string unnamed(const std::string& line, const HiddenPlace& place) {
    const auto in = [](const std::string& text, const char* letters) {
        return text.find_first_not_of(letters) == std::string::npos;
    };
    const std::size_t equals = line.find('=');
    const std::string key = line.substr(0, equals);
    const bool token = !key.empty() && in(key, "ABCDEFGHIJKLMNOPQRSTUVWXYZ_") &&
                       (equals == std::string::npos ||
                        (equals + 1 < line.size() &&
                         in(line.substr(equals + 1),
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-")));
    if (token) return hidden_in(line, place);
    const std::size_t colon = line.find(": ");
    return hidden_in(colon == std::string::npos ? ellipsis : line.substr(0, colon) + ": " + ellipsis, place);
}

void evicted_folder_recorded_step(const IcloudCaseRow&, IcloudContext& context) {
    const CheckOptions& options = context.runs.options();
    const std::string folder = folder_of(options.file);
    const std::string& helper = options.helper;
    noted(context, "values", "the folder's own values after its eviction", {helper, "values", folder});
    noted(context, "policy", "the policy for dataless files, as a command started so sees it",
          {helper, "unmaterialized", helper, "policy"});
    timed(context, "ls-l", "ls -l of a file in the evicted folder, from such a process", options.quick_seconds,
          {helper, "unmaterialized", "ls", "-l", options.file});
    timed(context, "ls", "ls of the evicted folder, from such a process", options.quick_seconds,
          {helper, "unmaterialized", "ls", folder});
    if (!options.orvane_without_opt_in.empty()) {
        timed(context, "without-opt-in",
              "--status on a file in it, from such a process, by an orvane without its opt-in",
              options.quick_seconds, {helper, "unmaterialized", options.orvane_without_opt_in, "--status", options.file});
    }
}

void own_process_status_recorded_step(const IcloudCaseRow&, IcloudContext& context) {
    const CheckOptions& options = context.runs.options();
    timed(context, "status", "--status on a file in the evicted folder, from the check's own process",
          options.quick_seconds, {options.orvane, "--status", options.file});
}

void package_recorded_step(const IcloudCaseRow&, IcloudContext& context) {
    const CheckOptions& options = context.runs.options();
    const std::string package = folder_of(options.file);
    noted(context, "values", "the package's own values", {options.helper, "values", package});
    const std::string eviction =
        noted(context, "eviction", "an eviction of the package", {options.helper, "evict", package});
    // Whether a package can be evicted is itself unknown: one try.
    if (!holds_line(eviction, "EVICTED")) return;
    noted(context, "values-after", "the package's own values after its eviction",
          {options.helper, "values", package});
    record_container(context, "the package", "its member");
}

void folder_commands_recorded_step(const IcloudCaseRow&, IcloudContext& context) {
    record_container(context, "a folder, evicted", "its file");
}

void nosync_recorded_step(const IcloudCaseRow&, IcloudContext& context) {
    const CheckOptions& options = context.runs.options();
    const std::string& file = options.file;
    noted(context, "values", "the platform's own values of a *.nosync file in iCloud Drive",
          {options.helper, "values", file});
    timed(context, "status", "--status of that *.nosync file", options.quick_seconds,
          {options.orvane, "--status", file});
    timed(context, "request", "--request-download of it", options.quick_seconds,
          {options.orvane, "--request-download", file});
    timed(context, "wait",
          "--download-and-wait of it (at most " + std::to_string(options.record_limit_seconds) + " s)",
          options.record_limit_seconds, {options.orvane, "--download-and-wait", file});
}

void private_places_recorded_step(const IcloudCaseRow&, IcloudContext& context) {
    const std::string& home = context.runs.home();
    record_place(context, home + "/Desktop", "~/Desktop");
    record_place(context, home + "/Documents", "~/Documents");
    const std::optional<std::string> providers = names_in(context, "folders", home + "/Library/CloudStorage");
    if (!providers) return;
    std::istringstream names(*providers);
    for (std::string provider; std::getline(names, provider, '\0');) {
        if (provider.empty()) continue;
        // A provider's folder is named PROVIDER-ACCOUNT: only PROVIDER is shown.
        const std::size_t dash = provider.find('-');
        const std::string shown = dash == std::string::npos ? provider : provider.substr(0, dash) + "-" + ellipsis;
        record_place(context, home + "/Library/CloudStorage/" + provider, "~/Library/CloudStorage/" + shown);
    }
}

}  // namespace mac_check
