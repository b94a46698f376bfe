#include "prepare_mode.h"

#include <iostream>

#include "carried.h"
#include "check_clock.h"
#include "check_limits.h"
#include "measuring.h"
#include "process_world.h"
#include "quick_command.h"
#include "scratch_files.h"
#include "uploads.h"

namespace mac_check {

namespace {

// A RECORD of what the helper answered to ARGS, judging nothing: its
// standard output, its standard error after it, and its status.
void note(const std::string& title, const std::vector<std::string>& args, Preparing& preparing) {
    std::vector<std::string> command{preparing.settings.helper};
    command.insert(command.end(), args.begin(), args.end());
    const PrepareWorld::Ran answer = preparing.world.run(command, preparing.quick_ms());
    print_answer(title, {answer.status, answer.out, answer.err, false}, preparing.out);
}

// The files written, uploaded and current, two remembered, the platform
// measured on the file waited for, and the bounds printed; failed where the
// setup failed (said in a FAIL line).
Prepared prepared(const ScratchFiles& files, Preparing& preparing) {
    Prepared failed;
    const PrepareSettings& settings = preparing.settings;
    const std::string& file = files.first_waited_for;
    if (!written(file, 1048576, settings.file_mib, preparing) || !written(files.small, 1024, 64, preparing) ||
        !written_text(files.accented, "r\xc3\xa9sum\xc3\xa9", preparing) ||
        !written_text(files.deep_file, "note", preparing) ||
        !written_text(files.package_member, "{\\rtf1 orvane}", preparing)) {
        return failed;
    }
    preparing.out << "Waiting for the files to be uploaded and current (at most " << settings.upload_seconds / 60
                  << " minutes)...\n" << std::flush;
    upload_ended(file, settings.upload_seconds, preparing);
    // The small files went up beside the large one: a minute more, each.
    for (const std::string& item : {files.small, files.accented, files.deep_file}) {
        upload_ended(item, settings.quick_seconds, preparing);
    }
    for (const std::string& item : {file, files.small}) {
        if (!reads_current_within(item, limits::reads_current_seconds, preparing)) {
            preparing.fail("upload", "the platform did not read " + item + " as current");
            return failed;
        }
    }
    note("the platform's own values of an uploaded file", {"values", file}, preparing);
    remember(files.small, preparing);
    remember(file, preparing);
    // The platform as it is on this Mac now: what every bound on time and
    // CPU is made from. The file waited for may become one of another size.
    Measuring measuring(preparing, files, file, settings.file_mib * 1024);
    if (!measuring.measured()) {
        preparing.fail("setup", "the platform could not be measured on the file (" + measuring.failure() +
                                    "): nothing can be timed");
        return failed;
    }
    const Bounds bounds = derive_bounds(measuring.figures(), settings.margins);
    for (const std::string& line : bounds.described(CHECK_CLOCK_NAME)) preparing.out << line << '\n';
    const KeptFacts& kept = preparing.carried.facts[measuring.file()];
    preparing.out << "       (the file: " << measuring.figures().file_kib << " KiB, modified " << kept.modified
                  << ", SHA-256 " << kept.digest << ")\n" << std::flush;
    Prepared found;
    found.outcome = Prepared::Outcome::measured;
    found.waited_for = measuring.file();
    found.figures = measuring.figures();
    found.figures.file_cap_mib = settings.file_cap_mib;
    return found;
}

}  // namespace

Prepared prepare_in_icloud(const PrepareSettings& settings, const std::string& scratch, const std::string& local_dir,
                           const CarriedFiles& carried_files, Verdicts& verdicts) {
    Carried carried = read_carried(carried_files.facts, carried_files.pending, carried_files.allowed_skip);
    ProcessWorld world(settings.helper, settings.tools, local_dir, settings.quick_seconds * 1000);
    Preparing preparing{world, settings, std::cout, verdicts, carried};
    Prepared found;
    try {
        found = prepared(ScratchFiles(scratch), preparing);
    } catch (const MacCannotRun& why) {
        found.outcome = Prepared::Outcome::cannot_run;
        found.cannot_run_why = why.what();
    }
    std::cout << std::flush;
    write_carried(carried, carried_files.facts, carried_files.pending, carried_files.allowed_skip);
    return found;
}

}  // namespace mac_check
