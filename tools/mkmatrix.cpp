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
//            line ITEMS         a line of elements, ITEMS separated by commas:
//                             drift:L  quad:L:k  dipole:rho:angle
//                             mapped to order 5 with all its aberrations (see
//                             "maps of a line" below); GICO holds order 5
//   --fit I,J        (line) first adjust quadrupoles I and J (1-based items)
//                    so that the line images point to point in x and y
//   --part F:L       (line) write the map of items F..L only (after the fit
//                    of the whole line), to split a stage into sections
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
// The single elements use textbook first-order optics (hard-edge quadrupole, sector
// dipole without edge angles) with a few exact higher-order terms: the angle
// terms (x|aaa), (y|bbb) and path-length terms (l|aa), (l|bb) of a drift, the
// first chromatic derivatives of a quadrupole, the second-order dispersion
// (x|pp) of a dipole. A line is mapped to fifth order by integrating the
// ray equations in truncated power series (below). The maps are demonstration
// and test data.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "optics/gios.h"
#include "optics/matrix.h"
#include "optics/monomial_table.h"

namespace {

using Map = std::vector<std::array<double, matrix_terms + 1>>;  // [row 0..6][term 0..461]

Map empty_map() { return Map(7, std::array<double, matrix_terms + 1>{}); }

int usage()
{
    std::printf("usage: mkmatrix gios|transport|gico|belto OUTFILE drift L | quad L k | dipole rho angle | unit L\n"
                "       | line ITEM[,ITEM...]\n"
                "       [--order N] [--first-order] [--term R:M=V] [--expect FILE] [--long-lines]\n"
                "       [--fit I,J] [--part F:L]\n");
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

// ---------------------------------------------------------------- maps of a line to fifth order
//
// A line of drifts, quadrupoles and sector dipoles (hard edges, no edge
// angles) is mapped by carrying truncated power series through it: every
// coordinate is a polynomial of degree up to 5 in the five starting values
// x, a, y, b (angles, a = atan of the slope against the reference direction)
// and d (momentum-per-charge deviation, a fraction), and the ray equations are
// integrated along the reference path with fourth-order Runge-Kutta steps of
// at most 0.01 in phase advance in that polynomial arithmetic (a drift is
// taken in one exact step). Integrated with canonical
// momenta px, py (in units of the reference momentum) and the path-length
// difference l:
//   ps  = sqrt((1+d)^2 - px^2 - py^2),  h = 1/rho in a dipole, 0 elsewhere
//   x'  = (1+hx) px/ps          y'  = (1+hx) py/ps
//   px' = h ps - h (1+hx) - k x  py' = k y        (k of a quadrupole, 1/m^2)
//   l'  = (1+hx)(1+d)/ps - 1
// At the ends the angles are a = atan(px/ps), b = atan(py/ps). The resulting
// coefficients are those of the exact map to order 5 up to the integration
// error (about 1e-9 relative for the step used), with every aberration of the
// line: angle and chromatic terms of drifts and quadrupoles, the geometric and
// chromatic terms of the dipoles and the path-length terms.
namespace tps {

constexpr int vars = 5;  // x a y b d
constexpr int max_order = 5;
constexpr int size = 252;  // monomials of degree 0 to 5 in five variables, C(10, 5)

struct Algebra {
    int n = 0;                                    // number of monomials (degree <= 5), constant first
    std::vector<std::array<int, vars>> expo;      // exponents of each monomial
    std::vector<int> degree;
    struct Product {
        int i, j, k, deg;
    };
    std::vector<Product> products;  // sorted by the degree of k

    Algebra()
    {
        for (int d = 0; d <= max_order; ++d)
            for (int e0 = d; e0 >= 0; --e0)
                for (int e1 = d - e0; e1 >= 0; --e1)
                    for (int e2 = d - e0 - e1; e2 >= 0; --e2)
                        for (int e3 = d - e0 - e1 - e2; e3 >= 0; --e3) {
                            expo.push_back({e0, e1, e2, e3, d - e0 - e1 - e2 - e3});
                            degree.push_back(d);
                        }
        n = static_cast<int>(expo.size());
        if (n != size) std::abort();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                if (degree[i] + degree[j] > max_order) continue;
                std::array<int, vars> e{};
                for (int v = 0; v < vars; ++v) e[v] = expo[i][v] + expo[j][v];
                products.push_back({i, j, index(e), degree[i] + degree[j]});
            }
        std::stable_sort(products.begin(), products.end(),
                         [](const Product& p, const Product& q) { return p.deg < q.deg; });
    }

    int index(const std::array<int, vars>& e) const
    {
        for (int i = 0; i < n; ++i)
            if (expo[i] == e) return i;
        return -1;
    }
};

const Algebra& algebra()
{
    static const Algebra a;
    return a;
}

struct Series {
    std::array<double, size> c{};
};

// Degree kept in products (1 for the fast first-order fits, 5 for the maps).
struct Truncation {
    int order = max_order;
};

Series constant(double v)
{
    Series s;
    s.c[0] = v;
    return s;
}

Series variable(int v)
{
    Series s;
    std::array<int, vars> e{};
    e[v] = 1;
    s.c[algebra().index(e)] = 1.0;
    return s;
}

Series operator+(const Series& a, const Series& b)
{
    Series r = a;
    for (size_t i = 0; i < r.c.size(); ++i) r.c[i] += b.c[i];
    return r;
}
Series operator-(const Series& a, const Series& b)
{
    Series r = a;
    for (size_t i = 0; i < r.c.size(); ++i) r.c[i] -= b.c[i];
    return r;
}
Series operator*(double f, const Series& a)
{
    Series r = a;
    for (double& v : r.c) v *= f;
    return r;
}

Series mul(const Series& a, const Series& b, const Truncation& t)
{
    Series r;
    for (const auto& p : algebra().products) {
        if (p.deg > t.order) break;
        r.c[p.k] += a.c[p.i] * b.c[p.j];
    }
    return r;
}

// f(a) for f given by its Taylor coefficients f[k] at the constant part of a.
Series apply(const Series& a, const std::array<double, max_order + 1>& f, const Truncation& t)
{
    Series e = a;
    e.c[0] = 0.0;
    Series r = constant(f[0]);
    Series power = constant(1.0);
    for (int k = 1; k <= t.order; ++k) {
        power = mul(power, e, t);
        r = r + f[k] * power;
    }
    return r;
}

Series sqrt_of(const Series& a, const Truncation& t)
{
    const double c0 = a.c[0];
    std::array<double, max_order + 1> f{};
    double binom = 1.0;
    for (int k = 0; k <= max_order; ++k) {
        f[k] = binom * std::sqrt(c0) / std::pow(c0, k);
        binom = binom * (0.5 - k) / (k + 1);
    }
    return apply(a, f, t);
}

Series inverse_of(const Series& a, const Truncation& t)
{
    const double c0 = a.c[0];
    std::array<double, max_order + 1> f{};
    for (int k = 0; k <= max_order; ++k) f[k] = (k % 2 == 0 ? 1.0 : -1.0) / std::pow(c0, k + 1);
    return apply(a, f, t);
}

// tan and atan about a constant part of 0 (the reference ray is on axis).
Series tan_of(const Series& a, const Truncation& t) { return apply(a, {0.0, 1.0, 0.0, 1.0 / 3.0, 0.0, 2.0 / 15.0}, t); }
Series atan_of(const Series& a, const Truncation& t) { return apply(a, {0.0, 1.0, 0.0, -1.0 / 3.0, 0.0, 0.2}, t); }

struct Element {
    std::string kind;  // drift, quad, dipole
    double length = 0.0;
    double k = 0.0;    // quadrupole strength, 1/m^2
    double h = 0.0;    // curvature of a dipole, 1/m
};

// State x, px, y, py, l and the constant momentum deviation d.
struct State {
    std::array<Series, 5> v;
    Series d;
};

std::array<Series, 5> derivative(const State& s, const Element& e, const Truncation& t)
{
    const Series& x = s.v[0];
    const Series& px = s.v[1];
    const Series& y = s.v[2];
    const Series& py = s.v[3];
    const Series one_d = constant(1.0) + s.d;
    const Series ps = sqrt_of(mul(one_d, one_d, t) - mul(px, px, t) - mul(py, py, t), t);
    const Series inv_ps = inverse_of(ps, t);
    const Series hx1 = constant(1.0) + e.h * x;
    const Series g = mul(hx1, inv_ps, t);
    std::array<Series, 5> r;
    r[0] = mul(g, px, t);
    r[2] = mul(g, py, t);
    r[1] = e.h * ps - e.h * hx1 - e.k * x;
    r[3] = e.k * y;
    r[4] = mul(g, one_d, t) - constant(1.0);
    return r;
}

State step(const State& s, const Element& e, double ds, const Truncation& t)
{
    auto shifted = [&](const std::array<Series, 5>& k, double f) {
        State r = s;
        for (int i = 0; i < 5; ++i) r.v[i] = s.v[i] + (f * ds) * k[i];
        return r;
    };
    const auto k1 = derivative(s, e, t);
    const auto k2 = derivative(shifted(k1, 0.5), e, t);
    const auto k3 = derivative(shifted(k2, 0.5), e, t);
    const auto k4 = derivative(shifted(k3, 1.0), e, t);
    State r = s;
    for (int i = 0; i < 5; ++i)
        r.v[i] = s.v[i] + (ds / 6.0) * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    return r;
}

// Outputs x, a, y, b, l of the line elements[first..last) as series in the
// starting x, a, y, b, d.
std::array<Series, 5> line_map(const std::vector<Element>& elements, size_t first, size_t last, const Truncation& t)
{
    State s;
    s.d = variable(4);
    const Series one_d = constant(1.0) + s.d;
    const Series ta = tan_of(variable(1), t), tb = tan_of(variable(3), t);
    const Series inv_n = inverse_of(sqrt_of(constant(1.0) + mul(ta, ta, t) + mul(tb, tb, t), t), t);
    s.v[0] = variable(0);
    s.v[1] = mul(mul(one_d, ta, t), inv_n, t);
    s.v[2] = variable(2);
    s.v[3] = mul(mul(one_d, tb, t), inv_n, t);
    s.v[4] = constant(0.0);
    for (size_t i = first; i < last; ++i) {
        const Element& e = elements[i];
        if (e.h == 0.0 && e.k == 0.0) {
            // a field-free drift in one exact step: straight line, momenta kept
            const Series ps = sqrt_of(mul(one_d, one_d, t) - mul(s.v[1], s.v[1], t) - mul(s.v[3], s.v[3], t), t);
            const Series g = e.length * inverse_of(ps, t);
            s.v[0] = s.v[0] + mul(g, s.v[1], t);
            s.v[2] = s.v[2] + mul(g, s.v[3], t);
            s.v[4] = s.v[4] + mul(g, one_d, t) - constant(e.length);
            continue;
        }
        // steps of at most 0.01 in the phase advance (length times the
        // curvature or the square root of the strength): local error below 1e-12
        const double rate = std::max(std::fabs(e.h), std::sqrt(std::fabs(e.k)));
        const int steps = std::max(4, static_cast<int>(std::ceil(e.length * rate / 0.01)));
        for (int k = 0; k < steps; ++k) s = step(s, e, e.length / steps, t);
    }
    const Series ps = sqrt_of(mul(one_d, one_d, t) - mul(s.v[1], s.v[1], t) - mul(s.v[3], s.v[3], t), t);
    const Series inv_ps = inverse_of(ps, t);
    return {s.v[0], atan_of(mul(s.v[1], inv_ps, t), t), s.v[2], atan_of(mul(s.v[3], inv_ps, t), t), s.v[4]};
}

// Coefficient of the first-degree monomial of variable v.
double linear(const Series& s, int v)
{
    std::array<int, vars> e{};
    e[v] = 1;
    return s.c[algebra().index(e)];
}

}  // namespace tps

// Parses "drift:L", "quad:L:k", "dipole:rho:angle" items separated by commas.
bool parse_line(const std::string& text, std::vector<tps::Element>& out)
{
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(pos, comma - pos);
        std::vector<std::string> f;
        size_t p = 0;
        for (;;) {
            size_t c = item.find(':', p);
            f.push_back(item.substr(p, c == std::string::npos ? std::string::npos : c - p));
            if (c == std::string::npos) break;
            p = c + 1;
        }
        std::vector<double> v;
        for (size_t i = 1; i < f.size(); ++i) {
            char* end = nullptr;
            v.push_back(std::strtod(f[i].c_str(), &end));
            if (end == f[i].c_str() || *end != '\0' || !std::isfinite(v.back())) return false;
        }
        tps::Element e;
        e.kind = f[0];
        if (f[0] == "drift" && v.size() == 1 && v[0] >= 0.0) e.length = v[0];
        else if (f[0] == "quad" && v.size() == 2 && v[0] >= 0.0) {
            e.length = v[0];
            e.k = v[1];
        } else if (f[0] == "dipole" && v.size() == 2 && v[0] > 0.0 && v[1] != 0.0) {
            e.h = 1.0 / v[0];
            e.length = v[0] * std::fabs(v[1]) * 3.141592653589793 / 180.0;
            if (v[1] < 0.0) e.h = -e.h;
        } else
            return false;
        if (e.length > 1000.0) return false;
        out.push_back(e);
        pos = comma + 1;
    }
    return !out.empty() && out.size() <= 200;
}

// Adjusts the strengths of quadrupoles qa and qb (indices into the line) so
// that the whole line images point to point in both planes: (x|a) = (y|b) = 0
// at its end. Newton steps on the first-order map. False if it does not
// converge.
bool fit_focus(std::vector<tps::Element>& line, size_t qa, size_t qb)
{
    const tps::Truncation first{1};
    auto residual = [&](std::array<double, 2>& r) {
        auto m = tps::line_map(line, 0, line.size(), first);
        r = {tps::linear(m[0], 1), tps::linear(m[2], 3)};
    };
    for (int iter = 0; iter < 50; ++iter) {
        std::array<double, 2> r0{}, ra{}, rb{};
        residual(r0);
        if (std::fabs(r0[0]) < 1e-12 && std::fabs(r0[1]) < 1e-12) return true;
        const double h = 1e-6;
        line[qa].k += h;
        residual(ra);
        line[qa].k -= h;
        line[qb].k += h;
        residual(rb);
        line[qb].k -= h;
        const double j11 = (ra[0] - r0[0]) / h, j21 = (ra[1] - r0[1]) / h;
        const double j12 = (rb[0] - r0[0]) / h, j22 = (rb[1] - r0[1]) / h;
        const double det = j11 * j22 - j12 * j21;
        if (det == 0.0 || !std::isfinite(det)) return false;
        double dka = -(j22 * r0[0] - j12 * r0[1]) / det;
        double dkb = -(-j21 * r0[0] + j11 * r0[1]) / det;
        const double limit = 0.2;  // 1/m^2 per step
        const double big = std::max(std::fabs(dka), std::fabs(dkb));
        if (big > limit) {
            dka *= limit / big;
            dkb *= limit / big;
        }
        line[qa].k += dka;
        line[qb].k += dkb;
    }
    return false;
}

// The map of line[first..last) into m (cm, mrad, percent) and its length in m.
void build_line(const std::vector<tps::Element>& line, size_t first, size_t last, bool higher, Map& m,
                double& length_m)
{
    const tps::Truncation t{higher ? tps::max_order : 1};
    const auto out = tps::line_map(line, first, last, t);
    length_m = 0.0;
    for (size_t i = first; i < last; ++i) length_m += line[i].length;
    const tps::Algebra& alg = tps::algebra();
    constexpr int rows[5] = {1, 2, 3, 4, 6};
    constexpr int slots[tps::vars] = {MI_X, MI_A, MI_Y, MI_B, MI_P};
    for (int o = 0; o < 5; ++o)
        for (int i = 1; i < alg.n; ++i) {
            const double c = out[o].c[i];
            if (c == 0.0) continue;
            std::array<int, 6> e{};
            for (int v = 0; v < tps::vars; ++v) e[slots[v]] = alg.expo[i][v];
            const int n = monomial_number(e);
            m[rows[o]][n] += siconv_factor(rows[o]) * c / siconv_factor(n);
        }
    m[5][5] += 1.0;
}

// ---------------------------------------------------------------- what each layout holds

enum Layout { L_GIOS, L_TRANSPORT, L_GICO, L_BELTO };

bool holds(Layout layout, int order, int row, int n)
{
    const Monomial& mo = monomial(n);
    const int d = mo.degree;
    const bool has_t = mo.expo[MI_T] != 0;
    const bool odd = korvel_monomials::odd_in_y(mo);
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
    std::string line_text;
    int i = 4;
    if (kind == "line") line_text = argv[i++];
    for (; i < argc && std::strncmp(argv[i], "--", 2) != 0; ++i) values.push_back(std::atof(argv[i]));

    int order = 3;
    bool higher = true, long_lines = false;
    std::string expect;
    std::vector<std::string> terms;
    std::string fit, part;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--order" && i + 1 < argc) order = std::atoi(argv[++i]);
        else if (a == "--first-order") higher = false;
        else if (a == "--long-lines") long_lines = true;
        else if (a == "--expect" && i + 1 < argc) expect = argv[++i];
        else if (a == "--term" && i + 1 < argc) terms.push_back(argv[++i]);
        else if (a == "--fit" && i + 1 < argc) fit = argv[++i];
        else if (a == "--part" && i + 1 < argc) part = argv[++i];
        else return usage();
    }
    if (layout == L_TRANSPORT ? (order < 1 || order > 3) : (order < 1 || order > 5)) {
        std::printf("mkmatrix: order %d out of range\n", order);
        return 2;
    }

    Map m = empty_map();
    double L = 0.0;
    if (kind == "line") {
        std::vector<tps::Element> line;
        if (!values.empty() || !parse_line(line_text, line)) {
            std::printf("mkmatrix: bad line %s\n", line_text.c_str());
            return 2;
        }
        if (!fit.empty()) {
            unsigned qa = 0, qb = 0;
            if (std::sscanf(fit.c_str(), "%u,%u", &qa, &qb) != 2 || qa < 1 || qb < 1 || qa > line.size() ||
                qb > line.size() || qa == qb || line[qa - 1].kind != "quad" || line[qb - 1].kind != "quad") {
                std::printf("mkmatrix: --fit needs two different quadrupoles of the line\n");
                return 2;
            }
            if (!fit_focus(line, qa - 1, qb - 1)) {
                std::printf("mkmatrix: no focus found by the quadrupoles %u and %u\n", qa, qb);
                return 1;
            }
            std::printf("mkmatrix: focus with k%u = %.9g and k%u = %.9g 1/m^2\n", qa, line[qa - 1].k, qb,
                        line[qb - 1].k);
        }
        unsigned first = 1, last = static_cast<unsigned>(line.size());
        if (!part.empty() && (std::sscanf(part.c_str(), "%u:%u", &first, &last) != 2 || first < 1 ||
                              last < first || last > line.size())) {
            std::printf("mkmatrix: --part needs FIRST:LAST elements of the line\n");
            return 2;
        }
        build_line(line, first - 1, last, higher, m, L);
    } else if (!build_element(kind, values, higher, m, L))
        return usage();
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

    // Leave out what the layout cannot carry, with one note for all of it.
    int left_out = 0, lowest = 0, highest = 0;
    std::string first_left_out;
    for (int r = 1; r <= 6; ++r)
        for (int n = 1; n <= matrix_terms; ++n)
            if (m[r][n] != 0.0 && !holds(layout, order, r, n)) {
                if (!(r == 5 && n == 5)) {
                    const int degree = monomial(n).degree;
                    if (left_out == 0) {
                        const char rows[] = " xaybpl";
                        const char* label = monomial_label(n);
                        while (*label == ' ') ++label;
                        first_left_out = std::string("(") + rows[r] + "|" + label + ")";
                        lowest = highest = degree;
                    }
                    lowest = std::min(lowest, degree);
                    highest = std::max(highest, degree);
                    ++left_out;
                }
                m[r][n] = 0.0;
            }
    if (left_out == 1)
        std::printf("mkmatrix: note: %s cannot be written in the %s layout; left out\n", first_left_out.c_str(),
                    layout_name.c_str());
    else if (left_out > 1) {
        // the order a GICO or TRANSPORT file is written for decides what it holds
        const std::string orders = lowest == highest ? std::to_string(lowest)
                                                     : std::to_string(lowest) + " to " + std::to_string(highest);
        const std::string written_for = layout == L_GICO || layout == L_TRANSPORT
                                            ? " with --order " + std::to_string(order) : std::string();
        std::printf("mkmatrix: note: %d terms of order %s, from %s on, cannot be written in the %s layout%s; "
                    "left out\n",
                    left_out, orders.c_str(), first_left_out.c_str(), layout_name.c_str(), written_for.c_str());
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
