// The row sums of a transfer matrix, packed, plain and as simult chooses,
// against the plain per-row sum, bit for bit, in every instruction-set
// variant the processor runs, and the choice between them made per map:
// dense, mid-plane symmetric (with and without t terms, at every order) and sparse
// maps, maps changed after use, zero and negative-zero coefficients,
// results that cancel to zero, overflowing terms; and simult with non-finite
// inputs against the plain sum over every term.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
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

enum class Kind {
    dense,
    midplane,           // symmetric about the mid-plane, no term with t
    midplane_t,         // symmetric about the mid-plane, terms with t too
    midplane_zeros,     // as midplane_t, a third of the coefficients +0, a third -0, zeros off parity too
    midplane_sparse,    // symmetric, but with few terms
    midplane_broken,    // as midplane_t plus one coefficient against the symmetry
    sparse,
    signed_zeros,
    huge
};

// A map of `kind` with coefficients on the terms of degree 1..top only, as a
// record read for order `top` holds.
std::unique_ptr<s_matrix> make_matrix(Kind kind, int top, std::mt19937_64& gen)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_real_distribution<double> pick(0.0, 1.0);
    auto m = std::make_unique<s_matrix>();
    for (int row = 1; row <= 6; ++row)
        for (int n = 1; n <= matrix_last_term(top); ++n) {
            const Monomial& mo = monomial(n);
            const double c = u(gen) * std::pow(0.3, mo.degree);
            const bool odd = (mo.expo[MI_Y] + mo.expo[MI_B]) % 2 != 0;
            const bool symmetric = odd == (row == 3 || row == 4);
            const double w = pick(gen);
            switch (kind) {
            case Kind::dense: m->set(row, n, c); break;
            case Kind::midplane:
                if (mo.expo[MI_T] == 0 && symmetric && row != 5) m->set(row, n, c);
                break;
            case Kind::midplane_t:
            case Kind::midplane_broken:
                if (symmetric) m->set(row, n, c);
                break;
            case Kind::midplane_zeros:
                m->set(row, n, w < 0.33 ? -0.0 : w < 0.66 || !symmetric ? 0.0 : c);
                break;
            case Kind::midplane_sparse:
                if (symmetric && w < 0.02) m->set(row, n, c);
                break;
            case Kind::sparse:
                if (w < 0.05) m->set(row, n, c);
                break;
            case Kind::signed_zeros:
                // a third -0.0, a third 0.0, a third values; row 2 only zeros
                if (row == 2) m->set(row, n, w < 0.5 ? -0.0 : 0.0);
                else m->set(row, n, w < 0.33 ? -0.0 : w < 0.66 ? 0.0 : c);
                break;
            case Kind::huge:
                if (w < 0.3) m->set(row, n, c * 1e300);
                break;
            }
        }
    if (kind == Kind::midplane_broken) {
        // one coefficient on a term of the other parity, anywhere up to top
        std::uniform_int_distribution<int> term(1, matrix_last_term(top));
        const int n = term(gen);
        const Monomial& mo = monomial(n);
        const bool odd = (mo.expo[MI_Y] + mo.expo[MI_B]) % 2 != 0;
        const int row = odd ? (n % 2 == 0 ? 1 : 6) : (n % 2 == 0 ? 3 : 4);
        m->set(row, n, 0.25);
    }
    m->set(5, 5, 1.0);
    return m;
}

std::string kind_name(Kind k)
{
    switch (k) {
    case Kind::dense: return "dense";
    case Kind::midplane: return "mid-plane";
    case Kind::midplane_t: return "mid-plane with t";
    case Kind::midplane_zeros: return "mid-plane signed zeros";
    case Kind::midplane_sparse: return "mid-plane sparse";
    case Kind::midplane_broken: return "mid-plane broken";
    case Kind::sparse: return "sparse";
    case Kind::signed_zeros: return "signed zeros";
    case Kind::huge: return "huge";
    }
    return "?";
}

// Random inputs: zeros of both signs, huge values, coordinates; t often 0.
void random_inputs(std::mt19937_64& gen, int ray, double in[6])
{
    std::uniform_real_distribution<double> coord(-3.0, 3.0);
    std::uniform_real_distribution<double> pick(0.0, 1.0);
    for (int k = 0; k < 6; ++k) {
        const double w = pick(gen);
        in[k] = w < 0.1 ? 0.0 : w < 0.2 ? -0.0 : w < 0.25 ? 1e200 : coord(gen);
    }
    if (ray % 3 == 0) in[5] = 0.0;  // no mass-per-charge input, as for most maps
}

// Compares every variant and path with the plain sums for `order`; counts
// the variants run.
void expect_plain_sums(const s_matrix& m, int order, const double in[6], const std::string& what, int& variants_run,
                       bool& saw_zero_result)
{
    double want[6];
    for (int r = 0; r < 6; ++r) want[r] = plain_row(m, r + 1, order, in);
    for (int variant = 0; variant <= 2; ++variant)
        for (MatrixPath path : {MatrixPath::chosen, MatrixPath::packed, MatrixPath::plain}) {
            double got[6];
            if (!matrix_row_sums(m, order, in, got, variant, path)) continue;
            ++variants_run;
            for (int r = 0; r < 6; ++r) {
                if (std::isnan(want[r])) {
                    EXPECT_TRUE(std::isnan(got[r])) << what << " row " << r + 1;
                    continue;
                }
                EXPECT_EQ(bits(got[r]), bits(want[r]))
                    << what << " variant " << variant << " path " << static_cast<int>(path) << " order " << order
                    << " row " << r + 1 << ": " << got[r] << " against " << want[r];
                if (want[r] == 0.0) saw_zero_result = true;
            }
        }
}

// Element 1 of a list: matrix 1 at `order`, reference 132 u, charge 50,
// 700 MeV/u.
ElementData tin_element(int order)
{
    ElementData d_data(2, ElementRecord{});
    ElementRecord& e = d_data[1];
    e[1] = 1;
    e[2] = 132.0;
    e[3] = 50.0;
    e[4] = 700.0;
    e[5] = order;
    e[7] = 132.0 * std::sqrt(700.0 * (700.0 + 1862.9881908));
    return d_data;
}

// A 132Sn50+ ray at 705 MeV/u off the axis.
Ray tin_ray()
{
    Ray r{};
    r[R_X] = 0.3;
    r[R_A] = -1.2;
    r[R_Y] = 0.1;
    r[R_B] = 2.5;
    r[R_E] = 705.0;
    r[R_MASS] = 132.0;
    r[R_Z] = 50.0;
    return r;
}

using Layout = s_matrix::PackedLayout;

}  // namespace

TEST(MatrixRowSums, EveryVariantGivesThePlainSumsBitForBit)
{
    std::mt19937_64 gen(20261214);
    const Kind kinds[] = {Kind::dense,           Kind::midplane,        Kind::midplane_t,
                          Kind::midplane_zeros,  Kind::midplane_sparse, Kind::midplane_broken,
                          Kind::sparse,          Kind::signed_zeros,    Kind::huge};
    int variants_run = 0;
    bool saw_zero_result = false;
    std::set<Layout> layouts;
    for (Kind kind : kinds) {
        // three maps over every degree, then one read for each lower order
        for (int copy = 0; copy < 7; ++copy) {
            const int top = copy < 3 ? 5 : copy - 2;
            auto m = make_matrix(kind, top, gen);
            m->prepare();
            layouts.insert(m->packed_layout());
            const bool fixed = m->packed_layout() == Layout::midplane || m->packed_layout() == Layout::midplane_t;
            if (kind == Kind::midplane_broken) {
                EXPECT_FALSE(fixed) << "a map against the symmetry is not paired fixed";
            }
            if (kind == Kind::midplane_sparse && top == 5) {
                EXPECT_FALSE(fixed) << "few terms keep their own entries";
            }
            if (kind == Kind::midplane || kind == Kind::midplane_t || kind == Kind::midplane_zeros) {
                EXPECT_TRUE(fixed) << kind_name(kind) << " top " << top;
            }
            for (int ray = 0; ray < 60; ++ray) {
                double in[6];
                random_inputs(gen, ray, in);
                const int order = 1 + ray % 5;
                expect_plain_sums(*m, order, in, kind_name(kind) + " top " + std::to_string(top), variants_run,
                                  saw_zero_result);
            }
        }
    }
    EXPECT_GT(variants_run, 0);
    EXPECT_EQ(layouts, (std::set<Layout>{Layout::terms, Layout::pairs, Layout::midplane, Layout::midplane_t}))
        << "every packed layout exercised";
    EXPECT_TRUE(saw_zero_result);
}

namespace {

// A record holding the coefficients of m, prepared from scratch.
std::unique_ptr<s_matrix> fresh_copy(const s_matrix& m)
{
    auto c = std::make_unique<s_matrix>();
    for (int row = 1; row <= 6; ++row)
        for (int n = 1; n <= matrix_terms; ++n)
            if (m.get(row, n) != 0.0 || std::signbit(m.get(row, n))) c->set(row, n, m.get(row, n));
    c->prepare();
    return c;
}

}  // namespace

// The path is chosen per map when it is prepared, from what the map holds,
// not from its layout alone: summing the fixed mid-plane entries costs the
// same however many of them are zero, the plain sums cost by the terms
// there are, so a map holding half the terms of a full one of the same
// layout never takes the packed kernel where the full one takes the plain
// sums, and in the baseline variant it takes the plain sums at some order
// where the full map takes the packed kernel.
TEST(MatrixRowSums, TheChoiceFollowsWhatTheMapHolds)
{
    std::mt19937_64 gen(2712);
    auto full = make_matrix(Kind::midplane_t, 5, gen);
    auto half = fresh_copy(*full);
    for (int n = 7; n <= matrix_terms; n += 2)
        for (int row = 1; row <= 6; ++row) half->set(row, n, 0.0);
    full->prepare();
    half->prepare();
    ASSERT_EQ(full->packed_layout(), Layout::midplane_t);
    ASSERT_EQ(half->packed_layout(), Layout::midplane_t);
    int differ_in_baseline = 0;
    int variants_run = 0;
    bool saw_zero_result = false;
    for (int variant = 0; variant <= 2; ++variant)
        for (int order = 1; order <= 5; ++order) {
            const MatrixPath f = matrix_chosen_path(*full, order, variant);
            const MatrixPath h = matrix_chosen_path(*half, order, variant);
            if (f == MatrixPath::chosen) continue;   // the processor lacks the variant
            EXPECT_NE(h, MatrixPath::chosen);
            if (f == MatrixPath::plain) {
                EXPECT_EQ(h, MatrixPath::plain) << "variant " << variant << " order " << order;
            }
            if (variant == 0 && f != h) ++differ_in_baseline;
            double in[6];
            random_inputs(gen, order, in);
            expect_plain_sums(*half, order, in, "half-filled map", variants_run, saw_zero_result);
        }
    EXPECT_GT(differ_in_baseline, 0) << "the fill of the map, not only its layout, decides";
    // the widest variant (-1) is what simult uses
    for (int order = 1; order <= 5; ++order)
        EXPECT_NE(matrix_chosen_path(*full, order, -1), MatrixPath::chosen);
    EXPECT_EQ(matrix_chosen_path(*full, 0, 0), MatrixPath::chosen) << "no order 0";
    EXPECT_EQ(matrix_chosen_path(*full, 6, 0), MatrixPath::chosen) << "no order 6";
}

TEST(MatrixRowSums, ChangedCoefficientsArePackedAgain)
{
    // a symmetric map without t, then a term with t, then one against the
    // symmetry, then back: each change is summed as the plain loop sums it
    std::mt19937_64 gen(5);
    auto m = make_matrix(Kind::midplane, 5, gen);
    const int t_term = monomial_number({0, 0, 1, 0, 0, 1});     // yt: odd, rows y and b
    const int odd_term = monomial_number({1, 1, 0, 1, 0, 0});   // xab: odd, set in row x
    struct Step {
        int row, term;
        double value;
        Layout layout;
    };
    const Step steps[] = {
        {2, 1, 0.5, Layout::midplane},         // still without t
        {3, t_term, -0.125, Layout::midplane_t},
        {1, odd_term, 0.75, Layout::pairs},    // against the symmetry
        {1, odd_term, 0.0, Layout::midplane_t},
        {3, t_term, -0.0, Layout::midplane},
    };
    int variants_run = 0;
    bool saw_zero_result = false;
    for (const Step& st : steps) {
        m->set(st.row, st.term, st.value);
        for (int ray = 0; ray < 20; ++ray) {
            double in[6];
            random_inputs(gen, ray, in);
            expect_plain_sums(*m, 1 + ray % 5, in, "after setting row " + std::to_string(st.row), variants_run,
                              saw_zero_result);
        }
        EXPECT_EQ(m->packed_layout(), st.layout) << "row " << st.row << " term " << st.term;
        // the choice is made again for the changed map, as for the same
        // coefficients prepared from scratch
        const auto again = fresh_copy(*m);
        for (int variant = 0; variant <= 2; ++variant)
            for (int order = 1; order <= 5; ++order)
                EXPECT_EQ(matrix_chosen_path(*m, order, variant), matrix_chosen_path(*again, order, variant))
                    << "row " << st.row << " term " << st.term << " variant " << variant << " order " << order;
    }
    EXPECT_GT(variants_run, 0);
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
    for (int variant = -1; variant <= 2; ++variant)
        for (MatrixPath path : {MatrixPath::chosen, MatrixPath::packed, MatrixPath::plain}) {
            double out[6];
            if (!matrix_row_sums(m, 5, in, out, variant, path)) continue;
            for (int r = 0; r < 6; ++r) {
                if (r == 3) {
                    EXPECT_EQ(out[r], -1.5);
                } else {
                    EXPECT_EQ(out[r], 0.0) << "row " << r + 1;
                    EXPECT_FALSE(std::signbit(out[r]))
                        << "variant " << variant << " path " << static_cast<int>(path) << " row " << r + 1;
                }
                EXPECT_EQ(bits(out[r]), bits(plain_row(m, r + 1, 5, in))) << "row " << r + 1;
            }
        }
}

TEST(MatrixRowSums, NonFiniteInputsGoThroughSimultAsThroughThePlainSum)
{
    optics_reset();
    std::mt19937_64 gen(77);
    auto owned = make_matrix(Kind::midplane, 5, gen);
    s_matrix* m = owned.get();
    m->icode = 1;
    m->order = 5;
    m->matrix_size = 461;
    m->d_length = 100.0;
    optics_set_matrix(1, std::move(owned));
    const ElementData d_data = tin_element(5);
    const ElementRecord& e = d_data[1];
    const double specials[] = {inf, -inf, nan_value};
    for (int slot = 1; slot <= 4; ++slot)
        for (double v : specials) {
            Ray r = tin_ray();
            r[slot] = v;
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

TEST(MatrixRowSums, SimultGivesTheSameRayInEveryVariantAndPath)
{
    // the variant and path set for simult are the ones it sums by: every one
    // moves a ray to the same bits as the default, dense and mid-plane, at
    // every order
    optics_reset();
    std::mt19937_64 gen(31);
    ElementData d_data = tin_element(1);
    const Ray start = tin_ray();
    int runs = 0;
    for (Kind kind : {Kind::dense, Kind::midplane, Kind::midplane_t}) {
        auto owned = make_matrix(kind, 5, gen);
        owned->d_length = 100.0;
        optics_set_matrix(1, std::move(owned));
        for (int order = 1; order <= 5; ++order) {
            d_data[1][5] = order;
            Ray want = start;
            simult(want, optics.p_matrix, 1, d_data);
            for (int variant = 0; variant <= 2; ++variant)
                for (MatrixPath path : {MatrixPath::chosen, MatrixPath::packed, MatrixPath::plain}) {
                    if (!matrix_use_variant(variant, path)) continue;
                    Ray got = start;
                    simult(got, optics.p_matrix, 1, d_data);
                    matrix_use_variant(-1);
                    ++runs;
                    for (int k = 0; k < static_cast<int>(got.size()); ++k)
                        EXPECT_EQ(bits(got[k]), bits(want[k]))
                            << kind_name(kind) << " order " << order << " variant " << variant << " path "
                            << static_cast<int>(path) << " entry " << k;
                }
        }
    }
    EXPECT_GE(runs, 45);
    EXPECT_FALSE(matrix_use_variant(3)) << "no such variant";
    optics_reset();
}
