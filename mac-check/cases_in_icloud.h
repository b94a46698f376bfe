// The cases in iCloud Drive that the program runs, one a run of the
// program (mac_check icloud-case NAME, check_options.h), once
// scripts/check-on-mac.sh has made their precondition: as a table, one row
// a case, each naming its step. So far the signals during a wait, on the
// file waited for just evicted: SIGINT with both streams in one pipe, so
// that their order counts; SIGTERM in orvane's first 2 s sleep, the streams
// apart; each at the moment the bounds set for it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bounds.h"
#include "carried.h"
#include "check_runs.h"
#include "judgments.h"
#include "verdicts.h"

namespace mac_check {

struct IcloudCaseRow;

// What a case in iCloud Drive runs with: the file it acts on, and what
// carries over from the cases before it, which it leaves as the case does.
struct IcloudContext {
    CheckRuns& runs;
    Verdicts& verdicts;
    Judging judging;
    Carried& carried;
};

using IcloudStep = void (*)(const IcloudCaseRow& row, IcloudContext& context);

struct IcloudCaseRow {
    std::string name;
    IcloudStep step = nullptr;
    // A wait cancelled: the signal, where its streams go, and when it goes
    // after the acceptance line (which of the bounds).
    int signal = 0;
    Streams streams = Streams::apart;
    long long Bounds::*sent_after = nullptr;
};

std::vector<IcloudCaseRow> cases_in_icloud();
// The row named NAME; none where there is no such case.
const IcloudCaseRow* icloud_case_named(const std::string& name);

// A wait on the file, just evicted, sent the row's signal: judged as a
// cancelled wait (judge_cancelled), then the file untouched
// (judge_untouched). A wait that said DOWNLOAD_REQUEST_ACCEPTED leaves a
// request that may still run.
void cancelled_wait_step(const IcloudCaseRow& row, IcloudContext& context);

}  // namespace mac_check
