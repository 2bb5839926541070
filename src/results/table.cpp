/*
 * savtab appends one EwRow to table_state.rows per call, copying cell rows 0 to i_tablen + 2 of
 * the handed table. prntab later walks those rows page by page. In each row, cells 1 and 2 hold
 * the mass and z that start every printed line. Column k of a page takes entry k of the table
 * definition (point and code) and cell k of each row. tab_clear empties the rows for another run.
 */
#include "results/table.h"

#include <algorithm>
#include <new>

#include "core/abort.h"
#include "core/numbers.h"
#include "core/state.h"

TableState table_state;

void tab_clear()
{
    table_state.rows.clear();
}

void savtab(int i_tablen, const std::vector<std::array<double, 3>>& d_erwtab, int m,
            const std::string& c_chargepat)
{
    if (opt.b_check) printf("  savtab : savtab  wird abgearbeitet\n");
    if (i_tablen <= 0) return;

    // Used only for the error code: steps 1 to 3 print as 1 to 3 on the first row and as 11 to 13
    // on later rows.
    const bool first = table_state.rows.empty();
    int step = 1;
    try {
        table_state.rows.emplace_back();
        EwRow& row = table_state.rows.back();
        step = 2;
        // With m at 0 or below, c_cpat stays empty and i_cpat is 0.
        if (m > 0) row.c_cpat = c_chargepat;
        row.i_cpat = static_cast<int>(row.c_cpat.size());
        step = 3;
        row.i_ew_result = i_tablen + 2;
        // All i_tablen + 3 cells start at zero, so cells missing from a shorter d_erwtab keep
        // transmission 0 and prntab prints them as "--".
        row.d_ew_result.assign(static_cast<std::size_t>(i_tablen) + 3, std::array<double, 3>{});
        // A longer d_erwtab is cut off: with i_tablen 4, seven cells are kept even if d_erwtab has
        // ten.
        const std::size_t n = std::min(row.d_ew_result.size(), d_erwtab.size());
        std::copy(d_erwtab.begin(), d_erwtab.begin() + static_cast<std::ptrdiff_t>(n),
                  row.d_ew_result.begin());
    } catch (const std::bad_alloc&) {
        printf("*ERR*savtab #%d*allocation error\n", first ? step : 10 + step);
        korvel_abort(-60);
    }
}

namespace {

// Captions and units of the columns, by quantity.
const char* const tab_caption[19] = {
    "   ???   ", "    x    ", "    a    ", "    y    ", "    b    ", " energie ", "  time   ",
    "  mass   ", "   z     ", "electrons", " nf/nsf  ", "  range  ", " tof-tim ", " delta e ",
    "  brho   ", "   tr    ", "   wi    ", "  z-pos  ", "  Yield  "};
const char* const tab_unit[19] = {
    "  ???   ", "   cm   ", "  mrad  ", "   cm   ", "  mrad  ", " MeV/u  ", "  mu s  ",
    "   u    ", "        ", "        ", "        ", "mg/cm**2", "  mu s  ", "  mev   ",
    "   Tm   ", "        ", "        ", "   cm   ", "/primary"};

void put_chars(FILE* f, char c, int n)
{
    for (int i = 0; i < n; ++i) fputc(c, f);
}

}  // namespace

void prntab(int i_tabewlen, int i_tabpllen, const TableDef* p_table, int n, FILE* tabout)
{
    if (opt.b_check) printf("  prntab : prntab  wird abgearbeitet %d %d %d\n", i_tabewlen, i_tabpllen, n);
    if (p_table == nullptr || tabout == nullptr) return;

    // Entries above the defined count give point 0 and code 0, which prints as a blank caption and
    // an empty kind.
    const int defined = static_cast<int>(p_table->i_tabdata.size()) - 1;
    auto point_of = [&](int k) { return k <= defined ? p_table->i_tabdata[static_cast<std::size_t>(k)][1] : 0; };
    auto code_of = [&](int k) { return k <= defined ? p_table->i_tabdata[static_cast<std::size_t>(k)][2] : 0; };
    auto q_of = [&](int k) {
        const int code = code_of(k);
        // The code splits into kind (hundreds) and quantity (remainder): code 114 gives kind 1 and
        // quantity 14, shown as brho in Tm with "sigma".
        return code - 100 * (code / 100);
    };
    auto label = [&](int k) {
        const int q = q_of(k);
        return q > 18 || q <= 0 ? 0 : q;
    };

    // Columns 3 .. i_tabewlen + 2 are printed ten per page: with i_tabewlen 23, the pages start at
    // 3, 13 and 23, and the last holds three columns.
    for (int k = 3, page = 1; k <= i_tabewlen + 2; k += 10, ++page) {
        const int w = std::min(10, i_tabewlen + 3 - k);

        fprintf(tabout, "***************************** part %2d", page);
        fprintf(tabout, " ******************************\n");

        fprintf(tabout, "|end erwa.|");
        // The charge-pattern column appears only when the deck has charge-state elements, here and
        // in every data line.
        if (n > 0) {
            put_chars(tabout, ' ', n + 1);
            fputc('|', tabout);
        }
        for (int c = k; c < k + w; ++c) fprintf(tabout, " erwa.#%2d |", point_of(c));
        fprintf(tabout, "\n");

        fprintf(tabout, "| mass |z |");
        if (n > 0) {
            fputc('c', tabout);
            put_chars(tabout, ' ', n);
            fputc('|', tabout);
        }
        for (int c = k; c < k + w; ++c) fprintf(tabout, "%s |", tab_caption[label(c)]);
        fprintf(tabout, "\n");

        fprintf(tabout, "|      |  |");
        if (n > 0) {
            put_chars(tabout, ' ', n + 1);
            fputc('|', tabout);
        }
        for (int c = k; c < k + w; ++c) {
            const int kind = code_of(c) / 100;
            int q = q_of(c);
            if (q > 18) q = 0;
            if (kind == 0)
                fprintf(tabout, "          |");
            else if (kind == 1)
                fprintf(tabout, q == 15 || q == 16 || q == 17 ? "          |" : "  sigma   |");
            else
                fprintf(tabout, "   ???    |");
        }
        fprintf(tabout, "\n");

        fprintf(tabout, "|  u   |  |");
        if (n > 0) {
            put_chars(tabout, ' ', n + 1);
            fputc('|', tabout);
        }
        for (int c = k; c < k + w; ++c) fprintf(tabout, " %s |", tab_unit[label(c)]);
        fprintf(tabout, "\n");

        fprintf(tabout, "-----------");
        if (n > 0) put_chars(tabout, '-', n + 2);
        for (int c = k; c < k + w; ++c) fprintf(tabout, "-----------");
        fprintf(tabout, "\n");

        for (const EwRow& row : table_state.rows) {
            const auto& cells = row.d_ew_result;
            const double mass = cells.size() > 1 ? cells[1][1] : 0.0;
            const double z = cells.size() > 2 ? cells[2][1] : 0.0;
            // z is truncated to an integer for the two-digit field.
            fprintf(tabout, " %6.2lf %2d", mass, trunc_int(z));
            if (n > 0) fprintf(tabout, " %s", row.c_cpat.c_str());
            for (int c = k; c < k + w; ++c) {
                // A column past the row's cells, or with transmission 0, prints "--" instead of a
                // value.
                if (static_cast<std::size_t>(c) >= cells.size() || cells[static_cast<std::size_t>(c)][2] == 0.0)
                    fprintf(tabout, "     --    ");
                else
                    fprintf(tabout, " %10.3e", cells[static_cast<std::size_t>(c)][1]);
            }
            fprintf(tabout, " \n");
        }
        fprintf(tabout, "\n\n");
    }
}
