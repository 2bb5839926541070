/*
 * Loads, parses, writes and indexes the stopping-power spline files behind the run-wide material
 * table matter_state. sirera fills one slot per material code by reading one record per projectile
 * charge Z through get_dreva_spline or its gzip twin. Both readers pull the whole file into memory
 * and hand the text to parse_dreva_spline, which fills a local record and moves it out only when
 * every field and all four spline blocks were read. format_dreva_spline writes the same layout
 * back, so a written record parses to the same numbers. dreva_find_slot looks slots up by material
 * code, and matter_reset and dreva_install set the table up without files.
 */
#include "matter/stopping_data.h"

#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/abort.h"
#include "core/input.h"
#include "core/numbers.h"
#include "core/state.h"

MatterState matter_state;

// One record per projectile row and slot column, with slot 0 present but unused: 120 × 51 = 6120
// records, all empty until read.
MatterState::MatterState()
    : dreva_spline(static_cast<size_t>(matter_max_z) * (matter_max_slots + 1))
{
}

// Indexed by projectile Z - 1; these names form the first part of every spline file name.
const char* const nuclei_name[matter_max_z] = {
    "H1",     "He4",    "Li7",    "Be9",    "B10",    "C12",    "N14",    "O16",    "F19",
    "Ne20",   "Na23",   "Mg24",   "Al27",   "Si28",   "P31",    "S32",    "Cl36",   "Ar40",
    "K39",    "Ca40",   "Sc45",   "Ti48",   "V51",    "Cr52",   "Mn55",   "Fe56",   "Co60",
    "Ni58",   "Cu63",   "Zn65",   "Ga70",   "Ge74",   "As75",   "Se80",   "Br80",   "Kr84",
    "Rb85",   "Sr88",   "Y90",    "Zr91",   "Nb93",   "Mo96",   "Tc99",   "Ru101",  "Rh103",
    "Pd106",  "Ag107",  "Cd114",  "In115",  "Sn119",  "Sb121",  "Te130",  "I127",   "Xe132",
    "Cs133",  "Ba138",  "La139",  "Ce140",  "Pr141",  "Nd144",  "Pm147",  "Sm152",  "Eu153",
    "Gd158",  "Tb159",  "Dy162",  "Ho165",  "Er167",  "Tm169",  "Yb173",  "Lu175",  "Hf178",
    "Ta181",  "W184",   "Re186",  "Os190",  "Ir192",  "Pt195",  "Au197",  "Hg200",  "Tl204",
    "Pb207",  "Bi209",  "Po210",  "At210",  "Rn222",  "Fr223",  "Ra226",  "Ac227",  "Th232",
    "Pa231",  "U238",   "Np237",  "Pu241",  "Am243",  "Cm246",  "Bk247",  "Cf250",  "Es253",
    "Fm251",  "Md252",  "No255",  "Lr255",  "Rf259",  "Db259",  "Sg263",  "Bh265",  "Hs268",
    "Mt274",  "Ds279",  "Rg280",  "Cn283",  "113X284", "Fl287", "115X289", "Lv292", "117X293",
    "118X294", "119X295", "120X297"};

// Indexed by element Z - 1 for material codes 1 .. 99.
const char* const target_name[99] = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re",
    "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es"};

// Indexed by compound code - 201 for material codes 201 .. 221.
const char* const ctarget_name[21] = {
    "plastic", "air",   "PE",      "liq.Hydrogen", "liq.Deuterium", "water",      "diamond",
    "glass",   "AlMg3", "Ar_CO2_30", "CF4",        "Isobutan",      "Kapton_H",   "Mylar",
    "NaF",     "P10_gas", "Polyolefin", "CmO2",     "Suprasil2",     "HAVAR",      "STEEL"};

// ---------------------------------------------------------------- names and slots

const char* dreva_material_name(int i_zt)
{
    if (i_zt >= 1 && i_zt <= 99) return target_name[i_zt - 1];
    if (i_zt >= 201 && i_zt <= 221) return ctarget_name[i_zt - 201];
    // Codes 100 .. 200 and anything outside both ranges have no name.
    return nullptr;
}

std::string dreva_file_name(const std::string& dir, int z, int i_zt, bool gz)
{
    const char* mat = dreva_material_name(i_zt);
    // An empty string marks a charge or code without a file; `dir` must already end in its
    // separator. For example dir "/d/", z = 2, i_zt = 6 and gz true give "/d/He4-C.dat.gz".
    if (z < 1 || z > matter_max_z || mat == nullptr) return std::string();
    return dir + nuclei_name[z - 1] + "-" + mat + (gz ? ".dat.gz" : ".dat");
}

std::vector<std::string> dreva_file_names(const std::string& dir, int z, int i_zt, bool gz)
{
    std::vector<std::string> names{dreva_file_name(dir, z, i_zt, gz)};
    // Code 203 maps to "PE", so for z = 1 the plain names tried are "H1-PE.dat" and then
    // "H1-pe.dat".
    if (i_zt == 203 && !names[0].empty()) names.push_back(dir + nuclei_name[z - 1] + "-pe" + (gz ? ".dat.gz" : ".dat"));
    return names;
}

int dreva_find_slot(int i_zt)
{
    const MatterState& ms = matter_state;
    // Slots 1 .. i_slots are searched in order, so a code held twice would resolve to the lowest
    // slot; 0 is never a slot and means not found.
    for (int s = 1; s <= ms.i_slots; ++s)
        if (ms.i_zsave[s] == i_zt) return s;
    return 0;
}

const splines& dreva_record_or_stop(int z, int slot, const char* who, int code)
{
    MatterState& ms = matter_state;
    // Checked before record(), because the index (z - 1) * 51 + slot stays inside the 6120 records
    // only for z in 1 .. 120.
    if (z < 1 || z > matter_max_z) {
        printf("**%s ERR* projectile charge Z=%d outside 1 to %d\n", who, z, matter_max_z);
        korvel_abort(code);
    }
    const splines& r = ms.record(z, slot);
    // Records of Z above 92 may be empty when their files were missing at load time.
    if (dreva_empty(r)) {
        printf("**%s ERR* no stopping data for Z=%d in matter %d\n", who, z, ms.i_zsave[slot]);
        korvel_abort(code);
    }
    return r;
}

// ---------------------------------------------------------------- reading

namespace {

void skip_space(dreva_text& in)
{
    while (in.p < in.end && std::isspace(static_cast<unsigned char>(*in.p))) ++in.p;
}

// Copies the next token (at most 127 characters) so that the C conversions
// never read past the end of the text.
bool next_token(dreva_text& in, char* buf, size_t size)
{
    skip_space(in);
    // Returns false only at the end of the text. It leaves in.p on the token, so the caller
    // advances by exactly what its conversion took.
    if (in.p >= in.end) return false;
    size_t len = 0;
    const char* q = in.p;
    // A token longer than size - 1 characters is cut, so the conversion never sees more than 127
    // characters.
    while (q < in.end && !std::isspace(static_cast<unsigned char>(*q)) && len + 1 < size)
        buf[len++] = *q++;
    buf[len] = '\0';
    return true;
}

// Integer as fscanf("%d") reads it: the conversion stops at the first
// character that cannot continue the number; the rest stays for the next field.
bool read_int(dreva_text& in, int* v)
{
    char buf[128];
    if (!next_token(in, buf, sizeof buf)) return false;
    char* endp = nullptr;
    errno = 0;
    // For the token "12abc", strtol reads 12 and in.p moves by 2. That leaves "abc", which the
    // next read then rejects.
    long x = std::strtol(buf, &endp, 10);
    // A token without digits, or one beyond the int range, fails without moving in.p.
    if (endp == buf || errno == ERANGE || x < INT_MIN || x > INT_MAX) return false;
    in.p += endp - buf;
    *v = static_cast<int>(x);
    return true;
}

// Real in single precision, as fscanf("%f") reads it.
bool read_float(dreva_text& in, float* v)
{
    char buf[128];
    if (!next_token(in, buf, sizeof buf)) return false;
    char* endp = nullptr;
    float x = std::strtof(buf, &endp);
    if (endp == buf) return false;
    // Infinity and NaN are refused. The text consumed is kept in in.bad so that parse_dreva_spline
    // can name it, and in.p stays where it was.
    if (!std::isfinite(x)) {
        in.bad.assign(buf, static_cast<size_t>(endp - buf));
        return false;
    }
    in.p += endp - buf;
    *v = x;
    return true;
}

// Limits on the counts a file may declare, checked before any array is sized.
constexpr int max_components = 1000;
constexpr int max_coefficients = 1000000;

int load_text(const char* filename, const std::string& text, splines* s)
{
    dreva_text in;
    in.p = text.data();
    in.end = text.data() + text.size();
    std::string why;
    splines rec;
    // The record is filled locally and moved into *s only on success, so a failed parse leaves the
    // caller's record as it was.
    if (!parse_dreva_spline(in, &rec, &why)) {
        printf("error in spline file %s: %s\n", filename, why.c_str());
        return -2;
    }
    *s = std::move(rec);
    return 0;
}

}  // namespace

bool read_dreva_spline(dreva_text& in, bspline* sp, std::string* why)
{
    int n = 0, k = 0;
    if (!read_int(in, &n) || !read_int(in, &k)) {
        *why = "spline block without its counts";
        return false;
    }
    // The order is checked before the count, so a block with both wrong reports its order.
    if (k < 1 || k > matter_max_order) {
        *why = "spline order " + std::to_string(k) + " outside 1 to 19";
        return false;
    }
    if (n < 1 || n > max_coefficients) {
        *why = "spline coefficient count " + std::to_string(n) + " out of range";
        return false;
    }
    // every knot and coefficient takes two characters of the text at least
    if (static_cast<long>(n) + k > (in.end - in.p + 1) / 2) {
        *why = "the file ends within the knots";
        return false;
    }
    bspline out;
    out.n = n;
    out.k = k;
    out.t.resize(static_cast<size_t>(n) + k);
    out.b.resize(n);
    for (int i = 0; i < n + k; ++i) {
        if (!read_float(in, &out.t[i])) {
            *why = "the file ends within the knots";
            return false;
        }
        // Written as a negated >= so that equal knots (repeated end knots) pass and only a
        // decrease fails.
        if (i > 0 && !(out.t[i] >= out.t[i - 1])) {
            *why = "knots not in increasing order";
            return false;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!read_float(in, &out.b[i])) {
            *why = "the file ends within the coefficients";
            return false;
        }
    }
    *sp = std::move(out);
    return true;
}

namespace {

bool parse_record(dreva_text& in, splines& r, std::string* why)
{
    // Field order: projectile Z, mass and component count; then four values per component; then
    // density, gas flag and one more value; then the blocks for range, range straggling, angular
    // straggling and mean charge.
    if (!read_int(in, &r.z_projectile) || !read_float(in, &r.m_projectile) ||
        !read_int(in, &r.n_nuc)) {
        *why = "incomplete projectile header";
        return false;
    }
    if (!(r.m_projectile > 0.0f)) {
        *why = "projectile mass " + std::to_string(r.m_projectile) + " is not above 0";
        return false;
    }
    // Zero components are accepted here. mean_mass then gives 0, and sirera stops on that.
    if (r.n_nuc < 0 || r.n_nuc > max_components) {
        *why = "component count " + std::to_string(r.n_nuc) + " out of range";
        return false;
    }
    r.z_target.resize(r.n_nuc);
    r.count.resize(r.n_nuc);
    r.pot.resize(r.n_nuc);
    r.m_target.resize(r.n_nuc);
    for (int j = 0; j < r.n_nuc; ++j) {
        if (!read_int(in, &r.z_target[j]) || !read_float(in, &r.count[j]) ||
            !read_float(in, &r.pot[j]) || !read_float(in, &r.m_target[j])) {
            *why = "incomplete target component";
            return false;
        }
        if (!(r.m_target[j] > 0.0f)) {
            *why = "material mass " + std::to_string(r.m_target[j]) + " is not above 0";
            return false;
        }
    }
    if (!read_float(in, &r.rho) || !read_int(in, &r.igas) || !read_float(in, &r.fntp)) {
        *why = "incomplete material values";
        return false;
    }
    // The first failing block leaves its reason in `why`, and the blocks after it are not read.
    if (!read_dreva_spline(in, &r.range_spline, why) ||
        !read_dreva_spline(in, &r.rstragg_spline, why) ||
        !read_dreva_spline(in, &r.astragg_spline, why) ||
        !read_dreva_spline(in, &r.qmean_spline, why))
        return false;
    return true;
}

}  // namespace

// `in` is taken by value, so the caller's text position never moves.
bool parse_dreva_spline(dreva_text in, splines* s, std::string* why)
{
    splines r;
    if (!parse_record(in, r, why)) {
        // in.bad is set only by a read that fails, and every failing read ends the parse. A
        // non-empty in.bad therefore names the value that stopped it and replaces the generic
        // reason.
        if (!in.bad.empty()) *why = "'" + in.bad + "' is not a finite number";
        return false;
    }
    *s = std::move(r);
    return true;
}

int get_dreva_spline(const char* filename, splines* s)
{
    FILE* fp = input_fopen(filename, "rb");
    if (fp == nullptr) {
        printf("cannot open file %s \n", filename);
        return -1;
    }
    std::string text;
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, got);
    const bool failed = std::ferror(fp) != 0;
    std::fclose(fp);
    // A read error counts as -2, like a malformed record, so sirera stops instead of trying
    // another name.
    if (failed) {
        printf("error in spline file %s: read error\n", filename);
        return -2;
    }
    return load_text(filename, text, s);
}

namespace {

// gzopen(filename, "rb"), but a file that is not a regular file is read
// whole first (input_fopen), so that waiting for its writer can be stopped.
gzFile open_gzipped(const char* filename)
{
    if (input_is_plain(filename)) return gzopen(filename, "rb");
    FILE* f = input_fopen(filename, "rb");
    if (f == nullptr) return nullptr;
    // The descriptor is duplicated because fclose closes the original. gzdopen takes the duplicate
    // and gzclose closes it later; if gzdopen fails, it is closed here.
    const int fd = ::dup(::fileno(f));
    std::fclose(f);
    if (fd < 0) return nullptr;
    gzFile gz = gzdopen(fd, "rb");
    if (gz == nullptr) ::close(fd);
    return gz;
}

}  // namespace

int get_dreva_spline_gzipped(const char* filename, splines* s)
{
    gzFile gz = open_gzipped(filename);
    if (gz == nullptr) {
        printf("cannot open file %s \n", filename);
        return -1;
    }
    std::string text;
    char buf[65536];
    int got;
    while ((got = gzread(gz, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
    // gzread returns 0 at the end and a negative count on error. The loop stops on either, and
    // only the negative one fails.
    const bool failed = got < 0;
    gzclose(gz);
    if (failed) {
        printf("error in spline file %s: not a readable gzip file\n", filename);
        return -2;
    }
    return load_text(filename, text, s);
}

// Assigning a default record frees every vector and sets n to 0, which dreva_empty then reports.
void free_dreva_spline(splines* s)
{
    *s = splines();
}

// ---------------------------------------------------------------- writing

namespace {

void append(std::string& out, const char* fmt, double v)
{
    char buf[64];
    // snprintf cuts the text at 63 characters, far more than "%.9g" of a float needs.
    std::snprintf(buf, sizeof buf, fmt, v);
    out += buf;
}

void append_int(std::string& out, int v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", v);
    out += buf;
}

void append_block(std::string& out, const bspline& sp)
{
    append_int(out, sp.n);
    out += ' ';
    append_int(out, sp.k);
    out += '\n';
    // %.9g gives every single-precision value back exactly
    for (size_t i = 0; i < sp.t.size(); ++i) {
        append(out, "%.9g", sp.t[i]);
        // Six values go on a line, with a newline after the last: 10 knots give a line of 6 and a
        // line of 4. An empty array writes nothing.
        out += (i % 6 == 5 || i + 1 == sp.t.size()) ? '\n' : ' ';
    }
    for (size_t i = 0; i < sp.b.size(); ++i) {
        append(out, "%.9g", sp.b[i]);
        out += (i % 6 == 5 || i + 1 == sp.b.size()) ? '\n' : ' ';
    }
}

}  // namespace

// The field order matches parse_record, so the output reads back through parse_dreva_spline.
std::string format_dreva_spline(const splines& s)
{
    std::string out;
    append_int(out, s.z_projectile);
    out += '\n';
    append(out, "%.9g", s.m_projectile);
    out += '\n';
    append_int(out, s.n_nuc);
    out += '\n';
    for (int j = 0; j < s.n_nuc; ++j) {
        append_int(out, s.z_target[j]);
        out += ' ';
        append(out, "%.9g", s.count[j]);
        out += ' ';
        append(out, "%.9g", s.pot[j]);
        out += ' ';
        append(out, "%.9g", s.m_target[j]);
        out += '\n';
    }
    append(out, "%.9g", s.rho);
    out += ' ';
    append_int(out, s.igas);
    out += ' ';
    append(out, "%.9g", s.fntp);
    out += '\n';
    append_block(out, s.range_spline);
    append_block(out, s.rstragg_spline);
    append_block(out, s.astragg_spline);
    append_block(out, s.qmean_spline);
    return out;
}

bool write_dreva_spline(const std::string& path, const splines& s, bool gz)
{
    const std::string text = format_dreva_spline(s);
    if (gz) {
        gzFile f = gzopen(path.c_str(), "wb");
        if (f == nullptr) return false;
        // gzwrite takes an unsigned length and returns the count of uncompressed bytes it
        // accepted.
        const int put = gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
        // Compressed data is flushed at gzclose, so a failure there also makes the write fail.
        const int closed = gzclose(f);
        return put == static_cast<int>(text.size()) && closed == Z_OK;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const size_t put = std::fwrite(text.data(), 1, text.size(), f);
    // fclose flushes the buffer, so its result is checked as well as fwrite's.
    const int closed = std::fclose(f);
    return put == text.size() && closed == 0;
}

// ---------------------------------------------------------------- the load

namespace {

// Mean mass of a record's material: atom-count-weighted component masses,
// each product in single precision, the sums in double; 0 without atoms.
double mean_mass(const splines& r)
{
    double sum_mass = 0.0, sum_count = 0.0;
    for (int j = 0; j < r.n_nuc; ++j) {
        // The product is rounded to float before it is summed in double. For components of count
        // 2, mass 1.008 and count 1, mass 15.999, the mean is (2.016 + 15.999) / 3 = 6.005 u.
        const float product = r.count[j] * r.m_target[j];
        sum_mass += product;
        sum_count += r.count[j];
    }
    // With fewer than 1e-6 atoms in all, including no components at all, the mass is 0, which
    // sirera treats as fatal.
    if (sum_count < 1e-6) return 0.0;
    return sum_mass / sum_count;
}

// The line after a stopping-power file the load cannot use: how to write the
// material's files. demo/make_data.sh DIR writes DIR/splines and
// DIR/splines_gz, so it names DIR when the spline directory is one of those.
void print_spline_remedy(const std::string& dir, const char* material, bool gz)
{
    const std::string sub = gz ? "splines_gz" : "splines";
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last == sub) {
        std::error_code ec;
        // Without a slash the parent is ".". The absolute, normalised path is shown unless
        // std::filesystem reports an error, and then the relative one.
        const std::filesystem::path up = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        std::filesystem::path parent = std::filesystem::absolute(up, ec).lexically_normal();
        std::string shown = ec ? up.string() : parent.string();
        while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
        printf("<E> write the stopping-power files of %s with demo/make_data.sh of the source tree: "
               "./demo/make_data.sh %s %s\n",
               material, shown.c_str(), material);
        return;
    }
    // Otherwise only the general recipe and the environment name for this kind of file are
    // printed.
    printf("<E> write the stopping-power files of %s with demo/make_data.sh of the source tree "
           "(./demo/make_data.sh DIR %s writes DIR/splines and DIR/splines_gz) and let %s name DIR/%s/\n",
           material, material, gz ? "KORVEL_SPLINES_GZ" : "KORVEL_SPLINES", sub.c_str());
}

}  // namespace

double sirera(int i_at, int i_zt)
{
    MatterState& ms = matter_state;
    if (opt.b_check) {
        printf("  sirera : sirera wird abgearbeitet\n");
        printf("%d %d\n", i_at, i_zt);
    }
    // A material loaded before returns its cached mean mass at once; i_at is then ignored.
    if (int found = dreva_find_slot(i_zt)) return ms.d_asave[found];

    const bool gz = opt.dreva_compress == 1;
    // -75 for plain and -76 for compressed files is the exit code of every stop below.
    const int stop = gz ? -76 : -75;

    if (ms.i_slots + 1 > matter_max_slots) {
        FILE* out = run.listing != nullptr ? run.listing : stdout;
        fprintf(out, "**SIRERA ERR*KORVEL can treat only %d matters!! \n", matter_max_slots);
        korvel_abort(stop);
    }
    // The slot is taken before the name is checked, and it is filled record by record for Z = 1 ..
    // 120.
    const int slot = ++ms.i_slots;
    ms.i_asave[slot] = i_at;
    ms.i_zsave[slot] = i_zt;
    ms.i_fsave[slot] = 0;

    const char* name = dreva_material_name(i_zt);
    if (name == nullptr) {
        printf(" sirera1: *** table not implemented up to now ***\n");
        printf("i_at = %4d i_zt = %4d\n", i_at, i_zt);
        korvel_abort(stop);
    }

    const std::string& dir = gz ? run.KORVEL_SPLINES_GZ : run.KORVEL_SPLINES;
    // Files for Z 1 .. 92 must exist. A missing file above 92 only sets i_fsave and leaves that
    // record as it was, and the install notice is printed once per slot. The straggling routines
    // read i_fsave to fall back to Z = 92.
    for (int z = 1; z <= matter_max_z; ++z) {
        splines& rec = ms.record(z, slot);
        // the next name is tried only while no file was found
        std::string file;
        int rc = -1;
        // A failed candidate does not spoil rec, because load_text moves a record in only on
        // success.
        for (const std::string& candidate : dreva_file_names(dir, z, i_zt, gz)) {
            file = candidate;
            rc = gz ? get_dreva_spline_gzipped(file.c_str(), &rec) : get_dreva_spline(file.c_str(), &rec);
            // Only -1 (cannot open) moves on to the next name; 0 and -2 end the search.
            if (rc != -1) break;
        }
        if (rc == -2) {
            // a file that is there but not a complete record is never skipped
            printf("cannot open file %s \n", file.c_str());
            print_spline_remedy(dir, name, gz);
            korvel_abort(stop);
        }
        if (rc == -1) {
            if (z <= 92) {
                printf("cannot open file %s \n", file.c_str());
                print_spline_remedy(dir, name, gz);
                korvel_abort(stop);
            }
            if (ms.i_fsave[slot] == 0) {
                printf("Please install new spline files (korvel-data-35.tgz) to your PC.\n");
                ms.i_fsave[slot] = 1;
            }
        }
    }

    // The material's composition comes from the Z = 2 record, which the loop above has required to
    // exist.
    const splines& he4 = ms.record(2, slot);
    // For elements, the integer mass is replaced by one derived from the first component's mass;
    // compounds keep the caller's i_at.
    if (i_zt <= 99 && he4.n_nuc >= 1) ms.i_asave[slot] = trunc_int(0.5 + he4.m_target[0]);

    printf("<I> read DREVA splines for %s.\n", name);
    for (int j = 0; j < he4.n_nuc; ++j)
        printf("%d: Z=%d, A=%f, w=%f, pot=%f\n", j + 1, he4.z_target[j],
               static_cast<double>(he4.m_target[j]), static_cast<double>(he4.count[j]),
               static_cast<double>(he4.pot[j]));

    const double mass = mean_mass(he4);
    if (!(mass > 0.0)) {
        // every thickness and range of the material is scaled by this mass
        printf("**SIRERA ERR* matter %s (Z=%d) has no mass in its spline files\n", name, i_zt);
        korvel_abort(stop);
    }
    // Cached per slot, so a later call for this code returns it without reading files.
    ms.d_asave[slot] = mass;
    return mass;
}

// ---------------------------------------------------------------- seams

void matter_reset()
{
    MatterState& ms = matter_state;
    // Every record and slot array goes back to zero. The warning flag is cleared too, so the
    // above-the-splines warning can appear again.
    for (auto& r : ms.dreva_spline) r = splines();
    ms.i_zsave.fill(0);
    ms.i_asave.fill(0);
    ms.i_fsave.fill(0);
    ms.d_asave.fill(0.0);
    ms.i_slots = 0;
    ms.energy_warning = false;
}

int dreva_install(int i_zt, int z, const splines& rec)
{
    MatterState& ms = matter_state;
    // Returns 0, not a slot, for a charge outside 1 .. 120 or when all 50 slots are taken.
    if (z < 1 || z > matter_max_z) return 0;
    int slot = dreva_find_slot(i_zt);
    // Only a new slot gets its masses from rec. An existing slot keeps its masses, and only the
    // record of z is replaced by a copy of rec.
    if (slot == 0) {
        if (ms.i_slots >= matter_max_slots) return 0;
        slot = ++ms.i_slots;
        ms.i_zsave[slot] = i_zt;
        ms.i_fsave[slot] = 0;
        ms.i_asave[slot] = rec.n_nuc >= 1 ? trunc_int(0.5 + rec.m_target[0]) : 0;
        ms.d_asave[slot] = mean_mass(rec);
    }
    ms.record(z, slot) = rec;
    return slot;
}
