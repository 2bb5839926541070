/*
 * Turns a deck text file into the run's element list. Each element keyword records its kind in
 * run.i_data and its values in the slots of run.d_data at the current element index, and it reads
 * any lines it needs through next(). The title line is read first. Keyword lines then go one by
 * one to keyword(), and the index advances only when a keyword has stored an element. Reading
 * stops on the EndOfDeck exception (the end keyword, end of file inside a block, or a fatal error
 * with opt.b_error set) or on BadNumber, whose file position is turned into a line number only
 * when it is reported. After the deck, the stored table rows become run.p_table, and deck_files
 * lists the data files the deck named.
 */
#include "run/reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/abort.h"
#include "core/elements.h"
#include "core/input.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/sizes.h"
#include "core/state.h"
#include "core/text.h"
#include "run/derived.h"
#include "run/userfunc.h"
#include "optics/matrix.h"
#include "reactions/mass.h"
#include "matter/tacross.h"

namespace {

// Longest kept name: keywords, matrix file names, the matrix directory, the vanto file name and
// expected-value names are cut to this many characters.
constexpr int max_name = 254;
// A larger count of charge states is cut down to this value with a warning.
constexpr int korvel_max_charge_states = 76;

// A field that should hold a number but holds nan, an infinity, a value that
// overflows a double, an integer outside the int range, or a value outside
// what it stands for (`why` says which).
struct BadNumber {
    std::string file;  // the data file the line is from, empty for the deck
    long end;          // position in the file just after the line
    std::string text;
    const char* why;
    int line = 0;      // its number, once counted
};

// Number of the line that ends before position `end` of `f` (comment lines,
// which the line reader passes over, count too); 0 when the file cannot be
// positioned. The file position is kept.
int line_number(FILE* f, long end)
{
    const long here = std::ftell(f);
    if (end <= 0 || here < 0 || std::fseek(f, 0, SEEK_SET) != 0) return 0;
    // a line feed, a carriage return and the pair of both each end one line
    int line = 1;
    int previous = 0;
    for (long p = 0; p + 1 < end; ++p) {
        const int c = std::fgetc(f);
        if (c == EOF) break;
        if (c == '\r' || (c == '\n' && previous != '\r')) ++line;
        previous = c;
    }
    // Puts the read position back where it was, since the counting moved it.
    std::fseek(f, here, SEEK_SET);
    return line;
}

// One deck line, of any length, split into fields. `end` is the file position just after it
// and `file` names a data file the line is from (null for the deck).
struct Line {
    std::string buf;
    // Filled by getparam from buf; n tells how many are in use.
    char* arg[korvel_max_fields];
    int n = 0;
    long end = 0;
    const char* file = nullptr;

    // Fields are numbered from 1, so field k is arg[k - 1].
    bool has(int field) const { return field >= 1 && field <= n; }
    const char* text(int field) const { return has(field) ? arg[field - 1] : ""; }
    // A missing field gives 0. atof turns "1e999" into an infinity, which is refused here together
    // with nan, naming the data file or the deck.
    double num(int field) const
    {
        if (!has(field)) return 0.0;
        const double v = std::atof(arg[field - 1]);
        if (!std::isfinite(v)) throw BadNumber{file ? file : "", end, arg[field - 1], "is not a finite number"};
        return v;
    }
    // A value the handlers take as a whole number (a count, a mode, an
    // order, a nuclear charge, an index), read with atof: its integer part
    // must fit an int.
    double whole(int field) const
    {
        const double v = num(field);
        // The bounds are open, so any value whose integer part fits an int passes. For example,
        // 2147483647.9 is taken and 2147483648 is refused.
        if (!(v > -2147483649.0 && v < 2147483648.0))
            throw BadNumber{file ? file : "", end, arg[field - 1], "is not an integer in range"};
        return v;
    }
    int inum(int field) const
    {
        if (!has(field)) return 0;
        const char* t = arg[field - 1];
        errno = 0;
        const long v = std::strtol(t, nullptr, 10);
        // read like atoi (12.7 and 3e2 give 12 and 3), but a number written
        // beyond the int range in any form (3e9) is refused like 3000000000
        const double real = std::strtod(t, nullptr);
        // ERANGE comes from strtol for digits beyond long. The strtod check refuses exponent forms
        // such as 3e9, which strtol reads as 3.
        if (errno == ERANGE || v < INT_MIN || v > INT_MAX || !(real > -2147483649.0 && real < 2147483648.0))
            throw BadNumber{file ? file : "", end, t, "is not an integer in range"};
        return static_cast<int>(v);
    }
};

// Slots of each element kind that the set-up passes and handlers take as
// whole numbers (counts, modes, orders, nuclear charges and material codes,
// entries of the fragment table, loop passes).
bool whole_slot(int code, int slot)
{
    auto in = [slot](std::initializer_list<int> slots) {
        for (int k : slots)
            if (k == slot) return true;
        return false;
    };
    switch (code) {
    case E_BEAM: return in({1, 5, 6, 7, 13, 19});
    case E_COLL: return in({1});
    case E_MATRIX: return in({5, 6});
    case E_DECAY: return in({3, 4, 9, 10});
    case E_GASDRIFT: return in({3});
    case E_MATTER: return in({2, 4, 7, 9, 17});
    case E_WEDGE: return in({2, 7, 9, 13});
    case E_COOLER: return in({1});
    case E_STOP: return in({2});
    case E_TARGET: return in({2, 5, 6, 9, 22});
    case E_REACTION_TARGET:
        // the first channel's charge and entry, then (A, Z, entry) per channel
        return in({2, 5, 6, 9, 22, 23, 28}) || (slot >= 31 && slot <= 60 && (slot - 31) % 3 != 0);
    case E_FRAGMENTS: return in({1, 2});
    case E_PRIMARY: return in({1, 2});
    case E_EQUILIBRIUM: return in({1});
    case E_LOOP: return in({1});
    case E_READ: return in({1});
    default: return false;
    }
}

std::string cut(const std::string& s, size_t n)
{
    // A string no longer than n is returned unchanged.
    return s.size() > n ? s.substr(0, n) : s;
}

// Signals the end of the deck from inside a keyword's lines.
struct EndOfDeck {};

// Holds the read position and the counters that span keywords. Several reads and writes of the
// globals depend on the element kind being stored before its slots are filled.
class Reader {
public:
    explicit Reader(FILE* in) : in_(in) {}
    void read();

private:
    FILE* in_;
    // The index of the element being filled, starting at 1. A refused keyword does not advance it,
    // so the next element reuses the slot.
    int i_element = 1;
    // The next free entry of run.c_mem for a matrix file name.
    int matrix_slot = 1;
    // Numbers coll and slit elements together in deck order (slot 10 of their records).
    int coll_num = 0;
    int erwa_num = 0;
    // Nesting depth of loop/endloop. Inside a loop each expected-values keyword takes two points.
    int loop_pos = 0;
    bool table_seen = false;
    // Rows {0, point, second field} of the last table block, copied into run.p_table only after
    // the whole deck is read.
    std::vector<std::array<int, 3>> table_rows;

    // The keyword named in a BadNumber message for a deck line.
    std::string key_;       // keyword of the block being read

    // Reads the next line of a keyword's block; end of file ends the deck.
    void next(Line& line)
    {
        // End of file inside a block ends the whole deck, not just the block.
        if (!get_line(line.buf, in_)) throw EndOfDeck{};
        // Taken after the read, so a BadNumber line count lands on this line.
        line.end = std::ftell(in_);
        line.file = nullptr;
        line.n = getparam(line.buf.data(), line.arg);
    }

    ElementRecord& rec() { return run.d_data[i_element]; }
    // Stores field `field` of `l` in slot `slot` of the element being read
    // (`absent` when the line lacks the field).
    void put(int slot, const Line& l, int field, double absent = 0.0)
    {
        if (!l.has(field))
            rec()[slot] = absent;
        else
            rec()[slot] = whole_slot(run.i_data[i_element], slot) || equilibrium_target_charge(slot)
                              ? l.whole(field)
                              : l.num(field);
    }
    // Slot 2 of the equilibrium charge states is the target's nuclear charge
    // in modes 2 and 3 (the mean charge, a real, in mode 1).
    bool equilibrium_target_charge(int slot)
    {
        if (run.i_data[i_element] != E_EQUILIBRIUM || slot != 2) return false;
        // The mode comes from slot 1. read_slots stores slot 1 before slot 2, so it is already set
        // when slot 2 is decided.
        const int mode = trunc_int(rec()[1]);
        return mode == 2 || mode == 3;
    }
    // Must come before any put, because whole_slot chooses by this code.
    void store(int code) { run.i_data[i_element] = code; }
    void rollback()
    {
        // Leaves no element behind at i_element, so the next keyword overwrites a clean record.
        run.i_data[i_element] = E_END;
        run.d_data[i_element].fill(0.0);
    }

    // Returns true when the keyword stored an element (the position advances).
    bool keyword(const std::string& key, Line& kl);

    void read_beam();
    void read_drift(Line& kl);
    void read_coll(Line& kl);
    void read_slit(Line& kl);
    void read_matrix(Line& kl);
    void register_matrix_name(const std::string& name, bool named);
    void read_matrixfile();
    bool read_read();
    void read_expected(Line& kl);
    bool read_hbook(Line& kl);
    void read_table();
    void read_br_slit();
    void read_decay(bool magnet);
    void read_end_vanto();
    void read_matter();
    void read_wedge();
    void read_gas_drift();
    void read_slots(int count);
    void read_vanto_lines();
    void read_options(Line& kl);
    void read_set(Line& kl);
    void read_target();
    void read_reaction_target();
    void read_fragments();
    void read_charge_states();
    void read_cross_section(Line& kl);
    void cross_section_file(const std::string& name, bool neutron_numbers);
    void read_call(Line& kl);

    void dump();
    void build_table();
};

void Reader::read_beam()
{
    ElementRecord& r = rec();
    Line line;
    // Four pairs of lines, each a one-value line and then a five-value line: slots 1 and 2-6, 7
    // and 8-12, 13 and 14-18, 19 and 20-24.
    int slot = 1;
    for (int pair = 0; pair < 4; ++pair) {
        next(line);
        put(slot, line, 1);
        if (opt.b_check) std::printf("%lf\t", r[slot]);
        ++slot;
        next(line);
        for (int f = 1; f <= 5; ++f, ++slot) {
            put(slot, line, f);
            if (opt.b_check) std::printf("%lf\t", r[slot]);
        }
        if (opt.b_check) std::printf("\n");
    }
}

void Reader::read_drift(Line& kl)
{
    // A length on the keyword line is used only when it is not zero. A written 0 makes the element
    // read its length from the next line.
    if (kl.has(2) && kl.num(2) != 0.0) {
        put(1, kl, 2);
        return;
    }
    Line line;
    next(line);
    put(1, line, 1);
}

void Reader::read_coll(Line& kl)
{
    ElementRecord& r = rec();
    r[10] = ++coll_num;
    // A keyword line with more fields carries the six values itself; otherwise they come from the
    // next line.
    if (kl.n > 1) {
        for (int s = 1; s <= 6; ++s) put(s, kl, s + 1);
        return;
    }
    Line line;
    next(line);
    for (int s = 1; s <= 6; ++s) put(s, line, s);
}

void Reader::read_slit(Line& kl)
{
    ElementRecord& r = rec();
    r[10] = ++coll_num;
    // Any edge missing from the line stays at its default of -10 or 10.
    double edge[4] = {-10.0, 10.0, -10.0, 10.0};
    auto apply = [&](const Line& l, int first) {
        for (int k = 0; k < 4; ++k)
            if (l.has(first + k)) edge[k] = l.num(first + k);
    };
    // halves first: edges of any finite value give a finite centre and
    // half-width (the same numbers as halving the sum and the difference)
    auto finish = [&]() {
        // Stored like a collimator: centres in slots 2 and 3, half-widths in 4 and 5. Edges -2, 4,
        // -1 and 1 give centre 1, centre 0, half-width 3 and half-width 1.
        r[1] = 1.0;
        r[2] = edge[0] / 2.0 + edge[1] / 2.0;
        r[3] = edge[2] / 2.0 + edge[3] / 2.0;
        r[4] = std::abs(edge[1] / 2.0 - edge[0] / 2.0);
        r[5] = std::abs(edge[3] / 2.0 - edge[2] / 2.0);
        r[6] = 0.0;
    };
    if (kl.n > 1) {
        apply(kl, 2);
        finish();
        return;
    }
    // a deck that ends here leaves the opening slots at 0
    Line line;
    next(line);
    apply(line, 1);
    finish();
}


// Stores the matrix file's full name in the next name slot; slot 1 of the
// record gets the first slot holding the same name (shared matrix number).
void Reader::register_matrix_name(const std::string& name, bool named)
{
    std::string full;
    if (named) {
        // The directory set by matrixfile is put before the name, and the name ends at its first
        // quote.
        full = run.c_mafile + name;
        size_t q = full.find_first_of("'\"");
        if (q != std::string::npos) full.resize(q);
        full = cut(full, max_name);
    }
    int slot = matrix_slot++;
    run.c_mem[slot] = full;
    int first = slot;
    // The search includes the new slot, so a new name matches itself. Names a, b, a in slots 1, 2
    // and 3 give the records 1, 2 and 1. Unnamed matrices store an empty name and so share the
    // first empty slot.
    for (int k = 1; k <= slot; ++k)
        if (run.c_mem[k] == full) {
            first = k;
            break;
        }
    rec()[1] = first;
}

void Reader::read_matrix(Line& kl)
{
    // Checked before a name slot is taken, so run.c_mem is never written beyond
    // korvel_max_matrices.
    if (matrix_slot > korvel_max_matrices) {
        std::printf("*** ERROR: more than %d matrix elements in the deck\n", korvel_max_matrices);
        opt.b_error = 1;
        throw EndOfDeck{};
    }
    // With seven fields the keyword line holds the name, slots 5 and 6, then slots 2 to 4.
    // Otherwise three lines follow: the name, slots 2 to 4, and slots 5 and 6.
    if (kl.n >= 7) {
        register_matrix_name(kl.text(2), true);
        put(5, kl, 3);
        put(6, kl, 4);
        put(2, kl, 5);
        put(3, kl, 6);
        put(4, kl, 7);
        return;
    }
    Line line;
    next(line);
    // A missing name still takes a name slot, with an empty name.
    if (line.n == 0) std::printf("warning * name of matrix file doesn't exist. \n");
    register_matrix_name(line.text(1), line.n > 0);
    next(line);
    put(2, line, 1);
    put(3, line, 2);
    put(4, line, 3);
    next(line);
    put(5, line, 1);
    put(6, line, 2);
}

void Reader::read_matrixfile()
{
    Line line;
    next(line);
    // An empty line clears the directory. read() clears it again after the deck, so it applies
    // only to later matrix lines of this deck.
    run.c_mafile = line.n > 0 ? cut(line.text(1), max_name) : std::string();
}

// READ element: false when the keyword is refused.
bool Reader::read_read()
{
    auto usage = []() {
        std::printf("   Usage READ\n");
        std::printf("         number_of_beam\n");
        std::printf("         filename\n");
        std::printf("         format ISAVE fragment option\n");
        std::printf("   The READ keyword is ignored\n");
    };
    Line line;
    next(line);
    // Stored before the checks. A refused READ has it cleared again by rollback in keyword().
    put(1, line, 1);
    next(line);
    if (line.n == 0) {
        std::printf("warning: no input filename; the READ keyword ignored\n");
        usage();
        return false;
    }
    std::string filename = line.text(1);
    next(line);
    if (line.n < 3) {
        std::printf("warning: please specify format, isave,fragment\n");
        usage();
        return false;
    }
    int format = line.inum(1);
    int isave = line.inum(2);
    int fragment = line.inum(3);
    if (format < 1 || format > 6) {
        std::printf("warning: format should be possitive integer and less than 7\n");
        std::printf("   The READ keyword is ignored\n");
        return false;
    }
    if (isave < 0) {
        std::printf("warning: ISAVE should be zero or possitive integer.\n");
        std::printf("the FILEIN keyword ignored\n");
        return false;
    }
    // Only formats 5 and 6 reach the run settings below.
    switch (format) {
    case 1: std::printf("Read: vanto format cannot be read\n"); return false;
    case 2: std::printf("Read: cwn format cannot be read, yet\n"); return false;
    case 3: std::printf("Read: nwn format cannot be read, yet\n"); return false;
    case 4: std::printf("Read: ckorvel format cannot be read, yet\n"); return false;
    default: break;
    }
    // These are single run-wide settings, so a later accepted READ replaces those of an earlier
    // one. The fragment may be any int, negative included.
    opt.read_filename = filename;
    opt.read_file_format = format;
    opt.read_file_isave = isave;
    opt.read_file_fragment = fragment;
    return true;
}

void Reader::read_expected(Line& kl)
{
    std::string name = cut(kl.text(2), max_name);
    auto give = [&](int slot, const std::string& point_name) {
        // Numbers run across the deck. Past korvel_max_points a point gets no number, and its slot
        // keeps what it held.
        int number = erwa_num + 1;
        if (number > korvel_max_points) {
            std::printf("number of 'erwartungswerte' should be less than %d\n", korvel_max_points + 1);
            return;
        }
        erwa_num = number;
        rec()[slot] = number;
        run.erwa_name[number] = point_name;
    };
    // Inside a loop there are two points, one for the first pass and one for the last; an empty
    // name stays empty for both.
    if (loop_pos > 0) {
        give(1, name.empty() ? name : name + "(first loop)");
        give(2, name.empty() ? name : name + " (final loop)");
    } else {
        give(1, name);
    }
}

bool Reader::read_hbook(Line& kl)
{
    // Counted before the checks, so a refused hbook is counted too.
    ++opt.hbook_histogram_num;
    ElementRecord& r = rec();
    bool ok = kl.n > 1;
    if (ok) {
        // Any value other than 2 means one dimension. The keyword line needs 6 fields for one
        // dimension and 10 for two, keyword included. For example, "hbook 1 3 100 0 10" gives id
        // 3, 100 bins and the range 0 to 10.
        int dimension = kl.inum(2) == 2 ? 2 : 1;
        r[1] = dimension;
        if (kl.n < (dimension == 2 ? 10 : 6)) ok = false;
        if (ok) {
            r[2] = kl.inum(3);
            r[3] = kl.inum(4);
            put(4, kl, 5);
            put(5, kl, 6);
            if (r[2] < 1 || r[2] > 14) ok = false;
            if (dimension == 2) {
                r[6] = kl.inum(7);
                r[7] = kl.inum(8);
                put(8, kl, 9);
                put(9, kl, 10);
                if (r[6] < 1 || r[6] > 14) ok = false;
            }
        }
    }
    if (!ok) {
        std::printf("************* error happened in hbook command **************\n");
        std::printf("usage: 'hbook' (1|2) xid xbin xmin xmax [yid ybin ymin ymax]\n");
    }
    return ok;
}

void Reader::read_table()
{
    Line line;
    next(line);
    // Up to c rows follow, and a row whose point is 0 ends the block early after being read. A
    // count of 0 or less reads no rows. Each table replaces the rows of an earlier one.
    int c = line.inum(1);
    table_seen = true;
    table_rows.clear();
    rec()[1] = 0.0;
    for (int k = 0; k < c; ++k) {
        next(line);
        int point = line.inum(1);
        if (point == 0) break;
        table_rows.push_back({0, point, line.inum(2)});
        rec()[1] = static_cast<double>(table_rows.size());
    }
    rec()[1] = static_cast<double>(table_rows.size());
}


void Reader::read_br_slit()
{
    Line line;
    for (int l = 0; l < 3; ++l) {
        next(line);
        // Three lines of four values fill slots 1 to 12.
        for (int f = 1; f <= 4; ++f) put(4 * l + f, line, f);
    }
}

void Reader::read_decay(bool magnet)
{
    ElementRecord& r = rec();
    Line line;
    next(line);
    // Slots 1 to 6 and 9 come from the first line. Slots 10 to 15 are cleared and, for a decay in
    // a magnet, filled again from a second line of six values.
    for (int s = 1; s <= 6; ++s) put(s, line, s);
    put(9, line, 7);
    for (int s = 10; s <= 15; ++s) r[s] = 0.0;
    if (!magnet) return;
    next(line);
    for (int f = 1; f <= 6; ++f) put(9 + f, line, f);
}

// One line whose fields 1 .. count go to slots 1 .. count.
void Reader::read_slots(int count)
{
    Line line;
    next(line);
    for (int s = 1; s <= count; ++s) put(s, line, s);
}

void Reader::read_matter()
{
    ElementRecord& r = rec();
    Line line;
    next(line);
    // Six lines fill slots 1-3, 4-8, 9-11, 12-14, then 15, 16 and 21 with 22 and 23, and last
    // 17-20.
    for (int f = 1; f <= 3; ++f) put(f, line, f);
    next(line);
    for (int f = 1; f <= 5; ++f) put(3 + f, line, f);
    next(line);
    for (int f = 1; f <= 3; ++f) put(8 + f, line, f);
    next(line);
    for (int f = 1; f <= 3; ++f) put(11 + f, line, f);
    next(line);
    put(15, line, 1);
    put(16, line, 2);
    put(21, line, 3);
    // Slots 22 and 23 are read only when the line has at least five fields; with four, both stay
    // 1.0.
    r[22] = line.n >= 5 ? line.num(4) : 1.0;
    r[23] = line.n >= 5 ? line.num(5) : 1.0;
    next(line);
    for (int f = 1; f <= 4; ++f) put(16 + f, line, f);
}

void Reader::read_wedge()
{
    Line line;
    // Five lines fill slots 1-3; 4-6 with 24 and 25; 7-10; 11, 12, 20, 21 and 23; and 13-16.
    next(line);
    for (int f = 1; f <= 3; ++f) put(f, line, f);
    next(line);
    for (int f = 1; f <= 3; ++f) put(3 + f, line, f);
    put(24, line, 4);
    put(25, line, 5);
    next(line);
    for (int f = 1; f <= 4; ++f) put(6 + f, line, f);
    next(line);
    put(11, line, 1);
    put(12, line, 2);
    put(20, line, 3);
    put(21, line, 4);
    put(23, line, 5);
    next(line);
    for (int f = 1; f <= 4; ++f) put(12 + f, line, f);
}

void Reader::read_gas_drift()
{
    Line line;
    next(line);
    for (int f = 1; f <= 4; ++f) put(f, line, f);
    next(line);
    put(5, line, 1);
    put(6, line, 2);
}

void Reader::read_vanto_lines()
{
    Line line;
    next(line);
    // At most ten values per line, into vanto_parameter 0-9 and 10-19. Parameters beyond the
    // fields of a line keep their earlier values.
    for (int j = 1; j <= 10 && j <= line.n; ++j) opt.vanto_parameter[j - 1] = line.num(j);
    next(line);
    for (int j = 1; j <= 10 && j <= line.n; ++j) opt.vanto_parameter[9 + j] = line.num(j);
    next(line);
    opt.vanto_filename = line.n > 0 ? cut(line.text(1), max_name) : std::string();
}

void Reader::read_end_vanto()
{
    store(E_END);
    // The end element is stored first. A deck that ends inside the vanto lines still ends
    // normally, because keyword() ends the deck after this anyway.
    try {
        read_vanto_lines();
    } catch (const EndOfDeck&) {
    }
}

void Reader::read_options(Line& kl)
{
    // Every field after the keyword is one option, matched without regard to case.
    for (int f = 2; f <= kl.n; ++f) {
        const std::string written = kl.text(f);
        const std::string o = tolowers(written.c_str());
        if (o == "debug") {
            opt.b_check = 1;
        } else if (o == "nodebug") {
            opt.b_check = 0;
        } else if (o == "clist") {
            opt.b_list = 1;
        } else if (o == "noclist") {
            opt.b_list = 0;
        } else if (o == "pcoll") {
            opt.b_print_collimator = 1;
        } else if (o == "nopcoll") {
            opt.b_print_collimator = 0;
        } else if (o == "pmatrix") {
            opt.b_print_matrix = 1;
        } else if (o == "nopmatrix") {
            opt.b_print_matrix = 0;
        } else if (o == "transfer") {
            std::printf("option transfer is not supported\n");
            std::printf("please use two body kinematics (target:F_fiss=-1).\n");
        } else if (o == "electric") {
            optics.b_electric_field = 1;
        } else if (o.compare(0, 4, "ionm") == 0) {
            mass_tables.b_mass_mode = 1;
        } else if (o.compare(0, 4, "atom") == 0) {
            mass_tables.b_mass_mode = 0;
        } else if (o.compare(0, 4, "list") == 0) {
            // The listmode option uses up the next field as its value. Value "v" (vanto) also
            // reads three more deck lines. "no" is tested before a single 'n', so "no..." turns
            // listmode off rather than choosing format 4.
            ++f;
            const std::string value_written = kl.text(f);
            const std::string v = tolowers(value_written.c_str());
            opt.b_listmode = 0;
            if (!v.empty() && v[0] == 'v') {
                opt.b_listmode = 1;
                read_vanto_lines();
                std::printf("\n");
            } else if (v.compare(0, 2, "no") == 0) {
                opt.b_listmode = 0;
            } else if (v.compare(0, 2, "cw") == 0) {
                opt.b_listmode = 2;
            } else if (v.compare(0, 2, "rw") == 0) {
                opt.b_listmode = 4;
            } else if ((!v.empty() && v[0] == 't') || v.compare(0, 2, "ro") == 0) {
                opt.b_listmode = 2;
                std::printf("warning: Tree/Root listmode output was not supported in this version.\n");
                std::printf("         CWNtuple/PAW listmode output (option listmode cnw) is used instead.\n");
            } else if (!v.empty() && v[0] == 'n') {
                opt.b_listmode = 4;
                std::printf("warning: Ntuple/Root listmode output was not supported in this version.\n");
                std::printf("         RWNtuple/PAW listmode output (option listmode rnw) is used instead.\n");
            } else if (!v.empty() && v[0] == 'a') {
                opt.b_listmode = 5;
            } else if (v.compare(0, 2, "gz") == 0) {
                opt.b_listmode = 6;
            } else {
                std::printf("\n****** option:listmode:%s is not defined!! ******\n\n", value_written.c_str());
            }
        } else if (written == "nolistmode") {
            opt.b_listmode = 0;
        } else {
            std::printf("\n****** option:%s is not defined! *******\n\n", written.c_str());
        }
    }
}

void Reader::read_set(Line& kl)
{
    const std::string subject = tolowers(kl.text(2));
    // Masses are checked here only when A is 1 to 249 and Z is 0 to 149. Other values go to
    // set_mass_command unchecked here.
    if (subject.compare(0, 4, "mass") == 0) {
        const int z = kl.inum(3), a = kl.inum(4);
        const double m = kl.num(5);
        // A mass the command stores is taken by the beam, the fragments and
        // the decays as it stands: it must be one the beam element takes
        // (above 0 and Z, below 400 u).
        if (a > 0 && a <= 249 && z >= 0 && z <= 149 &&
            !(m > 0.0 && m >= z && m < mass_audi_zmax + mass_audi_nmax)) {
            std::printf("<E> set mass, line %d: mass %g u of the nucleus Z=%d A=%d is no mass of the tables (%s%d "
                        "to below %d u)\n",
                        line_number(in_, kl.end), m, z, a, z == 0 ? "above " : "", z, mass_audi_zmax + mass_audi_nmax);
            opt.b_error = 1;
            throw EndOfDeck{};
        }
        set_mass_command(kl.n, kl.arg);
    } else if (subject.compare(0, 4, "audi") == 0) {
        // With field 3 at 0 or below, field 4 names a mass file, which is recorded in deck_files.
        if (kl.inum(3) <= 0 && kl.has(4)) deck_files.push_back(kl.text(4));
        if (set_audimass_command(kl.n, kl.arg, run.KORVEL_DATA) != 0) throw EndOfDeck{};
    }
}

void Reader::read_target()
{
    // The target must be the first entry of the fragment table. A second target, or a target after
    // a fragments block, aborts the run.
    if (run.i_fraglist != 0) {
        std::printf("  siread: invalid target position\n");
        korvel_abort(-71);
    }
    ElementRecord& r = rec();
    Line line;
    next(line);
    for (int f = 1; f <= 3; ++f) put(f, line, f);
    put(22, line, 4);
    put(23, line, 5);
    put(24, line, 6);
    // Slots 25 and 26 default to -1 when their fields are missing.
    put(25, line, 7, -1.0);
    put(26, line, 8, -1.0);
    next(line);
    put(4, line, 1);
    put(5, line, 2);
    next(line);
    for (int f = 1; f <= 5; ++f) put(5 + f, line, f);
    next(line);
    for (int f = 1; f <= 4; ++f) put(10 + f, line, f);
    put(20, line, 5);
    put(21, line, 6);
    // The target's fragment is entry 1 of the fragment table.
    run.i_z_all[1] = trunc_int(r[5]);
    // The mass from slot 4, with slots 23 and 24 as reaction energies; Z comes from slot 5.
    run.d_a_all[1] = r[4];
    run.d_e1_all[1] = r[23];
    run.d_e2_all[1] = r[24];
    run.i_fraglist = 1;
}

void Reader::read_reaction_target()
{
    ElementRecord& r = rec();
    Line line;
    next(line);
    for (int f = 1; f <= 3; ++f) put(f, line, f);
    put(22, line, 4);
    put(24, line, 5);
    put(25, line, 6);
    put(26, line, 7, -1.0);
    put(27, line, 8, -1.0);
    next(line);
    put(4, line, 1);
    put(5, line, 2);
    put(23, line, 3, 1.0);
    // Ten channel triples, from fields 4 to 33 of the second line, go to slots 31 to 60. A missing
    // entry field gives -1.
    for (int t = 0; t <= 9; ++t) {
        put(3 * t + 31, line, 3 * t + 4);
        put(3 * t + 32, line, 3 * t + 5);
        put(3 * t + 33, line, 3 * t + 6, -1.0);
    }
    next(line);
    put(6, line, 1);
    for (int f = 2; f <= 5; ++f) put(5 + f, line, f);
    put(17, line, 6);
    next(line);
    for (int f = 1; f <= 4; ++f) put(10 + f, line, f);
    put(20, line, 5);
    put(21, line, 6);
    const int mode = trunc_int(r[6]);
    // Modes 11 to 16 read one more line, for slots 28 to 30.
    if (mode >= 11 && mode <= 16) {
        next(line);
        put(28, line, 1);
        put(29, line, 2);
        put(30, line, 3);
    }
    // The fragment identifier (default 1) must name an entry already in the table. With only the
    // target defined (i_fraglist 1), an identifier of 2 aborts.
    if (r[23] != 0.0 && r[23] > run.i_fraglist) {
        std::printf("<E> siread : Fragment identifier :%lf is not defined\n", r[23]);
        korvel_abort(-71);
    }
}

void Reader::read_fragments()
{
    ElementRecord& r = rec();
    Line line;
    next(line);
    put(1, line, 1);
    put(2, line, 2);
    const int mode = trunc_int(r[1]);
    // Only modes 1 and 2 are taken. Any other mode ends the deck with an error.
    if (mode == 1) return;  // rings around the target's fragment: no more lines
    if (mode != 2) {
        std::printf("   siread: ungueltiger mode in 'fragmente'\n");
        opt.b_error = 1;
        throw EndOfDeck{};
    }
    const int count = trunc_int(r[2]);
    // The fragment table holds entries 1 .. korvel_max_fragments - 1.
    if (count > korvel_max_fragments - 1 - run.i_fraglist) {
        std::printf("   siread: zu viele fragmente\n");
        opt.b_error = 1;
        throw EndOfDeck{};
    }
    for (int i = 1; i <= count; ++i) {
        const int k = ++run.i_fraglist;
        next(line);
        const int z = line.inum(1);
        double mass = line.num(2);
        if (z < 0 || z >= mass_audi_zmax)
            throw BadNumber{"", line.end, line.text(1), "is no nuclear charge of the tables"};
        if (!(mass >= 0.0 && mass < mass_audi_zmax + mass_audi_nmax))
            throw BadNumber{"", line.end, line.text(2), "is no mass of the tables"};
        // A mass within 1e-6 of a whole number is replaced by the table mass. 12 becomes simass(z,
        // 12, 1); 12.5 rounds to 12, is 0.5 away, and is kept.
        const int a = trunc_int(mass + 0.4999999);
        if (std::fabs(mass - a) < 1e-6) mass = simass(z, a, 1);
        run.i_z_all[k] = z;
        run.d_a_all[k] = mass;
        // the reaction energies of the fragment, bounded as a target's
        for (int f = 3; f <= 4; ++f)
            if (!(std::fabs(line.num(f)) <= korvel_max_extent))
                throw BadNumber{"", line.end, line.text(f), "is no reaction energy (outside -1e+09 to 1e+09 MeV)"};
        run.d_e1_all[k] = line.num(3);
        run.d_e2_all[k] = line.num(4);
    }
}

void Reader::read_charge_states()
{
    ElementRecord& r = rec();
    Line line;
    next(line);
    // Read through inum, so a count beyond the int range ends the deck as a BadNumber.
    int n = line.inum(1);
    if (n > korvel_max_charge_states) {
        std::printf("*siread:warning *number of charge states should be less than %d\n", korvel_max_charge_states);
        n = korvel_max_charge_states;
    }
    r[1] = n;
    r[2] = static_cast<double>(line.inum(2));
    // A negative count requires the target charge in field 2 to be 1 to 96; otherwise the run
    // aborts.
    if (n < 0 && (r[2] < 1.0 || r[2] > 96.0)) {
        std::printf("*** ERROR in CHARGE-STATES, %f is not in valid range for Zt.\n", r[2]);
        korvel_abort(-71);
    }
    next(line);
    // The record holds values in slots 3 .. 80; a longer negative count is
    // refused by the first set-up pass.
    const long count = std::min<long>(std::labs(static_cast<long>(n)), korvel_slots - 3);
    // A missing field writes one zero and stops. A count of 3 with the line "1 2" gives slots 3, 4
    // and 5 the values 1, 2 and 0.
    for (int k = 1; k <= count; ++k) {
        if (!line.has(k)) {
            r[2 + k] = 0.0;
            break;
        }
        put(2 + k, line, k);
    }
}

// One data line of the cross-section input: Z, A (or N), sigma in mb.
void store_cross_section_line(const Line& line, bool neutron_numbers)
{
    // A short line is reported and skipped, and reading goes on.
    if (line.n < 3) {
        if (neutron_numbers)
            std::printf("*ERROR:SIREAD cross-section: cross section format is Z,N,cross_section\n");
        else
            std::printf("*ERROR:SIREAD cross-section: cross section format is Z,A,cross_section\n");
        return;
    }
    const int z = line.inum(1);
    const int second = line.inum(2);
    const double sigma = line.num(3);
    // With Z,A input the neutron number is A - Z, so Z=6, A=12 is stored at [6][6]. It is computed
    // in long.
    const long n = neutron_numbers ? second : static_cast<long>(second) - z;
    if (z >= 1 && z <= cross_section_zmax - 1 && n >= 1 && n <= cross_section_nmax - 1) {
        production.d_cross_section[z][n] = sigma;
        return;
    }
    if (neutron_numbers)
        std::printf("*ERROR:SIREAD cross-section: illegal combination of Z=%d,N=%d\n", z, second);
    else
        std::printf("*ERROR:SIREAD cross-section: illegal combination of Z=%d,A=%d\n", z, second);
}

void Reader::cross_section_file(const std::string& name, bool neutron_numbers)
{
    // Recorded even when the file cannot be opened.
    deck_files.push_back(name);
    FILE* f = input_fopen(name, "r");
    if (f == nullptr) {
        std::printf("*ERROR:SIREAD cross-section: cross section file %s cannot be read\n", name.c_str());
        return;
    }
    std::printf("Reading cross section file %s\n", name.c_str());
    Line line;
    line.file = name.c_str();
    // In the Z,N form, lines beginning with '!' are skipped only before the first data line.
    bool header = neutron_numbers;
    try {
        while (get_line(line.buf, f)) {
            line.end = std::ftell(f);
            if (header && line.buf[0] == '!') continue;
            header = false;
            line.n = getparam(line.buf.data(), line.arg);
            store_cross_section_line(line, neutron_numbers);
        }
    } catch (BadNumber& b) {
        // The line is counted in this file before it is closed, so read() reports the data file's
        // line rather than a deck line.
        b.line = line_number(f, b.end);
        std::fclose(f);
        throw;
    }
    std::fclose(f);
}

void Reader::read_cross_section(Line& kl)
{
    // A count above 0 reads that many deck lines as Z,A,sigma. Otherwise field 3 names a Z,A file,
    // and without it "sigma1.cs" is read in the Z,N form.
    const int count = kl.inum(2);
    if (count > 0) {
        Line line;
        for (int k = 0; k < count; ++k) {
            next(line);
            store_cross_section_line(line, false);
        }
    } else if (kl.has(3)) {
        cross_section_file(kl.text(3), false);
    } else {
        cross_section_file("sigma1.cs", true);
    }
}

void Reader::read_call(Line& kl)
{
    // Checked before a function is loaded, so the index stays within korvel_max_user_functions.
    if (user_functions.i_ext_function >= korvel_max_user_functions) {
        std::printf("*** ERROR: more than %d user functions ('call') in the deck\n", korvel_max_user_functions);
        opt.b_error = 1;
        throw EndOfDeck{};
    }
    const int k = load_user_function(kl.text(2), kl.text(3));
    rec()[1] = k;
    s_ext_function& f = user_functions.p_ext_function[k];
    Line line;
    next(line);
    // At most korvel_user_params values; parameters beyond the fields of the line keep their
    // values.
    for (int j = 1; j <= korvel_user_params && j <= line.n; ++j) f.opt_par[j - 1] = line.num(j);
    // The second line is read raw, not split into fields, so its text is kept as written.
    if (!get_line(line.buf, in_)) throw EndOfDeck{};
    line.buf += ' ';  // the line end, blanked, belongs to the text
    // Cut to korvel_user_text - 1 bytes, leaving room for the terminator; strlen also stops at any
    // NUL inside the line.
    const size_t len = std::min(std::strlen(line.buf.c_str()), static_cast<size_t>(korvel_user_text - 1));
    std::memcpy(f.opt_lst.data(), line.buf.data(), len);
    f.opt_lst[len] = '\0';
    // Counted only after both lines were read.
    ++user_functions.i_ext_function;
}

bool Reader::keyword(const std::string& key, Line& kl)
{
    // Names match the lowercased keyword exactly. Only the "opt" and "set" tests at the end match
    // by prefix.
    auto is = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (key == n) return true;
        return false;
    };
    if (is({"end", "ende"})) {
        // E_END is stored at the current index without advancing, marking the end of the element
        // list.
        store(E_END);
        throw EndOfDeck{};
    }
    if (is({"beam", "strahl"})) {
        store(E_BEAM);
        read_beam();
        return true;
    }
    if (is({"drift"})) {
        store(E_DRIFT);
        read_drift(kl);
        return true;
    }
    if (is({"coll"})) {
        store(E_COLL);
        read_coll(kl);
        return true;
    }
    if (is({"slit"})) {
        store(E_COLL);
        read_slit(kl);
        return true;
    }
    if (is({"shift"})) {
        store(E_SHIFT);
        read_slots(6);
        return true;
    }
    if (is({"matrix", "magnet"})) {
        store(E_MATRIX);
        read_matrix(kl);
        return true;
    }
    if (is({"save"})) {
        store(E_SAVE);
        // Each save element adds one ntuple.
        ++opt.ntuple_num;
        return true;
    }
    if (is({"read"})) {
        store(E_READ);
        bool accepted = false;
        try {
            accepted = read_read();
        } catch (const EndOfDeck&) {
            // Without its file and format the element could make no ray.
            std::printf("<E> siread: the deck ends inside the lines of the READ element %d\n", i_element);
            opt.b_error = 1;
            throw;
        }
        if (!accepted) {
            rollback();
            return false;
        }
        return true;
    }
    if (is({"end_file"})) {
        std::printf("the command 'end_file' is same as 'end', now.\n");
        store(E_END);
        throw EndOfDeck{};
    }
    if (is({"end_vanto"})) {
        read_end_vanto();
        throw EndOfDeck{};
    }
    if (is({"drift-in-gas", "drift_in_gas"})) {
        store(E_GASDRIFT);
        read_gas_drift();
        return true;
    }
    if (is({"reaction-target", "reaction_target"})) {
        store(E_REACTION_TARGET);
        read_reaction_target();
        return true;
    }
    if (is({"target"})) {
        store(E_TARGET);
        read_target();
        return true;
    }
    if (is({"wedge"})) {
        store(E_WEDGE);
        read_wedge();
        return true;
    }
    if (is({"fragmente", "fragment"})) {
        store(E_FRAGMENTS);
        read_fragments();
        return true;
    }
    if (is({"br_slit"})) {
        store(E_BRSLIT);
        read_br_slit();
        return true;
    }
    if (is({"erwartungswerte", "expected_values", "expected-values"})) {
        store(E_EXPECT);
        read_expected(kl);
        return true;
    }
    if (is({"hbook"})) {
        store(E_HBOOK);
        if (!read_hbook(kl)) {
            rollback();
            return false;
        }
        return true;
    }
    if (is({"stop"})) {
        store(E_STOP);
        read_slots(2);
        return true;
    }
    if (is({"reset"})) {
        store(E_RESET);
        return true;
    }
    if (is({"rand"})) {
        store(E_RAND);
        read_slots(7);
        return true;
    }
    if (is({"matter"})) {
        store(E_MATTER);
        read_matter();
        return true;
    }
    if (is({"tabelle", "table"})) {
        store(E_TABLE);
        read_table();
        return true;
    }
    if (is({"matrixfile"})) {
        read_matrixfile();
        // Sets only the matrix directory; no element is stored.
        return false;
    }
    if (is({"primaerstrahl", "primary_beam", "primary-beam"})) {
        store(E_PRIMARY);
        read_slots(2);
        return true;
    }
    if (is({"umladung", "charge_states", "charge-states"})) {
        store(E_CHARGE);
        read_charge_states();
        return true;
    }
    if (is({"plot"})) {
        Line line;
        // The plot line is read and thrown away.
        next(line);
        std::printf("the command 'plot' is not suported, yet.\n");
        return false;
    }
    if (is({"loop"})) {
        store(E_LOOP);
        // The pass count comes from field 2 of the keyword line.
        put(1, kl, 2);
        ++loop_pos;
        return true;
    }
    if (is({"endloop"})) {
        store(E_ENDLOOP);
        --loop_pos;
        return true;
    }
    if (is({"epax-parameter"})) {
        // Only positive values replace the EPAX parameters; 0 or a missing field keeps the earlier
        // value.
        if (kl.num(2) > 0.0) opt.EPAX_normalization = kl.num(2);
        if (kl.num(3) > 0.0) opt.EPAX_proton_param = kl.num(3);
        if (kl.num(4) > 0.0) opt.EPAX_neutron_param = kl.num(4);
        return false;
    }
    if (is({"epax"})) {
        int v = kl.inum(2);
        if (v >= 1 && v <= 3) {
            opt.EPAX_version = v;
        } else {
            std::printf("illegal EPAX version number.  EPAX-3.0 is used.\n");
            opt.EPAX_version = 3;
        }
        return false;
    }
    if (is({"cross-section"})) {
        read_cross_section(kl);
        return false;
    }
    if (is({"random-init", "randomize"})) {
        int seed = kl.inum(2);
        std::printf("A random number generator was initialized by seed=%d\n", seed);
        // Only the low 31 bits count, so both 0 and -2147483648 are replaced by the default seed.
        if ((static_cast<unsigned>(seed) & 0x7fffffffu) == 0) {
            // Such a seed would stay on the generator's fixed points.
            std::printf("warning: the seed %d cannot start the random generator; the seed %d is used instead\n",
                        seed, korvel_default_seed);
            seed = korvel_default_seed;
        }
        random_initialize(seed);
        return false;
    }
    if (is({"dreva_splines_gziped"})) {
        opt.dreva_compress = 1;
        return false;
    }
    if (is({"dreva_splines_ascii"})) {
        opt.dreva_compress = 0;
        return false;
    }
    if (is({"debug"})) {
        opt.b_check = 1;
        return false;
    }
    if (is({"command_list"})) {
        opt.b_list = 1;
        return false;
    }
    if (is({"print_coll"})) {
        opt.b_print_collimator = 1;
        return false;
    }
    if (is({"print_matrix"})) {
        opt.b_print_matrix = 1;
        return false;
    }
    if (is({"dreva-1.0", "dreva96"})) {
        opt.dreva_table = 1;
        return false;
    }
    if (is({"call"})) {
        store(E_USER);
        read_call(kl);
        return true;
    }
    if (is({"in-flight-decay"})) {
        store(E_DECAY);
        read_decay(false);
        return true;
    }
    if (is({"decay-in-magnet"})) {
        store(E_DECAY);
        read_decay(true);
        return true;
    }
    if (is({"cooler"})) {
        store(E_COOLER);
        read_slots(3);
        return true;
    }
    if (is({"equilibrium_charge_states", "equilibrium_charge-states"})) {
        store(E_EQUILIBRIUM);
        read_slots(4);
        return true;
    }
    if (key.compare(0, 3, "opt") == 0) {
        read_options(kl);
        return false;
    }
    if (key.compare(0, 3, "set") == 0) {
        read_set(kl);
        return false;
    }
    std::printf("   siread: the keyword is not in the list.\n");
    std::printf("           '%s'?????\n", key.c_str());
    return false;
}

void Reader::dump()
{
    std::printf("%d\n", i_element);
    // Prints the elements up to and including the current, unfilled, index, with 29 slots each.
    for (int k = 1; k <= i_element && k <= korvel_max_elements; ++k) {
        std::printf("i_data[%d]=%d\n", k, run.i_data[k]);
        for (int s = 1; s <= 29; ++s) std::printf("%lf\t", run.d_data[k][s]);
        std::printf("\n");
    }
    for (int k = 1; k < matrix_slot; ++k) std::printf("matrix[%3d]:%s\n", k, run.c_mem[k].c_str());
}

void Reader::build_table()
{
    int c = static_cast<int>(table_rows.size());
    run.i_tabewlen = 0;
    // No table, or an empty one, leaves run.i_tabewlen at 0 and run.p_table unchanged.
    if (!table_seen || c <= 0) return;
    auto t = std::make_unique<TableDef>();
    t->i_tabsize = c + 2;
    // Rows start at index 3, and entries 0 to 2 stay zero. Two rows give five entries, the rows at
    // 3 and 4, and an i_tabsize of 4.
    t->i_tabdata.assign(c + 3, std::array<int, 3>{0, 0, 0});
    for (int k = 0; k < c; ++k) t->i_tabdata[k + 3] = table_rows[k];
    run.p_table = std::move(t);
    run.i_tabewlen = c;
}

void Reader::read()
{
    // Options and tables that a deck sets are reset before it is read. opt.b_check is not, so a
    // debug setting that is already on prints from the start.
    opt.b_print_matrix = 0;
    opt.b_print_collimator = 0;
    optics.b_electric_field = 0;
    opt.ntuple_num = 0;
    opt.hbook_histogram_num = 0;
    opt.dreva_table = 1;
    production.clear_cross_sections();
    user_functions.reset();

    if (opt.b_check) std::printf("  siread: siread wird gerade abgearbeitet\n");
    Line title;
    if (read_line(title.buf, in_)) {
        // a UTF-8 byte-order mark that an editor put before the title
        if (title.buf.compare(0, 3, "\xEF\xBB\xBF") == 0) title.buf.erase(0, 3);
        title.n = getparam(title.buf.data(), title.arg);
        // The header is the first field of the title, lowercased and cut to 132 characters.
        run.c_header = title.n > 0 ? cut(tolowers(title.text(1)), 132) : std::string();
        if (opt.b_check) std::printf("%s\n", run.c_header.c_str());
        try {
            Line kl;
            for (;;) {
                if (!get_line(kl.buf, in_)) break;
                kl.end = std::ftell(in_);
                if (opt.b_check) std::printf("%s\n", kl.buf.c_str());
                kl.n = getparam(kl.buf.data(), kl.arg);
                // Lines without fields are skipped.
                if (kl.n == 0) continue;
                std::string key = cut(tolowers(kl.arg[0]), max_name);
                key_ = key;
                if (opt.b_check) std::printf("   siread: c_keyword = %s\n", key.c_str());
                if (keyword(key, kl)) {
                    ++i_element;
                    // The index advances only after an element was stored. Passing the limit ends
                    // the read with an error before any record beyond it is written.
                    if (i_element > korvel_max_elements) {
                        std::printf("   siread: maximum numbers of beam elements exceeded.i_element = %5d\n",
                                    i_element);
                        opt.b_error = 1;
                        return;
                    }
                }
            }
        } catch (const EndOfDeck&) {
            // With an error set, the dump, the table and the clearing of the matrix directory are
            // skipped.
            if (opt.b_error) return;
        } catch (BadNumber& b) {
            // A line already counted in a data file is kept; otherwise the deck's line is counted
            // from its position.
            if (b.line == 0) b.line = line_number(in_, b.end);
            if (!b.file.empty())
                std::printf("   siread: %s, line %d: '%s' %s\n", b.file.c_str(), b.line, b.text.c_str(), b.why);
            else
                std::printf("   siread: '%s', line %d: '%s' %s\n", key_.c_str(), b.line, b.text.c_str(), b.why);
            opt.b_error = 1;
            return;
        }
    }
    if (opt.b_check || opt.b_list) dump();
    build_table();
    run.c_mafile.clear();
}

}  // namespace

// Data files the deck named (cross-section files and mass files), cleared at the start of each
// siread.
std::vector<std::string> deck_files;

void siread(FILE* in)
{
    // Cleared first, so the list holds only the files named by this deck.
    deck_files.clear();
    Reader reader(in);
    reader.read();
}
