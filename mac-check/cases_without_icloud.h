// The cases that need no iCloud Drive, the same on every Mac (a hosted
// runner's too), as a table: one row a case, in the order they run. A row
// gives the case's name, its command, the file it acts on, where its streams
// go, what it must write and how it must end (one of `wanted`), and what is
// judged of it; a case that needs steps of its own names its step, which
// runs and judges it (cases_steps.cpp).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "check_runs.h"
#include "judgments.h"
#include "run_record.h"
#include "verdicts.h"

namespace mac_check {

// What is judged of a case beyond how it ended and what it wrote.
enum class Judged {
    output,          // CASE/output
    asking_nothing,  // CASE/output, CASE/no-request and CASE/recorders-agree
};

struct CaseContext;
struct CaseRow;
using CaseStep = void (*)(const CaseRow& row, CaseContext& context);

struct CaseRow {
    std::string name;
    // Its words: {orvane}, {helper} and {path} stand for orvane, the helper
    // and the file.
    std::vector<std::string> command;
    // The file it acts on (case_files): plain, dangling or missing; none.
    std::string path;
    Streams streams = Streams::apart;
    std::vector<Wanted> wanted;
    Judged judged = Judged::output;
    // A case with steps of its own; and the title of what it records.
    CaseStep step = nullptr;
    std::string title;
};

// The cases that need no iCloud Drive. LOCAL_REQUEST: the platform's known
// answer to a request on a local file, refused or accepted; empty where it
// is not known, and the case only recorded.
std::vector<CaseRow> cases_without_icloud(const std::string& local_request);

// The verdicts on a row without a step, from its run's record.
std::vector<Verdict> judge_row(const CaseRow& row, const RunRecord& record);

// What the cases run with.
struct CaseContext {
    CheckRuns& runs;
    Verdicts& verdicts;
    std::ostream& out;
    Judging judging;

    // ROW's command with orvane, the helper and its file in their places.
    std::vector<std::string> command_of(const CaseRow& row) const;
    // ROW's command, run as the row says, in a record folder of its own.
    RunRecord run(const CaseRow& row, const std::vector<RecordFile>& readings = {});
};

// The files the cases act on, made in the check's local folder: a plain
// file, a dangling link and the path of a missing file.
void make_case_files(const std::string& local_dir);
std::string case_file(const std::string& local_dir, const std::string& path);

// Each row run and judged, in order, every verdict through the one emitter.
void run_cases(const std::vector<CaseRow>& rows, CaseContext& context);

// The start-up timing of COMMAND, NAME, its RECORD line under TITLE, judged
// (judge_startup): a local file's here, the iCloud table's too.
void judge_startup_timing(const std::string& name, const std::string& title, const std::vector<std::string>& command,
                          CheckRuns& runs, Verdicts& verdicts, const Judging& judging);

// The steps that rows name.
void judge_startup_step(const CaseRow& row, CaseContext& context);
void record_timing_step(const CaseRow& row, CaseContext& context);
void record_only_step(const CaseRow& row, CaseContext& context);
void missing_status_step(const CaseRow& row, CaseContext& context);
void process_without_fetching_step(const CaseRow& row, CaseContext& context);

}  // namespace mac_check
