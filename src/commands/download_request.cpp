// --request-download: the request alone; completion is not observed.
#include "commands/commands.h"

namespace orvane {

int run_download_request(const std::string& path, CloudFiles& platform, Report& report) {
    const auto location = platform.locate(path);
    if (!platform.file_exists(*location)) {
        return report.finish(FinalRow::MissingFileRequest);
    }
    const auto request = platform.start_download(*location);
    if (!request) {
        return report.finish(FinalRow::DownloadRequestFailed, request.error().description);
    }
    return report.finish(FinalRow::DownloadRequestAccepted);
}

}  // namespace orvane
