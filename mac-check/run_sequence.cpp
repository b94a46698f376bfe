#include "run_sequence.h"

#include <algorithm>
#include <exception>
#include <functional>

namespace mac_check {

namespace {

bool among(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The names of ONLY that are in TABLE, in their order.
std::vector<std::string> named_in(const std::vector<std::string>& only, const std::vector<std::string>& table) {
    std::vector<std::string> named;
    for (const std::string& name : only) {
        if (among(table, name)) named.push_back(name);
    }
    return named;
}

// Where a case named is none of the check's, or is in iCloud Drive in a
// run without it, the line that says so; none where every name is known.
std::optional<std::string> names_refused(const RunSettings& settings) {
    std::string unknown;
    std::string away;
    for (const std::string& name : settings.only) {
        if (!among(settings.icloud_names, name) && !among(settings.without_icloud_names, name)) {
            unknown += " " + name;
        } else if (!settings.with_icloud && among(settings.icloud_names, name)) {
            away += " " + name;
        }
    }
    if (!unknown.empty()) {
        return "check-on-mac.sh: --only names no case of the check:" + unknown +
               " (tests/mac/README.md lists the cases)";
    }
    if (!away.empty()) {
        return "check-on-mac.sh: --only names cases in iCloud Drive, which --without-icloud does not run:" + away;
    }
    return std::nullopt;
}

// The value of the first line of TEXT that begins NAME=; empty where none.
std::string value_of(const std::string& text, const std::string& name) {
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t to = std::min(text.find('\n', from), text.size());
        if (text.compare(from, name.size() + 1, name + "=") == 0) {
            return text.substr(from + name.size() + 1, to - from - name.size() - 1);
        }
        from = to + 1;
    }
    return "";
}

class Run {
public:
    Run(const RunSettings& settings, RunWorld& world, std::ostream& out, std::ostream& err)
        : settings_(settings), world_(world), out_(out), err_(err), verdicts_(out) {}

    int run() {
        if (const std::optional<std::string> refused = names_refused(settings_)) {
            out_ << *refused << '\n' << std::flush;
            return 2;
        }
        out_ << "every moment and duration below is on " << settings_.clock << '\n';
        if (!status_values_read()) return finish();
        proof_ = RecorderProof{false, "the check's program made no proof", "", {}};
        guarded("proof", [&] { proof_ = world_.proof(verdicts_); });
        const bool partial = !settings_.only.empty();
        const std::vector<std::string> icloud_only = named_in(settings_.only, settings_.icloud_names);
        if (settings_.with_icloud && (!partial || !icloud_only.empty())) {
            bool made = false;
            guarded("make-scratch", [&] { made = world_.scratch_made(verdicts_); });
            Prepared prepared;
            if (made) guarded("prepare", [&] { prepared = world_.prepared(verdicts_); });
            if (prepared.outcome == Prepared::Outcome::cannot_run) {
                cannot_run_why_ = prepared.cannot_run_why;
                return finish();
            }
            if (prepared.outcome == Prepared::Outcome::measured) {
                guarded("icloud-cases", [&] { world_.icloud_cases(prepared, icloud_only, *proof_, verdicts_); });
            }
        }
        const std::vector<std::string> without_only = named_in(settings_.only, settings_.without_icloud_names);
        if (!partial || !without_only.empty()) {
            guarded("cases-without-icloud",
                    [&] { world_.cases_without_icloud(without_only, *proof_, verdicts_); });
        }
        return finish();
    }

private:
    // The helper's status values, noted as it gave them; false, said in a
    // FAIL line, where it gave none.
    bool status_values_read() {
        CommandRan answer;
        guarded("constants", [&] { answer = world_.constants(); });
        print_answer("the raw strings of the download status values", answer, out_);
        const std::string current = value_of(answer.out, "CURRENT");
        const std::string not_downloaded = value_of(answer.out, "NOT_DOWNLOADED");
        if (current.empty() || not_downloaded.empty()) {
            fail("setup", "", "the helper gave no status values");
            return false;
        }
        world_.status_values(current, not_downloaded);
        return true;
    }

    void fail(const std::string& name, const std::string& aspect, const std::string& why) {
        Verdict verdict;
        verdict.outcome = Outcome::fail;
        verdict.case_name = name;
        verdict.aspect = aspect;
        verdict.figures = why;
        verdicts_.emit(verdict);
    }

    // STEP, where a fault of the check's own stops it: said on standard
    // error, and a FAIL of the program's STEP.
    void guarded(const std::string& step, const std::function<void()>& action) {
        try {
            action();
        } catch (const std::exception& fault) {
            out_ << std::flush;
            err_ << "mac_check: " << fault.what() << '\n' << std::flush;
            fail("program", step, "the check's program stopped here (it said why above)");
        }
    }

    int finish() {
        guarded("remove-scratch", [&] { world_.scratch_removed(); });
        out_ << '\n';
        if (!settings_.with_icloud) out_ << "The cases that need iCloud Drive did not run (--without-icloud).\n";
        std::vector<std::string> closing = verdicts_.closing();
        if (!settings_.only.empty()) {
            // Never the full summary: what did not run was not judged.
            std::string named;
            for (const std::string& name : settings_.only) named += " " + name;
            closing.back() = "Of the cases named: " + closing.back();
            closing.insert(closing.end() - 1, "A partial run: only the cases named ran (--only" + named +
                                                  "), so it is no verdict on orvane as a whole.");
        }
        for (const std::string& line : closing) out_ << line << '\n';
        out_ << "(kept in " << settings_.record << ")\n";
        if (world_.exists(settings_.record_runs)) {
            out_ << "(the record of each of its program's runs in " << settings_.record_runs << "/)\n";
        }
        const Verdicts::Counts counts = verdicts_.counts();
        // A recorder that failed its proof leaves a check that failed
        // nothing unfinished: what needs the record of orvane's calls was
        // not judged.
        if (cannot_run_why_.empty() && counts.failed == 0 && proof_ && !proof_->proven) {
            cannot_run_why_ = "not whole, as the recorder of orvane's platform calls does not work here (" +
                              proof_->why_not +
                              "), so nothing was inserted into orvane after its proof, and every judgment that "
                              "needs the record of orvane's calls said UNDECIDED; what ran: the cases above, "
                              "judged by orvane's output and the platform's own readings alone";
        }
        if (!cannot_run_why_.empty()) {
            out_ << "check-on-mac.sh: this Mac cannot run the check: " << cannot_run_why_ << '\n' << std::flush;
            return 2;
        }
        out_ << std::flush;
        return verdicts_.passed() ? 0 : 1;
    }

    const RunSettings& settings_;
    RunWorld& world_;
    std::ostream& out_;
    std::ostream& err_;
    Verdicts verdicts_;
    std::optional<RecorderProof> proof_;
    std::string cannot_run_why_;
};

}  // namespace

int run_check(const RunSettings& settings, RunWorld& world, std::ostream& out, std::ostream& err) {
    return Run(settings, world, out, err).run();
}

}  // namespace mac_check
