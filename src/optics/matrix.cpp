// Matrix record, monomial numbering, unit factors and the TRANSPORT and GICO
// term maps.
#include "optics/matrix.h"

#include <algorithm>
#include <cstdio>

#include "core/abort.h"
#include "core/state.h"
#include "optics/monomial_table.h"

// The single run-wide optics state; its constructor sizes both tables to korvel_max_matrices + 1
// so that they are indexed directly by matrix number.
OpticsState optics;

namespace {

using namespace korvel_monomials;


// GICO numbering: the same strings with the variable order x a y b l d at
// every degree (l the sixth input, d the momentum deviation).
struct GicoTable {
    // internal[i] is the internal monomial number of GICO term i; entry 0 stays 0.
    std::array<int, matrix_terms + 1> internal{};
};

// Numbers the GICO terms from 1 upward, degree by degree, in the order in which next_combination
// walks the index strings pos. Each string's letters are counted into internal exponent slots and
// then looked up, so the fifth GICO variable lands on MI_T and the sixth on MI_P. Example: at
// degree 1, pos {0} gives x = 1, and GICO term 1 becomes the internal number of x.
GicoTable build_gico()
{
    constexpr std::array<std::uint8_t, 6> gico_slots{MI_X, MI_A, MI_Y, MI_B, MI_T, MI_P};
    GicoTable g{};
    int n = 1;
    for (int d = 1; d <= 5; ++d) {
        std::array<int, 5> pos{};
        do {
            std::array<int, 6> e{};
            // A repeated index raises that variable's exponent; pos {0, 0} at degree 2 gives x
            // squared.
            for (int k = 0; k < d; ++k) ++e[gico_slots[pos[k]]];
            g.internal[n] = monomial_number(e);
            ++n;
        } while (next_combination(pos, d));
    }
    return g;
}

const GicoTable& gico_table()
{
    // Built on the first call only; later calls return the same table.
    static const GicoTable table = build_gico();
    return table;
}

}  // namespace

// ---------------------------------------------------------------- numbering

const Monomial& monomial(int n)
{
    // Out-of-range numbers give entry 0, the empty monomial, instead of failing.
    if (n < 1 || n > matrix_terms) return monomials.m[0];
    return monomials.m[n];
}

const Monomial* monomial_table() { return monomials.m.data(); }

// Returns 0 for any negative exponent, for a total degree outside 1..5, or when no monomial
// matches. Only the block of the exponents' total degree is searched, linearly.
int monomial_number(const std::array<int, 6>& expo)
{
    int d = 0;
    for (int e : expo) {
        if (e < 0) return 0;
        d += e;
    }
    if (d < 1 || d > 5) return 0;
    for (int n = block_first[d]; n <= block_last[d]; ++n) {
        const Monomial& mo = monomials.m[n];
        bool same = true;
        for (int s = 0; s < 6; ++s) same = same && mo.expo[s] == expo[s];
        if (same) return n;
    }
    return 0;
}

int monomial_block_first(int d) { return (d >= 1 && d <= 5) ? block_first[d] : 0; }
int monomial_block_last(int d) { return (d >= 1 && d <= 5) ? block_last[d] : 0; }

const char* monomial_label(int n)
{
    // Five blanks, the same width as a real label.
    if (n < 1 || n > matrix_terms) return "     ";
    return monomials.label[n].data();
}

int matrix_row_length(int order)
{
    if (order >= 1 && order <= 3) return 83;
    if (order == 4) return 209;
    if (order == 5) return 461;
    return 0;
}

int matrix_last_term(int order)
{
    if (order >= 1 && order <= 5) return block_last[order];
    return 0;
}

// ---------------------------------------------------------------- record

double s_matrix::get(int row, int term) const
{
    // coef_ is stored term-major, so the six rows of one term sit side by side in lanes 1..6.
    if (row < 1 || row > 6 || term < 1 || term > matrix_terms) return 0.0;
    return coef_[term][row];
}

void s_matrix::set(int row, int term, double value)
{
    if (row < 1 || row > 6 || term < 1 || term > matrix_terms) return;
    coef_[term][row] = value;
    // Marking the record dirty makes the next summing call run prepare() again before it uses the
    // packed form.
    dirty_ = true;
}

void s_matrix::add(int row, int term, double value)
{
    if (row < 1 || row > 6 || term < 1 || term > matrix_terms) return;
    coef_[term][row] += value;
    dirty_ = true;
}

void s_matrix::clear()
{
    for (auto& t : coef_) t.fill(0.0);
    dirty_ = true;
}

// Scans each degree's block once, building the active list and two streams: rows 1, 2, 5 and 6,
// and rows 3 and 4. It then picks a layout, fills packed_ and factors_ for it, and caches a kernel
// for each selection and order.
void s_matrix::prepare() const
{
    // the two streams of every degree, and how many entries pairing needs
    std::array<std::array<std::uint16_t, 252>, 6> first{}, second{};
    std::array<int, 6> n_first{}, n_second{};
    int count = 0;
    int paired = 0;
    int top = 0;             // highest degree with a non-zero coefficient
    bool midplane = true;    // every non-zero coefficient on a term of its rows' parity
    bool uses_t = false;     // a non-zero coefficient on a term with t
    active_end_[0] = 0;
    for (int d = 1; d <= 5; ++d) {
        for (int n = block_first[d]; n <= block_last[d]; ++n) {
            const auto& c = coef_[n];
            const bool in_first = c[1] != 0.0 || c[2] != 0.0 || c[5] != 0.0 || c[6] != 0.0;
            const bool in_second = c[3] != 0.0 || c[4] != 0.0;
            if (in_first) first[d][n_first[d]++] = static_cast<std::uint16_t>(n);
            if (in_second) second[d][n_second[d]++] = static_cast<std::uint16_t>(n);
            if (in_first || in_second) {
                active_[count++] = static_cast<std::uint16_t>(n);
                const Monomial& mo = monomials.m[n];
                const bool odd = odd_in_y(mo);
                // midplane survives only if no first-stream term is odd in y and b and no
                // second-stream term is even.
                midplane = midplane && !(in_first && odd) && !(in_second && !odd);
                uses_t = uses_t || mo.expo[MI_T] != 0;
                top = d;
            }
        }
        active_end_[d] = count;
        paired += std::max(n_first[d], n_second[d]);
    }
    // Pairing is taken only when it cuts the entries below three quarters. Example: with 40 terms,
    // paired 25 gives 100 < 120, so pairs; paired 32 gives 128, so terms.
    layout_ = 4 * paired < 3 * count ? PackedLayout::pairs : PackedLayout::terms;

    // The fixed pairing costs about 2.5 times less per entry than the
    // data-driven entries; it is taken unless the map is so sparse that it
    // has far fewer entries.
    const MidplaneLayout& fixed = uses_t ? midplane_layout_t : midplane_layout;
    const int data_entries = layout_ == PackedLayout::pairs ? paired : count;
    // The fixed pairing wins while its entry count up to the top degree stays below 2.5 times the
    // data-driven count. Example: 45 fixed against 20 data entries gives 90 < 100.
    if (midplane && 2 * fixed.end[top] < 5 * data_entries)
        layout_ = uses_t ? PackedLayout::midplane_t : PackedLayout::midplane;
    const bool is_fixed = layout_ == PackedLayout::midplane || layout_ == PackedLayout::midplane_t;
    const bool is_paired = layout_ != PackedLayout::terms;

    int packed = 0;
    packed_end_[0] = 0;
    for (int d = 1; d <= 5; ++d) {
        const int entries = is_fixed    ? fixed.end[d] - fixed.end[d - 1]
                            : is_paired ? std::max(n_first[d], n_second[d])
                                        : active_end_[d] - active_end_[d - 1];
        for (int k = 0; k < entries; ++k) {
            int a = 0, b = 0;
            // The fixed tables are read by the running index packed, not by k, since they count
            // entries over all degrees.
            if (is_fixed) {
                a = fixed.even[packed];
                b = fixed.odd[packed];
            } else if (is_paired) {
                a = k < n_first[d] ? first[d][k] : 0;
                b = k < n_second[d] ? second[d][k] : 0;
            } else {
                // In the terms layout both halves hold the same term, so lanes 0 to 5 all come
                // from one term.
                a = b = active_[active_end_[d - 1] + k];
            }
            PackedTerm& pt = packed_[packed];
            pt.c.fill(0.0);
            // A term number of 0 marks padding; its lanes stay 0.
            if (a != 0) {
                pt.c[0] = coef_[a][1];
                pt.c[1] = coef_[a][2];
                pt.c[2] = coef_[a][5];
                pt.c[3] = coef_[a][6];
            }
            if (b != 0) {
                pt.c[4] = coef_[b][3];
                pt.c[5] = coef_[b][4];
            }
            PackedFactors& f = factors_[packed];
            f.fill(0);
            for (int i = 0; i < d; ++i) {
                const int va = a != 0 ? monomials.m[a].var[i] : 0;
                const int vb = b != 0 ? monomials.m[b].var[i] : 0;
                // For paired entries the offset is (6 va + vb) * 8 into the pair table; for
                // example a with y gives (6 + 2) * 8 = 64. A padding half uses slot 0 against zero
                // coefficients.
                f[i] = static_cast<std::uint16_t>(is_paired ? (6 * va + vb) * 8 : va);
            }
            ++packed;
        }
        packed_end_[d] = packed;
    }
    // the row sums of every way of summing and order, so that the
    // application only calls what is chosen here
    for (int sel = 0; sel < matrix_selections; ++sel) {
        sums_[sel][0] = nullptr;
        for (int o = 1; o <= 5; ++o) sums_[sel][o] = matrix_sums(*this, sel, o);
    }
    // The record is marked clean only after every cache is consistent.
    dirty_ = false;
}

// ---------------------------------------------------------------- state

OpticsState::OpticsState()
{
    p_matrix.resize(korvel_max_matrices + 1);
    d_matrix_length.assign(korvel_max_matrices + 1, 0.0);
}

void optics_reset()
{
    // Clearing before resizing releases every loaded matrix and leaves all slots null.
    optics.p_matrix.clear();
    optics.p_matrix.resize(korvel_max_matrices + 1);
    optics.d_matrix_length.assign(korvel_max_matrices + 1, 0.0);
    optics.b_electric_field = 0;
}

void optics_set_matrix(int number, std::unique_ptr<s_matrix> m)
{
    if (number < 1 || number > korvel_max_matrices) return;
    if (optics.p_matrix.size() < static_cast<size_t>(korvel_max_matrices + 1))
        optics.p_matrix.resize(korvel_max_matrices + 1);
    optics.p_matrix[number] = std::move(m);
}

// ---------------------------------------------------------------- units and maps

double siconv_factor(int n)
{
    // Returning 1 makes siconv leave such a coefficient unchanged.
    if (n < 1 || n > matrix_terms) {
        std::printf("siconv: i is not in table.  i = %d\n", n);
        return 1.0;
    }
    return monomials.factor[n];
}

// Row r uses the factor of monomial r, since rows 1..6 share their numbers with the degree-1
// terms. Example: row a against term x gives c * 1000 / 100, so rad/m becomes ten times the value
// in mrad/cm.
void siconv(s_matrix& m, int matrix_size)
{
    if (opt.b_check) std::printf("   siconv: siconv in.\n");
    for (int r = 1; r <= 6; ++r) {
        double fr = siconv_factor(r);
        for (int n = 1; n <= matrix_size; ++n) {
            double fn = siconv_factor(n);
            // Terms past 461 still print the message from siconv_factor before they are skipped.
            if (n > matrix_terms) continue;  // message printed; nothing stored there
            m.set(r, n, fr * m.get(r, n) / fn);
        }
    }
}

// Splits the code into at most three decimal digits, read most significant first, and counts one
// exponent per digit. Example: 126 gives x, a and p once each. A zero digit, as in 10, or a
// descending pair, as in 21, makes the lookup fail and aborts the run with -72.
int ar(int i)
{
    // digits 1 x, 2 a, 3 y, 4 b, 5 path length (internal t), 6 momentum (internal p)
    constexpr std::array<int, 7> slot_of_digit{-1, MI_X, MI_A, MI_Y, MI_B, MI_T, MI_P};
    int result = 0;
    if (i >= 1 && i <= 666) {
        int digits[3];
        int nd = 0;
        int v = i;
        while (v > 0 && nd < 3) {
            digits[nd++] = v % 10;
            v /= 10;
        }
        // digits[] is least significant first; the code reads them most significant first
        bool ok = v == 0;
        std::array<int, 6> e{};
        int prev = 0;
        for (int k = nd - 1; k >= 0 && ok; --k) {
            int dg = digits[k];
            if (dg < 1 || dg > 6 || dg < prev) ok = false;
            else {
                ++e[slot_of_digit[dg]];
                prev = dg;
            }
        }
        if (ok) result = monomial_number(e);
    }
    if (result == 0) {
        std::printf("ar: i not in table.  i = %d\n", i);
        korvel_abort(-72);
    }
    return result;
}

int gicoar(int i)
{
    // Only the range is checked; the number itself comes from the table built once by build_gico.
    if (i < 1 || i > matrix_terms) {
        std::printf("gicosyar: i not in table.  i = %d\n", i);
        korvel_abort(-72);
    }
    return gico_table().internal[i];
}
