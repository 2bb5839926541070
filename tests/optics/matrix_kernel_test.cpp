// The packed row sums of a transfer matrix against the plain per-row sum, bit
// for bit, in every instruction-set variant the processor runs: dense,
// mid-plane symmetric and sparse maps, zero and negative-zero coefficients,
// results that cancel to zero, overflowing terms; and simult with non-finite
// inputs against the plain sum over every term.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "optics/matrix.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Row r (1..6) summed the plain way: every term up to the order, the
// coefficient times the factors in letter order, terms in monomial order.
double plain_row(const s_matrix& m, int row, int order, const double in[6])
{
    double s = 0.0;
    for (int n = 1; n <= matrix_last_term(order); ++n) {
        const Monomial& mo = monomial(n);
        double term = m.get(row, n);
        for (int k = 0; k < mo.degree; ++k) term = term * in[mo.var[k]];
        s += term;
    }
    return s;
}

std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

enum class Kind { dense, midplane, sparse, signed_zeros, huge };

std::unique_ptr<s_matrix> make_matrix(Kind kind, std::mt19937_64& gen)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_real_distribution<double> pick(0.0, 1.0);
    auto m = std::make_unique<s_matrix>();
    for (int row = 1; row <= 6; ++row)
        for (int n = 1; n <= matrix_terms; ++n) {
            const Monomial& mo = monomial(n);
            const double c = u(gen) * std::pow(0.3, mo.degree);
            const bool odd = (mo.expo[MI_Y] + mo.expo[MI_B]) % 2 != 0;
            switch (kind) {
            case Kind::dense: m->set(row, n, c); break;
            case Kind::midplane:
                if (mo.expo[MI_T] == 0 && odd == (row == 3 || row == 4) && row != 5) m->set(row, n, c);
                break;
            case Kind::sparse:
                if (pick(gen) < 0.05) m->set(row, n, c);
                break;
            case Kind::signed_zeros:
                // a third -0.0, a third 0.0, a third values; row 2 only zeros
                if (row == 2) m->set(row, n, pick(gen) < 0.5 ? -0.0 : 0.0);
                else {
                    const double w = pick(gen);
                    m->set(row, n, w < 0.33 ? -0.0 : w < 0.66 ? 0.0 : c);
                }
                break;
            case Kind::huge:
                if (pick(gen) < 0.3) m->set(row, n, c * 1e300);
                break;
            }
        }
    m->set(5, 5, 1.0);
    return m;
}

std::string kind_name(Kind k)
{
    switch (k) {
    case Kind::dense: return "dense";
    case Kind::midplane: return "mid-plane";
    case Kind::sparse: return "sparse";
    case Kind::signed_zeros: return "signed zeros";
    case Kind::huge: return "huge";
    }
    return "?";
}

}  // namespace

TEST(MatrixRowSums, EveryVariantGivesThePlainSumsBitForBit)
{
    std::mt19937_64 gen(20261214);
    std::uniform_real_distribution<double> coord(-3.0, 3.0);
    std::uniform_real_distribution<double> pick(0.0, 1.0);
    const Kind kinds[] = {Kind::dense, Kind::midplane, Kind::sparse, Kind::signed_zeros, Kind::huge};
    int variants_run = 0;
    bool saw_pairs = false, saw_single = false, saw_zero_result = false;
    for (Kind kind : kinds) {
        for (int copy = 0; copy < 3; ++copy) {
            auto m = make_matrix(kind, gen);
            m->prepare();
            (m->packed_pairs() ? saw_pairs : saw_single) = true;
            for (int ray = 0; ray < 60; ++ray) {
                double in[6];
                for (double& v : in) {
                    const double w = pick(gen);
                    v = w < 0.1 ? 0.0 : w < 0.2 ? -0.0 : w < 0.25 ? 1e200 : coord(gen);
                }
                if (ray % 3 == 0) in[5] = 0.0;  // no mass-per-charge input, as for most maps
                const int order = 1 + ray % 5;
                double want[6];
                for (int r = 0; r < 6; ++r) want[r] = plain_row(*m, r + 1, order, in);
                for (int variant = 0; variant <= 2; ++variant) {
                    double got[6];
                    if (!matrix_row_sums(*m, order, in, got, variant)) continue;
                    ++variants_run;
                    for (int r = 0; r < 6; ++r) {
                        if (std::isnan(want[r])) {
                            EXPECT_TRUE(std::isnan(got[r])) << kind_name(kind) << " row " << r + 1;
                            continue;
                        }
                        EXPECT_EQ(bits(got[r]), bits(want[r]))
                            << kind_name(kind) << " variant " << variant << " order " << order << " row " << r + 1
                            << ": " << got[r] << " against " << want[r];
                        if (want[r] == 0.0) saw_zero_result = true;
                    }
                }
            }
        }
    }
    EXPECT_GT(variants_run, 0);
    EXPECT_TRUE(saw_pairs && saw_single) << "both packed layouts exercised";
    EXPECT_TRUE(saw_zero_result);
}

TEST(MatrixRowSums, ZeroResultsArePositiveZeroAsInThePlainSum)
{
    // (x|x) = 1 and (x|a) = -1 with x = a cancel exactly; row a holds only
    // negative-zero coefficients, so only negative zeros are added to it
    s_matrix m;
    m.set(1, 1, 1.0);
    m.set(1, 2, -1.0);
    m.set(2, 1, -0.0);
    m.set(2, 2, -0.0);
    m.set(2, 7, -0.0);
    m.set(4, 1, -2.0);
    const double in[6] = {0.75, 0.75, 0.0, -0.0, 0.0, 0.0};
    for (int variant = -1; variant <= 2; ++variant) {
        double out[6];
        if (!matrix_row_sums(m, 5, in, out, variant)) continue;
        for (int r = 0; r < 6; ++r) {
            if (r == 3) {
                EXPECT_EQ(out[r], -1.5);
            } else {
                EXPECT_EQ(out[r], 0.0) << "row " << r + 1;
                EXPECT_FALSE(std::signbit(out[r])) << "variant " << variant << " row " << r + 1;
            }
            EXPECT_EQ(bits(out[r]), bits(plain_row(m, r + 1, 5, in))) << "row " << r + 1;
        }
    }
}

TEST(MatrixRowSums, NonFiniteInputsGoThroughSimultAsThroughThePlainSum)
{
    optics_reset();
    std::mt19937_64 gen(77);
    auto owned = make_matrix(Kind::midplane, gen);
    s_matrix* m = owned.get();
    m->icode = 1;
    m->order = 5;
    m->matrix_size = 461;
    m->d_length = 100.0;
    optics_set_matrix(1, std::move(owned));
    ElementData d_data(2, ElementRecord{});
    ElementRecord& e = d_data[1];
    e[1] = 1;
    e[2] = 132.0;
    e[3] = 50.0;
    e[4] = 700.0;
    e[5] = 5;
    e[7] = 132.0 * std::sqrt(700.0 * (700.0 + 1862.9881908));
    const double specials[] = {inf, -inf, nan_value};
    for (int slot = 1; slot <= 4; ++slot)
        for (double v : specials) {
            Ray r{};
            r[R_X] = 0.3;
            r[R_A] = -1.2;
            r[R_Y] = 0.1;
            r[R_B] = 2.5;
            r[slot] = v;
            r[R_E] = 705.0;
            r[R_MASS] = 132.0;
            r[R_Z] = 50.0;
            const double q = 50.0;
            const double P = 132.0 * std::sqrt(705.0 * (705.0 + 1862.9881908));
            const double p0q0 = e[7] / e[3];
            const double in[6] = {r[R_X], r[R_A], r[R_Y], r[R_B], 100.0 * (P / q - p0q0) / p0q0, 0.0};
            Ray out = r;
            simult(out, optics.p_matrix, 1, d_data);
            for (int row = 1; row <= 4; ++row) {
                const double want = plain_row(*m, row, 5, in);
                if (std::isnan(want)) {
                    EXPECT_TRUE(std::isnan(out[row])) << "slot " << slot << " row " << row;
                } else {
                    EXPECT_EQ(bits(out[row]), bits(want)) << "slot " << slot << " row " << row;
                }
            }
        }
    optics_reset();
}
