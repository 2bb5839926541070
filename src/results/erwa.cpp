/*
 * Gathers, for each charge-state pattern and each expected-value point, the count and four moments
 * (sum, sum of squares, maximum, minimum) of a ray's quantities, and prints them per fragment as a
 * listing and as table rows. erwa_allocate sizes flat arrays of one cell per pattern and point.
 * erwasum adds one ray to its cell. erwaprn and erwapr1 walk the patterns recursively, point by
 * point, and descend into child patterns where more charge-state elements follow. The run-wide
 * erwa_state must be allocated before rays are summed, and erwa_fragment_done prints it and then
 * zeroes it between fragments.
 */
#include "results/erwa.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <new>

#include "results/table.h"
#include "core/abort.h"

ErwaState erwa_state;

// ---------------------------------------------------------------- allocation

std::int64_t erwa_pattern_count(int i_chargemax, int i_umladmax)
{
    // The count is radix to the power i_umladmax, each charge-state element adding one base-radix
    // digit, and a radix below 1 counts as 1. Example: radix 3 with 2 elements gives 9 patterns,
    // and a negative element count gives 0.
    const std::int64_t radix = i_chargemax < 1 ? 1 : i_chargemax;
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    if (i_umladmax < 0) return 0;
    std::int64_t n = 1;
    for (int k = 0; k < i_umladmax; ++k) {
        // The check comes before the multiplication, so the product saturates at the largest int64
        // instead of overflowing, and the caller's limit check can then refuse it.
        if (n > top / radix) return top;
        n *= radix;
    }
    return n;
}

int erwa_allocate(ErwaState& acc, int i_ewmax, int i_chargemax, int i_umladmax)
{
    // The accumulator is reset first, so every failing return leaves it empty; with no
    // expected-value points nothing is allocated and 0 is returned.
    acc = ErwaState();
    if (i_ewmax < 1) return 0;
    const std::int64_t patterns = erwa_pattern_count(i_chargemax, i_umladmax);
    // The limit is compared by division so that patterns * i_ewmax is never formed while it could
    // overflow.
    if (patterns > erwa_max_cells / i_ewmax) {
        printf("error*main #4* %lld charge-state patterns (radix %d, %d charge-state elements)"
               " at %d expected-value points exceed the limit of %lld sums\n",
               static_cast<long long>(patterns), i_chargemax, i_umladmax, i_ewmax,
               static_cast<long long>(erwa_max_cells));
        return -18;
    }
    // There is one cell per pattern and point. d_aver holds erwa_moments blocks of erwa_quantities
    // values per cell, the counts hold one value per cell, and the range count holds one value per
    // pattern.
    const std::size_t cells = static_cast<std::size_t>(patterns) * static_cast<std::size_t>(i_ewmax);
    // what is moved forward with each allocation step, so the message names the array that failed;
    // only the first format uses the extra 0 argument.
    const char* what = "error*main #4* allocation error d_aver[%d]\n";
    try {
        acc.d_aver.assign(cells * erwa_moments * erwa_quantities, 0.0);
        what = "error*main #5*allocation error i_number\n";
        acc.i_number.assign(cells, 0);
        acc.i_neutral.assign(cells, 0);
        what = "error*main #6*allocation error i_rnumber\n";
        acc.i_rnumber.assign(static_cast<std::size_t>(patterns), 0);
        what = "error*main #7*allocation error c_chargepat\n";
        // This is a buffer of spaces for the printed pattern, two characters per element position.
        acc.c_chargepat.assign(2 * (static_cast<std::size_t>(i_umladmax < 0 ? 0 : i_umladmax) + 2), ' ');
    } catch (const std::bad_alloc&) {
        printf(what, 0);
        acc = ErwaState();
        return -18;
    }
    acc.i_ewmax = i_ewmax;
    // i_chbnd is the highest pattern number; the printing accessors read any pattern above it as
    // empty.
    acc.i_chbnd = static_cast<int>(patterns);
    return 0;
}

void erwa_clear(ErwaState& acc)
{
    // Only the values are zeroed; the sizes and i_chbnd stay, so the same layout serves the next
    // fragment.
    std::fill(acc.d_aver.begin(), acc.d_aver.end(), 0.0);
    std::fill(acc.i_number.begin(), acc.i_number.end(), 0);
    std::fill(acc.i_neutral.begin(), acc.i_neutral.end(), 0);
    std::fill(acc.i_rnumber.begin(), acc.i_rnumber.end(), 0);
}

// ---------------------------------------------------------------- sums

namespace {

// Adds v to the moments of one quantity; the first ray of a cell sets them.
inline void add_value(double* sum, double* sq, double* mx, double* mn, double v, bool first)
{
    // The first value is set rather than added, so the zeros of a cleared cell never act as a
    // maximum or minimum.
    if (first) {
        *sum = v;
        *sq = v * v;
        *mx = v;
        *mn = v;
    } else {
        *sum += v;
        *sq += v * v;
        if (*mx < v) *mx = v;
        if (*mn > v) *mn = v;
    }
}

}  // namespace

void erwasum(const Ray& d_teilchen, int i, ErwaState& acc, int i_chpos)
{
    // Check mode prints a trace of the call and the first 15 ray slots.
    const bool check = opt.b_check != 0;
    if (check) {
        printf("  erwasum : erwasum wird abgearbeitet\n");
        printf("  i= %d, i_chpos= %d\n", i, i_chpos);
        for (int k = 0; k <= 14; ++k) printf("%g ", d_teilchen[k]);
        printf("\n");
        printf("  erwasum : %d\n", i_chpos);
    }

    // magnetic rigidity in Tm from mass, energy per u and charge state; a
    // neutral atom has none
    const double e = d_teilchen[R_E];
    const double charge = d_teilchen[R_Z] - d_teilchen[R_EL];
    const bool neutral = charge == 0.0;
    // Rigidity in Tm comes from the momentum per u, sqrt(e (e + 2 m_u)) with m_u in MeV, times the
    // mass over the charge state. For a neutral ray the division by zero gives a non-finite value,
    // which is never stored.
    const double brho = d_teilchen[R_MASS] * std::sqrt(e * (e + 1862.9881908)) / charge * 3.1071306 / 931.4940954;

    bool rejected = false;
    // Any non-finite quantity in slots 1 to 13 rejects the whole ray. In check mode the loop goes
    // on so that every bad slot is reported.
    for (int k = 1; k <= 13; ++k) {
        if (!std::isfinite(d_teilchen[k])) {
            rejected = true;
            if (!check) break;
            printf("erwasum: teilchen[%d] is nan\n", k);
        }
    }

    // Rejected rays and rays that the accumulator does not hold leave every count and sum
    // unchanged.
    if (!rejected && acc.holds(i_chpos, i)) {
        // The count is raised before the moments, so n == 1 marks the ray that sets them.
        const std::int64_t n = ++acc.number(i_chpos, i);
        const bool first = n == 1;
        if (neutral) ++acc.neutral(i_chpos, i);
        // the first charged ray sets the moments of the rigidity
        const bool first_charged = n - acc.neutral(i_chpos, i) == 1;
        // The moments of a cell lie erwa_quantities apart (sums, squares, maxima, minima), and
        // quantity q sits at offset q - 1 within each block.
        double* c = &acc.d_aver[acc.aver_index(1, i_chpos, 1, i)];
        double* sum = c;
        double* sq = c + erwa_quantities;
        double* mx = c + 2 * erwa_quantities;
        double* mn = c + 3 * erwa_quantities;
        // The range is skipped here because it is summed once per pattern below, not per point.
        for (int q = 1; q <= 13; ++q) {
            if (q == R_RANGE) continue;
            add_value(sum + q - 1, sq + q - 1, mx + q - 1, mn + q - 1, d_teilchen[q], first);
        }
        // Example: a neutral ray is followed by a charged one. For the charged ray n = 2 and
        // neutral = 1, so first_charged is true and it sets the rigidity moments.
        if (!neutral) {
            const int q = R_BRHO;
            add_value(sum + q - 1, sq + q - 1, mx + q - 1, mn + q - 1, brho, first_charged);
        }

        // the range: one cell per pattern, at point slot 1
        const double r = d_teilchen[R_RANGE];
        // A zero range counts as no range and is not summed. A nonzero one goes into the point-1
        // cell of the pattern, whatever point i the ray reached.
        if (r != 0.0) {
            const std::int64_t nr = ++acc.rnumber(i_chpos);
            const std::size_t q = R_RANGE - 1;
            double* rc = &acc.d_aver[acc.aver_index(1, i_chpos, 1, 1)];
            add_value(rc + q, rc + erwa_quantities + q, rc + 2 * erwa_quantities + q,
                      rc + 3 * erwa_quantities + q, r, nr == 1);
        }
    }

    if (check) printf(" exit erwasum : i = %5d\n", i);
}

// ---------------------------------------------------------------- printing

namespace {

// Captions and units of the quantities in the listing.
const char* const c_text[15] = {
    "         ", "    x    ", "    a    ", "    y    ", "    b    ", " energy  ",
    "  time   ", " mass    ", "   z     ", "electrons", " nf/nsf  ", "  range  ",
    " tof-tim ", " delta e ", "  brho   "};
const char* const c_einheit[15] = {
    "      ", " cm   ", " mrad ", " cm   ", " mrad ", " MeV/u", " mu s ", "  u   ",
    "      ", "      ", "      ", "      ", " mu s ", " MeV  ", "  Tm  "};

// The quantities of a block, in printing order.
const int print_order[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14};

// a / b, with 0 for a zero divisor: a missing production rate or an empty
// ray count must not put infinities or NaN into the listing and the table.
inline double quot(double a, double b)
{
    return b == 0.0 ? 0.0 : a / b;
}

// Everything one printing of a fragment shares.
struct Fragment {
    FILE* out = nullptr;
    int i_ewmax = 0;
    // This vector gives the number of charge-state elements up to each point, indexed from 1;
    // make_fragment checks that it never decreases.
    const std::vector<int>* i_ewumlad = nullptr;
    // The radix is the base of the pattern digits and is at least 1.
    int radix = 1;
    int i_fragment = 0;
    double f1 = 1.0;   // production-rate factor of the target's fragment
    double ff = 1.0;   // production-rate factor of this fragment
    int n_rows = 0;    // table rows 1 .. n_rows are read
    const TableDef* table = nullptr;
    double l = 0.0;    // rays of the fragment
    // These are the positions of the points, printed as z and stored for quantity 17.
    const std::vector<double>* d_sleng = nullptr;
    const ErwaState* acc = nullptr;
    const std::vector<std::string>* names = nullptr;
};

void lst(const Fragment& f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void lst(const Fragment& f, const char* fmt, ...)
{
    // Without a listing file nothing is printed, but the table is still filled and saved.
    if (f.out == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f.out, fmt, ap);
    va_end(ap);
}

int ewumlad(const Fragment& f, int p)
{
    return (*f.i_ewumlad)[static_cast<std::size_t>(p)];
}

// Charge-state elements between the previous point (or the start) and p.
int elements_before(const Fragment& f, int p)
{
    // Example: with counts 1, 1, 3 at points 1 to 3, point 2 has 0 elements before it and point 3
    // has 2.
    return p == 1 ? ewumlad(f, 1) : ewumlad(f, p) - ewumlad(f, p - 1);
}

std::int64_t count_of(const Fragment& f, std::int64_t pattern, int point)
{
    // A pattern or point outside the accumulator reads as no rays, so the walk can probe child
    // patterns without bounds checks of its own.
    if (pattern > f.acc->i_chbnd || !f.acc->holds(static_cast<int>(pattern), point)) return 0;
    return f.acc->number(static_cast<int>(pattern), point);
}

double aver_of(const Fragment& f, int m, std::int64_t pattern, int q, int point)
{
    if (pattern > f.acc->i_chbnd || !f.acc->holds(static_cast<int>(pattern), point)) return 0.0;
    return f.acc->aver(m, static_cast<int>(pattern), q, point);
}

std::int64_t neutral_of(const Fragment& f, std::int64_t pattern, int point)
{
    // If the neutral counts were never allocated, every pattern reads as having no neutral rays.
    if (pattern > f.acc->i_chbnd || !f.acc->holds(static_cast<int>(pattern), point) ||
        f.acc->i_neutral.empty())
        return 0;
    return f.acc->neutral(static_cast<int>(pattern), point);
}

std::int64_t rcount_of(const Fragment& f, std::int64_t pattern)
{
    if (pattern > f.acc->i_chbnd || !f.acc->holds(static_cast<int>(pattern), 1)) return 0;
    return f.acc->rnumber(static_cast<int>(pattern));
}

int row_point(const Fragment& f, int k)
{
    // Column 1 of a table row holds the point, where 0 means every point, and column 2 holds the
    // code that row_code reads.
    return f.table->i_tabdata[static_cast<std::size_t>(k)][1];
}

int row_code(const Fragment& f, int k)
{
    return f.table->i_tabdata[static_cast<std::size_t>(k)][2];
}

// Mean and sigma from n values with sum s1 and sum of squares s2; a negative
// variance (rounding) becomes 0.
void moments(double s1, double s2, double n, double& mean, double& sigma)
{
    // Sigma is the sample deviation with n - 1. Example: the values 1 and 3 give s1 = 4, s2 = 10
    // and n = 2, so the mean is 2, the variance is (10 - 8) / 1 = 2 and sigma is 1.414. A single
    // value gives sigma 0.
    mean = s1 / n;
    double var = n >= 2 ? (s2 - s1 * s1 / n) / (n - 1) : 0.0;
    if (var < 0.0) var = 0.0;
    sigma = std::sqrt(var);
}

void print_pattern(const Fragment& f, int i_ew, std::int64_t pattern, std::string& pat)
{
    const int top = ewumlad(f, i_ew);
    const std::size_t len = 2 * static_cast<std::size_t>(top) + 2;
    if (pat.size() < len) pat.resize(len, ' ');
    // pattern - 1 is written in base radix, lowest digit at position top, each digit as two
    // decimal characters at 2k and 2k + 1. Example: radix 3, pattern 6 and two elements: 5 is 12
    // in base 3, so the two positions read 01 and 02.
    std::int64_t c = pattern - 1;
    for (int k = top; k >= top - elements_before(f, i_ew); --k) {
        const std::int64_t d = c % f.radix;
        pat[2 * static_cast<std::size_t>(k)] = static_cast<char>('0' + d / 10 % 10);
        pat[2 * static_cast<std::size_t>(k) + 1] = static_cast<char>('0' + d % 10);
        c = (c - d) / f.radix;
    }
    // The string is cut back to this point's length, which drops any characters written earlier
    // for deeper points.
    pat.resize(len);
}

// Head of the block of point p, down to the transmission lines.
void print_head(const Fragment& f, int p, std::int64_t n, double w, const std::string& pat)
{
    lst(f, "\n  ********* expected value %3d", p);
    lst(f, " *********************************************\n");
    const std::vector<std::string>& names = *f.names;
    lst(f, "        (%s)\n\n",
        static_cast<std::size_t>(p) < names.size() ? names[static_cast<std::size_t>(p)].c_str() : "");
    if (f.i_fragment == 0)
        lst(f, " primary beam\n");
    else
        lst(f, "   i_fragment  = %9d\n", f.i_fragment);
    if (ewumlad(f, f.i_ewmax) > 0) lst(f, "   charge-state pattern: %s\n", pat.c_str());
    lst(f, "   tr: particles  =  %9lld", static_cast<long long>(n));
    if (f.i_fragment == 0) {
        // For the beam (fragment 0) the weight sum is shown as it is; a fragment's weight is
        // scaled by f1 / ff and its raw sum is shown in brackets.
        lst(f, " wi: teilchen  =  %14.3f\n", w);
    } else {
        lst(f, " wi: particles  =  %14.3f ", quot(w * f.f1, f.ff));
        lst(f, "(%14.3f)\n", w);
    }
    lst(f, "      tr: opt    =%11.6g", quot(static_cast<double>(n), f.l));
    if (f.i_fragment == 0) {
        lst(f, "    tr: total =%11.6g\n", quot(w, f.l));
    } else {
        lst(f, "    tr: total =%11.6g\n", quot(quot(w * f.f1, f.ff), f.l));
        lst(f, "      yield  =  %14.6g particles/incident particles\n", quot(w * f.f1, f.l));
    }
}

// Calls cell(k, kind, q) for every table row k that shows point p (or every
// point), with the row's kind (0 mean, 1 sigma) and quantity q.
template <class Cell>
void for_rows_of_point(const Fragment& f, int p, Cell cell)
{
    for (int k = 1; k <= f.n_rows; ++k) {
        const int point = row_point(f, k);
        if (point != p && point != 0) continue;
        const int code = row_code(f, k);
        // Example: code 106 gives kind 1 (sigma) of quantity 6 (energy).
        const int kind = code / 100;
        cell(k, kind, code - 100 * kind);
    }
}

// Table cells of the special quantities (transmission, weighted
// transmission, position, yield) at point p; every other column of the
// point starts empty.
void fill_special(const Fragment& f, ErwaTable& tab, int p, std::int64_t n, double w)
{
    const double tr = quot(static_cast<double>(n), f.l);
    for_rows_of_point(f, p, [&](int k, int kind, int q) {
        auto& cellrow = tab[static_cast<std::size_t>(k)];
        switch (q) {
        // Column 2 always receives the transmission n / l for the special quantities 15 to 18.
        case 15: cellrow[1] = tr; break;
        case 16: cellrow[1] = quot(f.f1 * quot(w, f.l), f.ff); break;
        case 17: cellrow[1] = (*f.d_sleng)[static_cast<std::size_t>(p)]; break;
        case 18:
            cellrow[1] = kind == 0 ? quot(f.f1 * w, f.l)
                                   : f.f1 * quot(w, f.l) / std::sqrt(static_cast<double>(n));
            break;
        default:
            // Ordinary quantities are cleared here and filled later by fill_quantity; the return
            // skips writing the transmission into column 2.
            cellrow[1] = 0.0;
            cellrow[2] = 0.0;
            return;
        }
        cellrow[2] = tr;
    });
}

// Table cells of quantity j (mean for kind 0, sigma for kind 1) at point p.
void fill_quantity(const Fragment& f, ErwaTable& tab, int p, int j, double tr, double mean,
                   double sigma)
{
    for_rows_of_point(f, p, [&](int k, int kind, int q) {
        if (q != j) return;
        auto& cellrow = tab[static_cast<std::size_t>(k)];
        // A kind other than 0 or 1 leaves column 1 as it was and only sets the transmission.
        if (kind == 0)
            cellrow[1] = mean;
        else if (kind == 1)
            cellrow[1] = sigma;
        cellrow[2] = tr;
    });
}

// A pattern that no ray brought to point p: the columns of p and of the
// later points have no value.
void clear_from(const Fragment& f, ErwaTable& tab, int p, bool only_p = false)
{
    for (int k = 1; k <= f.n_rows; ++k) {
        // Rows marked for every point (point 0) are never cleared, because p is at least 1.
        if (only_p ? row_point(f, k) == p : row_point(f, k) >= p) {
            tab[static_cast<std::size_t>(k)][1] = 0.0;
            tab[static_cast<std::size_t>(k)][2] = 0.0;
        }
    }
}

// Whether rays of `pattern` (or of the patterns descending from it behind
// charge-state elements) reached point p or a later point.
bool rays_from(const Fragment& f, std::int64_t pattern, int p)
{
    for (int q = p; q <= f.i_ewmax; ++q) {
        if (count_of(f, pattern, q) > 0) return true;
        // Where more elements follow point q, the rays continue as child patterns. Example: radix
        // 3 and one element between the points give pattern 2 the children 4 to 6.
        if (q < f.i_ewmax && ewumlad(f, q) < ewumlad(f, q + 1)) {
            const std::int64_t below = erwa_pattern_count(f.radix, elements_before(f, q + 1));
            for (std::int64_t c = (pattern - 1) * below + 1; c <= pattern * below; ++c)
                if (rays_from(f, c, q + 1)) return true;
            // The children carry every later point, so the parent's own cells beyond q are not
            // consulted.
            return false;
        }
    }
    return false;
}

void print_patterns(const Fragment& f, int i_ew, std::int64_t first, std::string& pat,
                    ErwaTable& tab, int i_tablen)
{
    const bool check = opt.b_check != 0;
    if (check) printf("  erwapr1 : erwapr1  wird abgearbeitet \n");
    // npat is the number of patterns at this level: one per combination of the elements before
    // point i_ew, starting at first.
    const std::int64_t npat = erwa_pattern_count(f.radix, elements_before(f, i_ew));
    const int m = ewumlad(f, f.i_ewmax);

    for (std::int64_t pattern = first; pattern < first + npat; ++pattern) {
        print_pattern(f, i_ew, pattern, pat);
        for (int p = i_ew; p <= f.i_ewmax; ++p) {
            const std::int64_t n = count_of(f, pattern, p);
            const double w = aver_of(f, 1, pattern, R_W, p);
            print_head(f, p, n, w, pat);
            // This case is a point no ray filled while later points did. Only its own columns are
            // cleared, and the walk moves on, through the child patterns if more elements follow.
            if (n < 1 && p < f.i_ewmax && rays_from(f, pattern, p + 1)) {
                // a point that no ray filled (the last pass of a loop run
                // once): the rays go on to the later points
                clear_from(f, tab, p, true);
                if (ewumlad(f, p) < ewumlad(f, p + 1)) {
                    const std::int64_t below = erwa_pattern_count(f.radix, elements_before(f, p + 1));
                    print_patterns(f, p + 1, (pattern - 1) * below + 1, pat, tab, i_tablen);
                    break;
                }
                continue;
            }
            if (n < 1) {
                // No ray reached this point or any later one, so the rest of the table columns are
                // cleared and the row set is saved. Each path through the patterns ends in exactly
                // one savtab call.
                clear_from(f, tab, p);
                savtab(i_tablen, tab, m, pat);
                break;
            }
            const double nd = static_cast<double>(n);
            const double tr = quot(nd, f.l);

            lst(f, "                       z   =  %14.4f", (*f.d_sleng)[static_cast<std::size_t>(p)]);
            lst(f, "cm\n");
            fill_special(f, tab, p, n, w);

            // neutral atoms have no rigidity: its moments are over the charged rays
            const std::int64_t neutral = neutral_of(f, pattern, p);
            // Neutral rays add no rigidity, so the rigidity moments are divided over the charged
            // rays only.
            const std::int64_t charged = n - neutral;
            for (int j : print_order) {
                double mean = 0.0, sigma = 0.0;
                const bool rigidity = j == R_BRHO;
                // With no charged rays, the rigidity mean and sigma stay 0, and its table rows get
                // a transmission of 0.
                if (!rigidity || charged > 0)
                    moments(aver_of(f, 1, pattern, j, p), aver_of(f, 2, pattern, j, p),
                            rigidity ? static_cast<double>(charged) : nd, mean, sigma);
                lst(f, "\n     < %s >= %13.6e%s ", c_text[j], mean, c_einheit[j]);
                lst(f, " sigma %s = %13.6e%s\n", c_text[j], sigma, c_einheit[j]);
                lst(f, "   max %s  = %13.6e%s ", c_text[j], aver_of(f, 3, pattern, j, p), c_einheit[j]);
                lst(f, "   min %s = %13.6e%s\n", c_text[j], aver_of(f, 4, pattern, j, p), c_einheit[j]);
                if (rigidity && neutral > 0)
                    lst(f, "   brho over the %lld charged rays: %lld neutral atoms have no rigidity\n",
                        static_cast<long long>(charged), static_cast<long long>(neutral));
                // a rigidity of no charged ray is no value of the table
                fill_quantity(f, tab, p, j, rigidity && charged == 0 ? 0.0 : tr, mean, sigma);
            }

            // At the last point the per-pattern range moments are printed, and then the pattern's
            // table row set is saved.
            if (p == f.i_ewmax) {
                const std::int64_t nr = rcount_of(f, pattern);
                double mean = 0.0, sigma = 0.0;
                if (nr > 0) {
                    const double nrd = static_cast<double>(nr);
                    const double s1 = aver_of(f, 1, pattern, R_RANGE, 1);
                    const double s2 = aver_of(f, 2, pattern, R_RANGE, 1);
                    mean = s1 / nrd;
                    double var = nr >= 2 ? (s2 - s1 * s1 / nrd) / (nrd - 1) : 0.0;
                    if (var < 0.0) var = -var;
                    sigma = std::sqrt(var);
                    lst(f, "\n\n     < range > = %13.6e mg/cm**2", mean);
                    lst(f, " sigma range= %13.6e mg/cm**2\n", sigma);
                    lst(f, "     max range = %13.6e mg/cm**2", aver_of(f, 3, pattern, R_RANGE, 1));
                    lst(f, "  min range = %13.6e mg/cm**2\n", aver_of(f, 4, pattern, R_RANGE, 1));
                }
                // The range cells are filled even when no ray had a range, with a mean and sigma
                // of 0.
                fill_quantity(f, tab, p, R_RANGE, tr, mean, sigma);
                savtab(i_tablen, tab, m, pat);
                break;
            }
            // The later points of this pattern belong to its child patterns, so the walk recurses
            // into them and leaves this pattern's point loop.
            if (ewumlad(f, p) < ewumlad(f, p + 1)) {
                const std::int64_t below = erwa_pattern_count(f.radix, elements_before(f, p + 1));
                print_patterns(f, p + 1, (pattern - 1) * below + 1, pat, tab, i_tablen);
                break;
            }
        }
    }
    if (check) printf("  erwapr1 : end of erwapr1  \n");
}

// Sets up the shared values of one printing; false (after a message) when
// the set-up tables do not fit together.
bool make_fragment(Fragment& f, int i_ewmax, const std::vector<int>& i_ewumlad, int i_chargemax,
                   int i_fragment, const TableDef* p_table, int i_tablen, long l_beam,
                   const std::vector<double>& d_sleng, const ErwaState& acc,
                   const std::vector<std::string>& erwa_name)
{
    f.out = run.listing;
    f.i_ewmax = i_ewmax;
    f.i_ewumlad = &i_ewumlad;
    f.radix = i_chargemax < 1 ? 1 : i_chargemax;
    f.i_fragment = i_fragment;
    const std::vector<double>& v = run.d_v_gs;
    // f1 is the factor of fragment-table entry 1 and ff that of this fragment; a missing entry
    // counts as 1.
    f.f1 = v.size() > 1 ? v[1] : 1.0;
    f.ff = i_fragment >= 0 && static_cast<std::size_t>(i_fragment) < v.size()
               ? v[static_cast<std::size_t>(i_fragment)]
               : 1.0;
    f.table = p_table;
    f.n_rows = 0;
    if (p_table != nullptr && i_tablen > 0) {
        const int have = static_cast<int>(p_table->i_tabdata.size()) - 1;
        // The rows read are rows 1 to i_tablen + 2, and never more than the table holds, since its
        // row 0 is not read.
        f.n_rows = std::min(i_tablen + 2, have);
    }
    f.l = static_cast<double>(l_beam);
    f.d_sleng = &d_sleng;
    f.acc = &acc;
    f.names = &erwa_name;

    const std::size_t need = static_cast<std::size_t>(i_ewmax) + 1;
    // The point vectors are indexed from 1 and so need i_ewmax + 1 entries, and the element counts
    // must not decrease. Example: counts 2 then 1 fail.
    bool ok = i_ewmax >= 1 && i_ewumlad.size() >= need && d_sleng.size() >= need;
    if (ok) {
        int prev = 0;
        for (int p = 1; p <= i_ewmax && ok; ++p) {
            if (i_ewumlad[static_cast<std::size_t>(p)] < prev) ok = false;
            prev = i_ewumlad[static_cast<std::size_t>(p)];
        }
        // The patterns of all the elements must fit in the accumulator's i_chbnd patterns (at
        // least 1), or the walk would read past the sums.
        if (ok && erwa_pattern_count(f.radix, prev) > std::max(acc.i_chbnd, 1)) ok = false;
    }
    if (!ok)
        printf("erwaprn: the charge-state counts of the %d expected-value points do not fit the"
               " sums; no expected values printed\n", i_ewmax);
    return ok;
}

}  // namespace

void erwapr1(int i_ew, int i_ewmax, const std::vector<int>& i_ewumlad, int i_charge,
             int i_chargemax, std::string& c_chargepat, int i_fragment, int i_tablen,
             const TableDef* p_table, ErwaTable& d_erwtab, long l_beam,
             const std::vector<double>& d_sleng, const ErwaState& acc,
             const std::vector<std::string>& erwa_name)
{
    Fragment f;
    if (!make_fragment(f, i_ewmax, i_ewumlad, i_chargemax, i_fragment, p_table, i_tablen, l_beam,
                       d_sleng, acc, erwa_name))
        return;
    // i_ew is checked only after the set-up, so a bad point number returns silently while a bad
    // set-up prints its message.
    if (i_ew < 1 || i_ew > i_ewmax) return;
    // The table is only ever grown, never shrunk, so rows beyond i_tablen + 2 that the caller
    // holds are kept.
    if (d_erwtab.size() < static_cast<std::size_t>(i_tablen) + 3)
        d_erwtab.resize(static_cast<std::size_t>(i_tablen) + 3, std::array<double, 3>{});
    // i_charge is the first pattern number of the level that starts at point i_ew.
    print_patterns(f, i_ew, i_charge, c_chargepat, d_erwtab, i_tablen);
}

void erwaprn(int i_ewmax, const std::vector<int>& i_ewumlad, int i_chargemax,
             std::string& c_chargepat, int i_fragment, const TableDef* p_table, long l_beam,
             const std::vector<double>& d_sleng, const ErwaState& acc,
             const std::vector<std::string>& erwa_name)
{
    if (opt.b_check) printf("  erwaprn : erwaprn  wird abgearbeitet\n");
    // The table size minus 2 gives the number of table lines passed on, clamped at 0.
    int i_tablen = p_table != nullptr ? p_table->i_tabsize - 2 : 0;
    if (i_tablen < 0) i_tablen = 0;

    Fragment f;
    if (!make_fragment(f, i_ewmax, i_ewumlad, i_chargemax, i_fragment, p_table, i_tablen, l_beam,
                       d_sleng, acc, erwa_name))
        return;

    ErwaTable d_erwtab;
    try {
        d_erwtab.assign(static_cast<std::size_t>(i_tablen) + 3, std::array<double, 3>{});
    } catch (const std::bad_alloc&) {
        printf("erwaprn #1: allocation error\n");
        // A table that cannot be allocated stops the process with -55.
        korvel_abort(-55);
    }
    print_patterns(f, 1, 1, c_chargepat, d_erwtab, i_tablen);
}

void erwa_fragment_done(int i_fragment)
{
    // With no expected-value points or no allocated accumulator there is nothing to print or to
    // clear.
    if (run.i_ewmax <= 0 || !erwa_state.allocated()) return;
    erwaprn(run.i_ewmax, run.i_ewumlad, run.i_chargemax, erwa_state.c_chargepat, i_fragment,
            run.p_table.get(), run.l_beam, run.d_sleng, erwa_state, run.erwa_name);
    // Zeroing after printing makes the next fragment's rays start from empty cells.
    erwa_clear(erwa_state);
}
