// The files written in iCloud Drive and their uploads (mac-check/uploads.h),
// on a made-up Mac: dd's error found among its summary lines, a disk too
// full or an account over its quota meaning this Mac cannot run the check,
// and every other failure a FAIL of the setup.
#include <gtest/gtest.h>

#include <sstream>

#include "made_up_icloud.h"
#include "uploads.h"

namespace {

using mac_check::MacCannotRun;
using mac_check::Preparing;

const std::string small = "/icloud/scratch/small.bin";

using Upload = made_up::MadeUpPreparing;

// BSD dd's summary, as it writes it on its way out, after its error.
const std::string summary = "1+0 records in\n0+0 records out\n0 bytes transferred in 0.000311 secs (0 bytes/sec)\n";

TEST(Uploads, FindsDdsErrorAmongItsSummaryLines) {
    struct Write {
        const char* what;
        std::string err;
        std::string cannot_run;  // why, where this Mac cannot run the check
        std::string fail;        // else the FAIL line
    };
    const Write writes[] = {
        {"a full disk, its error before the summary", "dd: " + small + ": No space left on device\n" + summary,
         "no room on this Mac for small.bin, 64 KiB (dd: /icloud/scratch/small.bin: No space left on device): free "
         "some disk space, then run the check again",
         ""},
        {"a quota, after the summary", summary + "dd: " + small + ": Disc quota exceeded\n",
         "no room on this Mac for small.bin, 64 KiB (dd: /icloud/scratch/small.bin: Disc quota exceeded): free some "
         "disk space, then run the check again",
         ""},
        {"another error, after the summary", summary + "dd: " + small + ": Input/output error\n", "",
         "FAIL   setup: small.bin could not be written in iCloud Drive: dd: /icloud/scratch/small.bin: Input/output "
         "error\n"},
        {"the summary alone", summary, "",
         "FAIL   setup: small.bin could not be written in iCloud Drive: dd gave no reason\n"},
    };
    for (const Write& write : writes) {
        SCOPED_TRACE(write.what);
        Upload upload;
        upload.mac.dd_status = 1;
        upload.mac.dd_err = write.err;
        Preparing preparing = upload.preparing();
        try {
            EXPECT_FALSE(mac_check::written(small, 1024, 64, preparing));
            EXPECT_EQ(write.cannot_run, "");
            EXPECT_EQ(upload.out.str(), write.fail);
            EXPECT_EQ(upload.verdicts.counts().failed, 1);
        } catch (const MacCannotRun& why) {
            EXPECT_EQ(why.what(), write.cannot_run);
            EXPECT_EQ(upload.out.str(), "");
        }
        EXPECT_EQ(upload.mac.commands.front(), "dd if=/dev/urandom of=" + small + " bs=1024 count=64");
    }
}

// The platform's answers to `uploaded`: the upload over, refused over the
// account's quota (at once: it stays until the owner frees storage), or not
// over in time, each line of its last answer shown.
TEST(Uploads, WaitsForTheUploadAndTellsWhyThisMacCannotRunTheCheck) {
    struct Answer {
        const char* what;
        std::string uploaded;
        std::string cannot_run;  // empty: the upload is over
        long long took_at_most_ms;
    };
    const Answer answers[] = {
        {"over", "UPLOADED=1\n", "", 100},
        {"over quota", "UPLOADED=0\nUPLOAD_ERROR=NSCocoaErrorDomain 4354\n",
         "iCloud refused to upload small.bin (UPLOAD_ERROR=NSCocoaErrorDomain 4354: over this account's quota): free "
         "some iCloud storage (the README says how much the check needs), then run the check again",
         100},
        {"never over", "UPLOADED=0\nUPLOAD_ERROR=NSCocoaErrorDomain 4353\n",
         "the platform did not read small.bin as uploaded within 20 s (its last answer: UPLOADED=0 UPLOAD_ERROR="
         "NSCocoaErrorDomain 4353): run the check again on a network that uploads faster, or once iCloud Drive "
         "uploads again",
         22000},
        {"no answer", "", 
         "the platform did not read small.bin as uploaded within 20 s (its last answer: none): run the check again on "
         "a network that uploads faster, or once iCloud Drive uploads again",
         22000},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.what);
        Upload upload;
        upload.mac.uploaded = answer.uploaded;
        Preparing preparing = upload.preparing();
        try {
            mac_check::upload_ended(small, 20, preparing);
            EXPECT_EQ(answer.cannot_run, "");
        } catch (const MacCannotRun& why) {
            EXPECT_EQ(why.what(), answer.cannot_run);
        }
        EXPECT_LE(upload.mac.now, answer.took_at_most_ms);
        EXPECT_GE(upload.mac.now, answer.took_at_most_ms - 3000);
    }
}

TEST(Uploads, WrittenTextFailsTheSetupSayingWhy) {
    Upload upload;
    Preparing preparing = upload.preparing();
    EXPECT_TRUE(mac_check::written_text("/icloud/scratch/deep/note.txt", "note", preparing));
    EXPECT_EQ(upload.mac.commands.back(), "tools write /icloud/scratch/deep/note.txt note");
    EXPECT_FALSE(mac_check::written_text("/icloud/scratch/nowhere/x.txt", "x", preparing));
    EXPECT_EQ(upload.out.str(), "FAIL   setup: x.txt could not be written in iCloud Drive: No such file or directory\n");
}

}  // namespace
