// Matrix-file reader: the four layouts (checked against one another with
// files written by mkmatrix), layout detection, the result codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "optics/matrix.h"
#include "optics/sirema.h"
#include "support/testutil.h"

using testutil::TempDir;

namespace {

// Expected record parsed from the file mkmatrix writes beside each matrix; any (row, term) it does
// not list is taken as zero by expect_record.
struct Expected {
    double length = 0.0;
    int size = 0;
    std::map<std::pair<int, int>, double> coef;  // (row, term) -> value
};

// Runs mkmatrix into `dir`; returns the expected record it reports.
Expected make_matrix(const TempDir& dir, const std::string& file, const std::vector<std::string>& args)
{
    // mkmatrix takes the layout first, then the output path, then the element description and
    // options; args must hold at least the layout, since args[0] and args.begin() + 1 are used
    // unchecked.
    std::vector<std::string> argv = {testutil::tool_bin("mkmatrix"), args[0], dir.file(file)};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    // The reader's result is compared with this --expect file, so every test compares two outputs
    // of one mkmatrix run.
    argv.push_back("--expect");
    argv.push_back(dir.file(file + ".expect"));
    auto r = testutil::run_program(argv, dir.path());
    // EXPECT rather than ASSERT, so a failed run still returns, with mkmatrix's output in the
    // failure message.
    EXPECT_EQ(r.status, 0) << r.out;
    Expected e;
    std::istringstream in(testutil::read_file(dir.file(file + ".expect")));
    std::string word;
    in >> word >> e.length >> word >> e.size;
    int row, n;
    double v;
    while (in >> row >> n >> v) e.coef[{row, n}] = v;
    return e;
}

struct Reading {
    // Sentinels: rc 99 and d_l -1 show a value sirema did not set; several tests check that d_l is
    // still -1 after a failed read.
    int rc = 99;
    double d_l = -1.0;
    std::unique_ptr<s_matrix> m;
    std::string out;
};

Reading read_matrix(const std::string& name, int order, const std::string& prefix = "")
{
    Reading r;
    ::testing::internal::CaptureStdout();
    // sirema fills the slot m and the length d_l and returns the result code; prefix is put before
    // name when the file is opened, as the trailing-dot test shows.
    r.rc = sirema(r.m, name, r.d_l, prefix, order);
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
}

void expect_record(const s_matrix& m, const Expected& e, const std::string& what)
{
    // Every row 1..6 and every term up to 461 is checked, so a coefficient the reader puts where
    // the expect file lists none fails as surely as a wrong one.
    for (int row = 1; row <= 6; ++row)
        for (int n = 1; n <= 461; ++n) {
            auto it = e.coef.find({row, n});
            double want = it == e.coef.end() ? 0.0 : it->second;
            // Relative tolerance 1e-11 plus an absolute 1e-15, so expected zeros must come out
            // within 1e-15; the message names the term with monomial_label.
            EXPECT_NEAR(m.get(row, n), want, 1e-11 * std::fabs(want) + 1e-15)
                << what << ": row " << row << " term " << n << " (" << monomial_label(n) << ")";
        }
    // The length is compared relatively only, so a zero expected length must match exactly.
    EXPECT_NEAR(m.d_length, e.length, 1e-12 * e.length) << what;
}

std::string replace_first_line(const std::string& text, const std::string& line)
{
    // Without a newline, find gives npos, npos + 1 wraps to 0, and the whole text follows the new
    // line.
    return line + "\n" + text.substr(text.find('\n') + 1);
}

std::string first_lines(const std::string& text, int count)
{
    // Advances past `count` newlines: "a\nb\nc" with count 2 stops at 4 and returns "a\nb\n"; with
    // fewer lines the loop ends on npos and substr returns the whole text.
    size_t pos = 0;
    for (int i = 0; i < count && pos != std::string::npos; ++i) {
        pos = text.find('\n', pos);
        if (pos != std::string::npos) ++pos;
    }
    return text.substr(0, pos);
}

void dup_stdout_to_stderr()
{
    // Flush first so output already buffered is written before descriptor 1 is pointed at stderr;
    // EXPECT_EXIT matches its pattern against stderr, so sirema's stdout message must go there.
    std::fflush(stdout);
    dup2(2, 1);
}

// Parallel to layout_code: index k gives the layout name passed to mkmatrix and the icode the
// reader is expected to set for it.
const char* layouts[] = {"gios", "transport", "gico", "belto"};
constexpr int layout_code[] = {1, 2, 3, 4};

}  // namespace

// ------------------------------------------------------------ the four layouts

TEST(MatrixFileLayouts, EachLayoutGivesTheRecordItWasWrittenFor)
{
    TempDir dir;
    // Each element is written in every layout; the file name joins the element type, its first
    // parameter and the layout, e.g. "quad_0.6.transport".
    const std::vector<std::vector<std::string>> elements = {
        {"drift", "2.5"}, {"quad", "0.6", "2.2"}, {"quad", "0.4", "-3.1"}, {"dipole", "3.0", "30"}};
    for (const auto& el : elements) {
        for (int k = 0; k < 4; ++k) {
            std::string file = el[0] + "_" + el[1] + "." + layouts[k];
            std::vector<std::string> args = {layouts[k]};
            args.insert(args.end(), el.begin(), el.end());
            Expected e = make_matrix(dir, file, args);
            Reading r = read_matrix(dir.file(file), 3);
            ASSERT_EQ(r.rc, 0) << file << "\n" << r.out;
            // A successful read prints only the file line.
            EXPECT_EQ(r.out, "  File:" + dir.file(file) + "\n");
            EXPECT_EQ(r.m->icode, layout_code[k]);
            EXPECT_EQ(r.m->order, 3);
            // An order-3 record holds 83 terms per row whatever the layout, BELTO's first-order
            // files included.
            EXPECT_EQ(r.m->matrix_size, 83);
            EXPECT_DOUBLE_EQ(r.d_l, e.length);
            expect_record(*r.m, e, file);
        }
    }
}

TEST(MatrixFileLayouts, HandWrittenFilesOfEachLayout)
{
    TempDir dir;
    // GIOS: a 2 m drift, first order only
    {
        std::string rows[3];
        // The three rows break lines at different places (after every 7th number, every 9th, every
        // number), since GIOS rows run across line ends and only the count of numbers places a
        // value.
        for (int g = 1; g <= 83; ++g) {
            double r1 = g == 1 || g == 5 ? 1.0 : (g == 2 || g == 6 ? 2.0 : 0.0);
            double r2 = g == 2 || g == 6 ? 1.0 : 0.0;
            rows[0] += std::to_string(r1) + (g % 7 == 0 ? "\n" : " ");
            rows[1] += std::to_string(r2) + (g % 9 == 0 ? "\n" : " ");
            rows[2] += "0\n";
        }
        // Header: name, length 2.0 m (read back as 200 cm), then two more fields, the fourth being
        // the version number; each row follows the previous one after a newline.
        testutil::write_file(dir.file("drift.gios"), "DRIFT 2.0 0.0 3\n" + rows[0] + "\n" + rows[1] + "\n" + rows[2]);
        Reading r = read_matrix(dir.file("drift.gios"), 2);
        ASSERT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(r.m->icode, 1);
        EXPECT_DOUBLE_EQ(r.d_l, 200.0);
        EXPECT_DOUBLE_EQ(r.m->get(1, 1), 1.0);
        // 2.0 m/rad becomes 2.0 * 100 / 1000 = 0.2 cm/mrad.
        EXPECT_DOUBLE_EQ(r.m->get(1, 2), 0.2);   // cm/mrad
        EXPECT_DOUBLE_EQ(r.m->get(3, 4), 0.2);
        EXPECT_DOUBLE_EQ(r.m->get(6, 5), -2.0);  // (l|p) = -L, cm per percent
        EXPECT_EQ(r.m->get(5, 5), 0.0);
    }
    // TRANSPORT with a second-order block
    {
        // TRANSPORT values are already in cm, mr and percent, so first-order values are expected
        // back unchanged; the text after the six numbers of the first row must not disturb the
        // read.
        std::string t = "TRANSFORM 1 of a hand-made section\n";
        t += " 1.0 0.2 0.0 0.0 0.0 0.03   (cm mr % units)\n";
        t += " 0.0 1.0 0.0 0.0 0.0 0.0\n 0.0 0.0 1.0 0.2 0.0 0.0\n 0.0 0.0 0.0 1.0 0.0 0.0\n";
        t += " 0.0 0.0 0.0 0.0 1.0 -0.4\n 0.0 0.0 0.0 0.0 0.0 1.0\n";
        t += " second order elements\n";
        // Rows 1..5 of the second-order block, each listing every code 10 * j + i with j <= i (11,
        // 12, 22, 13, ...), 21 codes a row, broken after code 33 so a row spans two lines.
        for (int row = 1; row <= 5; ++row) {
            for (int i = 1; i <= 6; ++i)
                for (int j = 1; j <= i; ++j) {
                    int code = 10 * j + i;
                    // Only two codes are non-zero: row 1 code 16 and row 5 code 22, which the
                    // reader is expected to file as term 11 of row 1 and term 13 of row 6.
                    double v = (row == 1 && code == 16) ? 0.7 : (row == 5 && code == 22) ? 0.9 : 0.0;
                    t += " " + std::to_string(row) + " " + std::to_string(code) + " " + std::to_string(v);
                    if (i == 3 && j == 3) t += "\n";
                }
            t += "  end of row\n";
        }
        char line[64];
        // Pads the label to 20 columns before the value; 2.5 m is read as 250 cm.
        std::snprintf(line, sizeof line, "%-20s%s\n", "  total length =", "2.5 m");
        t += line;
        testutil::write_file(dir.file("m.tr"), t);
        Reading r = read_matrix(dir.file("m.tr"), 2);
        ASSERT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(r.m->icode, 2);
        EXPECT_DOUBLE_EQ(r.d_l, 250.0);
        EXPECT_EQ(r.m->get(1, 2), 0.2);
        EXPECT_EQ(r.m->get(1, 5), 0.03);   // TRANSPORT column 6 is the momentum
        EXPECT_EQ(r.m->get(6, 5), -0.4);   // TRANSPORT row 5 is the path length
        EXPECT_EQ(r.m->get(6, 6), 1.0);
        EXPECT_EQ(r.m->get(5, 5), 1.0);
        EXPECT_EQ(r.m->get(1, 11), 0.7);   // (x|xp)
        EXPECT_EQ(r.m->get(6, 13), 0.9);   // (l|aa)
    }
    // BELTO: millimetres and radians
    {
        char first[64];
        // The keyword padded to 40 columns, then the length 1500 mm, read as 150 cm.
        std::snprintf(first, sizeof first, "%-40s%s\n", "ABBILDUNGSMATRIX  Strecke", "1500");
        std::string t = std::string(first) + " x a y b l d\n";
        t += "1 2000 0 0 0 30\n-0.0005 1 0 0 0 0\n0 0 1 2000 0 0\n0 0 0 1 0 0\n0 0 0 0 1 0\n0 0 0 0 0 1\n";
        testutil::write_file(dir.file("m.belto"), t);
        Reading r = read_matrix(dir.file("m.belto"), 3);
        ASSERT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(r.m->icode, 4);
        EXPECT_DOUBLE_EQ(r.d_l, 150.0);
        // 2000 mm/rad gives 2000 / 10 / 1000 = 0.2 cm/mrad.
        EXPECT_DOUBLE_EQ(r.m->get(1, 2), 0.2);
        EXPECT_DOUBLE_EQ(r.m->get(1, 5), 0.03);
        // -0.0005 rad/mm gives -0.0005 * 1000 * 10 = -5 mrad/cm.
        EXPECT_DOUBLE_EQ(r.m->get(2, 1), -5.0);  // mrad/cm
        EXPECT_DOUBLE_EQ(r.m->get(3, 4), 0.2);
        EXPECT_DOUBLE_EQ(r.m->get(6, 6), 1.0);
        EXPECT_DOUBLE_EQ(r.m->get(5, 5), 1.0);
    }
}

TEST(MatrixFileLayouts, FourReadersAgreeOnTheSameMap)
{
    TempDir dir;
    std::unique_ptr<s_matrix> rec[4];
    for (int k = 0; k < 4; ++k) {
        std::string file = std::string("dipole.") + layouts[k];
        // One map written in all four layouts, with (y|yp) = 0.002 and (l|aa) = 0.04 added as
        // second-order terms.
        make_matrix(dir, file, {layouts[k], "dipole", "2.0", "22.5", "--term", "y:yp=0.002", "--term", "l:aa=0.04"});
        Reading r = read_matrix(dir.file(file), 3);
        ASSERT_EQ(r.rc, 0) << r.out;
        // Moves the record out before `r` goes out of scope.
        rec[k] = std::move(r.m);
    }
    // first order, rows x a y b l: all four
    for (int row : {1, 2, 3, 4, 6})
        for (int n = 1; n <= 5; ++n)
            for (int k = 1; k < 4; ++k)
                EXPECT_NEAR(rec[k]->get(row, n), rec[0]->get(row, n), 1e-12 * (1.0 + std::fabs(rec[0]->get(row, n))))
                    << layouts[k] << " row " << row << " term " << n;
    // second and third order of x a y b, second order of l: GIOS, TRANSPORT, GICO
    for (int row : {1, 2, 3, 4, 6})
        for (int n = 7; n <= (row == 6 ? 27 : 83); ++n)
            for (int k = 1; k < 3; ++k)
                EXPECT_NEAR(rec[k]->get(row, n), rec[0]->get(row, n), 1e-12 * (1.0 + std::fabs(rec[0]->get(row, n))))
                    << layouts[k] << " row " << row << " term " << n;
    // Guards against the comparisons above passing on all-zero records: the dipole must give a
    // non-zero (x|pp).
    EXPECT_NE(rec[0]->get(1, 25), 0.0);  // (x|pp) of the dipole
    // BELTO (k = 3) is left out because it holds first order only.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rec[k]->get(3, 20), 0.002, 1e-15) << layouts[k];  // (y|yp)
    // row p: only the layouts that carry it
    EXPECT_EQ(rec[0]->get(5, 5), 0.0);
    // TRANSPORT and BELTO files carry a momentum row giving (p|p) = 1; GIOS and GICO carry none,
    // so row 5 stays zero.
    EXPECT_EQ(rec[1]->get(5, 5), 1.0);
    EXPECT_EQ(rec[2]->get(5, 5), 0.0);
    EXPECT_EQ(rec[3]->get(5, 5), 1.0);
}

TEST(MatrixFileLayouts, HigherOrdersFromGiosAndGico)
{
    TempDir dir;
    for (int order : {4, 5}) {
        // Each --term adds a term of degree four or five; at order 4 the fifth-degree ones lie
        // beyond the record.
        Expected gico = make_matrix(dir, "q.gico", {"gico", "quad", "0.5", "1.7", "--order", std::to_string(order),
                                                    "--term", "x:xxxxp=1e-7", "--term", "l:ppppp=3e-9",
                                                    "--term", "b:bbbbt=2e-8", "--term", "a:xxxa=5e-6"});
        Reading r = read_matrix(dir.file("q.gico"), order);
        ASSERT_EQ(r.rc, 0) << r.out;
        // Terms per row: 209 at order 4, 461 at order 5.
        EXPECT_EQ(r.m->matrix_size, order == 4 ? 209 : 461);
        expect_record(*r.m, gico, "gico order " + std::to_string(order));
        // Term 215 lies past 209, so it can be non-zero only in the order-5 record.
        EXPECT_EQ(r.m->get(1, 215) != 0.0, order == 5);

        Expected gios = make_matrix(dir, "q.gios", {"gios", "quad", "0.5", "1.7", "--order", std::to_string(order)});
        r = read_matrix(dir.file("q.gios"), order);
        ASSERT_EQ(r.rc, 0) << r.out;
        expect_record(*r.m, gios, "gios order " + std::to_string(order));
    }
}

TEST(MatrixFileLayouts, TransportFilesOfFirstSecondAndThirdOrder)
{
    TempDir dir;
    // Each file is read at order 3 whatever order it was written in, so terms above the file's own
    // order must stay zero.
    for (int order = 1; order <= 3; ++order) {
        Expected e = make_matrix(dir, "d.tr", {"transport", "drift", "1.5", "--order", std::to_string(order),
                                               "--term", "x:xt=0.25", "--term", "l:t=1", "--term", "p:x=0.5"});
        std::string text = testutil::read_file(dir.file("d.tr"));
        if (order == 1) {
            // The first-order file spells its length line in capitals and the second-order file in
            // lower case; the reader must find both.
            EXPECT_NE(text.find("LENGTH"), std::string::npos);
        }
        if (order == 2) {
            EXPECT_NE(text.find("length"), std::string::npos);
        }
        Reading r = read_matrix(dir.file("d.tr"), 3);
        ASSERT_EQ(r.rc, 0) << r.out;
        expect_record(*r.m, e, "transport order " + std::to_string(order));
        EXPECT_DOUBLE_EQ(r.d_l, 150.0);
        EXPECT_EQ(r.m->get(6, 6), 1.0);   // (l|t): TRANSPORT's path-length column
        EXPECT_EQ(r.m->get(5, 1), 0.5);   // (p|x): taken as written, no unit change
        // (x|xt) is second order and exists only in files of order 2 and 3.
        EXPECT_EQ(r.m->get(1, 12), order >= 2 ? 0.25 : 0.0);  // (x|xt)
    }
}

TEST(MatrixFileLayouts, BeltoIsFirstOrderWhateverTheElementOrder)
{
    TempDir dir;
    // A 0.3 m quad read at order 5: the 461-term record must hold first-degree terms only, as the
    // loop below checks on the expect file.
    Expected e = make_matrix(dir, "d.belto", {"belto", "quad", "0.3", "4.0"});
    Reading r = read_matrix(dir.file("d.belto"), 5);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.m->matrix_size, 461);
    expect_record(*r.m, e, "belto");
    for (const auto& [key, v] : e.coef) EXPECT_EQ(monomial(key.second).degree, 1);
    // 0.3 m becomes 30 cm.
    EXPECT_DOUBLE_EQ(r.d_l, 30.0);
}

TEST(MatrixFileLayouts, LongTermLinesDoNotShiftTheTerms)
{
    TempDir dir;
    for (const char* layout : {"gico", "belto"}) {
        std::string file = std::string("long.") + layout;
        // --long-lines makes mkmatrix write longer term lines, to check that a long line is read
        // whole and no value slides into the next term.
        Expected e = make_matrix(dir, file, {layout, "quad", "0.7", "1.3", "--long-lines"});
        std::string text = testutil::read_file(dir.file(file));
        EXPECT_GT(text.find('\n', text.find('\n') + 300), 0u);
        Reading r = read_matrix(dir.file(file), 3);
        ASSERT_EQ(r.rc, 0) << r.out;
        expect_record(*r.m, e, file);
    }
}

TEST(MatrixFileLayouts, GicoLineWithThreeNumbersLeavesBAndLZero)
{
    TempDir dir;
    make_matrix(dir, "m.gico", {"gico", "dipole", "2.0", "45"});
    std::string text = testutil::read_file(dir.file("m.gico"));
    // term 1 (x): write only its x, a and y columns
    size_t at = text.find("\n   1     x ");
    ASSERT_NE(at, std::string::npos);
    size_t eol = text.find('\n', at + 1);
    text.replace(at + 1, eol - at - 1, "   1     x 0.5, 0.25 -0.125");
    testutil::write_file(dir.file("m.gico"), text);
    Reading r = read_matrix(dir.file("m.gico"), 1);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_DOUBLE_EQ(r.m->get(1, 1), 0.5);
    // (a|x) is converted from rad/m to mrad/cm: 0.25 * 1000 / 100 = 2.5; the x and y values stay
    // as written.
    EXPECT_DOUBLE_EQ(r.m->get(2, 1), 0.25 * 1000.0 / 100.0);
    EXPECT_DOUBLE_EQ(r.m->get(3, 1), -0.125);
    // The missing b and l columns read as zero, not as values taken from the next line.
    EXPECT_EQ(r.m->get(4, 1), 0.0);
    EXPECT_EQ(r.m->get(6, 1), 0.0);
}

// Replaces every line of `text` that holds `what` by `line`.
std::string replace_lines_holding(std::string text, const std::string& what, const std::string& line)
{
    // After each replacement the search restarts past the new line's length, so a replacement that
    // itself holds `what` (e.g. "*TRANSFORM 1*") is not matched again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + line.size())) {
        // Start of the line holding the match, or 0 on the first line.
        const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        // On a last line without a newline, end is npos and replace takes the rest of the text.
        const size_t end = text.find('\n', at);
        text.replace(start, end - start, line);
        at = start;
    }
    return text;
}

TEST(MatrixFileLayouts, MarkerLinesBeginningWithAStarAreLinesOfTheFile)
{
    // Ion-optics codes write their separators and captions as lines that
    // begin with '*'; the reader takes every line as it stands.
    TempDir dir;
    // Each marker pairs a text found in mkmatrix output with the whole line that replaces every
    // line holding it.
    struct Case {
        const char* layout;
        const char* order;
        std::vector<std::pair<std::string, std::string>> markers;  // text held -> whole new line
    };
    const Case cases[] = {
        {"transport", "1", {{"TRANSFORM", "*TRANSFORM 1*  quadrupole"}, {"LENGTH", "*LENGTH*            0.5 M"}}},
        {"transport",
         "2",
         {{"TRANSFORM", "*TRANSFORM 1*"}, {"SECOND ORDER", "*2ND ORDER*"}, {"length", "*length*            0.5 m"}}},
        {"transport",
         "3",
         {{"TRANSFORM", "*TRANSFORM 1*"},
          {"SECOND ORDER", "*2ND ORDER*"},
          {"THIRD ORDER", "*3RD ORDER*"},
          {"DONE", "*ROW DONE*"},
          {"LENGTH", "*LENGTH*            0.5 M"}}},
        {"gico", "3", {{"-----", std::string(69, '*')}}},
        {"belto", "1", {{"   x   a", "*  x   a   y   b   l   d"}}},
    };
    for (const Case& c : cases) {
        const std::string file = std::string("star.") + c.layout + c.order;
        // Quads of 0.5 m, so every case expects d_l = 50 cm.
        Expected e = make_matrix(dir, file, {c.layout, "quad", "0.5", "2.0", "--order", c.order});
        std::string text = testutil::read_file(dir.file(file));
        for (const auto& [what, line] : c.markers) {
            ASSERT_NE(text.find(what), std::string::npos) << file << ": " << what;
            text = replace_lines_holding(text, what, line);
        }
        testutil::write_file(dir.file(file), text);
        // Read at the order the file was written in.
        Reading r = read_matrix(dir.file(file), std::atoi(c.order));
        ASSERT_EQ(r.rc, 0) << file << "\n" << r.out << text;
        expect_record(*r.m, e, file);
        EXPECT_DOUBLE_EQ(r.d_l, 50.0) << file;
    }
}

TEST(MatrixFileLayouts, TransportFileWithMarkerLinesWrittenByHand)
{
    TempDir dir;
    // Same shape as a first-order TRANSPORT file, but with the header and the length line both
    // starred and nothing else.
    testutil::write_file(dir.file("q.tr"),
                         "*TRANSFORM 1*  quadrupole\n"
                         "0.8 0.3 0 0 0 0\n"
                         "-1.2 0.8 0 0 0 0\n"
                         "0 0 1.2 0.5 0 0\n"
                         "0 0 0.8 1.1666666666666667 0 0\n"
                         "0 0 0 0 1 0\n"
                         "0 0 0 0 0 1\n"
                         "*LENGTH*            2.5 M\n");
    Reading r = read_matrix(dir.file("q.tr"), 1);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_DOUBLE_EQ(r.d_l, 250.0);
    EXPECT_EQ(r.m->icode, 2);
    EXPECT_EQ(r.m->get(1, 1), 0.8);
    EXPECT_EQ(r.m->get(1, 2), 0.3);
    EXPECT_EQ(r.m->get(2, 1), -1.2);
    EXPECT_EQ(r.m->get(4, 4), 1.1666666666666667);
}

TEST(MatrixFileResults, ReadErrorShowsTheFirstLineEvenWhenItIsAMarkerLine)
{
    TempDir dir;
    // Cut off: the third matrix row has two numbers and the remaining rows are missing.
    testutil::write_file(dir.file("cut.tr"), "*TRANSFORM 1*  Cut Short\n0.8 0.3 0 0 0 0\n-1.2 0.8\n");
    Reading r = read_matrix(dir.file("cut.tr"), 1);
    EXPECT_EQ(r.rc, 1);
    // The first line is echoed lowercased with a trailing space, its stars kept.
    EXPECT_EQ(r.out, "  File:" + dir.file("cut.tr") +
                         "\n  If there was an error reading the files,\n"
                         "  it must be close to the following line. \n"
                         "*transform 1*  cut short \n");
}

TEST(MatrixFileResults, GiosRowsOfAHigherOrderAreRefused)
{
    // GIOS rows run across line ends: rows written for order 4 or 5 would
    // hand an order-3 element the wrong numbers for rows 2 and 3.
    TempDir dir;
    const struct {
        int file_order, element_order, per_row;
    } cases[] = {{5, 3, 461}, {4, 3, 209}, {5, 4, 461}, {4, 1, 209}};
    for (const auto& c : cases) {
        const std::string file = "m" + std::to_string(c.file_order) + ".gios";
        make_matrix(dir, file, {"gios", "quad", "0.5", "2.0", "--order", std::to_string(c.file_order)});
        Reading r = read_matrix(dir.file(file), c.element_order);
        // Refused with -7, and d_l keeps its sentinel.
        EXPECT_EQ(r.rc, -7) << file << " for order " << c.element_order;
        const std::string message = "<E> matrix file " + dir.file(file) + " holds GIOS rows of order " +
                                    std::to_string(c.file_order) + " (" + std::to_string(c.per_row) +
                                    " numbers per row); the element asks for order " +
                                    std::to_string(c.element_order) + " (" +
                                    std::to_string(matrix_row_length(c.element_order)) + " numbers per row)\n";
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
        EXPECT_EQ(r.d_l, -1.0);
    }
    // the file's own order reads
    Reading r = read_matrix(dir.file("m5.gios"), 5);
    EXPECT_EQ(r.rc, 0) << r.out;
}

// ------------------------------------------------------------ detection

TEST(MatrixFileDetection, FirstLineChoosesTheLayout)
{
    TempDir dir;
    make_matrix(dir, "m.gico", {"gico", "drift", "1.0"});
    make_matrix(dir, "m.belto", {"belto", "drift", "1.0"});
    make_matrix(dir, "m.gios", {"gios", "drift", "1.0"});
    const std::string gico = testutil::read_file(dir.file("m.gico"));
    const std::string belto = testutil::read_file(dir.file("m.belto"));
    const std::string gios = testutil::read_file(dir.file("m.gios"));
    char belto_line[80];
    // The uppercase keyword at the BELTO position, padded to 40 columns, in a line that also holds
    // "transform" and "GICO": the case expects BELTO to win over those words.
    std::snprintf(belto_line, sizeof belto_line, "%-40s%s", "transform GICO ABBILDUNGSMATRIX", "1000");
    struct Case {
        std::string text;
        int icode;
    };
    const Case cases[] = {
        {replace_first_line(gico, "TransForm output of GiCo"), 3},
        {replace_first_line(gico, "output of gico, no transform"), 3},
        {replace_first_line(belto, belto_line), 4},
        // the word in lower case is no BELTO file: read as GIOS
        {replace_first_line(gios, "abbildungsmatrix 1.0 0 1"), 1},
    };
    for (const Case& c : cases) {
        testutil::write_file(dir.file("case"), c.text);
        // Read at order 1, which each layout accepts.
        Reading r = read_matrix(dir.file("case"), 1);
        EXPECT_EQ(r.rc, 0) << c.text.substr(0, 60) << "\n" << r.out;
        ASSERT_TRUE(r.m);
        EXPECT_EQ(r.m->icode, c.icode) << c.text.substr(0, 60);
    }
}

TEST(MatrixFileDetection, DebugSwitchNamesTheLayout)
{
    TempDir dir;
    make_matrix(dir, "m.belto", {"belto", "drift", "1.0"});
    // opt is shared global state; the switch is reset right after the call so later tests run
    // without debug output.
    opt.b_check = 1;
    Reading r = read_matrix(dir.file("m.belto"), 1);
    opt.b_check = 0;
    EXPECT_EQ(r.rc, 0);
    // The debug trace is expected verbatim before the file line, with layout and conversion trace
    // lines after it.
    EXPECT_EQ(r.out.substr(0, r.out.find("  File:")),
              "sirema--------\n"
              "   sirema: sirema wirt abgearbeitet\n"
              "   sirema: matrix wird gelesen und gespeichert  c_mem    = " + dir.file("m.belto") + "\n");
    EXPECT_NE(r.out.find("   sirema: BELTO_format\n"), std::string::npos);
    EXPECT_NE(r.out.find("   siconv: siconv in.\n"), std::string::npos);
}

// ------------------------------------------------------------ result codes

TEST(MatrixFileResults, NameWithTrailingDotIsFoundOnTheSecondTry)
{
    TempDir dir;
    // mkmatrix writes "map." but the reader is asked for "map" under a prefix; the read must
    // succeed, while the message names the name without the dot.
    make_matrix(dir, "map.", {"transport", "drift", "1.0", "--order", "1"});
    Reading r = read_matrix("map", 1, dir.path() + "/");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "  File:" + dir.path() + "/map\n");
    // 1.0 m gives 100 cm.
    EXPECT_DOUBLE_EQ(r.d_l, 100.0);
}

TEST(MatrixFileResults, OpenAndFirstLineFailures)
{
    TempDir dir;
    testutil::write_file(dir.file("empty"), "");
    struct Case {
        std::string name;
        int rc;
        std::string message;
    };
    const Case cases[] = {
        {"missing", -4, " error while allocating " + dir.file("missing") + ".\n"},
        {"empty", -5, " error on reading gma file: " + dir.file("empty") + "\n"},
    };
    for (const Case& c : cases) {
        Reading r = read_matrix(dir.file(c.name), 3);
        EXPECT_EQ(r.rc, c.rc) << c.name;
        EXPECT_EQ(r.out, "  File:" + dir.file(c.name) + "\n" + c.message) << c.name;
        EXPECT_EQ(r.d_l, -1.0);
    }
}

TEST(MatrixFileResults, IllegalOrderLeavesTheSlotAlone)
{
    // Orders outside 1..5 give -6 before the file line is printed, so "some.mat" need not exist,
    // and the slot keeps the object it already held.
    for (int order : {0, 6}) {
        Reading r;
        r.m = std::make_unique<s_matrix>();
        s_matrix* before = r.m.get();
        ::testing::internal::CaptureStdout();
        r.rc = sirema(r.m, "some.mat", r.d_l, "", order);
        r.out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.rc, -6);
        EXPECT_EQ(r.out, "illeagal matrix order " + std::to_string(order) + " for some.mat\n");
        EXPECT_EQ(r.m.get(), before);
    }
}

TEST(MatrixFileResults, OverlongPathIsRefused)
{
    // 5 + 300 characters exceed the 254 named in the message; refused with the same -4 as a
    // missing file.
    Reading r = read_matrix(std::string(300, 'm'), 3, "/tmp/");
    EXPECT_EQ(r.rc, -4);
    EXPECT_NE(r.out.find("longer than 254 characters"), std::string::npos);
}

TEST(MatrixFileResults, FileEndingEarlyGivesOneAndAnUnconvertedRecord)
{
    TempDir dir;
    // a second-order GICO file (27 term lines) read for an order-3 element
    make_matrix(dir, "q.gico", {"gico", "quad", "0.5", "2.0"});
    std::string text = testutil::read_file(dir.file("q.gico"));
    // Seven header lines plus the 27 term lines, leaving no third-order lines for the order-3
    // read.
    testutil::write_file(dir.file("short.gico"), first_lines(text, 7 + 27));
    Reading r = read_matrix(dir.file("short.gico"), 3);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "  File:" + dir.file("short.gico") +
                         "\n  If there was an error reading the files,\n"
                         "  it must be close to the following line. \n"
                         "gico transfer map written by mkmatrix \n");
    // On rc 1 d_l is left alone, yet a record is created.
    EXPECT_EQ(r.d_l, -1.0);
    ASSERT_TRUE(r.m);
    // (x|a) still in m/rad: 0.5 m quad, k = 2
    double s = std::sqrt(2.0);
    // Focusing quad: (x|a) = sin(sqrt(k) L) / sqrt(k) = sin(0.7071) / 1.4142 ≈ 0.4594 m/rad;
    // finding it unscaled shows that the unit conversion did not run.
    EXPECT_NEAR(r.m->get(1, 2), std::sin(s * 0.5) / s, 1e-15);

    // the other layouts, cut short
    for (const char* layout : {"gios", "transport", "belto"}) {
        std::string file = std::string("cut.") + layout;
        make_matrix(dir, file, {layout, "quad", "0.5", "2.0"});
        std::string t = testutil::read_file(dir.file(file));
        // Keeps the first two thirds of the bytes, which may end in the middle of a number.
        testutil::write_file(dir.file(file), t.substr(0, t.size() * 2 / 3));
        Reading c = read_matrix(dir.file(file), 3);
        EXPECT_EQ(c.rc, 1) << layout << "\n" << c.out;
        EXPECT_EQ(c.d_l, -1.0) << layout;
    }
}

TEST(MatrixFileResults, UnscannableGiosNumberGivesOne)
{
    TempDir dir;
    make_matrix(dir, "m.gios", {"gios", "drift", "1.0"});
    std::string text = testutil::read_file(dir.file("m.gios"));
    // Overwrites the first character after the first line with 'x'.
    text.replace(text.find('\n') + 1, 1, "x");  // first coefficient of row 1
    testutil::write_file(dir.file("m.gios"), text);
    Reading r = read_matrix(dir.file("m.gios"), 1);
    EXPECT_EQ(r.rc, 1);
}

TEST(MatrixFileResultsDeathTest, UnknownTransportCodeStopsWith72)
{
    TempDir dir;
    make_matrix(dir, "m.tr", {"transport", "drift", "1.0", "--order", "2"});
    std::string text = testutil::read_file(dir.file("m.tr"));
    // " 1 13 " is row 1, code 13 of the second-order block.
    size_t at = text.find(" 1 13 ");
    ASSERT_NE(at, std::string::npos);
    // Code 31 has j = 3 > i = 1, which no TRANSPORT term has; the reader exits with -72, seen as
    // status 256 - 72 = 184, and prints the code it looked up.
    text.replace(at, 6, " 1 31 ");
    testutil::write_file(dir.file("m.tr"), text);
    EXPECT_EXIT(
        {
            dup_stdout_to_stderr();
            std::unique_ptr<s_matrix> slot;
            double d_l;
            sirema(slot, dir.file("m.tr"), d_l, "", 2);
        },
        ::testing::ExitedWithCode(256 - 72), "ar: i not in table.  i = 31");
}

namespace {

// Replaces the `which`-th blank-separated field of line `line` (1-based).
std::string replace_field(const std::string& text, int line, int which, const std::string& value)
{
    size_t p = 0;
    // Skips line - 1 newlines, so the line must exist in the text.
    for (int l = 1; l < line; ++l) p = text.find('\n', p) + 1;
    for (int f = 0;; ++f) {
        // Only spaces separate fields; a tab would count as part of a field.
        p = text.find_first_not_of(' ', p);
        const size_t e = text.find_first_of(" \n", p);
        // The field's text up to the next space or newline is replaced; the rest of the text keeps
        // its bytes.
        if (f + 1 == which) return text.substr(0, p) + value + text.substr(e);
        p = e;
    }
}

}  // namespace

// A number of a matrix file that is not finite (nan, an infinity, beyond the
// double range) refuses the file with its line and value; a conversion that
// overflows is refused as well.
TEST(MatrixFileResults, ValuesThatAreNotFiniteNumbersGiveOneWithTheirLine)
{
    TempDir dir;
    struct Case {
        const char* layout;
        int line, field;
        const char* value;
    };
    // Each case names the 1-based line and field of mkmatrix output to overwrite.
    const Case cases[] = {
        {"gios", 1, 2, "nan"},        // the length
        {"gios", 2, 3, "inf"},
        {"transport", 3, 1, "-nan"},
        {"transport", 2, 2, "1e999"},
        {"gico", 2, 4, "nan"},        // "Element Length = nan m"
        {"gico", 10, 3, "inf"},
        {"belto", 4, 2, "nan"},
        {"belto", 1, 5, "inf"},       // "L/mm = inf"
    };
    for (const Case& c : cases) {
        const std::string file = std::string("m.") + c.layout;
        make_matrix(dir, file, {c.layout, "quad", "0.5", "1.2"});
        const std::string text = replace_field(testutil::read_file(dir.file(file)), c.line, c.field, c.value);
        testutil::write_file(dir.file(file), text);
        // BELTO is first order, so it is read at order 1; the other layouts at order 3.
        Reading r = read_matrix(dir.file(file), c.layout == std::string("belto") ? 1 : 3);
        EXPECT_EQ(r.rc, 1) << c.layout << " " << c.value << "\n" << text;
        // The message quotes the line number and the value as written.
        EXPECT_NE(r.out.find(" error on reading " + dir.file(file) + ": line " + std::to_string(c.line) + ": '" +
                             c.value + "' is not a finite number\n"),
                  std::string::npos)
            << c.layout << "\n" << r.out;
    }
    // finite values whose conversion to the internal units overflows
    make_matrix(dir, "big.belto", {"belto", "quad", "0.5", "1.2"});
    testutil::write_file(dir.file("big.belto"),
                         replace_field(testutil::read_file(dir.file("big.belto")), 4, 1, "1e307"));
    Reading r = read_matrix(dir.file("big.belto"), 1);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find("the length or a coefficient is not a finite number"), std::string::npos) << r.out;
}

// An index the reader takes as a whole number (a TRANSPORT row index or term
// code, the GIOS version number) written any other way refuses the file with
// its line and text: read as its leading digits, "134.0" would leave ".0" as
// the coefficient and shift every later field of the line by one.
TEST(MatrixFileResults, IndicesThatAreNotWholeNumbersGiveOneWithTheirLine)
{
    TempDir dir;
    struct Case {
        const char* layout;
        int line, field;
        const char* value;
        const char* what;
    };
    const Case cases[] = {
        {"transport", 33, 2, "134.0", "the term index"},   // third order, (x|yyb)
        {"transport", 33, 2, "133x", "the term index"},
        {"transport", 33, 5, "234.", "the term index"},
        {"transport", 9, 2, "1e1", "the term index"},      // second order, (x|xx)
        {"transport", 9, 1, "1.0", "the row index"},
        {"transport", 30, 7, "1,", "the row index"},
        {"gios", 1, 4, "1.5", "the version number"},
    };
    for (const Case& c : cases) {
        const std::string file = std::string("m.") + c.layout;
        make_matrix(dir, file, {c.layout, "quad", "0.5", "1.2"});
        const std::string text = replace_field(testutil::read_file(dir.file(file)), c.line, c.field, c.value);
        testutil::write_file(dir.file(file), text);
        Reading r = read_matrix(dir.file(file), 3);
        EXPECT_EQ(r.rc, 1) << c.layout << " " << c.value;
        // The whole output is fixed: the file line, then one error naming the line, what the field
        // is and its text.
        EXPECT_EQ(r.out, "  File:" + dir.file(file) + "\n error on reading " + dir.file(file) + ": line " +
                             std::to_string(c.line) + ": " + c.what + " '" + c.value + "' is not a whole number\n")
            << c.layout << " " << c.value;
    }
    // signed whole numbers are whole numbers: the same map as without the sign
    make_matrix(dir, "plain.transport", {"transport", "quad", "0.5", "1.2"});
    const std::string text = testutil::read_file(dir.file("plain.transport"));
    testutil::write_file(dir.file("signed.transport"), replace_field(text, 33, 2, "+134"));
    Reading plain = read_matrix(dir.file("plain.transport"), 3);
    Reading with_sign = read_matrix(dir.file("signed.transport"), 3);
    ASSERT_EQ(plain.rc, 0) << plain.out;
    ASSERT_EQ(with_sign.rc, 0) << with_sign.out;
    // The two records must agree term for term over the 83 terms of order 3.
    for (int row = 1; row <= 6; ++row)
        for (int n = 1; n <= 83; ++n) EXPECT_EQ(with_sign.m->get(row, n), plain.m->get(row, n)) << row << " " << n;
}
