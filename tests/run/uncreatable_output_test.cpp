// A summary table or collimator file that cannot be created (its name is a
// folder, or longer than a file name may be) is told at once; the run goes
// on to its end, names the file with the system's reason in its closing
// report, on standard output and in the listing, and ends with the status
// of a failed write of that file (237), never with 0.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "run/child_fixture.h"
#include "support/testutil.h"

using testutil::TempDir;

namespace {

const std::string beam_20 = "beam\n20\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";
const std::string table_deck = "t\n" + beam_20 + "expected_values a\ntable\n1\n1 15\nend\n";
const std::string coll_deck = "t\noption pcoll\n" + beam_20 + "slit -1 1\nend\n";

}  // namespace

TEST(UncreatableOutput, ReportedAndTheRunEndsWithTheStatusOfAFailedWrite)
{
    // A base name of 251 characters: the listing and the summary table
    // (255) can be made, the collimator file (256) cannot.
    const std::string long_base(251, 'c');
    struct Case {
        std::string base;
        const char* folder;  // an output's name taken by a folder, or nullptr
        std::string deck;
        std::string told;    // the message at once
        std::string reason;
    };
    const Case cases[] = {
        {"deck", "deck.tab", table_deck, "ERROR: the summary table deck.tab cannot be created\n", "Is a directory"},
        {"deck", "deck.coll", coll_deck, "ERROR: the collimator file deck.coll cannot be created\n", "Is a directory"},
        {long_base, nullptr, coll_deck, "ERROR: the collimator file " + long_base + ".coll cannot be created\n",
         "File name too long"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.told);
        TempDir dir;
        if (k.folder != nullptr) {
            ASSERT_EQ(mkdir(dir.file(k.folder).c_str(), 0755), 0);
        }
        testutil::write_file(dir.file(k.base + ".in"), k.deck);
        const testutil::RunResult r = testutil::run_program(
            {testutil::korvel_bin(), k.base + ".in"}, dir.path(), "",
            {"KORVEL_DIR=" + dir.path(), "KORVEL_DATA=" + testutil::source_dir() + "/data"});
        EXPECT_EQ(r.status, 256 - 19) << child::tail(r.out);
        EXPECT_NE(r.out.find(k.told), std::string::npos) << child::tail(r.out);
        const std::string file = k.base + (k.deck == table_deck ? ".tab" : ".coll");
        const std::string report = "\n<E> writing " + file + " failed: " + k.reason + "\n";
        EXPECT_EQ(child::count(r.out, report), 1) << child::tail(r.out);
        EXPECT_NE(r.out.find(report + "error  19\n"), std::string::npos) << child::tail(r.out);
        // the run went on to its end: the time report, the collimator counts
        EXPECT_NE(r.out.find("execution time :"), std::string::npos);
        const std::string listing = testutil::read_file(dir.file(k.base + ".out"));
        EXPECT_NE(listing.find(report), std::string::npos) << child::tail(listing);
        if (k.deck == coll_deck) {
            EXPECT_NE(listing.find("after coll    1:        20 ( 100.00 %)\n"), std::string::npos)
                << child::tail(listing);
        }
    }
}
