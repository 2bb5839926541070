// Transfer matrices of order 1 to 5: the matrix record, the numbering of the
// 461 monomials, unit conversion, the TRANSPORT and GICO term maps, the
// application of a matrix to a ray and the matrix part of the second set-up
// pass.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/ray.h"

// ---------------------------------------------------------------- numbering
// Monomials 1..461 over the six inputs x (cm), a (mrad), y (cm), b (mrad),
// p (momentum-per-charge deviation, %) and t (mass-per-charge deviation, %;
// called g at degrees 4 and 5). Degree blocks: 1..6, 7..27, 28..83, 84..209,
// 210..461. Inside a block the non-decreasing letter strings stand in
// lexicographic order of the variables x a y b p t (degrees 1-3) or
// x a y b g p (degrees 4-5).
constexpr int matrix_terms = 461;

// Input slots of a monomial factor.
enum MatrixInput : std::uint8_t { MI_X = 0, MI_A = 1, MI_Y = 2, MI_B = 3, MI_P = 4, MI_T = 5 };

struct Monomial {
    int degree = 0;                       // 1..5 (0 for number 0)
    std::array<std::uint8_t, 5> var{};    // input slot of each letter, in letter order
    std::array<std::uint8_t, 6> expo{};   // exponent of each input slot
};

// Monomial number n (1..461); number 0 and anything outside give an empty monomial.
const Monomial& monomial(int n);

// The whole table, entries 0..461 (entry 0 empty), for loops over many terms.
const Monomial* monomial_table();

// Number (1..461) of the monomial with exponents expo[MI_X..MI_T] (degree 1
// to 5), or 0 when there is none.
int monomial_number(const std::array<int, 6>& expo);

// First and last monomial number of degree d (1..5).
int monomial_block_first(int d);
int monomial_block_last(int d);

// Label of monomial n as the listing prints it: letters x a y b p l
// (l for the sixth input), right-aligned in 5 characters ("   xa").
const char* monomial_label(int n);

// Row length of a record read for `order`: 83 (orders 1-3), 209 (4), 461
// (5); 0 for any other order.
int matrix_row_length(int order);

// Last monomial number summed for an element of `order`: 6, 27, 83, 209,
// 461; 0 for any other order.
int matrix_last_term(int order);

// ---------------------------------------------------------------- record
struct s_matrix;

// The six row sums of a prepared map to `order` for finite inputs in[0..5]
// into out[0..5] (see matrix_sums).
using MatrixSums = void (*)(const s_matrix& m, int order, const double* in, double* out);

// The ways simult can sum: path * 3 + variant (see MatrixPath and
// matrix_row_sums) for a path and variant set for tests and benchmarks, and
// the default, the path chosen for the map in the widest variant.
constexpr int matrix_default_selection = 9;
constexpr int matrix_selections = 10;

// One loaded transfer matrix. Rows 1..6 are the outputs x (cm), a (mrad),
// y (cm), b (mrad), p (%), l (path-length difference, cm); every row holds
// all 461 terms (0 where the file gave none), whatever order it was read for.
struct s_matrix {
    double d_length = 0.0;    // section length along the reference path, cm
    int icode = 0;            // source layout: 1 GIOS, 2 TRANSPORT, 3 GICO, 4 BELTO
    int order = 0;            // order (1..5) the record was read for
    int matrix_size = 0;      // row length read: 83, 209 or 461
    double d_pp_file = 0.0;   // (p|p) as the file gave it, before tracking set it to 1.0

    // Coefficient of monomial `term` (1..461) in output `row` (1..6); 0 out of range.
    double get(int row, int term) const;
    // Sets / adds to a coefficient; out-of-range rows or terms are ignored.
    void set(int row, int term, double value);
    void add(int row, int term, double value);
    // Sets every coefficient to 0.
    void clear();

    // Coefficients of one term, lanes 1..6 = rows 1..6 (lanes 0 and 7 are 0).
    const double* term_row(int term) const { return coef_[term].data(); }

    // Builds the list of terms with a non-zero coefficient and their packed
    // form (done by the application when the coefficients changed since the
    // last call).
    void prepare() const;

    // Terms with a non-zero coefficient, ascending, and the count of them up
    // to each degree (index 0..5). Valid after prepare().
    const std::uint16_t* active_terms() const { return active_.data(); }
    int active_count(int degree) const { return active_end_[degree]; }
    bool prepared() const { return !dirty_; }

    // Packed form for the application. Each degree's terms form two streams,
    // each in ascending term order: the terms with a non-zero coefficient in
    // rows x, a, p or l, and those with one in rows y or b. Entry k of a
    // degree holds the k-th term of both streams (a stream that ran out holds
    // a term of zero coefficients): lanes 0..3 the coefficients of rows
    // 1, 2, 5, 6 of the first, lanes 4 and 5 those of rows 3, 4 of the
    // second, lanes 6 and 7 are 0. A mid-plane symmetric map thus needs about
    // half as many entries as it has terms. The factors of entry k are given
    // as offsets (in doubles) into a table of 36 vectors of eight, one per
    // pair of inputs (i, j): i in lanes 0..3 and j in lanes 4..7; offset
    // (6 i + j) * 8. Entries of degree d are packed_count(d-1) .. packed_count(d)-1.
    // When the two streams are mostly the same terms (a map without mid-plane
    // symmetry) the pairing saves nothing; then each entry is one term in
    // both halves and its factors are the input slots themselves
    // (PackedLayout::terms, packed_pairs() false).
    // A map symmetric about the mid-plane (rows x, a, p, l only on terms of
    // even power in y and b, rows y and b only on odd ones) that is not too
    // sparse is packed in a fixed pairing known at compile time instead: the
    // k-th even term of a degree with its k-th odd term, counting every term
    // of the numbering whether its coefficients are zero or not, over the
    // terms without t (PackedLayout::midplane) or, when a term with t has a
    // non-zero coefficient, over all terms (PackedLayout::midplane_t). The
    // entries and factor offsets have the same form as the pairs above.
    enum class PackedLayout : std::uint8_t { terms, pairs, midplane, midplane_t };
    struct alignas(64) PackedTerm {
        std::array<double, 8> c;
    };
    using PackedFactors = std::array<std::uint16_t, 8>;
    const PackedTerm* packed_coefficients() const { return packed_.data(); }
    const PackedFactors* packed_factors() const { return factors_.data(); }
    int packed_count(int degree) const { return packed_end_[degree]; }
    PackedLayout packed_layout() const { return layout_; }
    bool packed_pairs() const { return layout_ != PackedLayout::terms; }

    // The row sums of the map for `order` (1..5) under `selection`
    // (0..matrix_selections-1), chosen when the map was prepared: a call
    // through it is all simult spends on the choice per ray. Valid after
    // prepare(); null for an instruction set the processor lacks.
    MatrixSums row_sums(int selection, int order) const { return sums_[selection][order]; }

private:
    alignas(64) std::array<std::array<double, 8>, matrix_terms + 1> coef_{};
    mutable std::array<PackedTerm, matrix_terms> packed_{};
    mutable std::array<PackedFactors, matrix_terms> factors_{};
    mutable std::array<std::uint16_t, matrix_terms> active_{};
    mutable std::array<int, 6> active_end_{};
    mutable std::array<int, 6> packed_end_{};
    mutable PackedLayout layout_ = PackedLayout::terms;
    mutable std::array<std::array<MatrixSums, 6>, matrix_selections> sums_{};
    mutable bool dirty_ = true;
};

using MatrixTable = std::vector<std::unique_ptr<s_matrix>>;

// Run-wide optics state.
struct OpticsState {
    MatrixTable p_matrix;                  // by matrix number 1..800 ([0] unused)
    std::vector<double> d_matrix_length;   // length (cm) of each matrix number, from its reading
    int b_electric_field = 0;              // deck option "electric": mass-per-charge input for GICO maps

    OpticsState();
};
extern OpticsState optics;

// Empties the matrix table and the kept lengths and clears the electric option.
void optics_reset();

// Puts `m` into slot `number` (1..800) of optics.p_matrix, replacing what was
// there (test seam and set-up). Out-of-range numbers are ignored.
void optics_set_matrix(int number, std::unique_ptr<s_matrix> m);

// ---------------------------------------------------------------- units and maps
// Unit factor of monomial n: 100 per x, y, p, t or g and 1000 per a or b.
// Outside 1..461 it prints "siconv: i is not in table." and gives 1.
double siconv_factor(int n);

// Converts the coefficients of rows 1..6, terms 1..matrix_size, from metres,
// radians and fractions to cm, mrad and percent: c = f(row) * c / f(term).
void siconv(s_matrix& m, int matrix_size);

// Internal monomial (or row) number of a TRANSPORT term code (1..6, 11..66,
// 111..666, digits non-decreasing; 5 = path length, 6 = momentum). Any other
// code prints "ar: i not in table." and stops the run with -72.
int ar(int i);

// Internal monomial (or row) number of GICO term number i (1..461). Outside
// 1..461 it prints "gicosyar: i not in table." and stops the run with -72.
int gicoar(int i);

// ---------------------------------------------------------------- application
// Carries the ray d_teilchen through matrix element i_element: inputs from the
// ray against the element's reference (slots 1 number, 2 mass u, 3 charge,
// 5 order, 7 momentum MeV/c), the six polynomials to the element's order,
// then new x, a, y, b, energy (MeV/u), time and flight time (us). An order
// outside 1..5 stops the run with -67; a missing matrix with -26.
void simult(Ray& d_teilchen, const MatrixTable& p_matrix, int i_element, const ElementData& d_data);

// The paths of the row sums: `packed` the packed terms of the map (see
// s_matrix::prepare), `plain` the non-zero terms one after another, six rows
// at once, `chosen` whichever of the two is the faster for the map (its
// packed layout and how many terms and entries it has), the order and the
// instruction set, settled once when the map is prepared (what simult does).
// All give the same bits.
enum class MatrixPath { chosen, packed, plain };

// The row sums map m takes for `order` (1..5) under `selection` (see
// matrix_default_selection): what prepare() stores for s_matrix::row_sums.
// Null for an instruction set the processor lacks or arguments out of range.
MatrixSums matrix_sums(const s_matrix& m, int selection, int order);

// The path (packed or plain) the choice takes for map m at `order` (1..5) in
// `variant` (as for matrix_row_sums); `chosen` when the processor lacks the
// variant or the order is out of range.
MatrixPath matrix_chosen_path(const s_matrix& m, int order, int variant);

// The six row sums of matrix m to `order` for finite inputs in[0..5] (x, a,
// y, b, p, t) into out[0..5], as simult forms them, by `path`. `variant`
// picks the instruction set of the packed kernels: 0 the baseline, 1 AVX2,
// 2 AVX-512F, -1 the widest this processor runs (what simult uses). All
// variants give the same bits; false when the processor lacks the variant
// asked for or the order is outside 1..5.
bool matrix_row_sums(const s_matrix& m, int order, const double in[6], double out[6], int variant,
                     MatrixPath path = MatrixPath::chosen);

// Makes simult sum by `variant` and `path` from now on (tests and benchmarks;
// -1 and chosen restore the default). False, changing nothing, when the
// processor lacks the variant.
bool matrix_use_variant(int variant, MatrixPath path = MatrixPath::chosen);

// ---------------------------------------------------------------- set-up
// The second set-up pass at matrix element i_element (type code 6).
// With b_first_pass (every open loop on its first pass, or no loop) it reads
// the file c_mem[slot 1] (prefix c_mafile) for the element's order into
// optics.p_matrix[slot 1], sets (p|p) to 1.0, writes the reference momentum
// (slot 7, MeV/c) and velocity (slot 8, cm/s) and keeps the matrix length.
// On later passes it only gives the kept length.
// d_length_cm receives the length the element adds to the running beam-line
// length. Returns 0, or 1 after printing the message and raising opt.b_error
// (reference mass below charge). A file that cannot be read completely, a
// matrix number outside 1..800 and zero reference values stop the run with -66.
int siinit_matrix(int i_element, ElementData& d_data, const std::vector<std::string>& c_mem,
                  const std::string& c_mafile, int b_first_pass, double& d_length_cm);
