// A made-up Mac for the uploads and the measuring (prepare_world.h): the
// files that dd writes and rm removes, the helper's answers (status,
// uploaded, evict, download), the tools' measures, and a clock that moves
// only as the calls and sleeps take time. Each command is kept, in order.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "prepare_world.h"

namespace made_up {

inline const std::string current = "Current";
inline const std::string not_downloaded = "NotDownloaded";

struct MadeUpIcloud : mac_check::PrepareWorld {
    long long now = 0;
    // The files in the drive, each with its size in KiB, and its status.
    std::map<std::string, long long> kib;
    std::map<std::string, std::string> status;
    // A download of a file of KIB KiB asked for by the helper, given a limit
    // in s: its answer; a download that the default plays lasts ms_of(kib).
    std::function<long long(long long kib)> ms_of = [](long long) { return 2000LL; };
    std::function<std::string(long long kib, long long limit_s)> download;
    int download_status = 0;
    // What dd says, and its status, where it fails.
    int dd_status = 0;
    std::string dd_err;
    std::string uploaded = "UPLOADED=1\n";
    // The tools' read-sampler's answers, one a call, the last again.
    std::vector<std::string> read_sampler{"10 20 5 8 3 40 30 25\n"};
    std::size_t samples = 0;
    std::string wakeups = "7\n";
    std::vector<std::string> commands;
    // The most files of the measuring (sample*) in the drive at one upload.
    std::size_t most_measured_at_once = 0;

    MadeUpIcloud() {
        download = [this](long long size, long long limit_s) {
            const long long took = ms_of(size);
            if (took > limit_s * 1000) {
                now += limit_s * 1000;
                return "NOT_CURRENT " + std::to_string(limit_s * 1000000) + " 1500 20000\n";
            }
            now += took;
            return "DOWNLOADED " + std::to_string(took * 900) + " " + std::to_string(took * 1000) + " " +
                   std::to_string(took / 100 + 1) + " 20000 15000\n";
        };
    }

    Answer helper(const std::vector<std::string>& args, bool) override {
        std::vector<std::string> command{"helper"};
        command.insert(command.end(), args.begin(), args.end());
        const Ran ran = run(command, 60000);
        return {ran.status == 0, ran.out};
    }
    std::string facts(const std::string& path) override {
        return kib.count(path) ? std::to_string(kib[path] * 1024) + " 1767225600" : "(unreadable) (unreadable)";
    }
    long long now_ms() override { return now; }
    void sleep_ms(long long ms) override { now += ms; }

    Ran run(const std::vector<std::string>& command, long long) override {
        std::string joined;
        for (const std::string& word : command) joined += (joined.empty() ? "" : " ") + word;
        commands.push_back(joined);
        now += 5;
        const std::string& what = command[0];
        const std::string verb = command.size() > 1 ? command[1] : "";
        if (what == "dd") {
            if (dd_status != 0) return {dd_status, "", dd_err};
            const std::string path = command[2].substr(3);
            kib[path] = std::stoll(command[3].substr(3)) * std::stoll(command[4].substr(6)) / 1024;
            status[path] = current;
            return {0, "", ""};
        }
        if (what == "rm") {
            kib.erase(command[2]);
            status.erase(command[2]);
            return {0, "", ""};
        }
        if (what == "tools") {
            if (verb == "write") {
                if (command[2].find("/nowhere/") != std::string::npos) return {1, "", "No such file or directory\n"};
                kib[command[2]] = 1;
                status[command[2]] = current;
                return {0, "", ""};
            }
            if (verb == "read-sampler") return {0, read_sampler[std::min(samples++, read_sampler.size() - 1)], ""};
            if (verb == "wakeups") return {0, wakeups, ""};
            if (verb == "digest") return {0, "d1g35t", ""};
        }
        if (what == "helper") {
            const std::string& path = command[2];
            if (verb == "uploaded") {
                std::size_t measured = 0;
                for (const auto& [name, size] : kib) measured += name.find("/sample") != std::string::npos;
                most_measured_at_once = std::max(most_measured_at_once, measured);
                return {0, uploaded, ""};
            }
            if (verb == "status") return {0, status.count(path) ? status[path] + "\n" : "(absent)\n", ""};
            if (verb == "progress") return {0, "REQUESTED=0 DOWNLOADING=0 STATUS=" + status[path] + "\n", ""};
            if (verb == "evict") {
                status[path] = not_downloaded;
                return {0, "EVICTED\n", ""};
            }
            if (verb == "values") return {0, "NSURLUbiquitousItemDownloadingStatusKey=" + status[path] + "\n", ""};
            if (verb == "download") {
                const std::string answer = download(kib[path], std::stoll(command[3]));
                if (answer.rfind("DOWNLOADED", 0) == 0) status[path] = current;
                return {download_status, answer, ""};
            }
        }
        return {127, "", "no such command here: " + joined + "\n"};
    }
};

// The uploads and the measuring on that Mac: their settings, what they say,
// the FAIL lines counted, and what carries over to the cases.
struct MadeUpPreparing {
    MadeUpIcloud mac;
    mac_check::PrepareSettings settings;
    std::ostringstream out;
    mac_check::Verdicts verdicts{out};
    mac_check::Carried carried;

    MadeUpPreparing() {
        settings.helper = "helper";
        settings.tools = "tools";
        settings.current = current;
        settings.not_downloaded = not_downloaded;
    }
    mac_check::Preparing preparing() { return {mac, settings, out, verdicts, carried}; }
};

}  // namespace made_up
