// Eviction, as the cases in iCloud Drive need it before each precondition:
// the requests that earlier cases left running let end first (settling),
// then the file or folder evicted through the helper, retried for a while,
// until the platform reads the file as not downloaded, or the folder's
// listing as dataless. Everything it asks of the platform and of time goes
// through EvictionWorld, so that it can be followed on a made-up helper and
// a made-up clock; the program's own world runs each helper call as a child
// process under the quick limit (eviction_mode.h).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "judgments.h"
#include "polling.h"

namespace mac_check {

class EvictionWorld : public PollingClock {
public:
    virtual ~EvictionWorld() = default;
    // What the helper wrote for ARGS (status, progress, evict, dataless,
    // request; each on a path): its standard output, with its standard error
    // in the same pipe where `with_errors`; `ok` where it ended with status 0
    // within its limit.
    struct Answer {
        bool ok = false;
        std::string text;
    };
    virtual Answer helper(const std::vector<std::string>& args, bool with_errors) = 0;
    // The file's facts by the check's tools: "SIZE MODIFIED", or
    // "(unreadable) (unreadable)" where they could not be read.
    virtual std::string facts(const std::string& path) = 0;
};

struct EvictionSettings {
    std::string current;         // the platform's raw status of a current file
    std::string not_downloaded;  // and of an evicted one
    // How long each request left running has to end: as long as orvane's
    // own wait, or twice the download measured where that is longer.
    long long settle_seconds = 300;
    // How long an eviction is retried.
    long long eviction_seconds = 180;
    // Eviction (of files, or of folders, as asked) has not yet failed for
    // the whole time: once it has, it is not tried again.
    bool works = true;
};

enum class Evicted {
    yes,
    no,
    // Not evicted: the eviction failed for the whole time, and is not to
    // be tried again.
    given_up,
};

// Each request in PENDING that may still run is let end (its file current,
// no download under way) within the settle time; PENDING is then empty.
// False, saying which on OUT, where one has not: the next case would not
// start afresh.
bool settle(PendingRequests& pending, const EvictionSettings& settings, EvictionWorld& world, std::ostream& out);

// PATH settled, then evicted until the platform reads it as not downloaded;
// left as it is where it reads so already. Its kept facts (in FACTS) say
// its copy is away from here on, their date taken afresh (and any change
// RECORDed) where a download may have ended since the last look.
Evicted evict_file(const std::string& path, FactsByPath& facts, PendingRequests& pending,
                   const EvictionSettings& settings, EvictionWorld& world, std::ostream& out);

// FOLDER, which holds FILE, settled, then evicted until its listing reads
// dataless (read from the folder itself, never through it); left as it is
// where it is dataless already. FILE is brought in first where it is not
// current, so that every eviction is of a folder whose content is all here.
Evicted evict_folder(const std::string& folder, const std::string& file, PendingRequests& pending,
                     const EvictionSettings& settings, EvictionWorld& world, std::ostream& out);

}  // namespace mac_check
