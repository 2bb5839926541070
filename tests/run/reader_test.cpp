/*
 * Drives the deck reader siread through decks held in memory and checks what it leaves behind:
 * element codes in run.i_data, numeric slots of each element record in run.d_data, fields of opt,
 * shared tables such as the fragment list, and what it prints. The Reader fixture resets the
 * global tables and options before each deck. read() serves the deck string as a FILE and captures
 * standard output around siread. Decks that must end the process run through read_to_stderr inside
 * EXPECT_EXIT. Later groups fill the cross-section table in production, and load user functions
 * from a shared library compiled at test time, then call them through call_user_function on a
 * WalkState.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "run/reader.h"
#include "core/elements.h"
#include "core/ray.h"
#include "core/sizes.h"
#include "core/state.h"
#include "run/userfunc.h"
#include "run/walk.h"
#include "reactions/mass.h"
#include "matter/tacross.h"
#include "support/testutil.h"

#include <unistd.h>

namespace {

// Fixture for every test below. siread writes into the global run, opt and other shared tables
// instead of returning a result, so the fixture only resets them and captures output. A test that
// reads a second deck calls SetUp() again first, so that deck starts from the same default tables.
class Reader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A freshly built RunTables replaces the previous deck's tables, and allocate() is called
        // on it before any read, giving every deck the same starting tables.
        run = RunTables();
        run.allocate();
        // b_error, b_check, b_listmode and the read and vanto fields live in opt. Resetting them
        // keeps one deck's error or mode out of the next assertions.
        opt = DeckOptions();
    }

    // Reads `deck` and returns what the reader printed.
    std::string read(const std::string& deck)
    {
        // fmemopen serves the string's bytes as a read-only stream. The const_cast only satisfies
        // the C prototype, and deck stays alive until f is closed below.
        FILE* f = fmemopen(const_cast<char*>(deck.data()), deck.size(), "r");
        // Capture begins before siread so every message lands in the result. The fflush afterwards
        // pushes text still in the stdio buffer to the captured descriptor before it is collected.
        testing::internal::CaptureStdout();
        siread(f);
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        // The memory stream does not own deck's buffer, so closing it is the only cleanup.
        std::fclose(f);
        return out;
    }

    // Element records are numbered like run.i_data, from 1; rec(1) is the first element after the
    // title line.
    static const ElementRecord& rec(int i) { return run.d_data[i]; }
};

}  // namespace

// Only the first field of the title line is kept, lower-cased. Quotes make 'My Beam Line' one
// field, so the 2024 after it is dropped. '*' stands as a field by itself, and a blank first line
// gives an empty header.
TEST_F(Reader, TitleIsTheFirstFieldLowerCased)
{
    read("'My Beam Line' 2024\nend\n");
    EXPECT_EQ(run.c_header, "my beam line");
    read("* BEAM LINE A\nend\n");
    EXPECT_EQ(run.c_header, "*");
    read("     \nend\n");
    EXPECT_EQ(run.c_header, "");
}

// An empty deck still ends with an END element at position 1. A deck without end gets END appended
// after its last element, at position 3 here after the two drifts.
TEST_F(Reader, EmptyDeckAndDeckWithoutEnd)
{
    read("");
    EXPECT_EQ(run.i_data[1], E_END);
    read("title\ndrift 10\ndrift 20\n");
    EXPECT_EQ(run.i_data[1], E_DRIFT);
    EXPECT_EQ(run.i_data[2], E_DRIFT);
    EXPECT_EQ(run.i_data[3], E_END);
    EXPECT_EQ(rec(2)[1], 20.0);
}

// An unknown word is printed back between quotes and takes no position, so END, matched in any
// case, becomes element 1. Nothing after the end keyword is read, which leaves record 3 of the
// second deck at 0.
TEST_F(Reader, EndKeywordsInAnyCaseAndUnknownKeywords)
{
    std::string out = read("t\nendx\nEND\ndrift 5\n");
    EXPECT_NE(out.find("   siread: the keyword is not in the list.\n           'endx'?????\n"), std::string::npos);
    EXPECT_EQ(run.i_data[1], E_END);
    read("t\ndrift 1\nEnd\ndrift 5\n");
    EXPECT_EQ(run.i_data[2], E_END);
    EXPECT_EQ(rec(3)[1], 0.0);
}

// The length may follow the keyword after a comma or blank, or sit on the next line. 'drift 0'
// then '150' shows that a zero on the keyword line makes the reader take the next line, giving 150
// rather than 0.
TEST_F(Reader, DriftLengthOnKeywordLineOrNextLine)
{
    read("t\ndrift,120\ndrift 0\n150\ndrift\n7\nend\n");
    EXPECT_EQ(rec(1)[1], 120.0);
    EXPECT_EQ(rec(2)[1], 150.0);
    EXPECT_EQ(rec(3)[1], 7.0);
}

// The eight lines after the keyword fill slots 1 to 24 in order, holding 1, 5, 1, 5, 1, 5, 1 and 5
// values. expected is indexed by slot, with index 0 unused.
TEST_F(Reader, BeamTakesEightLines)
{
    read("t\nbeam\n1000\n500 0.1 238 92 0\n1\n0.5 2 0 0 0\n2\n0.3 4 10 0 0\n0\n0.1 0.2 0 0 0\nend\n");
    EXPECT_EQ(run.i_data[1], E_BEAM);
    const double expected[25] = {0, 1000, 500, 0.1, 238, 92, 0, 1, 0.5, 2, 0, 0, 0,
                                 2, 0.3, 4, 10, 0, 0, 0, 0.1, 0.2, 0, 0, 0};
    for (int s = 1; s <= 24; ++s) EXPECT_EQ(rec(1)[s], expected[s]) << "slot " << s;
    EXPECT_EQ(run.i_data[2], E_END);
}

// coll and slit draw their numbers, kept in slot 10, from one counter: 1, 2, 3, 4 in deck order. A
// slit is given as two edges and stored in the collimator layout; a cut-short slit below also
// carries the code E_COLL.
TEST_F(Reader, CollimatorsAndSlitsShareOneNumbering)
{
    read("t\ncoll 2 1 -1 3 4 0.5\nslit\n2 -4\ncoll\n1 0 0 2 2\nslit -3 5\nend\n");
    EXPECT_EQ(rec(1)[1], 2.0);
    EXPECT_EQ(rec(1)[2], 1.0);
    EXPECT_EQ(rec(1)[6], 0.5);
    EXPECT_EQ(rec(1)[10], 1.0);
    // slit 2 -4: x from -4 to 2
    EXPECT_EQ(rec(2)[1], 1.0);
    // The centre in slot 2 is (2 + (-4)) / 2 = -1, and slot 4 holds the half-width (2 - (-4)) / 2
    // = 3. Slot 5 is 10 although the slit line gives no second pair.
    EXPECT_EQ(rec(2)[2], -1.0);
    EXPECT_EQ(rec(2)[3], 0.0);
    EXPECT_EQ(rec(2)[4], 3.0);
    EXPECT_EQ(rec(2)[5], 10.0);
    EXPECT_EQ(rec(2)[10], 2.0);
    EXPECT_EQ(rec(3)[4], 2.0);
    EXPECT_EQ(rec(3)[10], 3.0);
    // The last slit, -3 5, gives centre (-3 + 5) / 2 = 1, half-width (5 - (-3)) / 2 = 4, and
    // number 4 in the shared count.
    EXPECT_EQ(rec(4)[2], 1.0);
    EXPECT_EQ(rec(4)[4], 4.0);
    EXPECT_EQ(rec(4)[5], 10.0);
    EXPECT_EQ(rec(4)[10], 4.0);
}

// A keyword line with the name and all five numbers is used as it stands, its numbers going to
// slots 5, 6, 2, 3, 4. One number short, the second matrix drops its keyword line and reads from
// the next three lines: the name, three numbers for slots 2 to 4, then two for slots 5 and 6. It
// is numbered 2 in slot 1.
TEST_F(Reader, MatrixFormsAndSharedNumbers)
{
    read("t\nmatrix file.mat 3 1 238 92 500\nmatrix file.mat 3 1 238 92\nnext.mat\n12 6 100\n2 0\nend\n");
    EXPECT_EQ(run.c_mem[1], "file.mat");
    EXPECT_EQ(rec(1)[5], 3.0);
    EXPECT_EQ(rec(1)[6], 1.0);
    EXPECT_EQ(rec(1)[2], 238.0);
    EXPECT_EQ(rec(1)[3], 92.0);
    EXPECT_EQ(rec(1)[4], 500.0);
    EXPECT_EQ(run.c_mem[2], "next.mat");
    EXPECT_EQ(rec(2)[1], 2.0);
    EXPECT_EQ(rec(2)[2], 12.0);
    EXPECT_EQ(rec(2)[4], 100.0);
    EXPECT_EQ(rec(2)[5], 2.0);

    // matrixfile prefixes later names with the text of the next line, here 'maps/'. A repeated
    // name reuses the number of its first use, so elements 1 and 2 both carry 1, while second.mat,
    // the third element, gets 3. c_mem still holds a full path at every position.
    read("t\nmatrixfile\nmaps/\nmagnet first.mat 1 0 1 1 1\nmagnet first.mat 1 0 1 1 1\n"
         "magnet second.mat 1 0 1 1 1\nend\n");
    EXPECT_EQ(run.c_mem[1], "maps/first.mat");
    EXPECT_EQ(run.c_mem[2], "maps/first.mat");
    EXPECT_EQ(run.c_mem[3], "maps/second.mat");
    EXPECT_EQ(rec(1)[1], 1.0);
    EXPECT_EQ(rec(2)[1], 1.0);
    EXPECT_EQ(rec(3)[1], 3.0);
    EXPECT_EQ(run.c_mafile, "");  // emptied at the end of the deck
}

TEST_F(Reader, MatrixWithoutNameWarns)
{
    // An empty name line prints a warning and leaves c_mem[1] empty. The element is still built:
    // '1 1 1' and '1 0' are read as its numbers, so slot 5 is 1.
    std::string out = read("t\nmatrix\n\n1 1 1\n1 0\nend\n");
    EXPECT_NE(out.find("warning * name of matrix file doesn't exist. "), std::string::npos);
    EXPECT_EQ(run.c_mem[1], "");
    EXPECT_EQ(rec(1)[5], 1.0);
}

TEST_F(Reader, TooManyMatrixElementsAreRefused)
{
    std::string deck = "t\n";
    // korvel_max_matrices + 1 matrix lines, one past the limit, set b_error; the message states
    // the limit as 800.
    for (int k = 0; k <= korvel_max_matrices; ++k) deck += "matrix m" + std::to_string(k) + " 1 0 1 1 1\n";
    deck += "end\n";
    std::string out = read(deck);
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("more than 800 matrix elements"), std::string::npos);
}

TEST_F(Reader, ElementLimitMessageOnOneLine)
{
    std::string deck = "t\n";
    // 1499 resets plus the appended END fill positions 1 to 1500 without error. One more reset
    // makes i_element 1501, which sets b_error and prints the count on the same line, right after
    // the message.
    for (int k = 0; k < 1499; ++k) deck += "reset\n";
    read(deck + "end\n");
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(run.i_data[1499], E_RESET);
    EXPECT_EQ(run.i_data[1500], E_END);

    // Fresh tables, so the longer deck counts from position 1 again.
    SetUp();
    std::string out = read(deck + "reset\nend\n");
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("   siread: maximum numbers of beam elements exceeded.i_element =  1501\n"),
              std::string::npos);
}

TEST_F(Reader, ExpectedValuePointsInsideAndOutsideLoops)
{
    // Three spellings name the same point element. Outside a loop a point takes one number; inside
    // a loop it takes two, for the first and the final pass. 'target' gets 2 and 3, the unnamed
    // one 4 and 5, so the point after endloop is 6. Only named points get a name, with '(first
    // loop)' and ' (final loop)' appended.
    read("t\nexpected_values start\nloop 3\nerwartungswerte target\nexpected-values\nendloop\n"
         "expected_values last\nend\n");
    EXPECT_EQ(rec(1)[1], 1.0);
    EXPECT_EQ(rec(1)[2], 0.0);
    EXPECT_EQ(rec(2)[1], 3.0);  // loop count
    EXPECT_EQ(rec(3)[1], 2.0);
    EXPECT_EQ(rec(3)[2], 3.0);
    EXPECT_EQ(rec(4)[1], 4.0);
    EXPECT_EQ(rec(4)[2], 5.0);
    EXPECT_EQ(rec(6)[1], 6.0);
    EXPECT_EQ(run.erwa_name[1], "start");
    EXPECT_EQ(run.erwa_name[2], "target(first loop)");
    EXPECT_EQ(run.erwa_name[3], "target (final loop)");
    EXPECT_EQ(run.erwa_name[4], "");
    EXPECT_EQ(run.erwa_name[5], "");
    EXPECT_EQ(run.erwa_name[6], "last");
}

TEST_F(Reader, PointNumbersStopAt499)
{
    std::string deck = "t\n";
    // 500 point lines: the 499th still gets number 499. The 500th becomes an E_EXPECT element with
    // slot 1 left 0, and the reader prints that the count should stay below 500.
    for (int k = 0; k < 500; ++k) deck += "expected_values p\n";
    std::string out = read(deck + "end\n");
    EXPECT_EQ(rec(499)[1], 499.0);
    EXPECT_EQ(rec(500)[1], 0.0);
    EXPECT_EQ(run.i_data[500], E_EXPECT);
    EXPECT_NE(out.find("number of 'erwartungswerte' should be less than 500\n"), std::string::npos);
}

TEST_F(Reader, HistogramLinesAndRefusals)
{
    // The two-dimensional line fills nine slots, and the second line's leading 3 is stored as 1 in
    // slot 1. The third hbook line and the bare hbook take no position, so save is element 3 with
    // all-zero slots, END is 4, and the usage text appears in the output.
    std::string out = read("t\nhbook 2 5 100 -10 10 7 50 0 1\nhbook 3 5 100 -10 10\nhbook 1 15 100 0 1\nsave\n"
                           "hbook\nend\n");
    EXPECT_EQ(opt.hbook_histogram_num, 4);
    EXPECT_EQ(rec(1)[1], 2.0);
    EXPECT_EQ(rec(1)[6], 7.0);
    EXPECT_EQ(rec(1)[9], 1.0);
    EXPECT_EQ(rec(2)[1], 1.0);
    EXPECT_EQ(rec(2)[3], 100.0);
    EXPECT_EQ(rec(2)[4], -10.0);
    // the refused line leaves its position to the save element, with clean slots
    EXPECT_EQ(run.i_data[3], E_SAVE);
    for (int s = 1; s <= 10; ++s) EXPECT_EQ(rec(3)[s], 0.0);
    EXPECT_EQ(run.i_data[4], E_END);
    EXPECT_EQ(opt.ntuple_num, 1);
    EXPECT_NE(out.find("************* error happened in hbook command **************\n"
                       "usage: 'hbook' (1|2) xid xbin xmin xmax [yid ybin ymin ymax]\n"),
              std::string::npos);
}

TEST_F(Reader, SummaryTableDefinition)
{
    // table reads a size line and then pairs of numbers. The test expects the first pair '2 115'
    // in row 3, with '0 0' consumed too and '4 1' taken as the next keyword line. Below, a size of
    // 0 leaves p_table null.
    read("t\ntable\n3\n2 115\n0 0\n4 1\nend\n");
    EXPECT_EQ(rec(1)[1], 1.0);
    ASSERT_TRUE(run.p_table);
    EXPECT_EQ(run.p_table->i_tabsize, 3);
    EXPECT_EQ(run.p_table->i_tabdata[3][1], 2);
    EXPECT_EQ(run.p_table->i_tabdata[3][2], 115);
    EXPECT_EQ(run.i_data[2], E_END);  // "4 1" is read as an (unknown) keyword line

    SetUp();
    read("t\ntable\n0\nend\n");
    EXPECT_FALSE(run.p_table);
}

TEST_F(Reader, ReadElementChecks)
{
    struct Case {
        const char* lines;
        const char* message;
        bool accepted;
    };
    // READ takes three lines: an element number, an input file name, and a line with format, isave
    // and fragment. Every refused case prints its warning and leaves read_file_format and slot 1
    // at 0. Format 7 and format 2 (cwn) are refused, a negative isave is refused, and all three
    // numbers are required, while fragment may be -1.
    const Case cases[] = {
        {"100\n\n", "warning: no input filename; the READ keyword ignored\n", false},
        {"100\nin.asc\n5 1\n", "warning: please specify format, isave,fragment\n", false},
        {"100\nin.asc\n7 1 1\n", "warning: format should be possitive integer and less than 7\n", false},
        {"100\nin.asc\n5 -1 1\n", "warning: ISAVE should be zero or possitive integer.\n", false},
        {"100\nin.asc\n2 1 1\n", "Read: cwn format cannot be read, yet\n", false},
        {"100\nin.asc\n5 2 -1\n", "", true},
    };
    // For the accepted case the expected message is empty, and find("") returns 0, so only the
    // field checks below test it.
    for (const Case& c : cases) {
        SetUp();
        std::string out = read(std::string("t\nread\n") + c.lines + "reset\nend\n");
        EXPECT_NE(out.find(c.message), std::string::npos) << c.lines;
        if (c.accepted) {
            EXPECT_EQ(run.i_data[1], E_READ);
            EXPECT_EQ(rec(1)[1], 100.0);
            EXPECT_EQ(opt.read_filename, "in.asc");
            EXPECT_EQ(opt.read_file_format, 5);
            EXPECT_EQ(opt.read_file_isave, 2);
            EXPECT_EQ(opt.read_file_fragment, -1);
        } else {
            EXPECT_EQ(opt.read_file_format, 0) << c.lines;
            EXPECT_EQ(rec(1)[1], 0.0) << c.lines;
        }
    }
}

TEST_F(Reader, RandShiftLoopAndDecayRecords)
{
    // rand reads seven values into slots 1 to 7, shift reads six, and loop keeps 2.7 as a real.
    // For both decay records slot 1 takes the first value and slot 9 the seventh. in-flight-decay
    // leaves slot 10 at 0, while decay-in-magnet reads a second line into slots 10 to 15.
    read("t\nrand\n1 2 3 4 5 6 7\nshift\n0.1 0.2 0.3 0.4 0.5 0.6\nloop 2.7\nendloop\n"
         "in-flight-decay\n100 20 10 2 5 1 3\ndecay-in-magnet\n1 2 3 4 5 6 2\n1 238 92 500 0.5 0.6\nend\n");
    for (int s = 1; s <= 7; ++s) EXPECT_EQ(rec(1)[s], s);
    EXPECT_EQ(rec(2)[6], 0.6);
    EXPECT_EQ(rec(3)[1], 2.7);
    EXPECT_EQ(run.i_data[4], E_ENDLOOP);
    EXPECT_EQ(rec(5)[1], 100.0);
    EXPECT_EQ(rec(5)[9], 3.0);
    EXPECT_EQ(rec(5)[10], 0.0);
    EXPECT_EQ(run.i_data[6], E_DECAY);
    EXPECT_EQ(rec(6)[9], 2.0);
    EXPECT_EQ(rec(6)[10], 1.0);
    EXPECT_EQ(rec(6)[11], 238.0);
    EXPECT_EQ(rec(6)[15], 0.6);
}

TEST_F(Reader, RigiditySlitAndEndVanto)
{
    // br_slit reads three lines of four values into slots 1 to 12. end_vanto ends the deck like
    // end, after three more lines: values from index 0 of vanto_parameter, values from index 10,
    // and the file name. The test expects index 12 to be 1 though no line gives it, and the drift
    // after the name never becomes an element.
    read("t\nbr_slit\n238 92 500 1\n0 0 10 5\n0 0 20 30\nend_vanto\n1 2\n10 20\nrun7\ndrift 3\n");
    EXPECT_EQ(run.i_data[1], E_BRSLIT);
    EXPECT_EQ(rec(1)[4], 1.0);
    EXPECT_EQ(rec(1)[7], 10.0);
    EXPECT_EQ(rec(1)[12], 30.0);
    EXPECT_EQ(run.i_data[2], E_END);
    EXPECT_EQ(opt.vanto_parameter[0], 1.0);
    EXPECT_EQ(opt.vanto_parameter[1], 2.0);
    EXPECT_EQ(opt.vanto_parameter[2], 0.0);
    EXPECT_EQ(opt.vanto_parameter[10], 10.0);
    EXPECT_EQ(opt.vanto_parameter[11], 20.0);
    EXPECT_EQ(opt.vanto_parameter[12], 1.0);
    EXPECT_EQ(opt.vanto_filename, "run7");
    EXPECT_EQ(run.i_data[3], E_END);  // reading stopped after the three lines
}

TEST_F(Reader, DebugEchoStartsWhereTheKeywordStands)
{
    // debug turns on the keyword echo from the next keyword, so reset before it is silent and
    // drift after it is printed. b_check stays 1 and makes the reader dump the element list when
    // it finishes: the code of each element, then its slot values, starting with the drift length
    // 1.000000.
    std::string out = read("t\ndrift 1\nreset\ndebug\ndrift 2\nend\n");
    EXPECT_EQ(out.find("c_keyword = reset"), std::string::npos);
    EXPECT_NE(out.find("   siread: c_keyword = drift\n"), std::string::npos);
    EXPECT_EQ(opt.b_check, 1);
    // the element list is dumped at the end
    EXPECT_NE(out.find("i_data[1]=3\n1.000000\t"), std::string::npos);
}

TEST_F(Reader, ElementListDumpOnCommandList)
{
    // command_list also produces the dump; a matrix element is listed with its file name after the
    // label 'matrix[  1]'.
    std::string out = read("t\ncommand_list\nmatrix a.mat 1 0 1 1 1\nend\n");
    EXPECT_NE(out.find("2\ni_data[1]=6\n"), std::string::npos);
    EXPECT_NE(out.find("matrix[  1]:a.mat\n"), std::string::npos);
}

TEST_F(Reader, ModeKeywordsAndOptions)
{
    // randomize reports its seed, and epax 4 is refused with a message, leaving EPAX_version 3.
    // epax-parameter 0 3 -1 leaves normalization at 1.0 and neutron at 1.5, while the proton value
    // 3 is taken. Option words apply in order, so nodebug after debug leaves b_check 0, and
    // 'listmode ascii' gives 5.
    std::string out = read("t\nrandomize 1234\nepax 4\nepax-parameter 0 3 -1\nprint_coll\n"
                           "option debug pmatrix listmode ascii nodebug\nend\n");
    EXPECT_NE(out.find("A random number generator was initialized by seed=1234\n"), std::string::npos);
    EXPECT_NE(out.find("illegal EPAX version number.  EPAX-3.0 is used.\n"), std::string::npos);
    EXPECT_EQ(opt.EPAX_version, 3);
    EXPECT_EQ(opt.EPAX_normalization, 1.0);
    EXPECT_EQ(opt.EPAX_proton_param, 3.0);
    EXPECT_EQ(opt.EPAX_neutron_param, 1.5);
    EXPECT_EQ(opt.b_print_collimator, 1);
    EXPECT_EQ(opt.b_print_matrix, 1);
    EXPECT_EQ(opt.b_listmode, 5);
    EXPECT_EQ(opt.b_check, 0);
}

TEST_F(Reader, ListModeValues)
{
    struct Case {
        const char* value;
        int mode;
        const char* message;
    };
    // Each listmode word and the b_listmode code it yields. 'gz' is taken for gzascii, but 'g' is
    // undefined and leaves 0. Cases with an empty message pass the print check whatever is
    // printed, since find("") is 0.
    const Case cases[] = {
        {"gzascii", 6, ""},
        {"gz", 6, ""},
        {"g", 0, "\n****** option:listmode:g is not defined!! ******\n\n"},
        {"Tree", 2, "warning: Tree/Root listmode output was not supported in this version.\n"},
        {"ntuple", 4, "warning: Ntuple/Root listmode output was not supported in this version.\n"},
        {"cwn", 2, ""},
        {"rwn", 4, ""},
        {"none", 0, ""},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string out = read(std::string("t\noption listmode ") + c.value + "\nend\n");
        EXPECT_EQ(opt.b_listmode, c.mode) << c.value;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.value;
    }
    SetUp();
    // An undefined option word is printed in capitals, as written in the deck. The test expects
    // mass_tables.b_mass_mode to be 1 after this line.
    std::string out = read("t\noption NOLISTMODE ionmxyz\nend\n");
    EXPECT_NE(out.find("\n****** option:NOLISTMODE is not defined! *******\n\n"), std::string::npos);
    EXPECT_EQ(mass_tables.b_mass_mode, 1);
}

TEST_F(Reader, VantoListModeReadsThreeLines)
{
    // listmode vanto reads three more lines, as end_vanto does. '1 2 3' fills from index 0; the
    // empty line leaves index 3 at 0 and index 10 at 1; the last line is the file name.
    read("t\noption listmode vanto\n1 2 3\n\nrun7\nend\n");
    EXPECT_EQ(opt.b_listmode, 1);
    EXPECT_EQ(opt.vanto_parameter[2], 3.0);
    EXPECT_EQ(opt.vanto_parameter[3], 0.0);
    EXPECT_EQ(opt.vanto_parameter[10], 1.0);
    EXPECT_EQ(opt.vanto_filename, "run7");
}

TEST_F(Reader, SeedOnTheGeneratorsFixedPointIsReplaced)
{
    // randomize without a value lands on the generator's fixed point. The reader warns and prints
    // the seed it takes instead.
    std::string out = read("t\nrandomize\nend\n");
    EXPECT_NE(out.find("warning"), std::string::npos);
    EXPECT_NE(out.find("4895785"), std::string::npos);
}

TEST_F(Reader, SetCommands)
{
    // mass_tables is global and SetUp does not reset it, so it is reset before and after this
    // deck.
    reset_mass_tables();
    // SET words match in any case. 'mass 6 13 13.1' is announced; 'mass 6 250 1' is dropped
    // without a message. audimass 3 is an error that stops reading, so the drift never becomes an
    // element.
    std::string out = read("t\nSET MASS 6 13 13.1\nset mass 6 250 1\nset audimass 3\ndrift 1\nend\n");
    EXPECT_NE(out.find("set mass of the nucleus(Z=6 A=13) to be 13.100000\n"), std::string::npos);
    EXPECT_EQ(out.find("Z=6 A=250"), std::string::npos);
    EXPECT_NE(out.find("ERROR: unsupported number 3 for Audi's mass table\n"), std::string::npos);
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_EQ(run.i_data[1], E_END);  // reading stopped at the SET line
    reset_mass_tables();
}

TEST_F(Reader, MatterRecordsAndTheCrossSectionFactorDefaults)
{
    // Four matter blocks vary the later lines. Slots 22 and 23 hold 0.5 and 0.7 only in the second
    // block, whose fifth line has five values; with three, four or no values there, both are
    // expected to be 1. The empty fifth line of the last block leaves slots 15 and 21 at 0.
    read("t\nmatter\n12 6 2000\n1 500 0 0 0\n0 0 0\n0.1 0.2 3\n1 1 1\n0 0 0 0\n"
         "matter\n12 6 2000\n1 500\n0\n0 0 0\n1 1 1 0.5 0.7\n2 0.1 0.2 0.3\n"
         "matter\n12 6 2000\n1 500\n0\n0\n1 1 1 0.5\n0\n"
         "matter\n12 6 2000\n1 500\n0\n0\n\n0\nend\n");
    EXPECT_EQ(rec(1)[3], 2000.0);
    EXPECT_EQ(rec(1)[5], 500.0);
    EXPECT_EQ(rec(1)[14], 3.0);
    EXPECT_EQ(rec(1)[21], 1.0);
    EXPECT_EQ(rec(1)[22], 1.0);
    EXPECT_EQ(rec(1)[23], 1.0);
    EXPECT_EQ(rec(2)[22], 0.5);
    EXPECT_EQ(rec(2)[23], 0.7);
    EXPECT_EQ(rec(2)[17], 2.0);
    EXPECT_EQ(rec(2)[20], 0.3);
    EXPECT_EQ(rec(3)[22], 1.0);
    EXPECT_EQ(rec(3)[23], 1.0);
    EXPECT_EQ(rec(4)[15], 0.0);
    EXPECT_EQ(rec(4)[21], 0.0);
    EXPECT_EQ(rec(4)[22], 1.0);

    SetUp();
    // A deck ending after the third matter line keeps the element with slot 10 at 1. Slots 12 to
    // 23 all stay 0: the values of 1 seen above do not appear when the deck runs out first.
    read("t\nmatter\n12 6 2000\n1 500\n0 1 2\n");
    EXPECT_EQ(run.i_data[1], E_MATTER);
    EXPECT_EQ(rec(1)[10], 1.0);
    for (int s = 12; s <= 23; ++s) EXPECT_EQ(rec(1)[s], 0.0) << s;
}

TEST_F(Reader, WedgeGasDriftCoolerAndStopRecords)
{
    // In the wedge the test expects slot 24 to stay 0 with '0' as its last line. drift-in-gas puts
    // its fourth value in slot 4 and the next line in slots 5 and 6, cooler its third value in
    // slot 3, and stop its two values in slots 1 and 2.
    read("t\nwedge\n27 13 2700\n100 1 2\n1 238 92 500\n1 1 5 6 0.5\n0\n"
         "drift-in-gas\n100 40 18 2.5\n1 1\ncooler\n1 400 0.01\nstop\n26.98 13\nend\n");
    EXPECT_EQ(run.i_data[1], E_WEDGE);
    EXPECT_EQ(rec(1)[6], 2.0);
    EXPECT_EQ(rec(1)[24], 0.0);
    EXPECT_EQ(rec(1)[7], 1.0);
    EXPECT_EQ(rec(1)[10], 500.0);
    EXPECT_EQ(rec(1)[20], 5.0);
    EXPECT_EQ(rec(1)[21], 6.0);
    EXPECT_EQ(rec(1)[23], 0.5);
    EXPECT_EQ(run.i_data[2], E_GASDRIFT);
    EXPECT_EQ(rec(2)[4], 2.5);
    EXPECT_EQ(rec(2)[6], 1.0);
    EXPECT_EQ(run.i_data[3], E_COOLER);
    EXPECT_EQ(rec(3)[3], 0.01);
    EXPECT_EQ(run.i_data[4], E_STOP);
    EXPECT_EQ(rec(4)[1], 26.98);
    EXPECT_EQ(rec(4)[2], 13.0);
}

// ---------------------------------------------------------------- reaction, fragment and charge-state records

namespace {

// Mass table of the project's data directory, for the fragment masses.
void load_mass_table()
{
    // Mass tables are global; resetting drops any SET values an earlier test left before the table
    // file is loaded.
    reset_mass_tables();
    // ASSERT_EQ in a void helper returns only from the helper, so the calling test goes on even if
    // the file fails to load, and then fails on the masses.
    ASSERT_EQ(read_audi_table(testutil::source_dir() + "/data/mass.mas12"), 0);
    mass_tables.i_sel_mass_table = 2;
}

// Reads `deck` in a death test, with standard output on standard error so
// that the matcher sees the messages.
void read_to_stderr(const std::string& deck)
{
    // Flushing before the redirection keeps text buffered earlier from going out through the new
    // descriptor.
    std::fflush(stdout);
    // Descriptor 1 becomes a copy of 2, so everything siread prints reaches stderr, which
    // EXPECT_EXIT matches against.
    dup2(2, 1);
    // The fixture's SetUp cannot be called from a free function, so the same resets are made here.
    run = RunTables();
    run.allocate();
    opt = DeckOptions();
    FILE* f = fmemopen(const_cast<char*>(deck.data()), deck.size(), "r");
    siread(f);
    std::fflush(stdout);
    // If siread returns, the child exits with 0, which never matches ExitedWithCode(185); only an
    // exit from inside the reader passes.
    std::exit(0);
}

}  // namespace

TEST_F(Reader, TargetRecordAndFragmentEntryOne)
{
    // The target's first line fills slots 1 to 3 and 22 to 24, and slots 25 and 26 get -1 when no
    // angular window follows. The second line '132 50' gives A, then Z. Together with slots 23 and
    // 24 it becomes fragment entry 1: Z 50, A 132, e1 1.5, e2 2.5.
    read("t\ntarget\n9.012 4 1848 2 1.5 2.5\n132 50\n1 1000 238 92 500\n1 0.5 90 1 2 3\nend\n");
    EXPECT_EQ(run.i_data[1], E_TARGET);
    const ElementRecord& r = rec(1);
    const std::pair<int, double> slots[] = {{1, 9.012}, {2, 4}, {3, 1848}, {22, 2}, {23, 1.5}, {24, 2.5},
                                            {25, -1}, {26, -1}, {4, 132}, {5, 50}, {6, 1}, {7, 1000},
                                            {8, 238}, {9, 92}, {10, 500}, {11, 1}, {12, 0.5}, {13, 90},
                                            {14, 1}, {20, 2}, {21, 3}};
    for (const auto& [slot, value] : slots) EXPECT_EQ(r[slot], value) << "slot " << slot;
    EXPECT_EQ(run.i_fraglist, 1);
    EXPECT_EQ(run.i_z_all[1], 50);
    EXPECT_EQ(run.d_a_all[1], 132.0);
    EXPECT_EQ(run.d_e1_all[1], 1.5);
    EXPECT_EQ(run.d_e2_all[1], 2.5);

    // the angular window, when given, replaces the "none" marks
    SetUp();
    // Window values 0 and 5 land in slots 25 and 26. The fifth line is empty and still consumed,
    // since END follows at position 2.
    read("t\ntarget\n9 4 1848 0 0 0 0 5\n132.7 50.9\n1 1000\n\nend\n");
    EXPECT_EQ(rec(1)[25], 0.0);
    EXPECT_EQ(rec(1)[26], 5.0);
    EXPECT_EQ(run.i_z_all[1], 50);  // charge truncated
    EXPECT_EQ(run.d_a_all[1], 132.7);
    EXPECT_EQ(run.i_data[2], E_END);
}

TEST_F(Reader, TargetPositionRules)
{
    // a ring request adds no entry: a target may follow it
    read("t\nfragment\n1 2\ntarget\n9 4 1848\n132 50\n1 1000\n1 1\nend\n");
    // fragment 1 2 stores its two numbers in the element and adds no fragment entry, so the target
    // after it still becomes entry 1.
    EXPECT_EQ(run.i_data[1], E_FRAGMENTS);
    EXPECT_EQ(rec(1)[1], 1.0);
    EXPECT_EQ(rec(1)[2], 2.0);
    EXPECT_EQ(run.i_data[2], E_TARGET);
    EXPECT_EQ(run.i_fraglist, 1);

    const std::string target = "target\n9 4 1848\n132 50\n1 1000\n1 1\n";
    // The expected status is 256 - 71 = 185. Two targets are refused, since the second cannot take
    // entry 1.
    EXPECT_EXIT(read_to_stderr("t\n" + target + target + "end\n"), ::testing::ExitedWithCode(256 - 71),
                "  siread: invalid target position");
    // A list that already holds an entry before the target is refused the same way.
    EXPECT_EXIT(read_to_stderr("t\nfragment\n2 1\n50 132\n" + target + "end\n"), ::testing::ExitedWithCode(256 - 71),
                "  siread: invalid target position");
}

TEST_F(Reader, FragmentListEntriesAndMasses)
{
    load_mass_table();
    // Mode 2 with four entries. A whole-number A, or one as close as 132.0000004, is replaced by
    // the table mass simass(50, 132, 1), about 131.918; 131.95 is kept as given. The extra values
    // 1 2 on the first line become e1 and e2.
    std::string out = read("t\nfragmente\n2 4\n50 132 1 2\n50 131.95\n50 132.0000004\n28\nend\n");
    EXPECT_EQ(run.i_data[1], E_FRAGMENTS);
    EXPECT_EQ(rec(1)[1], 2.0);
    EXPECT_EQ(rec(1)[2], 4.0);
    EXPECT_EQ(run.i_fraglist, 4);
    const double sn132 = simass(50, 132, 1);
    EXPECT_NEAR(sn132, 131.9178, 1e-3);
    EXPECT_EQ(run.i_z_all[1], 50);
    EXPECT_EQ(run.d_a_all[1], sn132);
    EXPECT_EQ(run.d_e1_all[1], 1.0);
    EXPECT_EQ(run.d_e2_all[1], 2.0);
    EXPECT_EQ(run.d_a_all[2], 131.95);
    EXPECT_EQ(run.d_a_all[3], sn132);
    // a line with the charge alone: mass 0 is "a mass number" 0
    EXPECT_EQ(run.i_z_all[4], 28);
    EXPECT_EQ(run.i_data[2], E_END);

    // the list after a target continues with entry 2; a deck that ends inside
    // the list counts the missing entry with zeros
    SetUp();
    read("t\ntarget\n9 4 1848\n132 50\n1 1000\n1 1\nfragment\n2 3\n49 131.5 3 4\n");
    // i_fraglist is 3: the target's entry, 49 131.5 as entry 2, and an entry the deck never gives,
    // which stays zero.
    EXPECT_EQ(run.i_fraglist, 3);
    EXPECT_EQ(run.i_z_all[2], 49);
    EXPECT_EQ(run.d_a_all[2], 131.5);
    EXPECT_EQ(run.d_e1_all[2], 3.0);
    EXPECT_EQ(run.d_e2_all[2], 4.0);
    EXPECT_EQ(run.i_z_all[3], 0);
    EXPECT_EQ(run.d_a_all[3], 0.0);
    reset_mass_tables();
}

TEST_F(Reader, FragmentListLimitsAndModes)
{
    const std::string target = "target\n9 4 1848\n132 50\n1 1000\n1 1\n";
    auto list = [](int n) {
        std::string s = "fragment\n2 " + std::to_string(n) + "\n";
        for (int k = 0; k < n; ++k) s += "40 95.5\n";
        return s;
    };
    // the fragment table holds entries 1 .. 499: the target's and 498 more
    read("t\n" + target + list(498) + "end\n");
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(run.i_fraglist, 499);
    EXPECT_EQ(run.d_a_all[499], 95.5);
    EXPECT_EQ(run.i_data[3], E_END);

    SetUp();
    std::string out = read("t\n" + target + list(499) + "end\n");
    // One entry more sets b_error and adds none of the list, leaving i_fraglist at the target's 1.
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("   siread: zu viele fragmente\n"), std::string::npos);
    EXPECT_EQ(run.i_fraglist, 1);

    SetUp();
    // This deck has no entry lines, so the count of two billion alone triggers the message.
    out = read("t\nfragment\n2 2000000000\n");
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("   siread: zu viele fragmente\n"), std::string::npos);

    // Modes 0 and 3 and an empty mode line are each refused. Reading stops, so 'drift 1' never
    // becomes an element.
    for (const char* mode : {"0 1", "3 1", "\n"}) {
        SetUp();
        out = read(std::string("t\nfragmente\n") + mode + "\ndrift 1\nend\n");
        EXPECT_EQ(opt.b_error, 1) << mode;
        EXPECT_NE(out.find("   siread: ungueltiger mode in 'fragmente'\n"), std::string::npos) << mode;
        EXPECT_EQ(run.i_data[2], E_END) << mode;  // reading stopped
    }
}

TEST_F(Reader, ReactionTargetRecord)
{
    // The first line fills slots 1 to 3, 22 and 24 to 26. The second gives A and Z in slots 4 and
    // 5, then each channel's entry, A and Z: channel 1 in 23, 31, 32, channel 2 in 33 to 35.
    // Unused channel slots keep -1 or 0, and slots 27 and 60 -1. The third line fills 6 to 10 and
    // 17, the fourth 11 to 14, 20 and 21, the fifth 28 to 30.
    read("t\nfragment\n2 2\n50 132\n49 131\n"
         "reaction_target\n12 6 2000 1 3.5 4.5 2\n132 50 2 131 49 1 130 48\n12 500 238 92 600 7\n"
         "1 2 3 4 5 6\n1 0.1 0.2\nend\n");
    EXPECT_EQ(run.i_data[2], E_REACTION_TARGET);
    const ElementRecord& r = rec(2);
    const std::pair<int, double> slots[] = {
        {1, 12},   {2, 6},     {3, 2000}, {22, 1},   {24, 3.5}, {25, 4.5}, {26, 2},   {27, -1},
        {4, 132},  {5, 50},    {23, 2},   {31, 131}, {32, 49},  {33, 1},   {34, 130}, {35, 48},
        {36, -1},  {37, 0},    {38, 0},   {39, -1},  {60, -1},  {6, 12},   {7, 500},  {8, 238},
        {9, 92},   {10, 600},  {17, 7},   {11, 1},   {12, 2},   {13, 3},   {14, 4},   {20, 5},
        {21, 6},   {28, 1},    {29, 0.1}, {30, 0.2}};
    for (const auto& [slot, value] : slots) EXPECT_EQ(r[slot], value) << "slot " << slot;
    EXPECT_EQ(run.i_data[3], E_END);
}

TEST_F(Reader, ReactionTargetFifthLineByMode)
{
    struct Case {
        const char* third;
        bool fifth;
    };
    // Whether a fifth line is read depends on the first number of the third line. 12, 16.9 and 11
    // read it; 10, 17, -12 and an empty line do not. Either way the drift ends up at position 2.
    const Case cases[] = {{"12 500", true}, {"16.9 500", true}, {"11 1", true}, {"10 500", false},
                          {"17 500", false}, {"-12 500", false}, {"", false}};
    for (const Case& c : cases) {
        SetUp();
        read(std::string("t\nreaction-target\n12 6 2000\n132 50 0\n") + c.third + "\n1 1\n2 0.5 0.5\ndrift 9\nend\n");
        EXPECT_EQ(run.i_data[1], E_REACTION_TARGET) << c.third;
        if (c.fifth) {
            EXPECT_EQ(rec(1)[28], 2.0) << c.third;
            EXPECT_EQ(run.i_data[2], E_DRIFT) << c.third;
        } else {
            // the fifth line is the next keyword line: "2" is not a keyword
            EXPECT_EQ(rec(1)[28], 0.0) << c.third;
            EXPECT_EQ(run.i_data[2], E_DRIFT) << c.third;
        }
    }
    // an earlier reaction target's mode does not carry over to an empty third line
    SetUp();
    read("t\nreaction-target\n12 6 2000\n132 50 0\n12 500\n1 1\n2 0.5 0.5\n"
         "reaction-target\n12 6 2000\n132 50 0\n\n1 1\ndrift 4\nend\n");
    EXPECT_EQ(run.i_data[2], E_REACTION_TARGET);
    // The empty third line leaves slot 6 at 0, and with no fifth line read, 'drift 4' becomes
    // element 3.
    EXPECT_EQ(rec(2)[6], 0.0);
    EXPECT_EQ(run.i_data[3], E_DRIFT);
    EXPECT_EQ(rec(3)[1], 4.0);
}

TEST_F(Reader, ReactionTargetFirstChannelEntryMustExist)
{
    // entry 0 and negative entries are accepted without a fragment table
    read("t\nreaction-target\n12 6 2000\n132 50 0\n1 500\n1 1\n"
         "reaction-target\n12 6 2000\n132 50 -3 1 1 99\n1 500\n1 1\nend\n");
    EXPECT_EQ(run.i_data[2], E_REACTION_TARGET);
    EXPECT_EQ(rec(2)[23], -3.0);
    EXPECT_EQ(rec(2)[33], 99.0);  // other channels are not checked

    // Without a third value on the second line, the first channel's entry is 1, and with no
    // fragment table entry 1 is undefined.
    EXPECT_EXIT(read_to_stderr("t\nreaction-target\n12 6 2000\n132 50\n1 500\n1 1\nend\n"),
                ::testing::ExitedWithCode(256 - 71), "<E> siread : Fragment identifier :1.000000 is not defined");
    // A list of one entry leaves entry 2 undefined as well.
    EXPECT_EXIT(read_to_stderr("t\nfragment\n2 1\n50 132\nreaction-target\n12 6 2000\n132 50 2\n1 500\n1 1\nend\n"),
                ::testing::ExitedWithCode(256 - 71), "Fragment identifier :2.000000 is not defined");
}

TEST_F(Reader, PrimaryBeamAndEquilibriumRecords)
{
    // primary-beam and primaerstrahl build the same element, and an empty line gives slot 1 as 0.
    // In mode 1 the equilibrium line fills four slots and its fifth value 9 is not kept. Mode 2
    // reads its single value, and END follows directly.
    read("t\nprimary-beam\n3 1\nprimaerstrahl\n\nequilibrium_charge_states\n1 90.5 1.2 7 9\n"
         "equilibrium_charge-states\n2\nend\n");
    EXPECT_EQ(run.i_data[1], E_PRIMARY);
    EXPECT_EQ(rec(1)[1], 3.0);
    EXPECT_EQ(rec(1)[2], 1.0);
    EXPECT_EQ(run.i_data[2], E_PRIMARY);
    EXPECT_EQ(rec(2)[1], 0.0);
    EXPECT_EQ(run.i_data[3], E_EQUILIBRIUM);
    EXPECT_EQ(rec(3)[1], 1.0);
    EXPECT_EQ(rec(3)[2], 90.5);
    EXPECT_EQ(rec(3)[3], 1.2);
    EXPECT_EQ(rec(3)[4], 7.0);
    EXPECT_EQ(rec(3)[5], 0.0);
    EXPECT_EQ(run.i_data[4], E_EQUILIBRIUM);
    EXPECT_EQ(rec(4)[1], 2.0);
    EXPECT_EQ(rec(4)[2], 0.0);
    EXPECT_EQ(run.i_data[5], E_END);
}

TEST_F(Reader, ChargeStateValues)
{
    // charge-states takes a count and an integer, then a line of values from slot 3 on. Count 3
    // reads 20 50 30; count 3 with only 20 50 leaves slot 5 at 0; the negative count -2 keeps 82
    // in slot 2.
    read("t\ncharge-states\n3 2.9\n20 50 30\numladung\n3 0\n20 50\ncharge_states\n-2 82\n40 60\nend\n");
    EXPECT_EQ(run.i_data[1], E_CHARGE);
    EXPECT_EQ(rec(1)[1], 3.0);
    EXPECT_EQ(rec(1)[2], 2.0);  // read as an integer
    EXPECT_EQ(rec(1)[3], 20.0);
    EXPECT_EQ(rec(1)[4], 50.0);
    EXPECT_EQ(rec(1)[5], 30.0);
    EXPECT_EQ(rec(2)[3], 20.0);
    EXPECT_EQ(rec(2)[4], 50.0);
    EXPECT_EQ(rec(2)[5], 0.0);
    EXPECT_EQ(rec(3)[1], -2.0);
    EXPECT_EQ(rec(3)[2], 82.0);
    EXPECT_EQ(rec(3)[4], 60.0);
    EXPECT_EQ(run.i_data[4], E_END);

    // a count above 76 is clamped; the value line is read up to 2047 characters
    SetUp();
    std::string values;
    for (int k = 1; k <= 80; ++k) values += std::to_string(k) + ".000000000000000000 ";
    ASSERT_GT(values.size(), 1600u);
    // 80 is clamped to 76 with a warning: values 1 to 76 fill slots 3 to 78 and slot 79 stays 0.
    // The value line is over 1600 characters long, and the drift at position 2 shows it was taken
    // as one line.
    std::string out = read("t\ncharge-states\n80 0\n" + values + "\ndrift 5\nend\n");
    EXPECT_NE(out.find("*siread:warning *number of charge states should be less than 76\n"), std::string::npos);
    EXPECT_EQ(rec(1)[1], 76.0);
    EXPECT_EQ(rec(1)[3], 1.0);
    EXPECT_EQ(rec(1)[78], 76.0);
    EXPECT_EQ(rec(1)[79], 0.0);
    EXPECT_EQ(run.i_data[2], E_DRIFT);

    // a negative count longer than the record fills slots 3 .. 80 only
    SetUp();
    // With -90 the count is stored as written, but values stop at slot 80, which holds the 78th
    // value.
    read("t\ncharge-states\n-90 82\n" + values + "\nend\n");
    EXPECT_EQ(rec(1)[1], -90.0);
    EXPECT_EQ(rec(1)[80], 78.0);
}

TEST_F(Reader, EquilibriumTargetChargeOutOfRange)
{
    for (const char* z : {"0", "97", "-5"}) {
        // Zt values 0, 97 and -5 each end the reader. The pattern escapes '*' because EXPECT_EXIT
        // takes a regular expression.
        EXPECT_EXIT(read_to_stderr(std::string("t\ncharge-states\n-3 ") + z + "\n1 2 3\nend\n"),
                    ::testing::ExitedWithCode(256 - 71),
                    std::string("\\*\\*\\* ERROR in CHARGE-STATES, ") + z + ".000000 is not in valid range for Zt.")
            << z;
    }
    // 96 and 1 are read normally.
    read("t\ncharge-states\n-3 96\n1 2 3\ncharge-states\n-1 1\n5\nend\n");
    EXPECT_EQ(rec(1)[2], 96.0);
    EXPECT_EQ(rec(2)[2], 1.0);
}

// ---------------------------------------------------------------- cross-section input

namespace {

double xs(int z, int n)
{
    // Cross sections are indexed by Z and neutron number N, so Z 92, A 238 is looked up at
    // [92][146].
    return production.d_cross_section[z][n];
}

int cross_sections_given()
{
    // Counts every cell holding a value, meaning any cell that differs from cross_section_absent.
    int count = 0;
    for (const auto& row : production.d_cross_section)
        for (double v : row)
            if (v != cross_section_absent) ++count;
    return count;
}

// Runs the reader with `dir` as the working directory.
std::string read_in(const std::string& dir, const std::string& deck,
                    const std::function<std::string(const std::string&)>& reader)
{
    char here[4096];
    // The working directory is saved and restored. EXPECT, unlike ASSERT, does not return early,
    // so the reader still runs and the chdir back still happens after a failure.
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    // Relative cross-section names, including the default sigma1.cs, resolve against this
    // directory.
    EXPECT_EQ(chdir(dir.c_str()), 0);
    std::string out = reader(deck);
    EXPECT_EQ(chdir(here), 0);
    return out;
}

}  // namespace

TEST_F(Reader, CrossSectionLinesInTheDeck)
{
    production.d_cross_section[5][5] = 3.0;  // cleared when reading starts
    // cross-section 6 announces six lines: two valid ones, three illegal Z,A pairs, and '6 12'
    // without its value, each reported. Afterwards the table holds exactly the two valid values.
    std::string out = read("t\ncross-section 6\n92 238 1.5\n50 132 0.02\n0 1 5\n150 300 1\n92 92 1\n6 12\n"
                           "drift 1\nend\n");
    EXPECT_EQ(xs(92, 146), 1.5);
    EXPECT_EQ(xs(50, 82), 0.02);
    EXPECT_EQ(xs(5, 5), cross_section_absent);
    EXPECT_EQ(cross_sections_given(), 2);
    EXPECT_NE(out.find("*ERROR:SIREAD cross-section: illegal combination of Z=0,A=1\n"), std::string::npos);
    EXPECT_NE(out.find("*ERROR:SIREAD cross-section: illegal combination of Z=150,A=300\n"), std::string::npos);
    EXPECT_NE(out.find("*ERROR:SIREAD cross-section: illegal combination of Z=92,A=92\n"), std::string::npos);
    EXPECT_NE(out.find("*ERROR:SIREAD cross-section: cross section format is Z,A,cross_section\n"),
              std::string::npos);
    EXPECT_EQ(run.i_data[1], E_DRIFT);  // no element; the next keyword takes position 1

    // several keywords add to the table, a later value replacing an earlier one
    SetUp();
    // [6][6] ends at 7, not 5, and [6][7] at 8.5, so two cells are filled.
    read("t\ncross-section 1\n6 12 5\ncross-section 2\n6 12 7\n6 13 8.5\nend\n");
    EXPECT_EQ(xs(6, 6), 7.0);
    EXPECT_EQ(xs(6, 7), 8.5);
    EXPECT_EQ(cross_sections_given(), 2);
}

TEST_F(Reader, CrossSectionFiles)
{
    testutil::TempDir dir;
    // my.cs has Z, A, value lines with a '*' comment line, a comma-separated line, and '8 16'
    // without its value. sigma1.cs has Z, N, value lines under two '!' header lines.
    testutil::write_file(dir.file("my.cs"), "* comment\n92 238 1.5\n50,132,0.25\n8 16\n");
    testutil::write_file(dir.file("sigma1.cs"), "! header\n!Z N sigma\n6 6 10.0\n6 7 12.0\n!8 8\n0 7 1\n");
    auto reader = [this](const std::string& deck) { return read(deck); };

    // An explicit name after count 0 reads that file.
    std::string out = read_in(dir.path(), "t\ncross-section 0 my.cs\nend\n", reader);
    EXPECT_NE(out.find("Reading cross section file my.cs\n"), std::string::npos);
    EXPECT_EQ(xs(92, 146), 1.5);
    EXPECT_EQ(xs(50, 82), 0.25);
    EXPECT_NE(out.find("*ERROR:SIREAD cross-section: cross section format is Z,A,cross_section\n"),
              std::string::npos);
    EXPECT_EQ(cross_sections_given(), 2);

    // No count, count 0 or a negative count, all without a name, fall back to sigma1.cs.
    for (const char* keyword : {"cross-section", "cross-section 0", "cross-section -2"}) {
        SetUp();
        out = read_in(dir.path(), std::string("t\n") + keyword + "\nend\n", reader);
        EXPECT_NE(out.find("Reading cross section file sigma1.cs\n"), std::string::npos) << keyword;
        EXPECT_EQ(xs(6, 6), 10.0) << keyword;
        EXPECT_EQ(xs(6, 7), 12.0) << keyword;
        // a '!' line after the first data line is a data line
        EXPECT_NE(out.find("*ERROR:SIREAD cross-section: cross section format is Z,N,cross_section\n"),
                  std::string::npos);
        EXPECT_NE(out.find("*ERROR:SIREAD cross-section: illegal combination of Z=0,N=7\n"), std::string::npos);
        EXPECT_EQ(cross_sections_given(), 2) << keyword;
    }

    // A file holding only '!' header lines yields no values and no format error.
    testutil::write_file(dir.file("sigma1.cs"), "! only\n! a header\n");
    SetUp();
    out = read_in(dir.path(), "t\ncross-section\nend\n", reader);
    EXPECT_EQ(out.find("cross section format"), std::string::npos);
    EXPECT_EQ(cross_sections_given(), 0);

    SetUp();
    // A missing named file is reported but leaves b_error at 0, and reading goes on to the drift
    // at position 1.
    out = read_in(dir.path(), "t\ncross-section 0 none.cs\ndrift 2\nend\n", reader);
    EXPECT_NE(out.find("*ERROR:SIREAD cross-section: cross section file none.cs cannot be read\n"),
              std::string::npos);
    EXPECT_EQ(run.i_data[1], E_DRIFT);
    EXPECT_EQ(opt.b_error, 0);
    // Once the default file is removed, the same message names sigma1.cs.
    std::remove(dir.file("sigma1.cs").c_str());
    SetUp();
    out = read_in(dir.path(), "t\ncross-section\nend\n", reader);
    EXPECT_NE(out.find("*ERROR:SIREAD cross-section: cross section file sigma1.cs cannot be read\n"),
              std::string::npos);
}

// ---------------------------------------------------------------- user functions

namespace {

// Temporary directory removed only by the process that made it: the death
// tests' children leave through exit() and run the static destructors too.
struct OwnedTempDir {
    // Held by pointer so the destructor can decide not to delete it in a process that did not
    // create it.
    testutil::TempDir* dir = new testutil::TempDir;
    // pid of the process that constructed this static, compared again at destruction.
    pid_t owner = getpid();
    ~OwnedTempDir()
    {
        // A death-test child has another pid, so only the creating process removes the directory.
        if (getpid() == owner) delete dir;
    }
};

// A user-function library built with the system compiler into a temporary
// directory, once for all tests.
const std::string& user_library()
{
    // Both statics live for the whole process, so the library is compiled at most once, and an
    // empty lib marks the first call.
    static OwnedTempDir owned;
    static std::string lib;
    const testutil::TempDir& dir = *owned.dir;
    if (lib.empty()) {
        // The source defines four entries. shift_beam copies 14 inputs, adds par[0] to out[0] and
        // puts the text length in out[13]. lose writes 999 and returns -1. keep_outputs writes
        // nothing. null_entry is a symbol at address 0.
        testutil::write_file(dir.file("user.cpp"),
                             "#include <cstring>\n"
                             "extern \"C\" int shift_beam(double* in, double* out, double* par, char* text)\n"
                             "{\n"
                             "    for (int i = 0; i < 14; ++i) out[i] = in[i];\n"
                             "    out[0] = in[0] + par[0];\n"
                             "    out[13] = std::strlen(text);\n"
                             "    return 0;\n"
                             "}\n"
                             "extern \"C\" int lose(double*, double* out, double*, char*)\n"
                             "{\n"
                             "    out[0] = 999.0;\n"
                             "    return -1;\n"
                             "}\n"
                             "extern \"C\" int keep_outputs(double*, double*, double*, char*) { return 0; }\n"
                             "// an absolute symbol of value 0: found, at a null address\n"
                             "asm(\".globl null_entry\\n.set null_entry, 0\\n\");\n");
        std::string path = dir.file("libuser.so");
        // Built as a position-independent shared object inside the temporary directory.
        testutil::RunResult r = testutil::run_program(
            {"/usr/bin/c++", "-shared", "-fPIC", "-o", path, dir.file("user.cpp")}, dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        lib = path;
    }
    return lib;
}

}  // namespace

TEST_F(Reader, CallLoadsTheFunctionAndItsParameters)
{
    const std::string lib = user_library();
    std::string numbers;
    for (int k = 1; k <= 20; ++k) numbers += std::to_string(k) + " ";
    const std::string long_text(150, 'x');
    // Each call takes its keyword line, a parameter line and a text line. The first call gets 20
    // numbers and a text with a tab; the second gets an empty parameter line and 150 characters of
    // text.
    read("t\ncall " + lib + " shift_beam\n" + numbers + "\n  some\ttext\n"
         "call " + lib + " lose\n\n" + long_text + "\nend\n");
    EXPECT_EQ(run.i_data[1], E_USER);
    EXPECT_EQ(run.i_data[2], E_USER);
    EXPECT_EQ(run.i_data[3], E_END);
    // Slot 1 holds the index into p_ext_function: 0 for shift_beam, 1 for lose.
    EXPECT_EQ(rec(1)[1], 0.0);
    EXPECT_EQ(rec(2)[1], 1.0);
    EXPECT_EQ(user_functions.i_ext_function, 2);
    const s_ext_function& f = user_functions.p_ext_function[0];
    EXPECT_EQ(f.library, lib);
    EXPECT_EQ(f.name, "shift_beam");
    EXPECT_NE(f.handle, nullptr);
    EXPECT_NE(f.symbol, nullptr);
    // The first 15 of the 20 numbers are checked, each kept as given.
    for (int k = 0; k < 15; ++k) EXPECT_EQ(f.opt_par[k], k + 1.0);
    // the whole line, control characters (the tab and the line end) blanked
    EXPECT_STREQ(f.opt_lst.data(), "  some text ");
    const s_ext_function& g = user_functions.p_ext_function[1];
    // An empty parameter line fills every opt_par with -10000.
    for (double v : g.opt_par) EXPECT_EQ(v, -10000.0);
    // The text is cut to 119 characters.
    EXPECT_EQ(std::string(g.opt_lst.data()), long_text.substr(0, 119));
}

TEST_F(Reader, CallCutShortByTheEndOfTheDeck)
{
    const std::string lib = user_library();
    // The deck ends after the parameter line. The element and its parameters are stored, '1 2' in
    // the first two places and -10000 after, but i_ext_function is not raised.
    read("t\ncall " + lib + " shift_beam\n1 2\n");
    EXPECT_EQ(run.i_data[1], E_USER);
    EXPECT_EQ(rec(1)[1], 0.0);
    EXPECT_EQ(user_functions.i_ext_function, 0);  // not counted
    EXPECT_EQ(user_functions.p_ext_function[0].opt_par[1], 2.0);
    EXPECT_EQ(user_functions.p_ext_function[0].opt_par[2], -10000.0);
    EXPECT_EQ(run.i_data[2], E_END);
}

TEST_F(Reader, CallRefusesMissingLibrariesAndSymbols)
{
    const std::string lib = user_library();
    // A library that cannot be opened ends the reader, and its path appears in the message.
    EXPECT_EXIT(read_to_stderr("t\ncall ./libmissing.so f\n1\n\nend\n"), ::testing::ExitedWithCode(256 - 71),
                "error: the external library ./libmissing.so was not found\n.*libmissing");
    EXPECT_EXIT(read_to_stderr("t\ncall " + lib + " nowhere\n1\n\nend\n"), ::testing::ExitedWithCode(256 - 71),
                "error: the subroutine nowhere was not found in the library .*libuser.so\n.");
    // a symbol whose address is null would be called by the walk: refused too
    EXPECT_EXIT(read_to_stderr("t\ncall " + lib + " null_entry\n1\n\nend\n"), ::testing::ExitedWithCode(256 - 71),
                "error: the subroutine null_entry was not found in the library .*\nthe symbol has a null address");
}

TEST_F(Reader, The500thCallIsRefused)
{
    const std::string lib = user_library();
    std::string deck = "t\n";
    // 499 calls, each with empty parameter and text lines, get indices 0 to 498; the last is
    // stored in record 499.
    for (int k = 0; k < 499; ++k) deck += "call " + lib + " keep_outputs\n\n\n";
    read(deck + "end\n");
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(user_functions.i_ext_function, 499);
    EXPECT_EQ(rec(499)[1], 498.0);

    SetUp();
    // The 500th call sets b_error and leaves the count at 499.
    std::string out = read(deck + "call " + lib + " keep_outputs\n\n\nend\n");
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("more than 499 user functions"), std::string::npos);
    EXPECT_EQ(user_functions.i_ext_function, 499);
}

TEST_F(Reader, UserFunctionInTheWalk)
{
    const std::string lib = user_library();
    // Three user elements: shift_beam with parameter 2.5 and text 'abc', then lose, then
    // keep_outputs.
    read("t\ncall " + lib + " shift_beam\n2.5\nabc\ncall " + lib + " lose\n\n\ncall " + lib +
         " keep_outputs\n\n\nend\n");
    WalkState w;
    reset_ray(w);
    // Ray components 1 to 14 are set to their own index, so each output shows which input it came
    // from.
    for (int k = 1; k <= 14; ++k) w.d_teilchen[k] = k;

    // outputs start as zeros; the function copies and shifts x
    ASSERT_EQ(call_user_function(w, rec(1)), 0);
    EXPECT_EQ(w.b_exist, 1);
    // x is the first component plus the parameter, 1 + 2.5 = 3.5, while R_Z keeps its input 8.
    EXPECT_EQ(w.d_teilchen[R_X], 3.5);
    EXPECT_EQ(w.d_teilchen[R_Z], 8.0);
    EXPECT_EQ(w.d_teilchen[R_BRHO], 4.0);  // strlen("abc ")

    // a function that returns 0 without writing hands back the last outputs
    Ray before = w.d_teilchen;
    for (int k = 1; k <= 14; ++k) w.d_teilchen[k] = -k;
    ASSERT_EQ(call_user_function(w, rec(3)), 0);
    // keep_outputs wrote nothing, so the ray gets back the outputs shift_beam left, not the values
    // -1 to -14 just set.
    EXPECT_EQ(w.d_teilchen, before);

    // a negative result loses the ray and leaves it as it was
    ASSERT_EQ(call_user_function(w, rec(2)), 0);
    EXPECT_EQ(w.b_exist, 0);
    EXPECT_EQ(w.d_teilchen, before);
    EXPECT_EQ(w.d_teilchen_out[0], 999.0);

    // a slot naming no loaded function ends the run
    ElementRecord bad{};
    // Index 3 names no loaded function, since only 0 to 2 exist in this deck.
    bad[1] = 3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(call_user_function(w, bad), -48);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("user function 3 is not loaded"), std::string::npos);
}

TEST_F(Reader, TitleWithAnUnclosedQuoteEndsAtTheLineEnd)
{
    // The first line is read as it stands, its line end included; a quoted
    // field without its closing quote still ends at the line end.
    read("'Beam Line B\nend\n");
    // The open quote still takes the rest of the line, without the quote and lower-cased.
    EXPECT_EQ(run.c_header, "beam line b");
    read("\"x, y\nend\n");
    // The comma inside the open quote does not split the field.
    EXPECT_EQ(run.c_header, "x, y");
}

TEST_F(Reader, SlitCutShortByTheEndOfTheDeckKeepsZeroSlots)
{
    // The record is written from the edges once the line is read; a deck that
    // ends first leaves the element with its code and empty opening slots.
    read("t\nslit\n");
    EXPECT_EQ(run.i_data[1], E_COLL);
    for (int s = 1; s <= 6; ++s) EXPECT_EQ(rec(1)[s], 0.0) << s;
    EXPECT_EQ(run.i_data[2], E_END);
}

TEST_F(Reader, LinesOfAnyLengthAreOneLine)
{
    // 254 characters (the size where a line used to leave its line end
    // behind), and far longer ones, on the lines of a beam
    for (size_t width : {253u, 254u, 255u, 5000u}) {
        SetUp();
        std::string values = "500 0.1 238 92 0";
        values.resize(width, ' ');
        std::string title = "t";
        title.resize(width, 'x');
        std::string out = read(title + "\nbeam\n1000\n" + values + "\n1\n0.5 2 0 0 0\n2\n0.3 4 10 0 0\n0\n" + values +
                               "\nsave\nend\n");
        EXPECT_EQ(out.find("not in the list"), std::string::npos) << width << out;
        EXPECT_EQ(run.i_data[1], E_BEAM) << width;
        EXPECT_EQ(rec(1)[2], 500.0) << width;
        EXPECT_EQ(rec(1)[13], 2.0) << width;
        EXPECT_EQ(rec(1)[20], 500.0) << width;
        EXPECT_EQ(run.i_data[2], E_SAVE) << width;
        EXPECT_EQ(run.i_data[3], E_END) << width;
    }
}

TEST_F(Reader, CarriageReturnsEndLines)
{
    // A lone CR and a CR LF both end lines. The title keeps only its first word, the '*' line is a
    // comment, and the elements come out as with LF.
    for (const char* end : {"\r", "\r\n"}) {
        SetUp();
        const std::string e = end;
        read("Title Here" + e + "drift 10" + e + "* comment" + e + "save" + e + "end" + e);
        EXPECT_EQ(run.c_header, "title");
        EXPECT_EQ(run.i_data[1], E_DRIFT);
        EXPECT_EQ(rec(1)[1], 10.0);
        EXPECT_EQ(run.i_data[2], E_SAVE);
        EXPECT_EQ(run.i_data[3], E_END);
    }
    read("Title\r\nend\r\n");
    EXPECT_EQ(run.c_header, "title");
}

TEST_F(Reader, ReadElementCutShortIsAnError)
{
    // The deck ends before the number, before the file name, or before the format line. Each case
    // sets b_error and prints the same message for element 1.
    for (const char* lines : {"", "100\n", "100\nin.asc\n"}) {
        SetUp();
        std::string out = read(std::string("t\nread\n") + lines);
        EXPECT_EQ(opt.b_error, 1) << lines;
        EXPECT_NE(out.find("<E> siread: the deck ends inside the lines of the READ element 1\n"), std::string::npos)
            << out;
    }
}

// A value that is not a finite number (nan, an infinity, a number beyond the
// double range) or an integer beyond the int range stops the reading with a
// message naming the keyword, the deck line and the value.
TEST_F(Reader, ValuesThatAreNotNumbersAreRefusedWithKeywordLineAndValue)
{
    // A complete, valid beam block, reused below.
    const std::string beam = "beam\n10\n500 0 238 92 0\n1\n1 1 0 0 0\n1\n1 1 0 0 0\n1\n1 1 0 0 0\n";
    struct Case {
        const char* deck;
        const char* message;
    };
    const Case cases[] = {
        {"t\ndrift nan\nend\n", "   siread: 'drift', line 2: 'nan' is not a finite number\n"},
        {"t\ndrift\n-inf\nend\n", "   siread: 'drift', line 3: '-inf' is not a finite number\n"},
        {"t\ndrift 1e999\nend\n", "   siread: 'drift', line 2: '1e999' is not a finite number\n"},
        {"t\nset mass 6 12 nan\nend\n", "   siread: 'set', line 2: 'nan' is not a finite number\n"},
        {"t\nset mass 6 99999999999 12\nend\n", "   siread: 'set', line 2: '99999999999' is not an integer in range\n"},
        {"t\n* comment\nrand\n1 1 nan 0 0 0 0\nend\n", "   siread: 'rand', line 4: 'nan' is not a finite number\n"},
        {"t\nshift\n0 INF 0 0\nend\n", "   siread: 'shift', line 3: 'INF' is not a finite number\n"},
        {"t\nepax-parameter 1 inf\nend\n", "   siread: 'epax-parameter', line 2: 'inf' is not a finite number\n"},
        {"t\nloop nan\nendloop\nend\n", "   siread: 'loop', line 2: 'nan' is not a finite number\n"},
        {"t\numladung\n2147483648 6\n1 2\nend\n",
         "   siread: 'umladung', line 3: '2147483648' is not an integer in range\n"},
        {"t\nfragmente\n2 1\n50 4e10 0 0\nend\n", "   siread: 'fragmente', line 4: '4e10' is no mass of the tables\n"},
        {"t\nfragmente\n2 1\n-3 12 0 0\nend\n",
         "   siread: 'fragmente', line 4: '-3' is no nuclear charge of the tables\n"},
        {"t\nfragmente\n2 1\n50 -1 0 0\nend\n", "   siread: 'fragmente', line 4: '-1' is no mass of the tables\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        const std::string out = read(c.deck);
        EXPECT_EQ(opt.b_error, 1) << c.deck;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.deck << "\n" << out;
    }
    // the beam's own lines count too
    SetUp();
    std::string deck = "t\n" + beam + "end\n";
    deck.replace(deck.find("500 0"), 3, "nan");
    const std::string out = read(deck);
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("   siread: 'beam', line 4: 'nan' is not a finite number\n"), std::string::npos) << out;
    // finite values read as before
    SetUp();
    // 1e300 is finite and within the double range, so it is taken as a drift length.
    read("t\n" + beam + "drift 1e300\nend\n");
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(rec(2)[1], 1e300);
}

// Cross-section files are named with their line.
TEST_F(Reader, CrossSectionFileValuesThatAreNotNumbersAreRefused)
{
    testutil::TempDir dir;
    const std::string file = dir.file("sigma.cs");
    testutil::write_file(file, "50 120 1.5\n50 121 nan\n");
    const std::string out = read("t\ncross-section 0 " + file + "\nend\n");
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("   siread: " + file + ", line 2: 'nan' is not a finite number\n"), std::string::npos)
        << out;
}

// Every whole-number field (count, mode, order, nuclear charge, index) is
// refused beyond the int range, whichever way the reader takes it (atof and
// a cut, or atoi) and however it is written; real fields of the same lines, and
// whole numbers at the ends of the range, are read.
TEST_F(Reader, WholeNumberFieldsBeyondTheIntRangeAreRefused)
{
    const std::string beam = "beam\n10\n500 0 238 92 0\n1\n1 1 0 0 0\n1\n1 1 0 0 0\n1\n1 1 0 0 0\n";
    struct Case {
        std::string deck;
        const char* message;
    };
    // Each case puts a whole number beyond the int range into a different keyword's field, written
    // in decimal or exponent form and with either sign.
    const Case refused[] = {
        {"t\nbeam\n10\n500 0 238 92 0\n3000000000\n1 1 0 0 0\n1\n1 1 0 0 0\n1\n1 1 0 0 0\nend\n",
         "   siread: 'beam', line 5: '3000000000' is not an integer in range\n"},
        {"t\nbeam\n3e9\nend\n", "   siread: 'beam', line 3: '3e9' is not an integer in range\n"},
        {"t\nbeam\n10\n500 0 238 -2147483649 0\nend\n",
         "   siread: 'beam', line 4: '-2147483649' is not an integer in range\n"},
        {"t\nmatter\n27 13 2700\n3e9 1\nend\n", "   siread: 'matter', line 4: '3e9' is not an integer in range\n"},
        {"t\nmatter\n27 13 2700\n2 1\n1e10 0 0\nend\n", "   siread: 'matter', line 5: '1e10' is not an integer in range\n"},
        {"t\nwedge\n27 13 2700\n1 0 0\n13e9\nend\n", "   siread: 'wedge', line 5: '13e9' is not an integer in range\n"},
        {"t\nmatrix m.mat 3e9 0 238 92 500\nend\n", "   siread: 'matrix', line 2: '3e9' is not an integer in range\n"},
        {"t\nmatrix\nm.mat\n238 92 500\n1 -4e9\nend\n", "   siread: 'matrix', line 5: '-4e9' is not an integer in range\n"},
        {"t\ncoll 5e9 0 0 1 1\nend\n", "   siread: 'coll', line 2: '5e9' is not an integer in range\n"},
        {"t\nin-flight-decay\n100 238 92 1e10 1 0\nend\n",
         "   siread: 'in-flight-decay', line 3: '1e10' is not an integer in range\n"},
        {"t\ncooler\n4294967296 500 1\nend\n", "   siread: 'cooler', line 3: '4294967296' is not an integer in range\n"},
        {"t\nloop 3e9\nendloop\nend\n", "   siread: 'loop', line 2: '3e9' is not an integer in range\n"},
        {"t\nread\n3e9\nx.asc\n5 1 -1\nend\n", "   siread: 'read', line 3: '3e9' is not an integer in range\n"},
        {"t\nfragment\n2 3e9\nend\n", "   siread: 'fragment', line 3: '3e9' is not an integer in range\n"},
        {"t\nprimary_beam\n0 3e9\nend\n", "   siread: 'primary_beam', line 3: '3e9' is not an integer in range\n"},
        {"t\nequilibrium_charge_states\n2 1e10 0 0\nend\n",
         "   siread: 'equilibrium_charge_states', line 3: '1e10' is not an integer in range\n"},
        {"t\ntarget\n9 4 1848 0 0 0\n44 16\n5e9 1000 0 0 0\n1 1 1 1 0 0\nend\n",
         "   siread: 'target', line 5: '5e9' is not an integer in range\n"},
        {"t\nreaction_target\n9 4 1848 0 0 0\n44 16 0 40 1e10 0\n5 1000 0 0 0 0\n1 1 1 1 0 0\nend\n",
         "   siread: 'reaction_target', line 4: '1e10' is not an integer in range\n"},
        // fields read like atoi: the number as written decides
        {"t\nhbook 1 5 3e9 0 1\nend\n", "   siread: 'hbook', line 2: '3e9' is not an integer in range\n"},
        {"t\ncharge_states\n3e9 6\n1 2\nend\n", "   siread: 'charge_states', line 3: '3e9' is not an integer in range\n"},
        {"t\nrandomize 1e10\nend\n", "   siread: 'randomize', line 2: '1e10' is not an integer in range\n"},
    };
    for (const Case& c : refused) {
        SetUp();
        const std::string out = read(c.deck);
        EXPECT_EQ(opt.b_error, 1) << c.deck;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.deck << "\n" << out;
    }

    // the ends of the range, cut real values, and real fields on the same lines
    SetUp();
    // 2147483647 and -2147483648, the int limits, are accepted. 2147483647.9 in a whole-number
    // field is accepted and kept as written in slot 13, and 1e300 sits in a real slot.
    std::string out = read("t\nbeam\n2147483647\n500 0 238 92 0\n-2147483648\n1e300 1 0 0 0\n2147483647.9\n1 1 0 0 0\n"
                           "1\n1 1 0 0 0\nequilibrium_charge_states\n1 1e10 1e300 0\nhbook 1 5 1e2 0 1\nend\n");
    EXPECT_EQ(opt.b_error, 0) << out;
    EXPECT_EQ(rec(1)[1], 2147483647.0);
    EXPECT_EQ(rec(1)[7], -2147483648.0);
    EXPECT_EQ(rec(1)[8], 1e300);
    EXPECT_EQ(rec(1)[13], 2147483647.9);
    EXPECT_EQ(rec(2)[2], 1e10);  // the mean charge of mode 1 is a real
    EXPECT_EQ(rec(3)[3], 1.0);   // atoi: 1e2 is 1
}
