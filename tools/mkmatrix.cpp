// mkmatrix: writes transfer-matrix files of simple ion-optical elements in
// the GIOS, TRANSPORT, GICO and BELTO layouts, so that the four readers can be
// checked against one another and demonstration decks have maps to use.
//
//   mkmatrix LAYOUT OUTFILE ELEMENT VALUES... [options]
//
//   LAYOUT   gios | transport | gico | belto
//   ELEMENT  drift L            length L in m
//            quad L k           length L in m, strength k in 1/m^2 (k > 0 focuses in x)
//            dipole rho angle   sector dipole, bending radius rho in m, angle in degrees
//            unit L             identity map of length L in m
//   --order N        GIOS and GICO: row length of the element order N (83 up to
//                    3, 209 for 4, 461 for 5; default 3). TRANSPORT: highest
//                    order written (1 to 3; default 3). BELTO: first order always.
//   --first-order    leave out the higher-order terms of the element
//   --term R:M=V     add V to the coefficient of monomial M (letters x a y b p t)
//                    in output R (x a y b p l), in cm, mrad and percent
//   --expect FILE    write the record the reader should give for the file:
//                    "length <cm>" and one line "<row> <term> <value>" per
//                    non-zero coefficient (internal numbering and units)
//   --long-lines     (GICO, BELTO) make every term line longer than 300 characters
//
// The physics is textbook first-order optics (hard-edge quadrupole, sector
// dipole without edge angles) with a few exact higher-order terms: the angle
// terms (x|aaa), (y|bbb) and path-length terms (l|aa), (l|bb) of a drift, the
// first chromatic derivatives of a quadrupole, the second-order dispersion
// (x|pp) of a dipole. The maps are demonstration and test data.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "optics/gios.h"
#include "optics/matrix.h"

namespace {

using Map = std::vector<std::array<double, matrix_terms + 1>>;  // [row 0..6][term 0..461]

Map empty_map() { return Map(7, std::array<double, matrix_terms + 1>{}); }

int usage()
{
    std::printf("usage: mkmatrix gios|transport|gico|belto OUTFILE drift L | quad L k | dipole rho angle | unit L\n"
                "       [--order N] [--first-order] [--term R:M=V] [--expect FILE] [--long-lines]\n");
    return 2;
}

int term_of_letters(const std::string& letters)
{
    std::array<int, 6> e{};
    for (char c : letters) {
        switch (c) {
        case 'x': ++e[MI_X]; break;
        case 'a': ++e[MI_A]; break;
        case 'y': ++e[MI_Y]; break;
        case 'b': ++e[MI_B]; break;
        case 'p': ++e[MI_P]; break;
        case 't': case 'g': case 'l': ++e[MI_T]; break;
        default: return 0;
        }
    }
    return monomial_number(e);
}

int row_of_letter(char c)
{
    switch (c) {
    case 'x': return 1;
    case 'a': return 2;
    case 'y': return 3;
    case 'b': return 4;
    case 'p': return 5;
    case 'l': return 6;
    default: return 0;
    }
}

// Stores a coefficient given in metres, radians and fractions into the map in
// cm, mrad and percent.
void put_si(Map& m, int row, const char* letters, double value)
{
    int n = term_of_letters(letters);
    m[row][n] += siconv_factor(row) * value / siconv_factor(n);
}

// One transverse plane of a quadrupole of strength K (1/m^2) and length L:
// the 2x2 map and its derivative by the momentum deviation (K ~ 1/(1+d)).
struct Plane {
    double r11, r12, r21, r22;
    double d11, d12, d21, d22;
};

Plane quad_plane(double K, double L)
{
    Plane p{};
    if (K > 0.0) {
        double s = std::sqrt(K), f = s * L;
        p = {std::cos(f), std::sin(f) / s, -s * std::sin(f), std::cos(f),
             f * std::sin(f) / 2.0, (std::sin(f) - f * std::cos(f)) / (2.0 * s),
             s / 2.0 * (std::sin(f) + f * std::cos(f)), f * std::sin(f) / 2.0};
    } else if (K < 0.0) {
        double s = std::sqrt(-K), f = s * L;
        p = {std::cosh(f), std::sinh(f) / s, s * std::sinh(f), std::cosh(f),
             -f * std::sinh(f) / 2.0, (std::sinh(f) - f * std::cosh(f)) / (2.0 * s),
             -s / 2.0 * (std::sinh(f) + f * std::cosh(f)), -f * std::sinh(f) / 2.0};
    } else {
        p = {1.0, L, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    }
    return p;
}

bool build_element(const std::string& kind, const std::vector<double>& v, bool higher, Map& m,
                   double& length_m)
{
    put_si(m, 5, "p", 1.0);
    if (kind == "drift" || kind == "unit") {
        if (v.size() != 1) return false;
        double L = v[0];
        length_m = L;
        double lx = kind == "drift" ? L : 0.0;
        put_si(m, 1, "x", 1.0);
        put_si(m, 1, "a", lx);
        put_si(m, 2, "a", 1.0);
        put_si(m, 3, "y", 1.0);
        put_si(m, 3, "b", lx);
        put_si(m, 4, "b", 1.0);
        if (higher && kind == "drift") {
            put_si(m, 1, "aaa", L / 3.0);
            put_si(m, 3, "bbb", L / 3.0);
            put_si(m, 6, "aa", L / 2.0);
            put_si(m, 6, "bb", L / 2.0);
        }
        return true;
    }
    if (kind == "quad") {
        if (v.size() != 2) return false;
        double L = v[0], k = v[1];
        length_m = L;
        Plane px = quad_plane(k, L), py = quad_plane(-k, L);
        put_si(m, 1, "x", px.r11);
        put_si(m, 1, "a", px.r12);
        put_si(m, 2, "x", px.r21);
        put_si(m, 2, "a", px.r22);
        put_si(m, 3, "y", py.r11);
        put_si(m, 3, "b", py.r12);
        put_si(m, 4, "y", py.r21);
        put_si(m, 4, "b", py.r22);
        if (higher) {
            put_si(m, 1, "xp", px.d11);
            put_si(m, 1, "ap", px.d12);
            put_si(m, 2, "xp", px.d21);
            put_si(m, 2, "ap", px.d22);
            put_si(m, 3, "yp", py.d11);
            put_si(m, 3, "bp", py.d12);
            put_si(m, 4, "yp", py.d21);
            put_si(m, 4, "bp", py.d22);
        }
        return true;
    }
    if (kind == "dipole") {
        if (v.size() != 2 || v[0] == 0.0) return false;
        double rho = v[0], th = v[1] * 3.141592653589793 / 180.0;
        length_m = rho * th;
        double c = std::cos(th), s = std::sin(th);
        put_si(m, 1, "x", c);
        put_si(m, 1, "a", rho * s);
        put_si(m, 1, "p", rho * (1.0 - c));
        put_si(m, 2, "x", -s / rho);
        put_si(m, 2, "a", c);
        put_si(m, 2, "p", s);
        put_si(m, 3, "y", 1.0);
        put_si(m, 3, "b", rho * th);
        put_si(m, 4, "b", 1.0);
        put_si(m, 6, "x", s);
        put_si(m, 6, "a", rho * (1.0 - c));
        put_si(m, 6, "p", rho * (th - s));
        if (higher) put_si(m, 1, "pp", -rho * s * s / 2.0);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- what each layout holds

enum Layout { L_GIOS, L_TRANSPORT, L_GICO, L_BELTO };

bool holds(Layout layout, int order, int row, int n)
{
    const Monomial& mo = monomial(n);
    const int d = mo.degree;
    const bool has_t = mo.expo[MI_T] != 0;
    const bool odd = (mo.expo[MI_Y] + mo.expo[MI_B]) % 2 != 0;
    switch (layout) {
    case L_GIOS:
        if (has_t) return false;
        if (row == 1 || row == 2) return d <= 3 && !odd;
        if (row == 3 || row == 4) return d <= 3 && odd;
        if (row == 6) return d <= 2 && !odd;
        return false;
    case L_TRANSPORT:
        if (d == 1) return true;
        if (d == 2) return order >= 2 && row != 5;
        if (d == 3) return order >= 3 && row <= 4;
        return false;
    case L_GICO:
        return row != 5 && n <= matrix_row_length(order);
    case L_BELTO:
        return d == 1;
    }
    return false;
}

// Record length the readers take the layout's file for.
int record_length(Layout layout, int order) { return layout == L_TRANSPORT ? 83 : matrix_row_length(order); }

// Coefficient in metres, radians and fractions.
double si(const Map& m, int row, int n) { return m[row][n] * siconv_factor(n) / siconv_factor(row); }

std::string fmt(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// ---------------------------------------------------------------- GIOS

double binom(int k, int j)
{
    double c = 1.0;
    for (int i = 1; i <= j; ++i) c = c * (k - j + i) / i;
    return c;
}

// GIOS coefficients of one family (terms m d^k) from internal coefficients
// I(m p^q), inverting d = 2p + p^2.
double gios_coefficient(const std::array<double, matrix_terms + 1>& src, const std::array<int, 6>& e,
                        int max_degree)
{
    // e: exponents of x a l d y b
    const int deg_m = e[0] + e[1] + e[4] + e[5];
    auto internal = [&](int q) {
        if (deg_m + q > max_degree) return 0.0;
        std::array<int, 6> ie{e[0], e[1], e[4], e[5], q, 0};
        return src[monomial_number(ie)];
    };
    std::vector<double> G(static_cast<size_t>(e[3]) + 1, 0.0);
    for (int k = 0; k <= e[3]; ++k) {
        double rest = internal(k);
        for (int kk = 0; kk < k; ++kk) {
            int j = k - kk;
            if (j > kk) continue;
            rest -= binom(kk, j) * std::pow(2.0, kk - j) * G[kk];
        }
        G[k] = rest / std::pow(2.0, k);
    }
    return G[e[3]];
}

void write_gios(FILE* f, const Map& m, double L, int order)
{
    std::array<std::array<double, matrix_terms + 1>, 7> S{};
    for (int r = 1; r <= 6; ++r)
        for (int n = 1; n <= matrix_terms; ++n) S[r][n] = si(m, r, n);
    // path-length row back to GIOS row 3 (negated, before the corrections)
    auto& l = S[6];
    constexpr int t_x = 1, t_a = 2, t_p = 5, t_xp = 11, t_ap = 16, t_pp = 25;
    l[t_p] = l[t_p] + L;
    l[t_pp] = l[t_pp] - l[t_p];
    l[t_xp] = l[t_xp] - l[t_x];
    l[t_ap] = l[t_ap] - l[t_a];
    for (double& c : l) c = -c;

    const int row_length = matrix_row_length(order);
    std::fprintf(f, "mkmatrix_map %s 0 1\n", fmt(L).c_str());
    for (int g = 1; g <= 3; ++g) {
        for (int t = 1; t <= row_length; ++t) {
            double v = 0.0;
            if (t <= 83) {
                auto e = gios_term(t);
                const bool odd = (e[4] + e[5]) % 2 != 0;
                const int deg = e[0] + e[1] + e[2] + e[3] + e[4] + e[5];
                if (e[2] == 0) {
                    if (g == 1) v = gios_coefficient(odd ? S[3] : S[1], e, 3);
                    if (g == 2) v = gios_coefficient(odd ? S[4] : S[2], e, 3);
                    if (g == 3 && !odd && deg <= 2) v = gios_coefficient(S[6], e, 2);
                }
            }
            std::fprintf(f, "%s%s", fmt(v).c_str(), t % 5 == 0 || t == row_length ? "\n" : " ");
        }
    }
}

// ---------------------------------------------------------------- TRANSPORT

void write_transport(FILE* f, const Map& m, double L, int order)
{
    std::fprintf(f, " TRANSFORM 1 written by mkmatrix\n");
    for (int i = 1; i <= 6; ++i) {
        for (int j = 1; j <= 6; ++j) std::fprintf(f, " %s", fmt(m[ar(i)][ar(j)]).c_str());
        std::fprintf(f, "\n");
    }
    if (order <= 1) {
        std::fprintf(f, "%-20s%s M\n", "     LENGTH =", fmt(L).c_str());
        return;
    }
    std::fprintf(f, " SECOND ORDER TERMS\n");
    for (int row = 1; row <= 5; ++row) {
        int count = 0;
        for (int i = 1; i <= 6; ++i)
            for (int j = 1; j <= i; ++j) {
                int code = 10 * j + i;
                std::fprintf(f, " %d %d %s", row, code, fmt(m[ar(row)][ar(code)]).c_str());
                if (++count % 7 == 0) std::fprintf(f, "\n");
            }
    }
    if (order == 2) {
        std::fprintf(f, "%-20s%s m\n", "     length =", fmt(L).c_str());
        return;
    }
    std::fprintf(f, " THIRD ORDER TERMS\n");
    for (int o = 1; o <= 4; ++o) {
        for (int k = 1; k <= 6; ++k)
            for (int mm = 1; mm <= k; ++mm) {
                for (int j = 1; j <= mm; ++j) {
                    int code = 100 * j + 10 * mm + k;
                    std::fprintf(f, " %d %d %s", o, code, fmt(m[o][ar(code)]).c_str());
                }
                std::fprintf(f, "\n");
            }
        if (o < 4) std::fprintf(f, " ROW %d DONE\n", o);
    }
    std::fprintf(f, "%-20s%s M\n", "     LENGTH =", fmt(L).c_str());
}

// ---------------------------------------------------------------- GICO

const std::string long_tail = std::string(300, ' ') + "123.5 -7 8e3";

void write_gico(FILE* f, const Map& m, double L, int order, bool long_lines)
{
    std::fprintf(f, "GICO transfer map written by mkmatrix\n");
    std::fprintf(f, "Element Length = %s m\n", fmt(L).c_str());
    std::fprintf(f, "coefficients in m, rad and relative deviations\n");
    std::fprintf(f, "          x             a             y             b             l\n");
    std::fprintf(f, "---------------------------------------------------------------------\n");
    std::fprintf(f, "\n");
    std::fprintf(f, " term\n");
    const char letters[6] = {'x', 'a', 'y', 'b', 'l', 'd'};
    const int row_length = matrix_row_length(order);
    int k = 1;
    for (int d = 1; d <= 5 && k <= row_length; ++d) {
        std::array<int, 5> pos{};
        for (;;) {
            if (k > row_length) break;
            char label[6] = "     ";
            for (int i = 0; i < d; ++i) label[5 - d + i] = letters[pos[i]];
            int n = gicoar(k);
            std::fprintf(f, "%4d %5s", k, label);
            for (int j = 1; j <= 5; ++j) std::fprintf(f, " %s", fmt(si(m, ar(j), n)).c_str());
            if (long_lines) std::fprintf(f, "%s", long_tail.c_str());
            std::fprintf(f, "\n");
            ++k;
            int i = d - 1;
            while (i >= 0 && pos[i] == 5) --i;
            if (i < 0) break;
            ++pos[i];
            for (int q = i + 1; q < d; ++q) pos[q] = pos[i];
        }
    }
}

// ---------------------------------------------------------------- BELTO

void write_belto(FILE* f, const Map& m, double L, bool long_lines)
{
    std::fprintf(f, "%-40s%s\n", "ABBILDUNGSMATRIX mkmatrix  L/mm =", fmt(L * 1000.0).c_str());
    std::fprintf(f, "   x   a   y   b   l   d\n");
    for (int k = 1; k <= 6; ++k) {
        int row = gicoar(k);
        for (int j = 1; j <= 6; ++j) {
            double v = si(m, row, ar(j));
            if (k % 2 == 1 && j % 2 == 0) v = v * 1000.0;
            if (k % 2 == 0 && j % 2 == 1) v = v / 1000.0;
            std::fprintf(f, " %s", fmt(v).c_str());
        }
        if (long_lines) std::fprintf(f, "%s", long_tail.c_str());
        std::fprintf(f, "\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) return usage();
    const std::string layout_name = argv[1];
    const std::string out = argv[2];
    const std::string kind = argv[3];
    Layout layout;
    if (layout_name == "gios") layout = L_GIOS;
    else if (layout_name == "transport") layout = L_TRANSPORT;
    else if (layout_name == "gico") layout = L_GICO;
    else if (layout_name == "belto") layout = L_BELTO;
    else return usage();

    std::vector<double> values;
    int i = 4;
    for (; i < argc && std::strncmp(argv[i], "--", 2) != 0; ++i) values.push_back(std::atof(argv[i]));

    int order = 3;
    bool higher = true, long_lines = false;
    std::string expect;
    std::vector<std::string> terms;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--order" && i + 1 < argc) order = std::atoi(argv[++i]);
        else if (a == "--first-order") higher = false;
        else if (a == "--long-lines") long_lines = true;
        else if (a == "--expect" && i + 1 < argc) expect = argv[++i];
        else if (a == "--term" && i + 1 < argc) terms.push_back(argv[++i]);
        else return usage();
    }
    if (layout == L_TRANSPORT ? (order < 1 || order > 3) : (order < 1 || order > 5)) {
        std::printf("mkmatrix: order %d out of range\n", order);
        return 2;
    }

    Map m = empty_map();
    double L = 0.0;
    if (!build_element(kind, values, higher, m, L)) return usage();
    for (const auto& t : terms) {
        auto colon = t.find(':'), eq = t.find('=');
        if (colon != 1 || eq == std::string::npos || eq < 3) return usage();
        int row = row_of_letter(t[0]);
        int n = term_of_letters(t.substr(2, eq - 2));
        if (row == 0 || n == 0) {
            std::printf("mkmatrix: bad term %s\n", t.c_str());
            return 2;
        }
        m[row][n] += std::atof(t.c_str() + eq + 1);
    }

    // Leave out what the layout cannot carry.
    for (int r = 1; r <= 6; ++r)
        for (int n = 1; n <= matrix_terms; ++n)
            if (m[r][n] != 0.0 && !holds(layout, order, r, n)) {
                if (!(r == 5 && n == 5)) {
                    const char rows[] = " xaybpl";
                    const char* label = monomial_label(n);
                    while (*label == ' ') ++label;
                    std::printf("mkmatrix: note: (%c|%s) cannot be written in the %s layout; left out\n", rows[r],
                                label, layout_name.c_str());
                }
                m[r][n] = 0.0;
            }

    FILE* f = std::fopen(out.c_str(), "w");
    if (f == nullptr) {
        std::printf("mkmatrix: cannot write %s\n", out.c_str());
        return 1;
    }
    switch (layout) {
    case L_GIOS: write_gios(f, m, L, order); break;
    case L_TRANSPORT: write_transport(f, m, L, order); break;
    case L_GICO: write_gico(f, m, L, order, long_lines); break;
    case L_BELTO: write_belto(f, m, L, long_lines); break;
    }
    if (std::fclose(f) != 0) {
        std::printf("mkmatrix: write error on %s\n", out.c_str());
        return 1;
    }

    if (!expect.empty()) {
        FILE* e = std::fopen(expect.c_str(), "w");
        if (e == nullptr) {
            std::printf("mkmatrix: cannot write %s\n", expect.c_str());
            return 1;
        }
        std::fprintf(e, "length %s\n", fmt(L * 100.0).c_str());
        std::fprintf(e, "size %d\n", record_length(layout, order));
        for (int r = 1; r <= 6; ++r)
            for (int n = 1; n <= matrix_terms; ++n)
                if (m[r][n] != 0.0) std::fprintf(e, "%d %d %s\n", r, n, fmt(m[r][n]).c_str());
        if (std::fclose(e) != 0) return 1;
    }
    return 0;
}
