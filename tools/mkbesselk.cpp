// mkbesselk: computes the polynomial coefficients and tables of the fast
// evaluation of the modified Bessel functions K0 and K1
// (src/reactions/bessel_k.cpp) and writes them as a C++ source file of
// constexpr arrays.
//
//   mkbesselk [-o FILE] [-q]
//
//   -o FILE   file to write (default: standard output)
//   -q        no report of the fit errors on standard error
//
// All arithmetic is in quadruple precision (__float128, libquadmath), the
// coefficients are rounded to double at the end.
//
// Below x = 1/16 (t = x^2 / 4 in [0, 2^-10]) the functions are written with
// their ascending series,
//   K0(x) = B(t) - L A(t),
//   K1(x) = 1/x + x (L C(t) - D(t)),           L = ln(x/2),
//   A(t) = sum t^k / k!^2                       (I0),
//   B(t) = sum psi(k+1) t^k / k!^2,
//   C(t) = 1/2 sum t^k / (k! (k+1)!)            (I1 / x),
//   D(t) = 1/4 sum (psi(k+1) + psi(k+2)) t^k / (k! (k+1)!),
// psi(k+1) = -gamma + 1 + 1/2 + ... + 1/k. A, B, C, D are entire functions of
// t; each is replaced by the polynomial of least degree whose Chebyshev
// interpolant on [0, 2^-10] meets the tolerance (economised series).
//
// From x = 1/16 to 256, in pieces of a binade [2^e (1 + j/n),
// 2^e (1 + (j+1)/n)), the functions themselves (below 2, n = 16) or the
// scaled functions h0 = e^x K0(x) and h1 = e^x K1(x) (from 2 on, n = 8) are
// interpolated at Chebyshev nodes of the piece, in y = (x - middle) /
// half-width in [-1, 1], all pieces of a range with one degree. Their values
// come from the integrals
//   e^x K0(x) = int_0^inf exp(-x (cosh u - 1)) du,
//   e^x K1(x) = int_0^inf exp(-x (cosh u - 1)) cosh u du,
// summed with the trapezoidal rule (its error falls like exp(-pi^2 / step)
// for these integrands, far below quadruple precision at the step 1/64);
// the series and the integrals are checked against each other where both
// hold, and against tabulated values.
//
// The interpolants are converted to powers of y (or t), rounded to double,
// and their errors measured in quadruple precision on a dense grid, rounded
// coefficients included.
//
// The logarithm L = ln(u), u = x/2, of the series evaluation is taken from a
// table: with the bits of u less those of 0.6875, u = 2^k z, z in
// [0.6875, 1.375), and the top 7 bits of z's fraction field pick one of 128
// cells; each cell holds an inverse g of its middle, rounded to 20
// significant bits so that z g is exact for a z of float precision, and
// ln(1/g). Then L = k ln 2 + ln(1/g) + ln(1 + r), r = z g - 1 exact,
// |r| < 2^-8, ln(1 + r) by its Taylor polynomial of degree 6.
//
// e^-x from 2 on: x = k ln2/64 + r, |r| <= ln2/128, e^-x = 2^-(k/64) e^-r with
// 2^(-j/64), j = 0 .. 63, from a table and ln2/64 in two parts (the first of
// 37 bits, so that k times it is exact for k < 2^15).
//
// The fast evaluation's bound on its distance from the exact evaluation is
// measured separately (tools/besselkcheck).
#include <quadmath.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Q = __float128;

// Decimal constant in quadruple precision (no literal suffix in standard C++).
Q q(const char* text) { return strtoflt128(text, nullptr); }

const Q euler_gamma = q("0.5772156649015328606065120900824024310");
const Q pi_q = q("3.1415926535897932384626433832795028842");

// ------------------------------------------------------------ references

// Coefficients of A, B, C, D (see the head) up to t^n.
struct SeriesCoefficients {
    std::vector<Q> a, b, c, d;
};

SeriesCoefficients series_coefficients(int n)
{
    SeriesCoefficients s;
    Q fact = 1;          // k!
    Q harmonic = 0;      // 1 + 1/2 + ... + 1/k
    for (int k = 0; k <= n; ++k) {
        if (k > 0) {
            fact *= k;
            harmonic += 1 / static_cast<Q>(k);
        }
        const Q fact1 = fact * (k + 1);
        const Q psi_k1 = -euler_gamma + harmonic;
        const Q psi_k2 = psi_k1 + 1 / static_cast<Q>(k + 1);
        s.a.push_back(1 / (fact * fact));
        s.b.push_back(psi_k1 / (fact * fact));
        s.c.push_back(1 / (2 * fact * fact1));
        s.d.push_back((psi_k1 + psi_k2) / (4 * fact * fact1));
    }
    return s;
}

const SeriesCoefficients& series()
{
    static const SeriesCoefficients s = series_coefficients(60);
    return s;
}

Q power_sum(const std::vector<Q>& c, Q t)
{
    Q r = 0;
    for (size_t k = c.size(); k-- > 0;) r = r * t + c[k];
    return r;
}

// K0 and K1 from the ascending series (any x > 0; accurate below about 4).
void k01_series(Q x, Q* k0, Q* k1)
{
    const SeriesCoefficients& s = series();
    const Q t = x * x / 4;
    const Q l = logq(x / 2);
    *k0 = power_sum(s.b, t) - l * power_sum(s.a, t);
    *k1 = 1 / x + x * (l * power_sum(s.c, t) - power_sum(s.d, t));
}

// e^x K0(x) and e^x K1(x) from the integrals (trapezoidal rule).
void h01_integral(Q x, Q* h0, Q* h1)
{
    const Q step = Q(1) / 64;
    Q s0 = Q(1) / 2, s1 = Q(1) / 2;  // u = 0: integrand 1, half weight
    // sinh and cosh of u/2 = j step/2 by the addition theorem, step by step
    const Q sh_step = sinhq(step / 2), ch_step = coshq(step / 2);
    Q sh = 0, ch = 1;
    const Q small = q("1e-45");
    for (;;) {
        const Q sh_next = sh * ch_step + ch * sh_step;
        ch = ch * ch_step + sh * sh_step;
        sh = sh_next;
        const Q e = expq(-x * 2 * sh * sh);  // cosh u - 1 = 2 sinh^2(u/2)
        const Q cosh_u = 1 + 2 * sh * sh;
        s0 += e;
        s1 += e * cosh_u;
        if (e * cosh_u < small * s1) break;
    }
    *h0 = s0 * step;
    *h1 = s1 * step;
}

// ------------------------------------------------------------ fitting

// Node i of n Chebyshev nodes on [-1, 1].
Q chebyshev_node(int i, int n) { return cosq(pi_q * (2 * i + 1) / (2 * n)); }

// Chebyshev coefficients on [-1, 1] from the values at the n nodes.
std::vector<Q> chebyshev_from_values(const std::vector<Q>& fv)
{
    const int n = static_cast<int>(fv.size());
    std::vector<Q> c(n);
    for (int k = 0; k < n; ++k) {
        Q s = 0;
        for (int j = 0; j < n; ++j) s += fv[j] * cosq(pi_q * k * (2 * j + 1) / (2 * n));
        c[k] = 2 * s / n;
    }
    c[0] /= 2;
    return c;
}

// Chebyshev coefficients of f on [-1, 1] from n nodes.
template <class F>
std::vector<Q> chebyshev(F f, int n)
{
    std::vector<Q> fv(n);
    for (int j = 0; j < n; ++j) fv[j] = f(chebyshev_node(j, n));
    return chebyshev_from_values(fv);
}

// Least degree whose dropped Chebyshev terms sum below tol * scale.
int degree_for(const std::vector<Q>& c, Q tol, Q scale)
{
    Q tail = 0;
    int n = static_cast<int>(c.size()) - 1;
    while (n > 0 && tail + fabsq(c[n]) < tol * scale) tail += fabsq(c[n--]);
    return n;
}

// Chebyshev series (first n+1 terms) as powers of y.
std::vector<Q> to_powers(const std::vector<Q>& c, int n)
{
    std::vector<Q> tprev(n + 1, 0), tcur(n + 1, 0), out(n + 1, 0);
    tprev[0] = 1;  // T0
    if (n >= 1) tcur[1] = 1;  // T1
    out[0] = c[0];
    if (n >= 1) out[1] += c[1];
    for (int k = 2; k <= n; ++k) {
        std::vector<Q> tnext(n + 1, 0);
        for (int i = 0; i < n; ++i) tnext[i + 1] += 2 * tcur[i];
        for (int i = 0; i <= n; ++i) tnext[i] -= tprev[i];
        for (int i = 0; i <= n; ++i) out[i] += c[k] * tnext[i];
        tprev = tcur;
        tcur = tnext;
    }
    return out;
}

// Powers of y = 2t/t_max - 1 rewritten as powers of t.
std::vector<Q> y_to_t(const std::vector<Q>& p, Q t_max)
{
    const int n = static_cast<int>(p.size()) - 1;
    std::vector<Q> out(n + 1, 0);
    // (s t - 1)^k = sum_i binom(k, i) s^i t^i (-1)^(k-i), s = 2/t_max
    for (int k = 0; k <= n; ++k) {
        Q binom = 1;
        for (int i = 0; i <= k; ++i) {
            if (i > 0) binom = binom * (k - i + 1) / i;
            const Q term = binom * powq(2 / t_max, i) * (((k - i) % 2) ? -1 : 1);
            out[i] += p[k] * term;
        }
    }
    return out;
}

std::vector<double> rounded(const std::vector<Q>& p)
{
    std::vector<double> r;
    for (Q v : p) r.push_back(static_cast<double>(v));
    return r;
}

Q eval_rounded(const std::vector<double>& p, Q y)
{
    Q r = 0;
    for (size_t k = p.size(); k-- > 0;) r = r * y + static_cast<Q>(p[k]);
    return r;
}

// ------------------------------------------------------------ output

std::string qstr(Q v)
{
    char buf[64];
    quadmath_snprintf(buf, sizeof buf, "%.30Qe", v);
    return buf;
}

void write_array(FILE* f, const char* name, const std::vector<double>& p)
{
    std::fprintf(f, "constexpr double %s[%zu] = {\n", name, p.size());
    for (double v : p) std::fprintf(f, "    %.17g,\n", v);
    std::fprintf(f, "};\n");
}

void write_table(FILE* f, const char* name, const std::vector<std::vector<double>>& rows)
{
    std::fprintf(f, "constexpr double %s[%zu][%zu] = {\n", name, rows.size(), rows[0].size());
    for (const auto& row : rows) {
        std::fprintf(f, "    {");
        for (size_t k = 0; k < row.size(); ++k)
            std::fprintf(f, "%s%.17g", k ? ", " : "", row[k]);
        std::fprintf(f, "},\n");
    }
    std::fprintf(f, "};\n");
}

// ------------------------------------------------------------ logarithm

constexpr int k_log_cell_bits = 7;
constexpr std::uint64_t k_log_offset = 0x3fe6000000000000;  // bits of 0.6875
constexpr int k_log_inverse_bits = 20;

double double_of(std::uint64_t b)
{
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Inverse of the middle of every cell (20 significant bits) and its log.
void log_table(std::vector<double>* inverse, std::vector<double>* log_of_inverse, bool report)
{
    constexpr int cells = 1 << k_log_cell_bits;
    constexpr int shift = 52 - k_log_cell_bits;
    Q worst_r = 0;
    for (int i = 0; i < cells; ++i) {
        const Q lo = double_of(k_log_offset + (static_cast<std::uint64_t>(i) << shift));
        const Q hi = double_of(k_log_offset + (static_cast<std::uint64_t>(i + 1) << shift));
        const Q g = 1 / ((lo + hi) / 2);
        int e = 0;
        frexpq(g, &e);
        const Q gr = ldexpq(roundq(ldexpq(g, k_log_inverse_bits - e)), e - k_log_inverse_bits);
        inverse->push_back(static_cast<double>(gr));
        log_of_inverse->push_back(static_cast<double>(-logq(gr)));
        worst_r = fmaxq(worst_r, fmaxq(fabsq(lo * gr - 1), fabsq(hi * gr - 1)));
    }
    if (report) {
        // the Taylor polynomial of degree 6 leaves out at most |r|^7 / 7 (alternating)
        std::fprintf(stderr, "logarithm: %d cells, |r| < %s, left out < %s\n", cells,
                     qstr(worst_r).c_str(), qstr(powq(worst_r, 7) / 7).c_str());
    }
}

// ------------------------------------------------------------ exponential

constexpr int k_exp_bits = 6;  // 64 steps per power of two

// 2^(-j/64) for j = 0 .. 63, and ln2/64 in two parts, the first with few
// enough bits that k times it is exact for k < 2^15.
void exp_table(std::vector<double>* table, double* step_hi, double* step_lo)
{
    constexpr int steps = 1 << k_exp_bits;
    for (int j = 0; j < steps; ++j) table->push_back(static_cast<double>(exp2q(-Q(j) / steps)));
    const Q step = logq(2) / steps;
    int e = 0;
    frexpq(step, &e);
    const Q hi = ldexpq(roundq(ldexpq(step, 37 - e)), e - 37);
    *step_hi = static_cast<double>(hi);
    *step_lo = static_cast<double>(step - hi);
}

constexpr int k_nodes = 24;
const Q k_tolerance = q("1e-18");         // dropped Chebyshev terms, relative: series
const Q k_tolerance_pieces = q("1e-15");  // and pieces
constexpr int k_scaled_pieces = 8;        // per binade, from 2 on
constexpr int k_direct_pieces = 16;       // per binade, below 2
constexpr int k_first_binade = 1, k_last_binade = 7;  // x from 2 to 256
constexpr int k_first_direct_binade = -4;  // x from 1/16 to 2

// Both functions fitted on pieces of binades from 2^first to 2^(last + 1): the
// scaled ones e^x K (scaled) or K itself, every piece with the least degree
// (the same for all) whose dropped Chebyshev terms stay below tol times the
// function's value at the piece's upper end (the smaller one).
struct Pieces {
    std::vector<std::vector<double>> table[2];
    int degree = 0;
    Q worst[2] = {0, 0};  // relative error, rounded coefficients, on a grid (if measured)

    void report(const char* what) const
    {
        std::fprintf(stderr, "%s: %d pieces, degree %d, rounded coefficients: K0 %s K1 %s\n",
                     what, static_cast<int>(table[0].size()), degree, qstr(worst[0]).c_str(),
                     qstr(worst[1]).c_str());
    }
};

Pieces fit_pieces(int first, int last, int per_binade, bool scaled, Q tol, bool measure)
{
    struct Piece {
        Q mid, half;
    };
    std::vector<Piece> pieces;
    for (int e = first; e <= last; ++e) {
        for (int j = 0; j < per_binade; ++j) {
            const Q lo = scalbnq(1 + static_cast<Q>(j) / per_binade, e);
            const Q hi = scalbnq(1 + static_cast<Q>(j + 1) / per_binade, e);
            pieces.push_back({(lo + hi) / 2, (hi - lo) / 2});
        }
    }
    auto values_at = [scaled](Q x, Q v[2]) {
        h01_integral(x, &v[0], &v[1]);
        if (!scaled) {
            const Q e = expq(-x);
            v[0] *= e;
            v[1] *= e;
        }
    };
    Pieces out;
    std::vector<std::vector<Q>> cheb[2];
    for (const Piece& p : pieces) {
        std::vector<Q> values[2];
        for (int i = 0; i < k_nodes; ++i) {
            Q v[2];
            values_at(p.mid + p.half * chebyshev_node(i, k_nodes), v);
            values[0].push_back(v[0]);
            values[1].push_back(v[1]);
        }
        Q v_end[2];
        values_at(p.mid + p.half, v_end);
        for (int f = 0; f < 2; ++f) {
            cheb[f].push_back(chebyshev_from_values(values[f]));
            out.degree = std::max(out.degree, degree_for(cheb[f].back(), tol, v_end[f]));
        }
    }
    for (int f = 0; f < 2; ++f)
        for (const std::vector<Q>& c : cheb[f])
            out.table[f].push_back(rounded(to_powers(c, out.degree)));
    for (size_t p = 0; measure && p < pieces.size(); ++p) {
        for (int i = 0; i <= 100; ++i) {
            const Q y = -1 + Q(i) / 50;
            Q v[2];
            values_at(pieces[p].mid + pieces[p].half * y, v);
            for (int f = 0; f < 2; ++f)
                out.worst[f] =
                    fmaxq(out.worst[f], fabsq(eval_rounded(out.table[f][p], y) / v[f] - 1));
        }
    }
    return out;
}

bool check_references(bool report)
{
    // tabulated values, to the 16 digits compared
    struct Known {
        double x;
        Q k0, k1;
    };
    const Known known[] = {{1.0, q("0.4210244382407083"), q("0.6019072301972346")},
                           {2.0, q("0.1138938727495334"), q("0.1398658818165224")}};
    bool ok = true;
    for (const Known& k : known) {
        Q s0, s1, h0, h1;
        k01_series(k.x, &s0, &s1);
        h01_integral(k.x, &h0, &h1);
        const Q e = expq(-static_cast<Q>(k.x));
        const Q d[4] = {s0 / k.k0 - 1, s1 / k.k1 - 1, h0 * e / k.k0 - 1, h1 * e / k.k1 - 1};
        for (Q v : d)
            if (fabsq(v) > q("1e-15")) ok = false;
        if (report)
            std::fprintf(stderr, "x=%g: series %s %s integral %s %s (relative to tables)\n", k.x,
                         qstr(d[0]).c_str(), qstr(d[1]).c_str(), qstr(d[2]).c_str(),
                         qstr(d[3]).c_str());
    }
    Q worst = 0;
    for (int i = 1; i <= 48; ++i) {
        const Q x = Q(i) / 16;
        Q s0, s1, h0, h1;
        k01_series(x, &s0, &s1);
        h01_integral(x, &h0, &h1);
        const Q e = expq(-x);
        worst = fmaxq(worst, fmaxq(fabsq(h0 * e / s0 - 1), fabsq(h1 * e / s1 - 1)));
    }
    if (report)
        std::fprintf(stderr, "series against integral, x in [1/16, 3]: %s\n", qstr(worst).c_str());
    return ok && worst < q("1e-30");
}

}  // namespace

int main(int argc, char** argv)
{
    const char* out_name = nullptr;
    bool report = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc)
            out_name = argv[++i];
        else if (!std::strcmp(argv[i], "-q"))
            report = false;
        else {
            std::fprintf(stderr, "usage: mkbesselk [-o FILE] [-q]\n");
            return 2;
        }
    }
    if (!check_references(report)) {
        std::fprintf(stderr, "mkbesselk: the reference values disagree\n");
        return 1;
    }

    // ---- below x = 2^first_direct: A, B, C, D economised on t in [0, t_max]
    const Q x_max = scalbnq(1, k_first_direct_binade);
    const Q t_max = x_max * x_max / 4;
    const SeriesCoefficients& s = series();
    const std::vector<Q>* series_of[4] = {&s.a, &s.b, &s.c, &s.d};
    const char* names[4] = {"series_a", "series_b", "series_c", "series_d"};
    std::vector<double> small[4];
    for (int f = 0; f < 4; ++f) {
        const std::vector<Q>& sc = *series_of[f];
        auto fn = [&](Q y) { return power_sum(sc, t_max * (y + 1) / 2); };
        const std::vector<Q> c = chebyshev(fn, k_nodes);
        // scale: the largest term of the sum at t = t_max
        Q scale = 0, tk = 1;
        for (Q v : sc) {
            scale = fmaxq(scale, fabsq(v * tk));
            tk *= t_max;
        }
        const int n = degree_for(c, k_tolerance, scale);
        small[f] = rounded(y_to_t(to_powers(c, n), t_max));
        Q worst = 0;
        for (int j = 0; j <= 20000; ++j) {
            const Q t = t_max * j / 20000;
            worst = fmaxq(worst, fabsq(eval_rounded(small[f], t) - power_sum(sc, t)) / scale);
        }
        if (report)
            std::fprintf(stderr, "%s: degree %d, error/scale %s\n", names[f], n,
                         qstr(worst).c_str());
    }
    // errors of K0 and K1 themselves (relative)
    if (report) {
        Q w0 = 0, w1 = 0;
        for (Q x = q("1e-30"); x < x_max; x *= q("1.001")) {
            const Q t = x * x / 4, l = logq(x / 2);
            Q r0, r1;
            k01_series(x, &r0, &r1);
            const Q f0 = eval_rounded(small[1], t) - l * eval_rounded(small[0], t);
            const Q f1 = 1 / x + x * (l * eval_rounded(small[2], t) - eval_rounded(small[3], t));
            w0 = fmaxq(w0, fabsq(f0 / r0 - 1));
            w1 = fmaxq(w1, fabsq(f1 / r1 - 1));
        }
        std::fprintf(stderr, "below 2^%d, rounded coefficients: K0 %s K1 %s\n",
                     k_first_direct_binade, qstr(w0).c_str(), qstr(w1).c_str());
    }

    // ---- from x = 2: e^x K0 and e^x K1 on eighths of binades; from 1/16 to
    // 2: K0 and K1 themselves on sixteenths
    const Pieces scaled = fit_pieces(k_first_binade, k_last_binade, k_scaled_pieces, true,
                                     k_tolerance_pieces, report);
    const Pieces direct = fit_pieces(k_first_direct_binade, 0, k_direct_pieces, false,
                                     k_tolerance_pieces, report);
    if (report) {
        scaled.report("from 2, e^x K");
        direct.report("from 1/16 to 2, K");
    }

    std::vector<double> log_inverse, log_log;
    log_table(&log_inverse, &log_log, report);
    std::vector<double> exp_steps;
    double exp_step_hi = 0.0, exp_step_lo = 0.0;
    exp_table(&exp_steps, &exp_step_hi, &exp_step_lo);

    FILE* f = out_name ? std::fopen(out_name, "w") : stdout;
    if (!f) {
        std::fprintf(stderr, "mkbesselk: cannot write %s\n", out_name);
        return 1;
    }
    std::fprintf(f,
                 "// Coefficients of the fast K0 and K1 evaluation, written by tools/mkbesselk\n"
                 "// (run it to remake this file; do not edit by hand). Computed in quadruple\n"
                 "// precision from the ascending series of K0 and K1 (below x = 1/16) and\n"
                 "// from their integral representations (from 1/16 on), interpolated at\n"
                 "// Chebyshev nodes, converted to powers and rounded to double; see the\n"
                 "// tool's head.\n"
                 "#pragma once\n\n"
                 "namespace bessel_fast_data {\n\n"
                 "// Below x = 2^%d, powers of t = x^2/4: K0 = B - L A,\n"
                 "// K1 = 1/x + x (L C - D), L = ln(x/2).\n",
                 k_first_direct_binade);
    for (int g = 0; g < 4; ++g) write_array(f, names[g], small[g]);
    std::fprintf(f,
                 "\n// From x = 2 to 256: e^x K0(x) and e^x K1(x) on pieces of binades, piece\n"
                 "// n (e - 1) + j for x in [2^e (1 + j/n), 2^e (1 + (j+1)/n)), powers of\n"
                 "// y = (x - middle) / half-width, n = scaled_pieces_per_binade.\n"
                 "constexpr int scaled_pieces_per_binade = %d;\n",
                 k_scaled_pieces);
    write_table(f, "scaled_k0", scaled.table[0]);
    write_table(f, "scaled_k1", scaled.table[1]);
    std::fprintf(f,
                 "\n// From x = 2^%d to 2: K0(x) and K1(x) on pieces of binades, piece\n"
                 "// n (e - %d) + j for x in [2^e (1 + j/n), 2^e (1 + (j+1)/n)), powers of\n"
                 "// y = (x - middle) / half-width, n = direct_pieces_per_binade.\n"
                 "constexpr int direct_first_binade = %d;\n"
                 "constexpr int direct_pieces_per_binade = %d;\n",
                 k_first_direct_binade, k_first_direct_binade, k_first_direct_binade,
                 k_direct_pieces);
    write_table(f, "direct_k0", direct.table[0]);
    write_table(f, "direct_k1", direct.table[1]);
    std::fprintf(f,
                 "\n// ln(x/2) of the series: x/2 = 2^k z with the bits of 0.6875\n"
                 "// (0x%016llx) subtracted from those of x/2, cell i by the top %d bits\n"
                 "// of z's fraction field; log_inverse[i] is the inverse of the cell's\n"
                 "// middle to %d significant bits, log_of_inverse[i] = -ln(log_inverse[i]).\n"
                 "constexpr int log_cell_bits = %d;\n",
                 static_cast<unsigned long long>(k_log_offset), k_log_cell_bits,
                 k_log_inverse_bits, k_log_cell_bits);
    write_array(f, "log_inverse", log_inverse);
    write_array(f, "log_of_inverse", log_log);
    std::fprintf(f,
                 "\n// e^-x from 2 on: x = k ln2/%d + r, e^-x = 2^-(k/%d) e^-r; exp_step[j] is\n"
                 "// 2^(-j/%d), exp_step_hi + exp_step_lo is ln2/%d (k exp_step_hi exact for\n"
                 "// k < 2^15).\n"
                 "constexpr int exp_step_bits = %d;\n"
                 "constexpr double exp_step_hi = %a;\n"
                 "constexpr double exp_step_lo = %a;\n",
                 1 << k_exp_bits, 1 << k_exp_bits, 1 << k_exp_bits, 1 << k_exp_bits, k_exp_bits,
                 exp_step_hi, exp_step_lo);
    write_array(f, "exp_step", exp_steps);
    std::fprintf(f, "\n}  // namespace bessel_fast_data\n");
    if (out_name) std::fclose(f);
    return 0;
}
