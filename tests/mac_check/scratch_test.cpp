// The scratch folder's life (mac-check/scratch.h) over a made-up Mac: its
// token, what earlier runs left, the folder made and its removal, as the
// record says them.
#include "scratch.h"

#include "listing.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace mac_check;

// The tools' listing of ITEMS, as they write it.
std::string listing_of(const std::vector<ListedItem>& items) {
    std::string output;
    for (const ListedItem& item : items) output += listing_record(item);
    return output;
}

// A Mac of made-up answers: each command's by its name and last word (the
// path it acts on), status 0 and nothing written where none is given; an
// rm that succeeds takes its path away. Each listing is LISTED's, whatever
// folder it lists, and is kept in RAN as "listing top|all DIR".
class MadeUpMac : public ScratchWorld {
public:
    // Keyed by first and last word alone, so "ioreg -rd1 -c IOPlatformExpertDevice" is answered
    // under "ioreg IOPlatformExpertDevice". The words between don't affect the answer; a test that
    // cares about them compares RAN.
    std::map<std::string, CommandRan> answers;
    // Commands and listings share this one log in the order they were asked for, so a test can
    // check that a listing came between an rm and a du.
    std::vector<std::vector<std::string>> ran;
    // Listings are answered from here and not from ANSWERS, so a test that needs a failed or cut
    // listing sets its status and text in this field.
    CommandRan listed;
    std::set<std::string> running;
    // Only a successful rm changes this set. A made-up mkdir adds nothing, so a test whose folder
    // should exist puts it here itself.
    std::set<std::string> present;

    CommandRan run(const std::vector<std::string>& command) override {
        ran.push_back(command);
        const auto answer = answers.find(command[0] + " " + command.back());
        const CommandRan got = answer == answers.end() ? CommandRan{} : answer->second;
        // A failed rm leaves the path in PRESENT, so a later exists() still finds the folder, as
        // it would where a removal stopped partway.
        if (command[0] == "rm" && got.status == 0) present.erase(command.back());
        return got;
    }
    CommandRan listing(const std::string& dir, bool all) override {
        ran.push_back({"listing", all ? "all" : "top", dir});
        return listed;
    }
    bool process_runs(const std::string& pid) override { return running.count(pid) != 0; }
    bool exists(const std::string& path) override { return present.count(path) != 0; }
    // Fixed, and different from the token of the UUID below, so the token that comes out shows
    // which of the two sources was used.
    std::string random_token() override { return "0badf00d"; }
    // Fixed in the form that a scratch folder's name holds, so a test can write out the whole name
    // it expects.
    std::string date_time() override { return "20270104-051500"; }

    // The paths that an rm was asked for, in order, whether or not it succeeded: a path whose rm
    // failed is here as well.
    std::vector<std::string> removed() const {
        std::vector<std::string> paths;
        for (const std::vector<std::string>& command : ran) {
            if (command[0] == "rm") paths.push_back(command.back());
        }
        return paths;
    }
};

const std::string uuid_listing = "  {\n    \"IOPlatformUUID\" = \"01234567-89AB-CDEF-0123-456789ABCDEF\"\n  }\n";
// Written out and not computed with mac_token_of, so a change to the hash or to the token's length
// shows as a failure.
const std::string own = "ba4007f6";  // the token of that UUID

TEST(MacToken, IsTheStartOfTheDigestOfTheUuidInIoregsListing) {
    const std::string listing =
        "+-o J316sAP  <class IOPlatformExpertDevice, id 0x100000220, registered, matched, active, busy 0>\n"
        "    {\n"
        "      \"IOPlatformSerialNumber\" = \"X\"\n"
        "      \"IOPlatformUUID\" = \"01234567-89AB-CDEF-0123-456789ABCDEF\"\n"
        "    }\n";
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_EQ(platform_uuid_in(listing), std::optional<std::string>("01234567-89AB-CDEF-0123-456789ABCDEF"));
    EXPECT_EQ(mac_token_of(*platform_uuid_in(listing)), "ba4007f6");
    // An empty listing, an empty value, and a value whose closing quote comes only on the next
    // line: a UUID has to be non-empty and end on its own line.
    for (const std::string& none : {std::string(""), std::string("\"IOPlatformUUID\" = \"\"\n"),
                                    std::string("\"IOPlatformUUID\" = \"unended\n\"")}) {
        EXPECT_EQ(platform_uuid_in(none), std::nullopt) << none;
    }
}

// Where scratch is false the name must give no result at all, so token and pid stay empty and
// aren't compared.
struct ScratchCase {
    std::string name;
    bool scratch;
    std::string token;
    std::string pid;
};

TEST(ScratchName, IsTheCheckOwnNameWithOrWithoutAMacsToken) {
    // The accepted form is the prefix, eight digits of date, six of time, a token of eight
    // lowercase hex digits that may be absent, and a process id of digits. The refused names each
    // break one part: a token in capitals or of seven digits, a date of seven, no id, a letter
    // after the id, text before the prefix.
    const ScratchCase cases[] = {
        {"orvane-check-20270103-221446-ba4007f6-4711", true, "ba4007f6", "4711"},
        {"orvane-check-20270103-221446-4711", true, "", "4711"},
        {"orvane-check-20270103-221446-BA4007F6-4711", false, "", ""},
        {"orvane-check-20270103-221446-ba4007f-4711", false, "", ""},
        {"orvane-check-2027013-221446-4711", false, "", ""},
        {"orvane-check-20270103-221446-", false, "", ""},
        {"orvane-check-20270103-221446-ba4007f6-", false, "", ""},
        {"orvane-check-20270103-221446-4711x", false, "", ""},
        {"my-orvane-check-20270103-221446-4711", false, "", ""},
    };
    for (const ScratchCase& c : cases) {
        const std::optional<ScratchName> got = scratch_name_of(c.name);
        ASSERT_EQ(got.has_value(), c.scratch) << c.name;
        if (got) {
            EXPECT_EQ(got->token, c.token) << c.name;
            EXPECT_EQ(got->pid, c.pid) << c.name;
        }
    }
}

// RUNS says whether a process with the folder's id is running on this Mac.
struct LeftoverCase {
    std::string token;
    long long seconds;
    bool runs;
    std::string verdict;
    std::string age;
};

TEST(Leftover, IsThisMacsByItsProcessAndAnothersByItsAge) {
    // This Mac's token is judged by the process alone: 90000 s old but running is "going", 60 s
    // old and not running is "over". For another token or none the age decides, and a day itself
    // is still young: 86400 s is "other-young", 86401 s "other-old". Ages round down, so 7199 s is
    // 119 min and 90000 s is 25 h.
    const LeftoverCase cases[] = {
        {"ba4007f6", 90000, true, "going", "25 h"},
        {"ba4007f6", 60, false, "over", "1 min"},
        {"0000beef", 86400, true, "other-young", "24 h"},
        {"0000beef", 86401, false, "other-old", "24 h"},
        {"", 7199, false, "untokened-young", "119 min"},
        {"", 90000, false, "untokened-old", "25 h"},
    };
    for (const LeftoverCase& c : cases) {
        EXPECT_EQ(leftover_verdict(ScratchName{c.token, "1"}, "ba4007f6", c.seconds, c.runs), c.verdict)
            << c.token << " " << c.seconds;
        EXPECT_EQ(age_text(c.seconds), c.age) << c.seconds;
    }
}

// SAID is the whole of what is written to the record, empty where the UUID was found.
struct TokenCase {
    std::string what;
    CommandRan ioreg;
    std::string token;
    std::string said;
};

TEST(ThisMacsToken, IsIoregsUuidHashedOrRandomAndSaid) {
    const std::string random_said =
        "RECORD ioreg gave no hardware UUID of this Mac: its scratch folder has a token of its own, and every folder "
        "left behind is treated as another Mac's\n";
    // What ioreg wrote counts for more than its status: a UUID is taken even with status 1, while
    // a listing that stops before the UUID gives the random token and the line that says so.
    const TokenCase cases[] = {
        {"a listing with the UUID", {0, uuid_listing, ""}, own, ""},
        {"the UUID, though ioreg then failed", {1, uuid_listing, ""}, own, ""},
        {"nothing", {1, "", "ioreg: no such class\n"}, "0badf00d", random_said},
        {"killed at its limit", {142, "+-o Mac16,10  <class IOPlatformExpertDevice\n", ""}, "0badf00d", random_said},
    };
    for (const TokenCase& c : cases) {
        MadeUpMac mac;
        mac.answers["ioreg IOPlatformExpertDevice"] = c.ioreg;
        std::ostringstream out;
        EXPECT_EQ(this_macs_token(mac, out), c.token) << c.what;
        EXPECT_EQ(out.str(), c.said) << c.what;
        // Asked once, with no second try after a failure. It is an ASSERT because the next line
        // reads the first entry.
        ASSERT_EQ(mac.ran.size(), 1u) << c.what;
        EXPECT_EQ(mac.ran[0], (std::vector<std::string>{"ioreg", "-rd1", "-c", "IOPlatformExpertDevice"}));
    }
}

TEST(LeftoverScratch, EachIsSaidAndOnlyThoseWhoseRunIsOverAreRemoved) {
    MadeUpMac mac;
    // The dates in these names are a year or more before the made-up Mac's date_time, yet the
    // young ones must be left alone: the age comes from the listing's seconds, not from the name.
    const std::string drive = "/drive";
    const std::string going = "orvane-check-20260101-000000-" + own + "-1";
    const std::string over = "orvane-check-20260101-000000-" + own + "-99999999";
    const std::string other_young = "orvane-check-20260101-000000-0badc0de-1";
    const std::string other_old = "orvane-check-20251230-000000-0badc0de-99999999";
    // This process id has eight digits and could pass for a token, but nothing follows it, so it
    // is read as the id and the folder as untokened.
    const std::string untokened_young = "orvane-check-20260101-000000-99999999";
    const std::string untokened_old = "orvane-check-20251230-000000-1";
    // Out of order, and with folders of other names and a file and a link
    // of a scratch folder's name, which are not touched.
    const std::string old_file = "orvane-check-20251230-000000-2";
    const std::string old_link = "orvane-check-20251230-000000-3";
    // An item is its type, its bytes, the seconds since it changed and its name. The ages give the
    // texts expected below: 172800 s is 48 h, 300 s is 5 min and 7300 s is 2 h.
    mac.listed.out = listing_of({{'d', 64, 2 * 86400, untokened_old},
                                 {'d', 64, 300, other_young},
                                 {'d', 64, 9 * 86400, "orvane-check notes"},
                                 {'f', 3, 9 * 86400, old_file},
                                 {'d', 64, 60, over},
                                 {'d', 64, 9 * 86400, going},
                                 {'l', 9, 9 * 86400, old_link},
                                 {'d', 64, 172800, other_old},
                                 {'d', 64, 7300, untokened_young},
                                 {'d', 64, 9 * 86400, "Documents"}});
    // The folder untokened_old also ends in 1, and it is removed all the same: a running process
    // protects a folder only where the token is this Mac's, since the id could have come from
    // another.
    mac.running = {"1"};  // its own run still going: the process of that id runs
    // The first removal in name order is the one that fails, which shows that the later ones are
    // still tried.
    mac.answers["rm " + drive + "/" + other_old] = {1, "", "rm: Operation timed out\n"};
    std::ostringstream out;
    // The 60 is the limit in seconds that the record quotes when a removal fails.
    remove_leftover_scratch(drive, own, 60, mac, out);
    // In the order of their names.
    EXPECT_EQ(out.str(),
              "RECORD a scratch folder of another Mac's run, unchanged for 48 h (over a day: its run is over): " +
                  other_old + ", not removed (rm failed, or took over 60 s)\n"
              "RECORD a scratch folder named without a Mac's token (an earlier version's run, on this Mac or "
              "another), unchanged for 48 h (over a day: its run is over): " + untokened_old + ", removed\n"
              "RECORD a scratch folder of another Mac's run, changed 5 min ago, left alone (its run may still be "
              "going; it is removed once unchanged for a day): " + other_young + "\n"
              "RECORD a scratch folder named without a Mac's token (an earlier version's run, on this Mac or "
              "another), changed 2 h ago, left alone (its run may still be going; it is removed once unchanged for "
              "a day): " + untokened_young + "\n"
              "RECORD a scratch folder of another run on this Mac, left alone (a process with its run's id is "
              "running): " + going + "\n"
              "RECORD a scratch folder that an earlier run on this Mac left behind, ended before its end: " + over +
                  ", removed\n");
    // The failed removal is among these, since removed() gives what was asked for. Folders left
    // alone, other names, the file and the link must be absent.
    EXPECT_EQ(mac.removed(), (std::vector<std::string>{drive + "/" + other_old, drive + "/" + untokened_old,
                                                        drive + "/" + over}));
    // The drive is listed before anything is removed, and only its top level is read.
    EXPECT_EQ(mac.ran.front(), (std::vector<std::string>{"listing", "top", drive}));
    for (const std::vector<std::string>& command : mac.ran) {
        if (command[0] == "rm") {
            EXPECT_EQ(command[1], "-rf");
        }
    }
}

// A listing of the drive that fails or is cut short gives no leftovers,
// even where what it wrote before names one whose run is over.
TEST(LeftoverScratch, NoneWhereTheDrivesListingFailsOrIsCutShort) {
    const std::string old = listing_of({{'d', 64, 2 * 86400, "orvane-check-20251230-000000-1"}});
    // Stopped at its limit, failed, and ended with status 0 but in a record that was cut short.
    // The last shows that a good status alone isn't enough to act on a listing.
    const CommandRan listings[] = {
        {142, old, "", false},
        {1, old, "", false},
        {0, old + "d 64 172800 orvane-check-20251230-000000-2", "", false},
    };
    for (const CommandRan& listed : listings) {
        MadeUpMac mac;
        mac.listed = listed;
        std::ostringstream out;
        remove_leftover_scratch("/drive", own, 60, mac, out);
        EXPECT_EQ(out.str(), "") << listed.status;
        EXPECT_EQ(mac.removed(), std::vector<std::string>{}) << listed.status;
    }
}

// MADE and TO_REMOVE are apart because a failed mkdir can still leave the folder itself behind,
// which then has to be removed at the end. LEFT_IN_PART says whether that folder exists after the
// mkdir.
struct MakeCase {
    std::string what;
    CommandRan mkdir;
    bool left_in_part;
    bool made;
    bool to_remove;
    std::string said;
};

TEST(ScratchForRun, IsNamedByTokenAndRunMadeWithItsFoldersOrAFail) {
    // Built from date_time(), the token of the UUID and the process id 4711 passed in below.
    const std::string folder = "/drive/orvane-check-20270104-051500-" + own + "-4711";
    const std::string fail = "FAIL   setup: no scratch folder in iCloud Drive\n";
    const MakeCase cases[] = {
        {"made", {0, "", ""}, true, true, true, ""},
        {"mkdir fails, nothing made", {1, "", "mkdir: Permission denied\n"}, false, false, false, fail},
        {"mkdir fails after the folder itself", {1, "", "mkdir: deep: No space left on device\n"}, true, false,
         true, fail},
        {"mkdir at its limit", {142, "", ""}, false, false, false, fail},
    };
    for (const MakeCase& c : cases) {
        MadeUpMac mac;
        mac.answers["ioreg IOPlatformExpertDevice"] = {0, uuid_listing, ""};
        // The key ends in Note.rtfd because one mkdir gets all three paths and that is the last of
        // them.
        mac.answers["mkdir " + folder + "/Note.rtfd"] = c.mkdir;
        if (c.left_in_part) mac.present.insert(folder);
        std::ostringstream out;
        Verdicts verdicts(out);
        const ScratchForRun got = scratch_for_run("/drive", "4711", 60, mac, verdicts, out);
        EXPECT_EQ(got.made, c.made) << c.what;
        // With no folder on the drive there is no path to remove; with one, the path is given even
        // though the setup failed.
        EXPECT_EQ(got.to_remove, c.to_remove ? std::optional<std::string>(folder) : std::nullopt) << c.what;
        EXPECT_EQ(out.str(), c.said) << c.what;
        EXPECT_EQ(verdicts.counts().failed, c.made ? 0 : 1) << c.what;
        // The outer folder comes first because mkdir makes its arguments in order and the other
        // two lie inside it. As the last command run, it also shows that a failed setup removes
        // nothing here.
        EXPECT_EQ(mac.ran.back(),
                  (std::vector<std::string>{"mkdir", folder, folder + "/deep", folder + "/Note.rtfd"}))
            << c.what;
    }
}

struct RemoveCase {
    std::string what;
    CommandRan rm;
    CommandRan listed;
    CommandRan du;
    std::string said;
};

TEST(RemoveScratch, SaysWhatIsLeftWhereTheFolderStays) {
    const std::string folder = "/drive/orvane-check-20270104-051500-" + own + "-4711";
    // 22 items, out of order: a folder, a link and 20 files, 70 bytes in all
    // in the files alone.
    std::vector<ListedItem> items;
    // Counts down so the listing arrives in reverse, and pads to two digits so that order by name
    // is order by number. The 70 bytes are all in item-09.
    for (int item = 21; item >= 2; --item) {
        items.push_back({'f', item == 9 ? 70 : 0, 60, "item-" + std::string(item < 10 ? "0" : "") +
                                                          std::to_string(item)});
    }
    // The 40 bytes of this link and the 96 of the folder below must stay out of the sum, which
    // would otherwise be 206.
    items.push_back({'l', 40, 60, "item-01"});
    items.push_back({'d', 96, 60, "item-00"});
    const CommandRan listed{0, listing_of(items), ""};
    const std::string left_lines =
        "items are left in iCloud Drive, 70 bytes of files in all, 12 KiB of them on this Mac; remove the folder, "
        "or run the check again on this Mac, which removes it:\n";
    // Twenty names are shown: item-00, with a slash as it is a folder, then item-01 to item-19.
    // The other 2 of the 22 are only counted.
    std::string listing = "         item-00/\n";
    for (int item = 1; item < 20; ++item) listing += "         item-" + std::string(item < 10 ? "0" : "") + std::to_string(item) + "\n";
    listing += "         and 2 more\n";
    const std::string at_limit = "RECORD the scratch folder was not removed (not within 60 s): " + folder + "\n";
    // The reason is the first line rm wrote, its exit status alone where it wrote nothing, or the
    // limit where it was stopped. Each figure fails by itself: without du the KiB are "?", and
    // without a whole listing the items and bytes are "?" and no names follow, while du's 12 KiB
    // still stand.
    const RemoveCase cases[] = {
        {"rm fails, saying why", {1, "", "rm: " + folder + "/deep: Operation timed out\nrm: more\n"}, listed,
         {0, "12\t" + folder + "\n", ""},
         "RECORD the scratch folder was not removed (rm: exit 1, rm: " + folder + "/deep: Operation timed out): " +
             folder + "\n         22 " + left_lines + listing},
        {"rm fails silently", {1, "", ""}, listed, {0, "12\t" + folder + "\n", ""},
         "RECORD the scratch folder was not removed (rm: exit 1): " + folder + "\n         22 " + left_lines +
             listing},
        {"rm at its limit, du too", {142, "", ""}, listed, {142, "", ""},
         at_limit + "         22 items are left in iCloud Drive, 70 bytes of files in all, ? KiB of them on this "
         "Mac; remove the folder, or run the check again on this Mac, which removes it:\n" + listing},
        {"the listing at its limit, what it wrote before not taken", {142, "", ""},
         {142, listing_of({{'f', 5, 60, "sample.bin"}}), ""}, {0, "12\t" + folder + "\n", ""},
         at_limit + "         ? items are left in iCloud Drive, ? bytes of files in all, 12 KiB of them on this "
         "Mac; remove the folder, or run the check again on this Mac, which removes it:\n"},
        {"the listing cut short", {142, "", ""}, {0, listing_of({{'f', 5, 60, "sample.bin"}}) + "f 5 60 sm", ""},
         {0, "12\t" + folder + "\n", ""},
         at_limit + "         ? items are left in iCloud Drive, ? bytes of files in all, 12 KiB of them on this "
         "Mac; remove the folder, or run the check again on this Mac, which removes it:\n"},
    };
    for (const RemoveCase& c : cases) {
        MadeUpMac mac;
        mac.present.insert(folder);
        mac.answers["rm " + folder] = c.rm;
        mac.answers["du " + folder] = c.du;
        mac.listed = c.listed;
        std::ostringstream out;
        remove_scratch(folder, 60, mac, out);
        EXPECT_EQ(out.str(), c.said) << c.what;
        // The listing and du run after the rm, so they tell what is left and not what was there
        // before. Both are asked for even where one of them fails.
        EXPECT_EQ(mac.ran, (std::vector<std::vector<std::string>>{
                               {"rm", "-rf", folder}, {"listing", "all", folder}, {"du", "-sk", folder}}))
            << c.what;
    }
    // No answers are set, so rm succeeds and takes the path away: nothing is said, and neither the
    // listing nor du is run.
    MadeUpMac removed;
    removed.present.insert(folder);
    std::ostringstream out;
    remove_scratch(folder, 60, removed, out);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(removed.ran.size(), 1u);
}

}  // namespace
