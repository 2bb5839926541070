// The run driver's files: what a stopped run leaves, what a run may never
// write over, and decks that can make no ray.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

RunResult korvel_named(const TempDir& dir, const std::string& name, const std::string& deck)
{
    testutil::write_file(dir.file(name), deck);
    return testutil::run_program({testutil::korvel_bin(), name}, dir.path(), "",
                                 {"KORVEL_DIR=" + dir.path(), "KORVEL_DATA=" + testutil::source_dir() + "/data"});
}

RunResult korvel(const TempDir& dir, const std::string& deck)
{
    return korvel_named(dir, "deck.in", deck);
}

const std::string beam_20 = "beam\n20\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";

// A text list-mode file of 20 rays of save point 1; the ray of data line
// `bad` carries 93 electrons in a uranium ion, which stops the run there.
std::string read_input(int bad)
{
    std::string text = "********** KORVEL ascii listmode output file ********* 0\n"
                       "*(mass,charge): primary, fragment1, 2....\n238.000000 92 0.000000 0\n*caption\n";
    for (int k = 1; k <= 20; ++k) {
        char line[400];
        std::snprintf(line, sizeof line,
                      "  1   0 %13.6e %13.6e %13.6e %13.6e %13.6e %13.6e %13.6e %13.6e %13.6e %13.6e %13.6e "
                      "%13.6e %13.6e %13.6e %13.6e\n",
                      0.01 * k, 0.0, 0.0, 0.0, 500.0, 0.0, 238.0, 92.0, k == bad ? 93.0 : 0.0, 1.0, 0.0, 0.0, 0.0,
                      0.05, 10.0);
        text += line;
    }
    return text;
}

// The whole decompressed contents; `error` gets zlib's text when the data or
// its trailer is damaged, as gzip -t would report.
std::string gunzip(const std::string& path, std::string& error)
{
    error.clear();
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open";
        return "";
    }
    std::string out;
    char buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, n);
    int code = Z_OK;
    const char* text = gzerror(f, &code);
    if (n < 0 || (code != Z_OK && code != Z_STREAM_END)) error = text;
    if (gzdirect(f)) error = "not gzip data";
    gzclose(f);
    return out;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

std::string hbkdump(const TempDir& dir)
{
    RunResult r = testutil::run_program({testutil::tool_bin("hbkdump"), dir.file("deck.hbk")}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

std::vector<unsigned char> bytes(const std::string& path)
{
    const std::string s = testutil::read_file(path);
    return std::vector<unsigned char>(s.begin(), s.end());
}

}  // namespace

// A run stopped in the walk after ten rays leaves every list-mode file
// complete with those ten rays, whatever the list mode.
TEST(StoppedRun, EveryListModeFileHoldsTheRaysBeforeTheStop)
{
    struct Case {
        const char* option;
        void (*check)(const TempDir&);
    };
    const Case cases[] = {
        {"ascii\n",
         [](const TempDir& d) { EXPECT_EQ(count(testutil::read_file(d.file("deck.asc")), "\n  1   0 "), 10u); }},
        {"gzascii\n",
         [](const TempDir& d) {
             std::string error;
             std::string text = gunzip(d.file("deck.asc.gz"), error);
             EXPECT_EQ(error, "");
             EXPECT_EQ(count(text, "\n  1   0 "), 10u);
         }},
        {"vanto\n0\n1\n\n",
         [](const TempDir& d) {
             // the header record and the partial data record of ten events
             std::vector<unsigned char> b = bytes(d.file("deck.qxdi"));
             ASSERT_EQ(b.size(), 2u * 4096u);
             for (int e = 0; e < 10; ++e) {
                 const size_t w = 4096 + 2 * (22 + 15 * e);
                 EXPECT_EQ(b[w] * 256 + b[w + 1], 14) << "event " << e;
             }
             const size_t end = 4096 + 2 * (22 + 150);
             EXPECT_EQ(b[end] * 256 + b[end + 1], 0);
         }},
        {"cwn\n",
         [](const TempDir& d) {
             std::string dump = hbkdump(d);
             EXPECT_NE(dump.find("title=SAVE"), std::string::npos) << dump;
             EXPECT_NE(dump.find("entries=        10"), std::string::npos) << dump;
         }},
        {"rwn\n",
         [](const TempDir& d) {
             std::string dump = hbkdump(d);
             EXPECT_NE(dump.find("title=Save 1\n  nvar=    15 entries=        10\n"), std::string::npos) << dump;
             EXPECT_NE(dump.find("OBJECT id=       101 type=1D\n"), std::string::npos) << dump;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TempDir dir;
        testutil::write_file(dir.file("in.asc"), read_input(12));
        RunResult r = korvel(dir, std::string("t\noption listmode ") + c.option +
                                      "read\n100\nin.asc\n5 1 -1\nhbook 1 1 10 -1 1\nsave\nend\n");
        EXPECT_EQ(r.status, 256 - 28) << r.out;
        EXPECT_NE(r.out.find("<E> read: line 16 of in.asc: 93 electrons in an ion of Z = 92\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("error  28\n"), std::string::npos) << r.out;
        EXPECT_FALSE(testutil::read_file(dir.file("deck.out")).empty());
        c.check(dir);
    }
}

// A stop of the set-up through the fatal stop closes the files too and ends
// with the entry point's error line.
TEST(StoppedRun, FatalStopInTheSetUpClosesTheFilesAndPrintsTheCode)
{
    TempDir dir;
    RunResult r = korvel(dir, "t\noption listmode gzascii\n" + beam_20 + "loop 2\nloop 2\nendloop\nendloop\nend\n");
    EXPECT_EQ(r.status, 256 - 46) << r.out;
    EXPECT_NE(r.out.find("<E> simain: loop nest cannot be allowed yet"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("error  46\n"), std::string::npos) << r.out;
    std::string error;
    std::string text = gunzip(dir.file("deck.asc.gz"), error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(text.rfind("********** KORVEL ascii listmode output file *********\n", 0), 0u) << text;
}

// No output is created over the deck or the READ input, under its own name
// or another name of the same file.
TEST(Outputs, NeverWriteOverTheRunsInputs)
{
    struct Case {
        const char* what;
        std::string deck_name;
        std::string deck;
        std::string input;  // READ input: name, and whether it is a second name of another file
        std::string link_to;
    };
    const std::string read_deck = "t\noption listmode ascii\nread\n10\nin.asc\n5 1 -1\nsave\nend\n";
    const std::vector<Case> cases = {
        {"deck named like the listing", "x.out", "t\n" + beam_20 + "end\n", "", ""},
        {"deck named like the table", "x.tab", "t\n" + beam_20 + "expected_values a\ntable\n1\n1 15\nend\n", "", ""},
        {"deck named like the text list mode", "x.asc", "t\noption listmode ascii\n" + beam_20 + "save\nend\n", "",
         ""},
        {"deck named like the HBOOK file", "x.hbk", "t\n" + beam_20 + "hbook 1 1 10 -1 1\nend\n", "", ""},
        {"deck named like the collimator file", "x.coll", "t\noption pcoll\n" + beam_20 + "slit -1 1\nend\n", "",
         ""},
        {"READ input named like the list-mode output", "deck.in",
         "t\noption listmode ascii\nread\n10\ndeck.asc\n5 1 -1\nsave\nend\n", "deck.asc", ""},
        {"READ input named like the listing", "deck.in", "t\nread\n10\ndeck.out\n5 1 -1\nsave\nend\n", "deck.out",
         ""},
        {"READ input that is the list-mode output under another name", "deck.in", read_deck, "in.asc", "deck.asc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string input_text = read_input(0);
        if (!c.input.empty()) testutil::write_file(dir.file(c.input), input_text);
        if (!c.link_to.empty()) {
            ASSERT_EQ(link(dir.file(c.input).c_str(), dir.file(c.link_to).c_str()), 0);
        }
        RunResult r = korvel_named(dir, c.deck_name, c.deck);
        EXPECT_EQ(r.status, 255) << r.out;
        EXPECT_NE(r.out.find("the run would write over its own input\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("error  1\n"), std::string::npos) << r.out;
        EXPECT_EQ(testutil::read_file(dir.file(c.deck_name)), c.deck);
        if (!c.input.empty()) {
            EXPECT_EQ(testutil::read_file(dir.file(c.input)), input_text);
        }
    }
}

// A deck that holds nothing that makes rays is refused at set-up instead of
// tracking ten million rays of nothing.
TEST(Setup, DeckThatCanMakeNoRayIsRefused)
{
    struct Case {
        const char* what;
        std::string deck;
    };
    const Case cases[] = {
        {"empty deck", ""},
        {"comments only", "* title\n* more\n"},
        {"title and end only", "t\nend\n"},
        {"no beam and no READ element", "t\nsave\nexpected_values a\nend\n"},
        {"lone carriage returns, no beam", "t\rsave\rend\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunResult r = korvel(dir, c.deck);
        EXPECT_EQ(r.status, 256 - 2) << r.out;
        EXPECT_NE(r.out.find("<E> the deck deck.in holds no beam and no READ element: no ray can be made\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("nr. of rays"), std::string::npos) << r.out;
    }

    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("deck.in").c_str(), 0755), 0);
    RunResult r = testutil::run_program({testutil::korvel_bin(), "deck.in"}, dir.path(), "",
                                        {"KORVEL_DIR=" + dir.path(), "KORVEL_DATA=" + testutil::source_dir() + "/data"});
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_NE(r.out.find("<E> the deck deck.in is not a file that can be read\n"), std::string::npos) << r.out;
    EXPECT_FALSE(testutil::file_exists(dir.file("deck.out")));
}

// Lone carriage returns and CR LF end deck lines like line feeds do; the
// title keeps no carriage return.
TEST(Setup, CarriageReturnsEndDeckLines)
{
    const std::string deck = "My Line\n" + beam_20 + "drift 10\nexpected_values a\nend\n";
    for (const char* end : {"\r", "\r\n"}) {
        std::string converted;
        for (char ch : deck) {
            if (ch == '\n')
                converted += end;
            else
                converted += ch;
        }
        TempDir dir;
        RunResult r = korvel(dir, converted);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("nr. of rays:    20"), std::string::npos) << r.out;
        const std::string listing = testutil::read_file(dir.file("deck.out"));
        EXPECT_NE(listing.find("   tr: particles  =         20"), std::string::npos) << listing;
        EXPECT_NE(listing.find("my"), std::string::npos);
        EXPECT_EQ(listing.find('\r'), std::string::npos);
    }
}
