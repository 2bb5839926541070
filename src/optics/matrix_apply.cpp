// Application of a transfer matrix to one ray.
#include <atomic>
#include <cmath>
#include <cstdio>

#include <utility>

#include "optics/matrix.h"
#include "optics/monomial_table.h"
#include "core/abort.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/ray.h"
#include "core/state.h"

namespace {

constexpr double u_mev = 931.4940954;
constexpr double two_u_mev = 1862.9881908;
constexpr double u_mev_squared = 867681.2497650643;
constexpr double c_cm_per_s = 29979245800.0;

// Every term number in order, with the degree boundaries of the numbering:
// the term list of the path that does not skip zero coefficients.
struct AllTerms {
    std::array<std::uint16_t, matrix_terms> list{};
    AllTerms()
    {
        for (int n = 1; n <= matrix_terms; ++n) list[n - 1] = static_cast<std::uint16_t>(n);
    }
};
const AllTerms all_terms;

// Adds the terms list[begin..end) of degree D to the six row sums. Each
// coefficient is multiplied by the monomial's factors one after another in
// the order of its letters; lanes 1..6 are the rows.
template <int D>
inline void add_terms(const s_matrix& m, const Monomial* table, const std::uint16_t* list, int begin,
                      int end, const double* in, double* s)
{
    for (int k = begin; k < end; ++k) {
        const int n = list[k];
        const double* c = m.term_row(n);
        const auto& var = table[n].var;
        double v[8];
        const double f0 = in[var[0]];
#pragma GCC unroll 6
        for (int r = 1; r < 7; ++r) v[r] = c[r] * f0;
        if constexpr (D >= 2) {
            const double f1 = in[var[1]];
#pragma GCC unroll 6
            for (int r = 1; r < 7; ++r) v[r] = v[r] * f1;
        }
        if constexpr (D >= 3) {
            const double f2 = in[var[2]];
#pragma GCC unroll 6
            for (int r = 1; r < 7; ++r) v[r] = v[r] * f2;
        }
        if constexpr (D >= 4) {
            const double f3 = in[var[3]];
#pragma GCC unroll 6
            for (int r = 1; r < 7; ++r) v[r] = v[r] * f3;
        }
        if constexpr (D >= 5) {
            const double f4 = in[var[4]];
#pragma GCC unroll 6
            for (int r = 1; r < 7; ++r) v[r] = v[r] * f4;
        }
#pragma GCC unroll 6
        for (int r = 1; r < 7; ++r) s[r] += v[r];
    }
}

// The six row sums side by side in one vector of eight doubles, over the
// packed entries of the record: lanes 0..3 sum rows 1, 2, 5, 6 over the terms
// of the first stream, lanes 4 and 5 rows 3 and 4 over the second. Each lane
// does exactly what the plain per-row loop does for its row: the coefficient
// times the factors one after another in letter order, then one addition to
// the row's sum, terms in ascending order; a padding entry adds c = 0 times
// finite factors, a zero. The compiler lowers the vector to the registers the
// target offers (one with AVX-512F, two with AVX2, four pairs with the
// baseline SSE2); every lane operation is the same correctly rounded IEEE
// operation as the scalar one, so all variants give the same bits.
using RowVector = double __attribute__((vector_size(64)));
using RowIndex = long __attribute__((vector_size(64)));

[[gnu::always_inline]] inline void load_vector(RowVector& v, const double* p) { __builtin_memcpy(&v, p, sizeof v); }

// Paired entries take their factors from the pair table, single ones from the
// inputs (the same value in every lane).
template <bool Paired>
[[gnu::always_inline]] inline void multiply(RowVector& v, const double* in, const double* pairs, int f)
{
    if constexpr (Paired) {
        RowVector t;
        load_vector(t, pairs + f);
        v = v * t;
    } else {
        v = v * in[f];
    }
}

template <bool Paired, int D>
[[gnu::always_inline]] inline void add_packed(const s_matrix::PackedTerm* coef, const s_matrix::PackedFactors* fac,
                                              int begin, int end, const double* in, const double* pairs,
                                              RowVector& s)
{
    for (int k = begin; k < end; ++k) {
        const auto& f = fac[k];
        RowVector v;
        load_vector(v, coef[k].c.data());
        multiply<Paired>(v, in, pairs, f[0]);
        if constexpr (D >= 2) multiply<Paired>(v, in, pairs, f[1]);
        if constexpr (D >= 3) multiply<Paired>(v, in, pairs, f[2]);
        if constexpr (D >= 4) multiply<Paired>(v, in, pairs, f[3]);
        if constexpr (D >= 5) multiply<Paired>(v, in, pairs, f[4]);
        s = s + v;
    }
}

template <bool Paired>
[[gnu::always_inline]] inline void add_orders(const s_matrix& m, int order, const double* in, const double* pairs,
                                              RowVector& s)
{
    const s_matrix::PackedTerm* coef = m.packed_coefficients();
    const s_matrix::PackedFactors* fac = m.packed_factors();
    add_packed<Paired, 1>(coef, fac, m.packed_count(0), m.packed_count(1), in, pairs, s);
    if (order >= 2) add_packed<Paired, 2>(coef, fac, m.packed_count(1), m.packed_count(2), in, pairs, s);
    if (order >= 3) add_packed<Paired, 3>(coef, fac, m.packed_count(2), m.packed_count(3), in, pairs, s);
    if (order >= 4) add_packed<Paired, 4>(coef, fac, m.packed_count(3), m.packed_count(4), in, pairs, s);
    if (order >= 5) add_packed<Paired, 5>(coef, fac, m.packed_count(4), m.packed_count(5), in, pairs, s);
}

// Kernels unrolled by the compiler from a table known at compile time: entry
// e (of degree d) multiplies its coefficient vector by the factor vectors
// factor[e][0..d-1] one after another and adds the product to the sums; the
// entries of degree d are end[d-1] .. end[d]-1. Each entry is one expression
// (the degree picks the product at compile time), so that the compiler has
// no call per entry to weigh for inlining, and the orders share one body,
// leaving it after the last degree asked for.
constexpr int unrolled_max_entries = matrix_terms;

struct UnrolledKernel {
    std::array<int, 6> end{};
    std::array<std::array<std::uint8_t, 5>, unrolled_max_entries> factor{};
};

// The coefficient vectors, read in place.
using CoefVector = double __attribute__((vector_size(64), may_alias));

template <const UnrolledKernel& K, int D, std::size_t... I>
[[gnu::always_inline]] inline void add_degree(const CoefVector* c, const RowVector* f, RowVector& s,
                                              std::index_sequence<I...>)
{
    constexpr int e0 = K.end[D - 1];
    ((s = s + (D == 1   ? c[e0 + I] * f[K.factor[e0 + I][0]]
               : D == 2 ? c[e0 + I] * f[K.factor[e0 + I][0]] * f[K.factor[e0 + I][1]]
               : D == 3 ? c[e0 + I] * f[K.factor[e0 + I][0]] * f[K.factor[e0 + I][1]] * f[K.factor[e0 + I][2]]
               : D == 4 ? c[e0 + I] * f[K.factor[e0 + I][0]] * f[K.factor[e0 + I][1]] * f[K.factor[e0 + I][2]] *
                              f[K.factor[e0 + I][3]]
                        : c[e0 + I] * f[K.factor[e0 + I][0]] * f[K.factor[e0 + I][1]] * f[K.factor[e0 + I][2]] *
                              f[K.factor[e0 + I][3]] * f[K.factor[e0 + I][4]])),
     ...);
}

template <const UnrolledKernel& K, int D>
[[gnu::always_inline]] inline void add_degree(const CoefVector* c, const RowVector* f, RowVector& s)
{
    add_degree<K, D>(c, f, s, std::make_index_sequence<static_cast<std::size_t>(K.end[D] - K.end[D - 1])>{});
}

template <const UnrolledKernel& K>
[[gnu::always_inline]] inline void add_unrolled(int order, const CoefVector* c, const RowVector* f, RowVector& s)
{
    add_degree<K, 1>(c, f, s);
    if (order < 2) return;
    add_degree<K, 2>(c, f, s);
    if (order < 3) return;
    add_degree<K, 3>(c, f, s);
    if (order < 4) return;
    add_degree<K, 4>(c, f, s);
    if (order < 5) return;
    add_degree<K, 5>(c, f, s);
}

// A map without mid-plane pairing whose terms are mostly non-zero is summed
// over every term of its order, unrolled from the numbering: the factors of
// each term are known here, so the six inputs stay in registers and the only
// load per term is its coefficients. The record's own rows serve as the
// vectors (lanes 1..6 = rows 1..6, lanes 0 and 7 zero). A term of zero
// coefficients adds zeros, which change no sum (see simult).
constexpr UnrolledKernel build_full_kernel()
{
    UnrolledKernel k{};
    for (int n = 1; n <= matrix_terms; ++n) {
        const Monomial& mo = korvel_monomials::monomials.m[n];
        for (int f = 0; f < mo.degree; ++f) k.factor[n - 1][f] = mo.var[f];
    }
    for (int d = 0; d <= 5; ++d) k.end[d] = korvel_monomials::block_last[d];
    return k;
}

inline constexpr UnrolledKernel full_kernel = build_full_kernel();

[[gnu::always_inline]] inline void sum_full(const s_matrix& m, int order, const double* in, double* out)
{
    const RowVector b[6] = {in[0] - RowVector{}, in[1] - RowVector{}, in[2] - RowVector{},
                            in[3] - RowVector{}, in[4] - RowVector{}, in[5] - RowVector{}};
    RowVector s = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    add_unrolled<full_kernel>(order, reinterpret_cast<const CoefVector*>(m.term_row(1)), b, s);
    for (int r = 0; r < 6; ++r) out[r] = s[r + 1];
}

// True when summing every term of `order` costs less than the packed entries.
inline bool use_full(const s_matrix& m, int order)
{
    return !m.packed_pairs() && 2 * m.packed_count(order) > korvel_monomials::block_last[order];
}

// Factor table of the paired entries: the vector of inputs i (lanes 0..3)
// and j (lanes 4..7) at (6 i + j) * 8. Each vector is formed in a register
// and stored whole: the loads read it whole, and a wide load of a line
// written by narrower stores cannot be forwarded from the store buffer and
// stalls until those stores reach the cache.
[[gnu::always_inline]] inline void make_pairs(const double* in, double* pairs)
{
    const RowVector inputs = {in[0], in[1], in[2], in[3], in[4], in[5], 0.0, 0.0};
#pragma GCC unroll 6
    for (long i = 0; i < 6; ++i)
#pragma GCC unroll 6
        for (long j = 0; j < 6; ++j) {
#if defined(__clang__)
            // (the fuzzing build's compiler: the same values, stored as it likes)
            const RowVector t = {inputs[i], inputs[i], inputs[i], inputs[i],
                                 inputs[j], inputs[j], inputs[j], inputs[j]};
#else
            const RowIndex pick = {i, i, i, i, j, j, j, j};
            const RowVector t = __builtin_shuffle(inputs, pick);
#endif
            __builtin_memcpy(pairs + (6 * i + j) * 8, &t, sizeof t);
        }
}

// Row sums in lanes 0..3 (rows 1, 2, 5, 6) and 4, 5 (rows 3, 4) to out[0..5].
[[gnu::always_inline]] inline void store_rows(const RowVector& s, double* out)
{
    out[0] = s[0];
    out[1] = s[1];
    out[2] = s[4];
    out[3] = s[5];
    out[4] = s[2];
    out[5] = s[3];
}

// A map symmetric about the mid-plane in the fixed pairing of the numbering
// (see s_matrix::PackedLayout): as the paired entries above, but the factors
// of every entry are known here, so the pair vectors are taken from registers
// or the stack at fixed places and the only load from the record per entry is
// its coefficients. Padding halves multiply zero coefficients by x.
constexpr UnrolledKernel build_midplane_kernel(const korvel_monomials::MidplaneLayout& layout)
{
    UnrolledKernel k{};
    for (int e = 0; e < korvel_monomials::midplane_max_entries; ++e) {
        const Monomial& even = korvel_monomials::monomials.m[layout.even[e]];
        const Monomial& odd = korvel_monomials::monomials.m[layout.odd[e]];
        for (int f = 0; f < layout.degree[e]; ++f)
            k.factor[e][f] = static_cast<std::uint8_t>(6 * even.var[f] + odd.var[f]);
    }
    k.end = layout.end;
    return k;
}

inline constexpr UnrolledKernel midplane_kernel = build_midplane_kernel(korvel_monomials::midplane_layout);
inline constexpr UnrolledKernel midplane_kernel_t = build_midplane_kernel(korvel_monomials::midplane_layout_t);

template <bool WithT>
[[gnu::always_inline]] inline void sum_midplane(const s_matrix& m, int order, const double* in, double* out)
{
    RowVector pairs[36];
    make_pairs(in, reinterpret_cast<double*>(pairs));
    RowVector s = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    add_unrolled<WithT ? midplane_kernel_t : midplane_kernel>(
        order, reinterpret_cast<const CoefVector*>(m.packed_coefficients()), pairs, s);
    store_rows(s, out);
}

// The packed kernels, one function per kind of packed map and instruction
// set, none of which looks at the map's layout again: which one a map takes
// is settled when it is prepared (see matrix_sums).
enum PackedKind { kind_full, kind_terms, kind_pairs, kind_midplane, kind_midplane_t, packed_kinds };

template <int Kind>
[[gnu::always_inline]] inline void sum_kind(const s_matrix& m, int order, const double* in, double* out)
{
    if constexpr (Kind == kind_midplane) {
        sum_midplane<false>(m, order, in, out);
    } else if constexpr (Kind == kind_midplane_t) {
        sum_midplane<true>(m, order, in, out);
    } else if constexpr (Kind == kind_full) {
        sum_full(m, order, in, out);
    } else if constexpr (Kind == kind_pairs) {
        RowVector s = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        alignas(64) double pairs[36 * 8];
        make_pairs(in, pairs);
        add_orders<true>(m, order, in, pairs, s);
        store_rows(s, out);
    } else {
        RowVector s = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        add_orders<false>(m, order, in, nullptr, s);
        store_rows(s, out);
    }
}

template <int Kind>
void sum_baseline(const s_matrix& m, int order, const double* in, double* out)
{
    sum_kind<Kind>(m, order, in, out);
}
#if defined(__x86_64__) && defined(__GNUC__)
template <int Kind>
__attribute__((target("avx2"))) void sum_avx2(const s_matrix& m, int order, const double* in, double* out)
{
    sum_kind<Kind>(m, order, in, out);
}
template <int Kind>
__attribute__((target("avx512f"))) void sum_avx512(const s_matrix& m, int order, const double* in, double* out)
{
    sum_kind<Kind>(m, order, in, out);
}
#endif

// Kernel of each variant (0 baseline, 1 AVX2, 2 AVX-512F) and packed kind.
#if defined(__x86_64__) && defined(__GNUC__)
constexpr MatrixSums packed_kernels[3][packed_kinds] = {
    {sum_baseline<kind_full>, sum_baseline<kind_terms>, sum_baseline<kind_pairs>, sum_baseline<kind_midplane>,
     sum_baseline<kind_midplane_t>},
    {sum_avx2<kind_full>, sum_avx2<kind_terms>, sum_avx2<kind_pairs>, sum_avx2<kind_midplane>,
     sum_avx2<kind_midplane_t>},
    {sum_avx512<kind_full>, sum_avx512<kind_terms>, sum_avx512<kind_pairs>, sum_avx512<kind_midplane>,
     sum_avx512<kind_midplane_t>},
};
#else
constexpr MatrixSums packed_kernels[1][packed_kinds] = {
    {sum_baseline<kind_full>, sum_baseline<kind_terms>, sum_baseline<kind_pairs>, sum_baseline<kind_midplane>,
     sum_baseline<kind_midplane_t>},
};
#endif

// The fifth-degree terms of the plain sums, kept out of line: inlined, their
// loop makes the compiler lay out the loops of the lower degrees worse, and
// the plain sums of orders 3 to 5 take 10 to 20 % longer.
[[gnu::noinline]] void add_fifth_degree(const s_matrix& m, const Monomial* table, const std::uint16_t* list,
                                        int begin, int end, const double* in, double* s)
{
    add_terms<5>(m, table, list, begin, end, in, s);
}

// The plain row sums over list[end[0]..end[order]) (end[d]: the end of the
// terms of degree d) into s[1..6], each term added to the six rows at once.
[[gnu::always_inline]] inline void add_orders_plain(const s_matrix& m, int order, const std::uint16_t* list,
                                                    const int* end, const double* in, double* s)
{
    const Monomial* table = monomial_table();
    add_terms<1>(m, table, list, end[0], end[1], in, s);
    if (order >= 2) add_terms<2>(m, table, list, end[1], end[2], in, s);
    if (order >= 3) add_terms<3>(m, table, list, end[2], end[3], in, s);
    if (order >= 4) add_terms<4>(m, table, list, end[3], end[4], in, s);
    if (order >= 5) add_fifth_degree(m, table, list, end[4], end[5], in, s);
}

// The plain row sums over the terms with a non-zero coefficient (the sums
// start at +0).
void sum_plain(const s_matrix& m, int order, const double* in, double* out)
{
    double s[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    int end[6];
    for (int d = 0; d <= 5; ++d) end[d] = m.active_count(d);
    add_orders_plain(m, order, m.active_terms(), end, in, s);
    for (int r = 0; r < 6; ++r) out[r] = s[r + 1];
}

// Which packed kernel a prepared map takes at `order`.
PackedKind packed_kind(const s_matrix& m, int order)
{
    switch (m.packed_layout()) {
    case s_matrix::PackedLayout::midplane: return kind_midplane;
    case s_matrix::PackedLayout::midplane_t: return kind_midplane_t;
    case s_matrix::PackedLayout::pairs: return kind_pairs;
    case s_matrix::PackedLayout::terms: break;
    }
    return use_full(m, order) ? kind_full : kind_terms;
}

// The choice between the packed kernels and the plain row sums, made once
// per map and order when the map is prepared, from the time per ray each is
// expected to take (simult whole, ns) as measured on the maps of
// bench/matrix_bench.cpp (dense, mid-plane with and without t, sparse and
// scattered, orders 1 to 5) on an AMD EPYC with AVX-512F, each path timed in
// short turns with the others and the least time kept. Both give the same
// bits, so the choice moves only the time.
//
// The plain sums take 27 ns plus a time per non-zero term of degree 1 to 5
// of 0.8, 1.4, 1.4, 1.75 and 2.25 ns (in every variant: they are the same
// code). The packed entries of a map's own terms (layouts terms and pairs)
// take a fixed time plus a time per entry (e entries up to the order):
//
//                      terms        pairs
//   baseline SSE2    18 + 5.8 e   49 + 6.1 e
//   AVX2             33 + 9.1 e   44 + 9.1 e
//   AVX-512F         21 + 1.05 e  22 + 1.4 e
//
// and the kernels that sum a fixed set of entries whatever the map holds
// (every term of a mostly dense map, the fixed mid-plane pairings) a time
// known per order:
//
//                    every term, order     mid-plane, order   mid-plane t, order
//                    1  2   3   4    5     1   2   3   4   5   1   2   3   4   5
//   baseline SSE2   41 58 162 446 1169    71 142 206 253 395  84 166 278 383 734
//   AVX2            43 59 113 244  592    78 172 254 272 357  88 200 336 429 625
//   AVX-512F        44 61 102 160  324    22  27  39  55  95  24  33  46  83 172
//
// With the baseline and AVX2, where a vector of eight lanes spans four or two
// registers, the map's own entries never beat the plain sums, the fixed
// mid-plane pairings only at the fifth order, and the sum over every term of
// a dense map from the second order on with AVX2 (with the baseline at the
// second order alone, by little). With AVX-512F the packed kernels win
// except the sum over every term at order 1.
struct CostLine {
    double base, per_entry;
};
constexpr double plain_base = 27.0;
constexpr std::array<double, 6> plain_per_term = {0.0, 0.8, 1.4, 1.4, 1.75, 2.25};
constexpr CostLine own_entries_cost[3][2] = {
    // terms       pairs
    {{18.0, 5.8}, {49.0, 6.1}},     // baseline (SSE2)
    {{33.0, 9.1}, {44.0, 9.1}},     // AVX2
    {{21.0, 1.05}, {22.0, 1.4}},    // AVX-512F
};
constexpr double fixed_entries_cost[3][3][6] = {
    // every term, mid-plane, mid-plane with t; orders 1..5
    {{0, 41, 58, 162, 446, 1169}, {0, 71, 142, 206, 253, 395}, {0, 84, 166, 278, 383, 734}},   // baseline
    {{0, 43, 59, 113, 244, 592}, {0, 78, 172, 254, 272, 357}, {0, 88, 200, 336, 429, 625}},    // AVX2
    {{0, 44, 61, 102, 160, 324}, {0, 22, 27, 39, 55, 95}, {0, 24, 33, 46, 83, 172}},           // AVX-512F
};

bool packed_wins(const s_matrix& m, PackedKind kind, int variant, int order)
{
    double plain = plain_base;
    for (int d = 1; d <= order; ++d) plain += plain_per_term[d] * (m.active_count(d) - m.active_count(d - 1));
    double packed = 0.0;
    switch (kind) {
    case kind_terms:
    case kind_pairs: {
        const CostLine& c = own_entries_cost[variant][kind == kind_pairs ? 1 : 0];
        packed = c.base + c.per_entry * (m.packed_count(order) - m.packed_count(0));
        break;
    }
    case kind_full: packed = fixed_entries_cost[variant][0][order]; break;
    case kind_midplane: packed = fixed_entries_cost[variant][1][order]; break;
    case kind_midplane_t: packed = fixed_entries_cost[variant][2][order]; break;
    case packed_kinds: break;
    }
    return packed < plain;
}

// Variant 0 baseline, 1 AVX2, 2 AVX-512F: whether this processor runs it.
bool variant_supported(int variant)
{
    if (variant == 0) return true;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    return (variant == 1 && __builtin_cpu_supports("avx2")) || (variant == 2 && __builtin_cpu_supports("avx512f"));
#else
    return false;
#endif
}

// The widest variant this processor runs, found once.
int widest_variant()
{
    static const int widest = variant_supported(2) ? 2 : variant_supported(1) ? 1 : 0;
    return widest;
}

// Selection of simult's row sums (see matrix_sums): path * 3 + variant for
// a path and variant set by matrix_use_variant, matrix_default_selection for
// the path chosen per map in the widest variant. Constant-initialised, so
// that a choice made during start-up (a benchmark's registration) stays.
constexpr int selection_of(MatrixPath path, int variant) { return static_cast<int>(path) * 3 + variant; }
std::atomic<int> simult_selection{matrix_default_selection};

// The selection for `variant` (-1 the widest) and `path`; -1 when the
// processor lacks the variant.
int selection_for(int variant, MatrixPath path)
{
    if (variant > 2 || (variant >= 0 && !variant_supported(variant))) return -1;
    if (variant < 0)
        return path == MatrixPath::chosen ? matrix_default_selection : selection_of(path, widest_variant());
    return selection_of(path, variant);
}

}  // namespace

MatrixSums matrix_sums(const s_matrix& m, int selection, int order)
{
    if (order < 1 || order > 5 || selection < 0 || selection > matrix_default_selection) return nullptr;
    const MatrixPath path =
        selection == matrix_default_selection ? MatrixPath::chosen : static_cast<MatrixPath>(selection / 3);
    const int variant = selection == matrix_default_selection ? widest_variant() : selection % 3;
    if (!variant_supported(variant)) return nullptr;
    if (path == MatrixPath::plain) return sum_plain;
    const PackedKind kind = packed_kind(m, order);
    if (path == MatrixPath::chosen && !packed_wins(m, kind, variant, order)) return sum_plain;
    return packed_kernels[variant][kind];
}

void simult(Ray& d_teilchen, const MatrixTable& p_matrix, int i_element, const ElementData& d_data)
{
    if (opt.b_check) std::printf("simult--------------\n");

    const ElementRecord& e = d_data[i_element];
    const int i_number = trunc_int(e[1]);
    const s_matrix* mp = nullptr;
    if (i_number >= 1 && static_cast<size_t>(i_number) < p_matrix.size()) mp = p_matrix[i_number].get();
    if (mp == nullptr) {
        std::printf("simult: no matrix loaded for matrix number %d (element %d)\n", i_number, i_element);
        korvel_abort(-26);
    }
    const s_matrix& m = *mp;

    const int i_order = trunc_int(e[5]);
    if (i_order < 1 || i_order > 5) {
        std::printf("simult: i_order !=1,2,3,4,5. i_order = %5d", i_order);
        korvel_abort(-67);
    }

    const double d_mass_0 = e[2];
    const double d_charge_0 = e[3];
    const double d_momentum_0 = e[7];

    const double x = d_teilchen[R_X];
    const double a = d_teilchen[R_A];
    const double y = d_teilchen[R_Y];
    const double b = d_teilchen[R_B];
    const double energy = d_teilchen[R_E];
    const double mass = d_teilchen[R_MASS];
    const double q = d_teilchen[R_Z] - d_teilchen[R_EL];

    const double momentum = mass * std::sqrt(energy * (energy + two_u_mev));
    const double velocity = c_cm_per_s * momentum / (mass * (energy + u_mev));
    const double p0q0 = d_momentum_0 / d_charge_0;
    const double p = 100.0 * (momentum / q - p0q0) / p0q0;

    double t = 0.0;
    if (optics.b_electric_field && m.icode == 3) t = 100.0 * ((mass / q) / (d_mass_0 / d_charge_0) - 1.0);

    const double in[6] = {x, a, y, b, p, t};
    alignas(64) double s[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

    // For finite inputs a zero coefficient adds a zero (+0 or -0) to its row's
    // sum, which leaves the sum as it is: the sum starts at +0, and +0 plus
    // either zero is +0 (round to nearest), a non-zero sum plus a zero is the
    // sum. So only the terms with a non-zero coefficient are summed, packed.
    // With a non-finite input every term is summed, as 0 times infinity is
    // not 0.
    bool finite = true;
    for (double v : in) finite = finite && std::isfinite(v);
    if (finite) {
        if (!m.prepared()) m.prepare();
        m.row_sums(simult_selection.load(std::memory_order_relaxed), i_order)(m, i_order, in, s + 1);
    } else {
        add_orders_plain(m, i_order, all_terms.list.data(), korvel_monomials::block_last.data(), in, s);
    }

    d_teilchen[R_X] = s[1];
    d_teilchen[R_A] = s[2];
    d_teilchen[R_Y] = s[3];
    d_teilchen[R_B] = s[4];

    const double momentum_new = (1.0 + s[5] / 100.0) * p0q0 * q;
    d_teilchen[R_E] = std::sqrt(u_mev_squared + ((momentum_new * momentum_new) / mass) / mass) - u_mev;

    if (velocity > 0.0) {
        const double dt = (s[6] + m.d_length) / velocity * 1000000.0;
        d_teilchen[R_T] += dt;
        d_teilchen[R_TOF] += dt;
    }
}

bool matrix_row_sums(const s_matrix& m, int order, const double in[6], double out[6], int variant, MatrixPath path)
{
    const int selection = selection_for(variant, path);
    if (selection < 0 || order < 1 || order > 5) return false;
    if (!m.prepared()) m.prepare();
    double s[8];
    m.row_sums(selection, order)(m, order, in, s);
    for (int r = 0; r < 6; ++r) out[r] = s[r];
    return true;
}

bool matrix_use_variant(int variant, MatrixPath path)
{
    const int selection = selection_for(variant, path);
    if (selection < 0) return false;
    simult_selection.store(selection, std::memory_order_relaxed);
    return true;
}

MatrixPath matrix_chosen_path(const s_matrix& m, int order, int variant)
{
    const int selection = selection_for(variant, MatrixPath::chosen);
    if (selection < 0 || order < 1 || order > 5) return MatrixPath::chosen;
    if (!m.prepared()) m.prepare();
    return m.row_sums(selection, order) == sum_plain ? MatrixPath::plain : MatrixPath::packed;
}
