// The steps of the cases without iCloud Drive that need steps of their own:
// the start-up timings, what is only recorded, the missing file against the
// helper's description, and the helper's process that does not fetch.
#include <cstdio>
#include <utility>

#include <unistd.h>

#include "cases_without_icloud.h"
#include "holes.h"

namespace mac_check {

std::string case_file(const std::string& local_dir, const std::string& path) {
    if (path == "plain") return local_dir + "/plain.txt";
    if (path == "dangling") return local_dir + "/dangling.bin";
    if (path == "missing") return local_dir + "/missing.txt";
    return "";
}

void make_case_files(const std::string& local_dir) {
    const std::string plain = case_file(local_dir, "plain");
    FILE* file = std::fopen(plain.c_str(), "w");
    if (file == nullptr || std::fputs("content\n", file) < 0 || std::fclose(file) != 0) {
        throw CheckFault("the local file could not be written: " + plain);
    }
    const std::string dangling = case_file(local_dir, "dangling");
    unlink(dangling.c_str());
    if (symlink((local_dir + "/gone.bin").c_str(), dangling.c_str()) != 0) {
        throw CheckFault("the dangling link could not be made: " + dangling);
    }
}

std::vector<std::string> CaseContext::command_of(const CaseRow& row) const {
    const std::string path = case_file(runs.options().local_dir, row.path);
    std::vector<std::string> words;
    const Holes holes{{"{orvane}", runs.options().orvane}, {"{helper}", runs.options().helper}, {"{path}", path}};
    for (const std::string& word : row.command) words.push_back(with_holes_filled(word, holes));
    return words;
}

RunRecord CaseContext::run(const CaseRow& row, const std::vector<RecordFile>& readings) {
    RunHow how;
    how.streams = row.streams;
    return runs.run(runs.next_folder(row.name), command_of(row), how, readings);
}

void judge_startup_timing(const std::string& name, const std::string& title, const std::vector<std::string>& command,
                          CheckRuns& runs, Verdicts& verdicts, const Judging& judging) {
    const std::string folder = runs.next_folder(name);
    const Timings timings = runs.timings(folder, command);
    verdicts.note(timings_record(title, timings));
    Verdict verdict = judge_startup(name, timings, judging);
    verdict.folder = runs.shown(folder);
    verdicts.emit(verdict);
}

void judge_startup_step(const CaseRow& row, CaseContext& context) {
    judge_startup_timing(row.name, row.title, context.command_of(row), context.runs, context.verdicts,
                         context.judging);
}

void record_timing_step(const CaseRow& row, CaseContext& context) {
    const std::string folder = context.runs.next_folder(row.name);
    context.verdicts.note(timings_record(row.title, context.runs.timings(folder, context.command_of(row))));
}

void record_only_step(const CaseRow& row, CaseContext& context) {
    context.runs.note(row.name, row.title, context.command_of(row), context.out);
}

void missing_status_step(const CaseRow& row, CaseContext& context) {
    const std::string path = case_file(context.runs.options().local_dir, row.path);
    RunHow how;
    how.recorded = false;
    // Its standard output alone: what it says on standard error is never
    // taken for the description.
    const RunRecord described = context.runs.run(context.runs.next_folder(row.name + "-description"),
                                                 {context.runs.options().helper, "describe", path}, how);
    std::string description = described.out_text();
    while (!description.empty() && description.back() == '\n') description.pop_back();
    if (description.empty()) {
        context.verdicts.emit(judge_missing_status(row.name, described, description));
        return;
    }
    CaseRow judged = row;
    judged.wanted = {{Ending::exited(5), "", "STATUS_CHECK_FAILED: " + description + "\n"}};
    context.verdicts.emit(judge_row(judged, context.run(row, {{"description", description + "\n"}})));
}

void process_without_fetching_step(const CaseRow& row, CaseContext& context) {
    const std::string own_policy =
        context.runs.note("own-policy", "the policy for dataless files, as the check's own process sees it",
                          {context.runs.options().helper, "policy"}, context.out);
    const RunRecord record = context.run(row, {{"own-policy", own_policy}});
    context.verdicts.emit(judge_process_without_fetching(row.name, record, own_policy));
}

}  // namespace mac_check
