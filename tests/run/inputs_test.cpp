// No output of a run is written over a file the deck makes the run read:
// the outputs are compared with every input as files (device and inode),
// so another name or a link of an input is refused as well.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

const std::string beam_20 = "beam\n20\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";
const std::string hbook = "hbook 1 1 10 -1 1\n";
const std::string aluminium_layer = "matter\n27 13 2700\n2 0.1\n0\n0 0 0\n1 1 -1\n0\n";

struct Case {
    const char* what;
    std::string deck;
    const char* output;  // the output that would replace the input
    const char* input;   // the input, as the deck or the data directory names it
    bool linked;         // the input is another name of the output's file
    const char* message;
};

}  // namespace

TEST(Inputs, NoOutputIsWrittenOverAFileTheDeckNames)
{
    const std::string data = testutil::source_dir() + "/data";
    const std::vector<Case> cases = {
        {"matrix file named like the HBOOK file", "t\n" + beam_20 + "matrix deck.hbk 1 0 238 92 500\n" + hbook + "end\n",
         "deck.hbk", "deck.hbk", false, "is the matrix file deck.hbk"},
        {"mass table named like the summary table",
         "t\nset audimass 0 deck.tab\n" + beam_20 + "expected_values a\ntable\n1\n1 15\nend\n", "deck.tab",
         "deck.tab", false, "is a data file of the deck deck.tab"},
        {"cross-section file named like the collimator file",
         "t\noption pcoll\ncross-section 0 deck.coll\n" + beam_20 + "slit -1 1\nend\n", "deck.coll", "deck.coll",
         false, "is a data file of the deck deck.coll"},
        {"sigma1.cs that is the list-mode output under another name",
         "t\noption listmode ascii\ncross-section\n" + beam_20 + "save\nend\n", "deck.asc", "sigma1.cs", true,
         "is a data file of the deck sigma1.cs"},
        {"user library named like the HBOOK file", "t\ncall ./deck.hbk zlibVersion\n\n\n" + beam_20 + hbook + "end\n",
         "deck.hbk", "deck.hbk", false, "is the user library ./deck.hbk"},
        {"spline file that is the HBOOK file", "t\n" + beam_20 + aluminium_layer + hbook + "end\n", "deck.hbk",
         "U238-Al.dat.gz", true, "is a stopping-power spline file"},
        {"fit file that is the HBOOK file", "t\n" + beam_20 + aluminium_layer + hbook + "end\n", "deck.hbk",
         "92-13.xfit", true, "is a charge-exchange fit file"},
        {"mass table of the data directory that is the listing", "t\n" + beam_20 + "end\n", "deck.out", "mass.mas12",
         true, "is the mass table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // the data directory and the spline directories are the test's own
        const std::string mass = testutil::read_file(data + "/mass.mas12");
        testutil::write_file(dir.file("mass.mas12"), mass);
        std::string input_text = "input of the run\n";
        if (std::string(c.what).find("user library") != std::string::npos)
            input_text = testutil::read_file("/usr/lib/x86_64-linux-gnu/libz.so.1");
        if (std::string(c.input) == "mass.mas12") input_text = mass;
        if (std::string(c.input) == "deck.tab") input_text = mass;
        testutil::write_file(dir.file(c.input), input_text);
        if (c.linked) {
            ASSERT_EQ(link(dir.file(c.input).c_str(), dir.file(c.output).c_str()), 0);
        }
        testutil::write_file(dir.file("deck.in"), c.deck);
        RunResult r = testutil::run_program({testutil::korvel_bin(), "deck.in"}, dir.path(), "",
                                            {"KORVEL_DIR=" + dir.path(), "KORVEL_DATA=" + dir.path(),
                                             "KORVEL_SPLINES=" + dir.path(), "KORVEL_SPLINES_GZ=" + dir.path()});
        EXPECT_EQ(r.status, 255) << r.out;
        EXPECT_NE(r.out.find(std::string("<E> the output file ") + c.output + " " + c.message), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("the run would write over its own input\n"), std::string::npos) << r.out;
        EXPECT_EQ(testutil::read_file(dir.file(c.input)), input_text);
    }
}
