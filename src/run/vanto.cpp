/*
 * Writes the list-mode 1 file as 4096-byte records, all built in the one buffer in vanto_state.
 * vanto_open must come first: it writes the header record and starts data record 1. For each ray,
 * vanto_new_ray clears the rows, vanto_save_row fills one row at each save element, and
 * vanto_event packs the rows at the ray's end. vanto_close writes the last record. Each of these
 * later calls does nothing while no file is open, and each event is 16-bit words led by a length
 * word.
 */
#include "run/vanto.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/numbers.h"
#include "core/output.h"
#include "core/ray.h"
#include "core/state.h"
#include "core/text.h"
#include "run/listmode.h"

VantoState vanto_state;

namespace {

// Stores the low 16 bits of value, high byte first, at bytes 2·word and 2·word+1; -1 gives FF FF
// and 300 gives 01 2C.
void put_word(int word, int value)
{
    const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(value));
    vanto_state.buffer[2 * word] = static_cast<unsigned char>(u >> 8);
    vanto_state.buffer[2 * word + 1] = static_cast<unsigned char>(u & 0xFF);
}

// The record number fills words 20 and 21, just before vanto_first_word.
void put_record_number(int n)
{
    const uint32_t u = static_cast<uint32_t>(n);
    vanto_state.buffer[40] = static_cast<unsigned char>(u >> 24);
    vanto_state.buffer[41] = static_cast<unsigned char>((u >> 16) & 0xFF);
    vanto_state.buffer[42] = static_cast<unsigned char>((u >> 8) & 0xFF);
    vanto_state.buffer[43] = static_cast<unsigned char>(u & 0xFF);
}

// Shows the first 200 bytes of the record on standard output and writes the
// whole record to the file.
void write_record()
{
    VantoState& v = vanto_state;
    // The dump is printed even with no file open; a short write only sets write_failed, which
    // vanto_close turns into -11.
    for (int k = 0; k < 200; ++k) std::printf("%02x ", v.buffer[k]);
    if (v.file == nullptr) return;
    if (std::fwrite(v.buffer.data(), 1, v.buffer.size(), v.file) != v.buffer.size()) v.write_failed = true;
}

void fill_header_record()
{
    unsigned char* b = vanto_state.buffer.data();
    std::memset(b, 0x40, vanto_record_bytes);
    asc2ibm_string("FILEHEADFILEHEADFILEHEADFILEHEAD", b, 32);
    b[32] = 0x00;
    b[33] = 0x78;
    for (int k = 34; k <= 37; ++k) b[k] = 0x00;
    b[38] = 0x01;
    b[39] = 0x01;
    for (int k = 40; k <= 46; ++k) b[k] = 0x00;
    b[47] = 0x01;
    // 48 .. 53 stay blank (0x40)
    b[54] = 0x00;
    b[55] = 0x00;
    asc2ibm_string("29MAR95 ", b + 56, 8);
    b[64] = 0x00;
    b[65] = 0x00;
    b[66] = 0xFC;
    b[67] = 0x33;
    asc2ibm_string("        KORVEL  ", b + 68, 16);
    b[84] = 0x00;
    b[85] = 0x4E;
    asc2ibm_string(run.c_header.c_str(), b + 86, 80);
    // 166 .. 199 stay blank; the parameters follow as ASCII text
    std::string text;
    char number[512];
    for (int k = 0; k < 20; ++k) {
        std::snprintf(number, sizeof number, "%lf", opt.vanto_parameter[k]);
        if (k > 0) text += ' ';
        text += number;
    }
    // Room leaves one byte for the NUL, so cut text keeps the NUL inside the record.
    const size_t room = vanto_record_bytes - 200 - 1;
    if (text.size() > room) text.resize(room);
    std::memcpy(b + 200, text.data(), text.size());
    b[200 + text.size()] = 0x00;
}

void fill_data_record_head(int number)
{
    unsigned char* b = vanto_state.buffer.data();
    asc2ibm_string("WRITTEN BY PELTRIX V.01/65", b, 32);
    const unsigned char mark[8] = {0x0F, 0xA2, 0x00, 0x03, 0x00, 0x00, 0x01, 0x01};
    std::memcpy(b + 32, mark, sizeof mark);
    put_record_number(number);
}

double scaled(double value, int k)
{
    const std::array<double, 20>& p = opt.vanto_parameter;
    // Offset p[k], scale p[k+10]: value 5 with p[k] 1 and p[k+10] 2 gives 20000.
    return 10000.0 * (value - p[k]) / p[k + 10];
}

}  // namespace

int vanto_word(double v)
{
    int i = trunc_int(v);
    if (i > 32767) i = 32767;
    if (i < -32768) i = -32767;
    return i;
}

int vanto_open()
{
    VantoState& v = vanto_state;
    if (v.file != nullptr) output_close(v.file);
    v = VantoState{};

    std::printf("\n\n***********************************\n");
    std::printf("***    vanto listmode output   ****\n");
    std::printf("***********************************\n");

    // Save point numbers above 15 have no row, so such a deck is refused here.
    if (opt.ntuple_num > vanto_max_rows) {
        std::printf("<E> vanto listmode: an event holds at most %d save points, the deck has %d save keywords\n",
                    vanto_max_rows, opt.ntuple_num);
        return -11;
    }
    // Parameters 11 to 20 divide in scaled(), so 0, infinity and NaN are refused.
    for (int k = 10; k < 20; ++k) {
        const double s = opt.vanto_parameter[k];
        if (s == 0.0 || !std::isfinite(s)) {
            std::printf("<E> vanto listmode: scale parameter %d is %lf; it must be a finite number other than 0\n",
                        k + 1, s);
            return -11;
        }
    }

    v.filename = opt.vanto_filename.empty() ? run.base_name + ".qxdi" : "QXDI." + opt.vanto_filename;
    v.file = output_open(v.filename, -11);
    if (v.file == nullptr) {
        std::printf("\n******* cannot open QXDI file *******\n");
        return -11;
    }
    std::printf("\n**** listmode file:%s ****\n\n", v.filename.c_str());

    fill_header_record();
    write_record();

    fill_data_record_head(1);
    v.vanto_buffer_num = 1;
    // Record 1 is only prepared; it is written when it fills or by vanto_close.
    v.vanto_buffer_pos = vanto_first_word;
    return 0;
}

void vanto_new_ray()
{
    VantoState& v = vanto_state;
    if (v.file == nullptr) return;
    // Rows this ray does not pass keep -1000 in its event.
    const int rows = opt.ntuple_num < vanto_max_rows ? opt.ntuple_num : vanto_max_rows;
    for (int s = 1; s <= rows; ++s) v.f_teilchen[s].fill(-1000.0f);
    v.n_rows = 0;
}

void vanto_save_row(int i_element, const Ray& t)
{
    VantoState& v = vanto_state;
    const int s = trunc_int(run.d_data[i_element][1]);
    if (s < 1 || s > vanto_max_rows) return;  // refused at set-up
    std::array<float, 15>& row = v.f_teilchen[s];
    for (int k = 1; k <= 14; ++k) row[k - 1] = static_cast<float>(t[k]);
    // Entries 11 and 12 become 0, Brho replaces entry 14, and the weight is scaled as the
    // histogram fills scale it.
    row[10] = 0.0f;
    row[11] = 0.0f;
    row[13] = static_cast<float>(ray_brho(t));
    row[14] = static_cast<float>(t[R_W] * run.d_v_gs[1] / static_cast<double>(run.l_beam));
    // A save point passed twice is listed twice, and both event rows carry its last values.
    if (v.n_rows < vanto_max_rows) v.row_order[v.n_rows++] = s;
}

void vanto_event(int i_save_flag)
{
    VantoState& v = vanto_state;
    if (v.file == nullptr || i_save_flag < 1) return;
    const int n = i_save_flag < v.n_rows ? i_save_flag : v.n_rows;
    if (n < 1) return;
    const double d_stra = save_state.d_stra;
    // 14 words per save point plus a range word when d_stra is not 0 (NaN counts); 2 save points
    // with a range give 29.
    const int count = 14 * n + (d_stra != 0.0 || std::isnan(d_stra) ? 1 : 0);

    // The event takes count+1 words; if they would pass word 2045, the record gets a closing 0
    // word, is written, renumbered and restarted at word 22.
    if (v.vanto_buffer_pos + count > vanto_last_word) {
        put_word(v.vanto_buffer_pos, 0);
        write_record();
        ++v.vanto_buffer_num;
        put_record_number(v.vanto_buffer_num);
        v.vanto_buffer_pos = vanto_first_word;
    }

    int w = v.vanto_buffer_pos;
    put_word(w++, count);
    for (int i = 0; i < n; ++i) {
        const std::array<float, 15>& row = v.f_teilchen[v.row_order[i]];
        // Six values are scaled, three are rounded by adding just under one half (7.6 gives 8),
        // two words are 0 and three are scaled with parameters 8 to 10; Brho and the weight are
        // not written.
        for (int k = 0; k <= 5; ++k) put_word(w++, vanto_word(scaled(static_cast<double>(row[k]), k)));
        put_word(w++, vanto_word(static_cast<double>(row[6]) + 0.4999999));
        put_word(w++, vanto_word(static_cast<double>(row[7]) + 0.4999999));
        put_word(w++, vanto_word(static_cast<double>(row[8]) + 0.4999999));
        put_word(w++, 0);
        put_word(w++, 0);
        put_word(w++, vanto_word(scaled(static_cast<double>(row[10]), 7)));
        put_word(w++, vanto_word(scaled(static_cast<double>(row[11]), 8)));
        put_word(w++, vanto_word(scaled(static_cast<double>(row[12]), 9)));
    }
    if (count > 14 * n) put_word(w++, vanto_word(scaled(d_stra, 6)));
    // Steps past the length word and the data; clearing n_rows starts the next ray with no rows.
    v.vanto_buffer_pos += count + 1;
    v.n_rows = 0;
}

int vanto_close()
{
    VantoState& v = vanto_state;
    if (v.file == nullptr) return 0;
    // A record still at word 22 holds no event and is not written.
    if (v.vanto_buffer_pos != vanto_first_word) {
        put_word(v.vanto_buffer_pos, 0);
        write_record();
        v.vanto_buffer_pos = vanto_first_word;
    }
    if (!output_close(v.file)) v.write_failed = true;
    v.file = nullptr;
    return v.write_failed ? -11 : 0;
}
