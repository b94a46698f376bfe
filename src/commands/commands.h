// The three commands. Each runs one straight sequence of platform calls and
// ends with exactly one final row of the outcome table, whose exit status it
// returns. Nothing escapes a command: every platform failure becomes its row.
#pragma once

#include <string>

#include "outcome/report.h"
#include "platform/cloud_files.h"

namespace orvane {

// --status: the cloud-managed flag and the download status, as two lines.
int run_status_report(const std::string& path, CloudFiles& platform, Report& report);

// --request-download: asks for the download and returns at once.
int run_download_request(const std::string& path, CloudFiles& platform, Report& report);

// --download-and-wait: asks for the download and polls until the copy is current.
int run_download_and_wait(const std::string& path, CloudFiles& platform, Report& report);

}  // namespace orvane
