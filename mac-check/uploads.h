// The files that the check writes in iCloud Drive, their uploads, and what
// is remembered of them, each through the world of prepare_world.h: dd and
// the tools' `write` as child processes under the quick limit, the helper's
// `uploaded` and `status` polled until the platform reads what is waited
// for. Where this Mac cannot run the check (a disk too full for a file, an
// account over its iCloud quota, an upload that does not end in time), they
// throw MacCannotRun with the reason and what would let it run; a write that
// fails otherwise is a FAIL of the setup.
#pragma once

#include <string>

#include "prepare_world.h"

namespace mac_check {

// The platform's answer to an upload that would take the account over its
// iCloud quota (NSUbiquitousFileNotUploadedDueToQuotaError, read by the
// helper as the item's uploading error). Not a passing state: it stays
// until the owner frees storage.
inline const std::string over_quota = "UPLOAD_ERROR=NSCocoaErrorDomain 4354";

// PATH written anew with COUNT blocks of BLOCK bytes of random data, by dd.
// A disk too full for it (ENOSPC or EDQUOT) means this Mac cannot run the
// check; any other failure FAILs the setup (false). BSD dd reports its
// error, then, on its way out (atexit), its summary: "N+M records in",
// "N+M records out" and "N bytes transferred in S secs (R bytes/sec)". So
// the error is looked for in all that dd wrote, and the reason given is its
// first line that is not the summary.
bool written(const std::string& path, long long block, long long count, Preparing& preparing);

// PATH holds TEXT and a newline, written by the tools' `write` within the
// quick limit; else the setup FAILs (false), saying why.
bool written_text(const std::string& path, const std::string& text, Preparing& preparing);

// The platform reads PATH as uploaded within SECONDS; else this Mac cannot
// run the check: the account's iCloud storage is too full for the file
// (over_quota), or the upload did not end in time.
void upload_ended(const std::string& path, long long seconds, Preparing& preparing);

// The platform reads PATH as current within SECONDS.
bool reads_current_within(const std::string& path, long long seconds, Preparing& preparing);

// What PATH is now, kept under its path to compare with after each case:
// its size and date by lstat (the tools' `facts`), its SHA-256 (the tools'
// `digest`, which reads the content: only for a file the platform reads as
// current), each "(unreadable)" where it could not be read within the quick
// limit; its copy here.
void remember(const std::string& path, Preparing& preparing);

}  // namespace mac_check
