// Matrix elements in the second set-up pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/state.h"
#include "optics/matrix.h"
#include "support/testutil.h"

using testutil::TempDir;

namespace {

// The atomic mass unit in MeV, used to rebuild the reference momentum and velocity the code
// writes.
constexpr double u_mev = 931.4940954;

void mkmatrix(const TempDir& dir, const std::vector<std::string>& args)
{
    // mkmatrix runs in the test's directory. A nonzero status fails the test and prints the tool's
    // output.
    std::vector<std::string> argv = {testutil::tool_bin("mkmatrix")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testutil::run_program(argv, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
}

void dup_stdout_to_stderr()
{
    std::fflush(stdout);
    dup2(2, 1);
}

struct SetupFixture : ::testing::Test {
    TempDir dir;
    // Element slots start at 1, so index 0 is unused. c_mem is indexed by matrix number, which is
    // why it has korvel_max_matrices + 1 entries.
    ElementData d_data = ElementData(10, ElementRecord{});
    std::vector<std::string> c_mem = std::vector<std::string>(korvel_max_matrices + 1);

    void SetUp() override
    {
        // The matrix records and the error flag live in global state, so they are reset on both
        // sides of each test to stop one test's readings leaking into the next.
        optics_reset();
        opt.b_error = 0;
    }
    void TearDown() override
    {
        optics_reset();
        opt.b_error = 0;
    }

    // Matrix element at position i: matrix number n, reference ion, order.
    void element(int i, int n, double mass, double charge, double energy, int order)
    {
        // Slots 5 and 6 both receive the order. siinit_matrix later writes the reference momentum
        // into slot 7 and the velocity into slot 8.
        ElementRecord& e = d_data[i];
        e[1] = n;
        e[2] = mass;
        e[3] = charge;
        e[4] = energy;
        e[5] = order;
        e[6] = order;
    }

    int run(int i, int first_pass, double& len, std::string* out = nullptr)
    {
        ::testing::internal::CaptureStdout();
        // first_pass 1 reads the file. len receives the matrix length in cm, and captured stdout
        // holds the file line or any warnings.
        int rc = siinit_matrix(i, d_data, c_mem, "", first_pass, len);
        std::string text = ::testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return rc;
    }
};

using SetupFixtureDeathTest = SetupFixture;

}  // namespace

TEST_F(SetupFixture, ReadsTheFileAndSetsReferenceMomentumAndVelocity)
{
    mkmatrix(dir, {"gico", dir.file("d.gico"), "drift", "2.5"});
    c_mem[1] = dir.file("d.gico");
    element(2, 1, 238.0, 92.0, 500.0, 3);
    double len = -1.0;
    std::string out;
    EXPECT_EQ(run(2, 1, len, &out), 0);
    EXPECT_EQ(out, "  File:" + dir.file("d.gico") + "\n");
    // The 2.5 m drift comes back as 250 cm.
    EXPECT_DOUBLE_EQ(len, 250.0);
    // With T = 500 MeV/u, P = A·sqrt(T(T + 2u)), and the velocity is P/((T + u)A)·c in cm/s. This
    // gives sqrt(500·2362.99)/1431.49 ≈ 0.7593 as beta.
    const double P = 238.0 * std::sqrt(500.0 * (500.0 + 2.0 * u_mev));
    EXPECT_EQ(d_data[2][7], P);
    EXPECT_EQ(d_data[2][8], P / ((500.0 + u_mev) * 238.0) * 29979245800.0);
    EXPECT_NEAR(d_data[2][8], 0.7593 * 29979245800.0, 0.0002 * 29979245800.0);  // beta of 500 MeV/u
    ASSERT_TRUE(optics.p_matrix[1]);
    EXPECT_EQ(optics.p_matrix[1]->icode, 3);
    EXPECT_EQ(optics.d_matrix_length[1], 250.0);
    EXPECT_EQ(opt.b_error, 0);
}

TEST_F(SetupFixture, MomentumRowIsUnityForTrackingAndTheFileValueIsKept)
{
    mkmatrix(dir, {"gico", dir.file("d.gico"), "drift", "1.0"});
    mkmatrix(dir, {"transport", dir.file("d.tr"), "drift", "1.0", "--term", "p:p=-0.5"});
    c_mem[1] = dir.file("d.gico");
    c_mem[2] = dir.file("d.tr");
    element(1, 1, 238.0, 92.0, 500.0, 1);
    element(2, 2, 238.0, 92.0, 500.0, 1);
    double len;
    run(1, 1, len);
    run(2, 1, len);
    // Both records get (p|p) = 1 for tracking. d_pp_file keeps what the file gave: 0 for the GICO
    // drift and 0.5 for the TRANSPORT file written with p:p = −0.5.
    EXPECT_EQ(optics.p_matrix[1]->get(5, 5), 1.0);
    EXPECT_EQ(optics.p_matrix[1]->d_pp_file, 0.0);
    EXPECT_EQ(optics.p_matrix[2]->get(5, 5), 1.0);
    EXPECT_EQ(optics.p_matrix[2]->d_pp_file, 0.5);
}

TEST_F(SetupFixture, TrackingThroughAReadDriftMovesTheRayByLengthTimesAngle)
{
    mkmatrix(dir, {"gios", dir.file("d.gios"), "drift", "2.0", "--first-order"});
    c_mem[1] = dir.file("d.gios");
    element(1, 1, 238.0, 92.0, 500.0, 1);
    double len;
    ASSERT_EQ(run(1, 1, len), 0);
    Ray r{};
    r[R_X] = 0.5;
    r[R_A] = 3.0;   // mrad
    r[R_Y] = -0.25;
    r[R_B] = -1.0;
    r[R_E] = 510.0;  // 2 % above the reference energy
    r[R_MASS] = 238.0;
    r[R_Z] = 92.0;
    simult(r, optics.p_matrix, 1, d_data);
    // 2 m is 200 cm, so x gains 200·3 mrad/1000 = 0.6 cm and y loses 200·1/1000 = 0.2 cm. The
    // angles stay as they are.
    EXPECT_NEAR(r[R_X], 0.5 + 200.0 * 3.0 / 1000.0, 1e-12);
    EXPECT_NEAR(r[R_A], 3.0, 1e-12);
    EXPECT_NEAR(r[R_Y], -0.25 - 0.2, 1e-12);
    EXPECT_NEAR(r[R_E], 510.0, 1e-9);  // (p|p) = 1 keeps the momentum
}

TEST_F(SetupFixture, LaterLoopPassesOnlyGiveTheKeptLength)
{
    mkmatrix(dir, {"transport", dir.file("m.tr"), "drift", "0.75", "--order", "1"});
    c_mem[1] = dir.file("m.tr");
    element(1, 1, 238.0, 92.0, 500.0, 1);
    double len = 0.0;
    ASSERT_EQ(run(1, 1, len), 0);
    EXPECT_DOUBLE_EQ(len, 75.0);
    // The file is deleted and slot 7 cleared. Later passes therefore pass only if they neither
    // read the file nor recompute the momentum, and give len from the stored length.
    std::remove(dir.file("m.tr").c_str());
    d_data[1][7] = 0.0;
    std::string out;
    for (int pass = 2; pass <= 3; ++pass) {
        len = 0.0;
        EXPECT_EQ(run(1, 0, len, &out), 0);
        EXPECT_DOUBLE_EQ(len, 75.0);
        EXPECT_EQ(out, "");
    }
    EXPECT_EQ(d_data[1][7], 0.0);  // not written again
}

TEST_F(SetupFixture, SharedFileHoldsTheReadingMadeLastAndNeverReadsPastIt)
{
    // Term x:xxxxp is number 215. It exists only in the order-5 reading, so its presence after the
    // first read proves that reading held fifth-order terms.
    mkmatrix(dir, {"gico", dir.file("s.gico"), "quad", "0.5", "1.5", "--order", "5", "--term", "x:xxxxp=2e-6"});
    const std::string name = dir.file("s.gico");
    c_mem[1] = name;
    c_mem[2] = name;  // the deck reader gives both elements matrix number 1
    element(1, 1, 238.0, 92.0, 500.0, 5);
    element(2, 1, 238.0, 92.0, 500.0, 3);
    double len;
    std::string out;
    ASSERT_EQ(run(1, 1, len, &out), 0);
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    EXPECT_NE(optics.p_matrix[1]->get(1, 215), 0.0);
    // The second element shares matrix number 1 at order 3. Its reading replaces the record for
    // both elements and prints the warning.
    ASSERT_EQ(run(2, 1, len, &out), 0);
    EXPECT_NE(out.find("warning: matrix file " + name + " is read for order 5 and again for order 3 (element 2); "
                       "the record of order 3 serves every element naming it\n"),
              std::string::npos)
        << out;
    const s_matrix& m = *optics.p_matrix[1];
    EXPECT_EQ(m.order, 3);
    EXPECT_EQ(m.matrix_size, 83);
    // After the order-3 reading, terms 84 to 461 are zero in every row.
    for (int n = 84; n <= 461; ++n)
        for (int row = 1; row <= 6; ++row) ASSERT_EQ(m.get(row, n), 0.0);
    // the order-5 element sums the terms the record holds, the rest are 0
    Ray r{};
    r[R_X] = 0.4;
    r[R_E] = 500.0;
    r[R_MASS] = 238.0;
    r[R_Z] = 92.0;
    Ray r3 = r;
    simult(r, optics.p_matrix, 1, d_data);
    simult(r3, optics.p_matrix, 2, d_data);
    // Element 1 asks for order 5, but the record only holds order-3 terms. Tracking through it
    // must therefore give exactly the same x as element 2.
    EXPECT_EQ(r[R_X], r3[R_X]);
}

TEST_F(SetupFixture, ReferenceMassBelowChargeRaisesTheErrorFlag)
{
    mkmatrix(dir, {"transport", dir.file("m.tr"), "drift", "1.0", "--order", "1"});
    c_mem[1] = dir.file("m.tr");
    element(1, 1, 40.0, 92.0, 500.0, 1);
    double len;
    std::string out;
    // Mass 40 below charge 92 is refused with return value 1 and the error flag raised, without
    // stopping the process.
    EXPECT_EQ(run(1, 1, len, &out), 1);
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("<E> matrix: A_0(    40) should be greater than Z_0(    92)\n"), std::string::npos);
}

TEST_F(SetupFixtureDeathTest, ZeroReferenceValueStopsWith66)
{
    mkmatrix(dir, {"transport", dir.file("m.tr"), "drift", "1.0", "--order", "1"});
    c_mem[3] = dir.file("m.tr");
    // Energy 0 makes the reference momentum zero, which stops the run with status 66. The regex
    // escapes the brackets and lets .* stand for the temporary directory.
    element(4, 3, 238.0, 92.0, 0.0, 1);
    EXPECT_EXIT(
        {
            dup_stdout_to_stderr();
            double len;
            siinit_matrix(4, d_data, c_mem, "", 1, len);
        },
        ::testing::ExitedWithCode(256 - 66),
        "<E> matrix: reference momentum for the matrix is zero!!\n"
        "matrix name\\[3\\]=.*m.tr, i_element=4\n"
        "mass_0=238.000000, energy_0=0.000000, charge_0=92.000000\n");
}

TEST_F(SetupFixtureDeathTest, UnreadableFilesStopWith66)
{
    mkmatrix(dir, {"gico", dir.file("q.gico"), "quad", "0.5", "2.0"});
    mkmatrix(dir, {"gios", dir.file("q5.gios"), "quad", "0.5", "2.0", "--order", "5"});
    std::string text = testutil::read_file(dir.file("q.gico"));
    // Half the GICO text is kept, so the reader runs out of numbers partway.
    testutil::write_file(dir.file("short.gico"), text.substr(0, text.size() / 2));
    c_mem[1] = dir.file("missing.mat");
    c_mem[2] = dir.file("short.gico");
    c_mem[3] = dir.file("q.gico");
    element(1, 1, 238.0, 92.0, 500.0, 3);
    element(2, 2, 238.0, 92.0, 500.0, 3);
    element(3, 3, 238.0, 92.0, 500.0, 0);
    // Matrix numbers 801 and 0 lie outside 1 to 800. Element 6 asks for order 3 from a GIOS file
    // written at order 5, whose rows are 461 numbers long.
    element(4, 801, 238.0, 92.0, 500.0, 3);
    element(5, 0, 238.0, 92.0, 500.0, 3);
    c_mem[6] = dir.file("q5.gios");
    element(6, 6, 238.0, 92.0, 500.0, 3);
    struct Case {
        int element;
        const char* message;
    };
    const Case cases[] = {
        {1, "error while allocating .*missing.mat\\."},
        {2, "<E> matrix: file .*short.gico ends early or holds an unreadable number \\(matrix 2, element 2\\)"},
        {3, "illeagal matrix order 0 for .*q.gico"},
        {4, "matrix number 801 of element 4 is outside 1 to 800"},
        {5, "matrix number 0 of element 5 is outside 1 to 800"},
        {6, "holds GIOS rows of order 5 \\(461 numbers per row\\); the element asks for order 3 \\(83 numbers "
            "per row\\)\n<E> matrix: element 6 \\(matrix 6\\) of order 3 cannot read file .*q5.gios"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                dup_stdout_to_stderr();
                double len;
                siinit_matrix(c.element, d_data, c_mem, "", 1, len);
            },
            ::testing::ExitedWithCode(256 - 66), c.message)
            << "element " << c.element;
    }
}
