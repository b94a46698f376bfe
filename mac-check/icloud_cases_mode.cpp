/*
 * Gives the iCloud loop a real machine to run on. The entry function turns the check's options
 * into loop settings and judging bounds, makes the links, reads the carried state, and hands the
 * loop a world that answers it through child processes. The tool runs started here share one pair
 * of output files in the local folder, so they have to go one at a time. The carried state is
 * written back once the loop returns; a fault thrown before that leaves it unwritten.
 */
#include "icloud_cases_mode.h"

#include <cerrno>
#include <iostream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "carried.h"
#include "eviction_mode.h"
#include "icloud_loop.h"
#include "quick_command.h"

namespace mac_check {

namespace {

// COMMAND under LIMIT_MS, its output (both streams in one pipe where
// `with_errors`).
CommandRan ran(const std::vector<std::string>& command, long long limit_ms, const std::string& local_dir,
               bool with_errors) {
    const std::string out = local_dir + "/loop-out";
    return command_ran(command, limit_ms, out, with_errors ? out : local_dir + "/loop-err");
}

// Takes off each trailing newline, not just one: two newlines after "12" still give "12", and text
// of newlines alone gives an empty string.
std::string without_trailing_newlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The loop's world made of child processes. The options and the runs are held by reference, so
// both must outlive it; the home path is a copy, and the platform is owned here.
class ProcessLoopWorld : public IcloudLoopWorld {
public:
    ProcessLoopWorld(const CheckOptions& options, const std::string& home, CheckRuns& runs)
        : options_(options),
          home_(home),
          runs_(runs),
          platform_(process_eviction_world(options.helper, options.tools, options.local_dir, quick_ms())) {}

    EvictionWorld& platform() override { return *platform_; }

    // The case's own runs, numbered on from the folders kept before it.
    void run_case(const IcloudCaseRow& row, const std::string& file, const std::string& way, const Judging& judging,
                  Carried& carried, Verdicts& verdicts) override {
        // The row's name, file and way go into a copy, so that options_ stays as it was for the
        // next row. CheckRuns is made after the three are set, because it is built from that copy.
        CheckOptions options = options_;
        options.icloud_case = row.name;
        options.file = file;
        options.way = way;
        CheckRuns runs(options, home_);
        IcloudContext context{runs, verdicts, judging, carried};
        row.step(row, context);
    }

    // Kept in no record folder: it judges nothing, and times nothing.
    std::string note(const std::string& title, const std::vector<std::string>& args) override {
        std::vector<std::string> command{options_.helper};
        command.insert(command.end(), args.begin(), args.end());
        RunHow how;
        how.recorded = false;
        const RunRecord record = runs_.ran(command, how);
        print_note(title, record, std::cout);
        return record.out_text();
    }

    std::optional<long long> wake_late_ms(long long sleep_ms) override {
        const std::string words = without_trailing_newlines(
            ran({options_.tools, "wakeups", std::to_string(sleep_ms), "1"}, quick_ms(), options_.local_dir, false).out);
        // Only one to twelve decimal digits count as a measurement: nothing at all, a sign, a
        // decimal point or the words of an error give none. The cap of twelve keeps std::stoll
        // within long long, so it cannot throw here.
        if (words.empty() || words.size() > 12 || words.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        return std::stoll(words);
    }

    std::optional<std::string> write_failure(const std::string& path, const std::string& text) override {
        // Both streams go into one text, so that the reason is found whichever of them the tool
        // wrote it to.
        const CommandRan wrote = ran({options_.tools, "write", path, text}, quick_ms(), options_.local_dir, true);
        if (wrote.status == 0) return std::nullopt;
        // This status is told as the time limit: it is 128 plus 14, the number of SIGALRM.
        if (wrote.status == 142) return "not within " + std::to_string(options_.quick_seconds) + " s";
        const std::string why = without_trailing_newlines(wrote.out);
        // A failure needs words even where the tool gave none, since the loop puts them after a
        // colon in the setup's verdict.
        return why.empty() ? "no reason given" : why;
    }

private:
    long long quick_ms() const { return options_.quick_seconds * 1000; }

    const CheckOptions& options_;
    std::string home_;
    CheckRuns& runs_;
    std::unique_ptr<EvictionWorld> platform_;
};

// A folder that is there already is taken as it is. mkdir makes one level only, so a parent has to
// be made before its child.
void made_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) throw CheckFault("no folder " + path);
}

// Unlike a folder, a link that is there already is a fault: symlink does not replace it, so the
// local folder must not hold these links when a run begins.
void made_link(const std::string& target, const std::string& link) {
    if (symlink(target.c_str(), link.c_str()) != 0) throw CheckFault("no link " + link + " to " + target);
}

// The links outside iCloud Drive that rows run through: one to the small
// file, its target relative to the link's own folder, with a folder deeper
// than the link's that its case runs from; one to it by its path; one to
// the file in the folder evicted whole.
void links_made(const CaseFiles& files, const CheckOptions& options) {
    const std::string links = options.local_dir + "/links";
    for (const std::string& folder : {links, links + "/elsewhere", links + "/elsewhere/deeper"}) made_folder(folder);
    // The system resolves a relative target from the folder that holds the link, not from the one
    // a process runs in; that is why the tool is given the links folder.
    const CommandRan relative = ran({options.tools, "relative", files.small, links}, options.quick_seconds * 1000,
                             options.local_dir, false);
    made_link(relative.out, links + "/relative.bin");
    made_link(files.small, files.link);
    made_link(files.deep_file, options.local_dir + "/deep-note.txt");
}

}  // namespace

void run_icloud_cases(const CheckOptions& options, const std::string& home, CheckRuns& runs, Verdicts& verdicts) {
    IcloudLoopSettings settings(CaseFiles(options.scratch, options.waited_for, options.local_dir + "/link.bin", home));
    settings.only = options.only;
    Judging judging;
    Margins margins;
    // The settle margin is set before the bounds are derived, because derive_bounds takes the
    // margins as they are at that moment.
    margins.settle_ms = options.settle_seconds * 1000;
    judging.bounds = derive_bounds(options.figures, margins);
    judging.current = options.current;
    judging.not_downloaded = options.not_downloaded;
    judging.request_seconds = options.request_seconds;
    settings.eviction.current = options.current;
    settings.eviction.not_downloaded = options.not_downloaded;
    // Rounded up to whole seconds, so that eviction does not settle for less than the bound: 2500
    // ms gives 3 s, and 3000 ms stays 3 s.
    settings.eviction.settle_seconds = (judging.bounds.settle_ms + 999) / 1000;
    settings.eviction.eviction_seconds = options.eviction_seconds;
    links_made(settings.files, options);
    Carried carried = read_carried(options.facts, options.pending, options.allowed_skip);
    ProcessLoopWorld world(options, home, runs);
    run_icloud_loop(cases_in_icloud(), settings, judging, carried, world, verdicts, std::cout);
    std::cout << std::flush;
    // Reached also where the loop ended early on a failed setup, so what the rows before it left
    // is still kept.
    write_carried(carried, options.facts, options.pending, options.allowed_skip);
}

}  // namespace mac_check
