#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run/reader.h"
#include "run/state.h"
#include "reactions/mass.h"

namespace {

class Reader : public ::testing::Test {
protected:
    void SetUp() override
    {
        run = RunTables();
        run.allocate();
        opt = DeckOptions();
    }

    // Reads `deck` and returns what the reader printed.
    std::string read(const std::string& deck)
    {
        FILE* f = fmemopen(const_cast<char*>(deck.data()), deck.size(), "r");
        testing::internal::CaptureStdout();
        siread(f);
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        std::fclose(f);
        return out;
    }

    static const ElementRecord& rec(int i) { return run.d_data[i]; }
};

}  // namespace

TEST_F(Reader, TitleIsTheFirstFieldLowerCased)
{
    read("'My Beam Line' 2024\nend\n");
    EXPECT_EQ(run.c_header, "my beam line");
    read("* BEAM LINE A\nend\n");
    EXPECT_EQ(run.c_header, "*");
    read("     \nend\n");
    EXPECT_EQ(run.c_header, "");
}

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

TEST_F(Reader, EndKeywordsInAnyCaseAndUnknownKeywords)
{
    std::string out = read("t\nendx\nEND\ndrift 5\n");
    EXPECT_NE(out.find("   siread: the keyword is not in the list.\n           'endx'?????\n"), std::string::npos);
    EXPECT_EQ(run.i_data[1], E_END);
    read("t\ndrift 1\nEnd\ndrift 5\n");
    EXPECT_EQ(run.i_data[2], E_END);
    EXPECT_EQ(rec(3)[1], 0.0);
}

TEST_F(Reader, DriftLengthOnKeywordLineOrNextLine)
{
    read("t\ndrift,120\ndrift 0\n150\ndrift\n7\nend\n");
    EXPECT_EQ(rec(1)[1], 120.0);
    EXPECT_EQ(rec(2)[1], 150.0);
    EXPECT_EQ(rec(3)[1], 7.0);
}

TEST_F(Reader, BeamTakesEightLines)
{
    read("t\nbeam\n1000\n500 0.1 238 92 0\n1\n0.5 2 0 0 0\n2\n0.3 4 10 0 0\n0\n0.1 0.2 0 0 0\nend\n");
    EXPECT_EQ(run.i_data[1], E_BEAM);
    const double expected[25] = {0, 1000, 500, 0.1, 238, 92, 0, 1, 0.5, 2, 0, 0, 0,
                                 2, 0.3, 4, 10, 0, 0, 0, 0.1, 0.2, 0, 0, 0};
    for (int s = 1; s <= 24; ++s) EXPECT_EQ(rec(1)[s], expected[s]) << "slot " << s;
    EXPECT_EQ(run.i_data[2], E_END);
}

TEST_F(Reader, CollimatorsAndSlitsShareOneNumbering)
{
    read("t\ncoll 2 1 -1 3 4 0.5\nslit\n2 -4\ncoll\n1 0 0 2 2\nslit -3 5\nend\n");
    EXPECT_EQ(rec(1)[1], 2.0);
    EXPECT_EQ(rec(1)[2], 1.0);
    EXPECT_EQ(rec(1)[6], 0.5);
    EXPECT_EQ(rec(1)[10], 1.0);
    // slit 2 -4: x from -4 to 2
    EXPECT_EQ(rec(2)[1], 1.0);
    EXPECT_EQ(rec(2)[2], -1.0);
    EXPECT_EQ(rec(2)[3], 0.0);
    EXPECT_EQ(rec(2)[4], 3.0);
    EXPECT_EQ(rec(2)[5], 10.0);
    EXPECT_EQ(rec(2)[10], 2.0);
    EXPECT_EQ(rec(3)[4], 2.0);
    EXPECT_EQ(rec(3)[10], 3.0);
    EXPECT_EQ(rec(4)[2], 1.0);
    EXPECT_EQ(rec(4)[4], 4.0);
    EXPECT_EQ(rec(4)[5], 10.0);
    EXPECT_EQ(rec(4)[10], 4.0);
}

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
    std::string out = read("t\nmatrix\n\n1 1 1\n1 0\nend\n");
    EXPECT_NE(out.find("warning * name of matrix file doesn't exist. "), std::string::npos);
    EXPECT_EQ(run.c_mem[1], "");
    EXPECT_EQ(rec(1)[5], 1.0);
}

TEST_F(Reader, TooManyMatrixElementsAreRefused)
{
    std::string deck = "t\n";
    for (int k = 0; k <= korvel_max_matrices; ++k) deck += "matrix m" + std::to_string(k) + " 1 0 1 1 1\n";
    deck += "end\n";
    std::string out = read(deck);
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("more than 800 matrix elements"), std::string::npos);
}

TEST_F(Reader, ElementLimitMessageOnOneLine)
{
    std::string deck = "t\n";
    for (int k = 0; k < 1499; ++k) deck += "reset\n";
    read(deck + "end\n");
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(run.i_data[1499], E_RESET);
    EXPECT_EQ(run.i_data[1500], E_END);

    SetUp();
    std::string out = read(deck + "reset\nend\n");
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("   siread: maximum numbers of beam elements exceeded.i_element =  1501\n"),
              std::string::npos);
}

TEST_F(Reader, ExpectedValuePointsInsideAndOutsideLoops)
{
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
    for (int k = 0; k < 500; ++k) deck += "expected_values p\n";
    std::string out = read(deck + "end\n");
    EXPECT_EQ(rec(499)[1], 499.0);
    EXPECT_EQ(rec(500)[1], 0.0);
    EXPECT_EQ(run.i_data[500], E_EXPECT);
    EXPECT_NE(out.find("number of 'erwartungswerte' should be less than 500\n"), std::string::npos);
}

TEST_F(Reader, HistogramLinesAndRefusals)
{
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
    const Case cases[] = {
        {"100\n\n", "warning: no input filename; the READ keyword ignored\n", false},
        {"100\nin.asc\n5 1\n", "warning: please specify format, isave,fragment\n", false},
        {"100\nin.asc\n7 1 1\n", "warning: format should be possitive integer and less than 7\n", false},
        {"100\nin.asc\n5 -1 1\n", "warning: ISAVE should be zero or possitive integer.\n", false},
        {"100\nin.asc\n2 1 1\n", "Read: cwn format cannot be read, yet\n", false},
        {"100\nin.asc\n5 2 -1\n", "", true},
    };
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
    std::string out = read("t\ndrift 1\nreset\ndebug\ndrift 2\nend\n");
    EXPECT_EQ(out.find("c_keyword = reset"), std::string::npos);
    EXPECT_NE(out.find("   siread: c_keyword = drift\n"), std::string::npos);
    EXPECT_EQ(opt.b_check, 1);
    // the element list is dumped at the end
    EXPECT_NE(out.find("i_data[1]=3\n1.000000\t"), std::string::npos);
}

TEST_F(Reader, ElementListDumpOnCommandList)
{
    std::string out = read("t\ncommand_list\nmatrix a.mat 1 0 1 1 1\nend\n");
    EXPECT_NE(out.find("2\ni_data[1]=6\n"), std::string::npos);
    EXPECT_NE(out.find("matrix[  1]:a.mat\n"), std::string::npos);
}

TEST_F(Reader, ModeKeywordsAndOptions)
{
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
    std::string out = read("t\noption NOLISTMODE ionmxyz\nend\n");
    EXPECT_NE(out.find("\n****** option:NOLISTMODE is not defined! *******\n\n"), std::string::npos);
    EXPECT_EQ(mass_tables.b_mass_mode, 1);
}

TEST_F(Reader, VantoListModeReadsThreeLines)
{
    read("t\noption listmode vanto\n1 2 3\n\nrun7\nend\n");
    EXPECT_EQ(opt.b_listmode, 1);
    EXPECT_EQ(opt.vanto_parameter[2], 3.0);
    EXPECT_EQ(opt.vanto_parameter[3], 0.0);
    EXPECT_EQ(opt.vanto_parameter[10], 1.0);
    EXPECT_EQ(opt.vanto_filename, "run7");
}

TEST_F(Reader, SeedOnTheGeneratorsFixedPointIsReplaced)
{
    std::string out = read("t\nrandomize\nend\n");
    EXPECT_NE(out.find("warning"), std::string::npos);
    EXPECT_NE(out.find("4895785"), std::string::npos);
}

TEST_F(Reader, SetCommands)
{
    reset_mass_tables();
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
    read("t\nmatter\n12 6 2000\n1 500\n0 1 2\n");
    EXPECT_EQ(run.i_data[1], E_MATTER);
    EXPECT_EQ(rec(1)[10], 1.0);
    for (int s = 12; s <= 23; ++s) EXPECT_EQ(rec(1)[s], 0.0) << s;
}

TEST_F(Reader, WedgeGasDriftCoolerAndStopRecords)
{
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

TEST_F(Reader, KeywordsOfElementsNotBuiltAreRefused)
{
    std::string out = read("t\ntarget\n1\n2\n3\n4\nend\n");
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("'target' is not available"), std::string::npos);
}
