// Application of a transfer matrix to a ray.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>

#include "core/state.h"
#include "optics/matrix.h"

namespace {

// The atomic mass unit in MeV and the speed of light in cm/s; set_element uses them to derive the
// reference momentum and velocity, so velocities are in cm/s.
constexpr double u_mev = 931.4940954;
constexpr double c_light = 29979245800.0;

// Calls optics_reset on construction and on destruction, so each test starts from reset global
// optics state and leaves it reset, including the matrix that SetUp registers.
struct OpticsGuard {
    OpticsGuard() { optics_reset(); }
    ~OpticsGuard() { optics_reset(); }
};

// Element 1: matrix number 1, reference 238 u, charge 92, 500 MeV/u.
struct MatrixFixture : ::testing::Test {
    OpticsGuard guard;
    // Records are indexed from 1, and only element 1 is filled, so three records leave index 0 and
    // index 2 unused.
    ElementData d_data = ElementData(3, ElementRecord{});
    s_matrix* m = nullptr;

    void SetUp() override
    {
        // The raw pointer is taken before the move, because rec is empty afterwards. It stays
        // usable while the global slot owns the record, which ends when the guard resets at
        // teardown.
        auto rec = std::make_unique<s_matrix>();
        rec->icode = 1;
        rec->order = 5;
        // 461 is the number of terms through degree 5: 6 + 21 + 56 + 126 + 252.
        rec->matrix_size = 461;
        m = rec.get();
        optics_set_matrix(1, std::move(rec));
        set_element(1, 238.0, 92.0, 500.0, 1);
    }

    // Entry 7 is the reference momentum, mass·sqrt(E(E+2u)). Entry 8 is the reference velocity,
    // P/((E+u)·mass)·c. For 238 u at 500 MeV/u this gives P ≈ 238·1087 ≈ 2.587e5 and v ≈ 0.759·c ≈
    // 2.28e10 cm/s.
    void set_element(int number, double mass, double charge, double energy, int order)
    {
        ElementRecord& e = d_data[1];
        e[1] = number;
        e[2] = mass;
        e[3] = charge;
        e[4] = energy;
        e[5] = order;
        e[7] = mass * std::sqrt(energy * (energy + 2.0 * u_mev));
        e[8] = e[7] / ((energy + u_mev) * mass) * c_light;
    }

    // Every entry starts at -1000, so slots the code should not touch (range, de, brho) keep a
    // recognisable value. Time, weight and time of flight start non-zero, so the tests check added
    // time as a difference.
    static Ray ray(double x, double a, double y, double b, double energy, double mass, double z, double el)
    {
        Ray r{};
        r.fill(-1000.0);
        r[R_X] = x;
        r[R_A] = a;
        r[R_Y] = y;
        r[R_B] = b;
        r[R_E] = energy;
        r[R_T] = 0.25;
        r[R_MASS] = mass;
        r[R_Z] = z;
        r[R_EL] = el;
        r[R_W] = 0.5;
        r[R_TOF] = 1.5;
        return r;
    }

    // Puts 1 on terms 1..5 of rows 1..5, so x, a, y, b and p pass straight through. Row 6 stays
    // zero, so the flight time comes only from d_length.
    void unit_first_order(double length_cm)
    {
        m->clear();
        for (int i = 1; i <= 5; ++i) m->set(i, i, 1.0);
        m->d_length = length_cm;
    }

    // Works on a copy through simult for element 1, so the caller keeps the input ray for
    // comparison.
    Ray apply(Ray r) const
    {
        simult(r, optics.p_matrix, 1, d_data);
        return r;
    }
};

// The application written the plain way: every term of the order, factors
// applied one after another, sums in monomial order.
Ray reference_apply(Ray r, const s_matrix& m, const ElementRecord& e, double t_input)
{
    // q is the charge state Z minus electrons. P uses 2u for the constant 1862.99, and v is in
    // cm/s. p is the percent deviation of the ray's momentum per charge from the element's
    // reference P0/Q0.
    const double q = r[R_Z] - r[R_EL];
    const double P = r[R_MASS] * std::sqrt(r[R_E] * (r[R_E] + 1862.9881908));
    const double v = 29979245800.0 * P / (r[R_MASS] * (r[R_E] + 931.4940954));
    const double p0q0 = e[7] / e[3];
    const double p = 100.0 * (P / q - p0q0) / p0q0;
    // The caller supplies t because only the electric option with icode 3 feeds a mass-per-charge
    // input; the other tests pass 0.
    const double in[6] = {r[R_X], r[R_A], r[R_Y], r[R_B], p, t_input};
    double s[7] = {0, 0, 0, 0, 0, 0, 0};
    // Factors are multiplied one at a time in the monomial's variable order, and terms are added
    // in term order. The bit-exact comparisons depend on this, since any other order can round
    // differently.
    const int last = matrix_last_term(static_cast<int>(e[5]));
    for (int row = 1; row <= 6; ++row) {
        for (int n = 1; n <= last; ++n) {
            const Monomial& mo = monomial(n);
            double term = m.get(row, n);
            for (int k = 0; k < mo.degree; ++k) term = term * in[mo.var[k]];
            s[row] += term;
        }
    }
    r[R_X] = s[1];
    r[R_A] = s[2];
    r[R_Y] = s[3];
    r[R_B] = s[4];
    // Row 5 is a percent deviation, so the new momentum is (1+s5/100)·P0/Q0·q. 867681.25 is u
    // squared, so the energy per nucleon is sqrt(u² + (P/m)²) − u.
    const double P1 = (1.0 + s[5] / 100.0) * p0q0 * q;
    r[R_E] = std::sqrt(867681.2497650643 + ((P1 * P1) / r[R_MASS]) / r[R_MASS]) - 931.4940954;
    // Uses the incoming velocity, computed before the energy changes. It skips the update when v
    // is not positive, e.g. at zero energy. Dividing cm by cm/s and multiplying by 1e6 gives
    // microseconds.
    if (v > 0.0) {
        r[R_T] += (s[6] + m.d_length) / v * 1000000.0;
        r[R_TOF] += (s[6] + m.d_length) / v * 1000000.0;
    }
    return r;
}

// Compares entries 1..14 exactly. A NaN must meet a NaN, because NaN never compares equal.
void expect_same_ray(const Ray& got, const Ray& want)
{
    for (int i = 1; i <= 14; ++i) {
        if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(got[i])) << "entry " << i;
        else EXPECT_EQ(got[i], want[i]) << "entry " << i;
    }
}

// EXPECT_EXIT matches its pattern against stderr. Flushing first and pointing descriptor 1 at
// descriptor 2 makes what simult prints on stdout visible to it.
void dup_stdout_to_stderr()
{
    std::fflush(stdout);
    dup2(2, 1);
}

}  // namespace

TEST_F(MatrixFixture, UnitFirstOrderMatrixKeepsTheRayAndAddsFlightTime)
{
    unit_first_order(250.0);
    // The third ray has q = 48 and a lighter mass, so momentum per charge is far from the
    // reference. With a unit row 5 the energy must still return unchanged.
    const Ray rays[] = {ray(0.3, -2.0, -0.1, 4.0, 500.0, 238.0, 92.0, 0.0),
                        ray(-1.2, 7.5, 0.8, -3.0, 480.0, 236.9, 92.0, 1.0),
                        ray(0.0, 0.0, 0.0, 0.0, 120.0, 132.0, 50.0, 2.0)};
    for (const Ray& in : rays) {
        Ray out = apply(in);
        EXPECT_EQ(out[R_X], in[R_X]);
        EXPECT_EQ(out[R_A], in[R_A]);
        EXPECT_EQ(out[R_Y], in[R_Y]);
        EXPECT_EQ(out[R_B], in[R_B]);
        // Energy goes to momentum and back, so only a relative 1e-9 agreement is expected, not
        // equality.
        EXPECT_NEAR(out[R_E], in[R_E], 1e-9 * in[R_E]);
        const double P = in[R_MASS] * std::sqrt(in[R_E] * (in[R_E] + 2.0 * u_mev));
        const double v = c_light * P / (in[R_MASS] * (in[R_E] + u_mev));
        EXPECT_NEAR(out[R_T] - in[R_T], 250.0 / v * 1e6, 1e-12);
        EXPECT_NEAR(out[R_TOF] - in[R_TOF], 250.0 / v * 1e6, 1e-12);
        // The slots left at -1000 by ray() must come out unchanged.
        for (int i : {R_MASS, R_Z, R_EL, R_W, R_RANGE, R_DE, R_BRHO}) EXPECT_EQ(out[i], in[i]) << i;
    }
}

TEST_F(MatrixFixture, MomentumRowAloneKeepsMomentumPerCharge)
{
    unit_first_order(0.0);
    m->set(1, 5, 2.0);  // dispersion does not change the momentum
    // With q = 92 − 3 = 89, P/q is above P0/Q0. p is therefore non-zero, and (x|p) = 2 shifts x by
    // 2p.
    const Ray in = ray(0.1, 0.2, 0.3, 0.4, 430.0, 235.0, 92.0, 3.0);
    Ray out = apply(in);
    EXPECT_NEAR(out[R_E], in[R_E], 1e-9);
    // x gained 2 cm per percent of momentum-per-charge deviation
    const double P = 235.0 * std::sqrt(430.0 * (430.0 + 2.0 * u_mev));
    const double p0q0 = d_data[1][7] / 92.0;
    const double p = 100.0 * (P / 89.0 - p0q0) / p0q0;
    EXPECT_DOUBLE_EQ(out[R_X], 0.1 + 2.0 * p);
}

TEST_F(MatrixFixture, NewEnergyFromTheMomentumRow)
{
    unit_first_order(0.0);
    // The ray matches the reference, so p = 0. With x = 1, row 5 sums to 1, and P1 = 1.01·P0/92·92
    // = 1.01·P0.
    m->set(5, 1, 1.0);  // (p|x): one percent per cm
    const double P0 = d_data[1][7];
    Ray in = ray(1.0, 0.0, 0.0, 0.0, 500.0, 238.0, 92.0, 0.0);
    Ray out = apply(in);
    const double P1 = 1.01 * P0;
    EXPECT_NEAR(out[R_E], std::sqrt(u_mev * u_mev + (P1 / 238.0) * (P1 / 238.0)) - u_mev, 1e-9);
}

TEST_F(MatrixFixture, PathLengthRowChangesTheFlightTimeWithTheIncomingVelocity)
{
    unit_first_order(100.0);
    // (l|x) = 2 at x = 3 adds 6 cm to the 100 cm length. e[8] equals the ray's own speed, since
    // the ray matches the reference.
    m->set(6, 1, 2.0);  // (l|x)
    m->set(5, 1, 5.0);  // speeds the ray up: the time must still use the old velocity
    Ray in = ray(3.0, 0.0, 0.0, 0.0, 500.0, 238.0, 92.0, 0.0);
    Ray out = apply(in);
    const double v = d_data[1][8];
    EXPECT_NEAR(out[R_T] - in[R_T], (6.0 + 100.0) / v * 1e6, 1e-12);
    EXPECT_NEAR(out[R_TOF] - in[R_TOF], (6.0 + 100.0) / v * 1e6, 1e-12);
}

TEST_F(MatrixFixture, RayAtRestKeepsItsTimes)
{
    unit_first_order(100.0);
    // Zero energy gives P = 0 and v = 0, so the time update is skipped.
    Ray in = ray(0.0, 0.0, 0.0, 0.0, 0.0, 238.0, 92.0, 0.0);
    Ray out = apply(in);
    EXPECT_EQ(out[R_T], in[R_T]);
    EXPECT_EQ(out[R_TOF], in[R_TOF]);
}

TEST_F(MatrixFixture, ElementOrderLimitsTheTermsSummed)
{
    unit_first_order(0.0);
    // Terms 7, 28, 84 and 210 are the first terms of degrees 2 to 5. Order k sums up to term 6,
    // 27, 83, 209 or 461, so each higher-degree coefficient appears only from its own order on. At
    // order 2, x = 0.5 gives 0.5 + 1000·0.25 = 250.5.
    m->set(1, 7, 1e3);     // (x|xx)
    m->set(1, 28, 1e4);    // (x|xxx)
    m->set(1, 84, 1e5);    // (x|xxxx)
    m->set(1, 210, 1e6);   // (x|xxxxx)
    const double x = 0.5;
    const double expected[] = {0.0, x, x + 1e3 * x * x, x + 1e3 * x * x + 1e4 * x * x * x,
                               x + 1e3 * x * x + 1e4 * x * x * x + 1e5 * x * x * x * x,
                               x + 1e3 * x * x + 1e4 * x * x * x + 1e5 * x * x * x * x +
                                   1e6 * x * x * x * x * x};
    for (int order = 1; order <= 5; ++order) {
        d_data[1][5] = order;
        Ray out = apply(ray(x, 0.0, 0.0, 0.0, 500.0, 238.0, 92.0, 0.0));
        EXPECT_DOUBLE_EQ(out[R_X], expected[order]) << "order " << order;
    }
}

TEST_F(MatrixFixture, AgreesBitForBitWithThePlainSumAtEveryOrder)
{
    // A fixed seed keeps the map reproducible. About 40% of the entries are filled, scaled by
    // 10^-degree so higher terms stay small.
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> coef(-1.0, 1.0);
    std::uniform_real_distribution<double> pick(0.0, 1.0);
    m->d_length = 321.0;
    for (int row = 1; row <= 6; ++row)
        for (int n = 1; n <= 461; ++n)
            if (pick(gen) < 0.4) m->set(row, n, coef(gen) * std::pow(10.0, -monomial(n).degree));
    // The electric option with icode 3 makes simult feed t. For the first ray, t =
    // 100·((238.1/91)/(238/92) − 1) ≈ 1.14.
    optics.b_electric_field = 1;
    m->icode = 3;
    const Ray rays[] = {ray(0.31, -2.7, 0.12, 1.9, 512.0, 238.1, 92.0, 1.0),
                        ray(-1.7, 11.2, -0.4, -6.3, 470.0, 236.0, 91.0, 0.0),
                        ray(0.0, 0.0, 0.0, 0.0, 500.0, 238.0, 92.0, 0.0)};
    for (int order = 1; order <= 5; ++order) {
        d_data[1][5] = order;
        for (const Ray& in : rays) {
            const double q = in[R_Z] - in[R_EL];
            const double t = 100.0 * ((in[R_MASS] / q) / (238.0 / 92.0) - 1.0);
            expect_same_ray(apply(in), reference_apply(in, *m, d_data[1], t));
        }
    }
    // a coefficient changed after the first application is used at once
    m->set(3, 100, 0.75);
    d_data[1][5] = 4;
    const double q = rays[0][R_Z] - rays[0][R_EL];
    const double t = 100.0 * ((rays[0][R_MASS] / q) / (238.0 / 92.0) - 1.0);
    expect_same_ray(apply(rays[0]), reference_apply(rays[0], *m, d_data[1], t));
}

TEST_F(MatrixFixture, NonFiniteInputSpoilsEveryRowAsThePlainSumDoes)
{
    unit_first_order(10.0);
    // Every other coefficient in each row is also zero, so the infinite x enters each row as 0·inf
    // = NaN.
    m->set(1, 1, 0.0);  // (x|x) = 0: 0 times infinity is still NaN
    Ray in = ray(std::numeric_limits<double>::infinity(), 1.0, 0.5, 0.2, 500.0, 238.0, 92.0, 0.0);
    Ray out = apply(in);
    EXPECT_TRUE(std::isnan(out[R_X]));
    EXPECT_TRUE(std::isnan(out[R_A]));
    expect_same_ray(out, reference_apply(in, *m, d_data[1], 0.0));
}

TEST_F(MatrixFixture, ChargeZeroOrMassZeroGiveNaNWithoutMessage)
{
    unit_first_order(10.0);
    ::testing::internal::CaptureStdout();
    // The first ray has as many electrons as protons, so q = 0 and P/q is infinite. The second has
    // zero mass, which divides by zero in the energy. Neither may print anything.
    Ray out1 = apply(ray(0.1, 0.1, 0.1, 0.1, 500.0, 238.0, 92.0, 92.0));
    Ray out2 = apply(ray(0.1, 0.1, 0.1, 0.1, 500.0, 0.0, 92.0, 0.0));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::isfinite(out1[R_E]));
    EXPECT_FALSE(std::isfinite(out2[R_E]));
}

TEST_F(MatrixFixture, MassPerChargeInputOnlyWithTheElectricOptionAndGicoMaps)
{
    unit_first_order(0.0);
    // Term 6 is t alone and term 205 gives t to the fourth power, so x and y read t directly.
    // Order 4 reaches term 205.
    m->set(1, 6, 1.0);    // (x|t)
    m->set(3, 205, 1.0);  // (y|gggg)
    d_data[1][5] = 4;
    const Ray off_ref = ray(0.0, 0.0, 0.0, 0.0, 500.0, 240.0, 92.0, 1.0);  // m/q = 240/91
    // For 240 u with q = 91, t = 100·(2.6374/2.5870 − 1) ≈ 1.95. Every case except electric 1 with
    // icode 3 must leave t at zero.
    const double t = 100.0 * ((240.0 / 91.0) / (238.0 / 92.0) - 1.0);
    struct Case {
        int electric, icode;
        double x, y;
    };
    const Case cases[] = {{0, 3, 0.0, 0.0}, {1, 1, 0.0, 0.0}, {1, 2, 0.0, 0.0},
                          {1, 4, 0.0, 0.0}, {1, 3, t, t * t * t * t}};
    for (const Case& c : cases) {
        optics.b_electric_field = c.electric;
        m->icode = c.icode;
        Ray out = apply(off_ref);
        EXPECT_EQ(out[R_X], c.x) << c.electric << " " << c.icode;
        EXPECT_EQ(out[R_Y], c.y) << c.electric << " " << c.icode;
    }
    // a ray of the reference mass per charge has t = 0
    optics.b_electric_field = 1;
    m->icode = 3;
    Ray out = apply(ray(0.0, 0.0, 0.0, 0.0, 500.0, 238.0, 92.0, 0.0));
    EXPECT_EQ(out[R_X], 0.0);
}

TEST_F(MatrixFixture, DebugSwitchAnnouncesTheCall)
{
    unit_first_order(0.0);
    opt.b_check = 1;
    ::testing::internal::CaptureStdout();
    apply(ray(0.0, 0.0, 0.0, 0.0, 500.0, 238.0, 92.0, 0.0));
    std::string out = ::testing::internal::GetCapturedStdout();
    // Reset before the assertion so that other tests never run with the debug switch on.
    opt.b_check = 0;
    EXPECT_EQ(out, "simult--------------\n");
}

using MatrixFixtureDeathTest = MatrixFixture;

TEST_F(MatrixFixtureDeathTest, OrderOutsideOneToFiveStopsWith67)
{
    // Order 0, 6 and −1 fall outside 1..5. The 8-bit exit status 256 − 67 = 189 matches a stop
    // with code −67.
    for (int order : {0, 6, -1}) {
        d_data[1][5] = order;
        char msg[80];
        std::snprintf(msg, sizeof msg, "simult: i_order !=1,2,3,4,5. i_order = %5d$", order);
        EXPECT_EXIT(
            {
                dup_stdout_to_stderr();
                apply(ray(0.0, 0.0, 0.0, 0.0, 500.0, 238.0, 92.0, 0.0));
            },
            ::testing::ExitedWithCode(256 - 67), msg);
    }
}

TEST_F(MatrixFixtureDeathTest, MissingMatrixStopsAsARefusedElement)
{
    // Slot 7 is never set. The expected status is 256 − 26 = 230.
    d_data[1][1] = 7;  // no matrix read into slot 7
    EXPECT_EXIT(
        {
            dup_stdout_to_stderr();
            apply(ray(0.0, 0.0, 0.0, 0.0, 500.0, 238.0, 92.0, 0.0));
        },
        ::testing::ExitedWithCode(256 - 26), "no matrix loaded for matrix number 7");
}
