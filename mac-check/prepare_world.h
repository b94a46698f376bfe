// What the files written in iCloud Drive, their uploads and the measuring
// (uploads.h, measuring.h) ask of this Mac: the helper's readings and the
// file's facts, as an eviction asks them (eviction.h), and the commands they
// run (dd, rm, the check's tools), each a child process under a limit of
// its own. Through this world, so that the sizing and the helper's answers
// can be followed on a made-up helper and a made-up clock; the program's own
// world is process_world.h.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bounds.h"
#include "carried.h"
#include "eviction.h"
#include "verdicts.h"

namespace mac_check {

class PrepareWorld : public EvictionWorld {
public:
    // How a command ran: its status (142 where it reached its limit), and
    // each of its streams.
    struct Ran {
        int status = 0;
        std::string out;
        std::string err;
    };
    virtual Ran run(const std::vector<std::string>& command, long long limit_ms) = 0;
};

// This Mac cannot run the check, through no fault of orvane's: why, and what
// would let it run. The run ends with its summary, that line and status 2.
struct MacCannotRun : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PrepareSettings {
    std::string helper;  // the helper's path, and the check's tools'
    std::string tools;
    std::string current;  // the platform's raw status of a current file
    std::string not_downloaded;
    long long quick_seconds = 60;  // a read, a write, the helper, a file operation
    long long upload_seconds = 600;  // how long the file waited for has to be uploaded
    long long eviction_seconds = 180;
    long long file_mib = 32;  // the size of the file waited for, at first
    // The reads measured: in this many processes of this many reads.
    long long read_processes = 4;
    long long reads_per_process = 5;
    // The margins (their settle time the setting's) and the largest file.
    Margins margins;
    long long file_cap_mib = 256;
};

// What the uploads and the measuring act through: the world, where they say
// what they found (RECORD lines), the emitter of their FAIL lines, and what
// carries over to the cases (the facts kept by path, the requests that may
// still run).
struct Preparing {
    PrepareWorld& world;
    const PrepareSettings& settings;
    std::ostream& out;
    Verdicts& verdicts;
    Carried& carried;

    long long quick_ms() const { return settings.quick_seconds * 1000; }
    // A FAIL of the setup NAME (setup, upload), counted.
    void fail(const std::string& name, const std::string& why) {
        Verdict verdict;
        verdict.outcome = Outcome::fail;
        verdict.case_name = name;
        verdict.figures = why;
        verdicts.emit(verdict);
    }
};

}  // namespace mac_check
