// A small HBOOK: the calls this system makes, with HBOOK's semantics, writing
// genuine HBOOK RZ files (ZEBRA exchange format, 1024-word records) that PAW
// and the usual HBOOK-to-ROOT converters read.
//
// What is kept: one- and two-dimensional histograms with single-precision
// channels, under- and overflow and the number of fills; row-wise ntuples
// with their 1000-word buffers and the min/max of every variable; the
// column-wise ntuple with one block whose first variable is the integer
// index of the 13 arrays that follow, and two scalars (the "TEILCHEN" block),
// written in column buffers of 1008 values. Objects reach the file when
// their buffers fill and at hrout; hrend completes the file.
//
// Limits of the file format are checked before anything is written: the
// record quota (32 000 records of 4096 bytes), the 16-bit record numbers and
// the 20-bit object length. A directory of more than 64 K words keeps one
// cycle per key, as HBOOK's own does (a cycle's link to the one before it is
// a 16-bit field). Ntuple rows that no longer fit are not written (a message
// says so once, and counts() tells how many); the file stays readable, with
// every histogram and the rows before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hbook {

// Sets up (or sets up again) the working memory of `nwords` 4-byte words;
// every booked object and any open file are dropped.
void hlimit(int nwords);

// Opens a new file `file` (option "N"; record length 1024 words) with the top
// directory `top`. istat = 0 on success; otherwise a message is printed and
// istat is non-zero. One file at a time.
void hropen(int lun, const std::string& top, const std::string& file, const std::string& option,
            int lrec, int& istat);

// Writes object `id` (0: every object, in booking order) to the open file;
// icycle gets the cycle number of the last object written.
// Returns 0, or -1 when no file is open or a write failed.
int hrout(int id, int& icycle, const std::string& option);

// Writes the last record and the directory and closes the file of top
// directory `top`. Returns 0 when the file is complete; 1 when ntuple rows
// were left out at a limit of the format (reported when the limit was
// reached; counts() tells how many); -1 when a write failed (the message
// names the file) or an object could not be written, so that the file must
// not be used.
int hrend(const std::string& top);

// What the fills did to the file open now, or to the file closed last.
struct Counts {
    long histogram_fills = 0;   // fills of booked histograms
    long ntuple_rows = 0;       // rows of row-wise ntuples and entries of column-wise ones taken
    long rows_left_out = 0;     // rows and entries left out at the limits of the format
};
Counts counts();

// The first failed write of the file open now, or of the file closed last:
// true, with the file's path and the system's reason, when there was one.
bool write_failure(std::string& path, std::string& reason);

// Books a one-dimensional histogram: nx channels from xmin to xmax. vmx is
// accepted and ignored (32-bit channels). False (with a message) when the id
// exists or the binning is unusable.
bool hbook1(int id, const std::string& title, int nx, float xmin, float xmax, float vmx);
// Books a two-dimensional histogram.
bool hbook2(int id, const std::string& title, int nx, float xmin, float xmax, int ny, float ymin,
            float ymax, float vmx);
// Adds weight w to the channel of x (channel 0 below xmin, nx+1 from xmax on).
void hf1(int id, float x, float w);
// Adds weight w to the cell of (x, y).
void hf2(int id, float x, float y, float w);

// Books a row-wise ntuple of nvar variables, tags cut to 8 characters, a
// buffer of nwbuff words (rounded down to whole rows) in directory `rzdir`.
bool hbookn(int id, const std::string& title, int nvar, const std::string& rzdir, int nwbuff,
            const std::vector<std::string>& tags);
// Adds one row of nvar values.
void hfn(int id, const float* x);

// Books a column-wise ntuple (disk resident: option " ").
bool hbnt(int id, const std::string& title, const std::string& option);
// Describes block `block` of ntuple id: the user's record at `address`, laid
// out as `format` says ("N[lo,hi]:I,X(N):R,...,RANGE:R,tpos:R": an integer
// index, 13 real arrays of hi elements indexed by it, 2 real scalars, all
// 4-byte words without gaps). The record must live as long as the ntuple.
bool hbname(int id, const std::string& block, const void* address, const std::string& format);
// Adds one entry from the current contents of the record.
void hfnt(int id);

// ---------------------------------------------------------------- seams
// Date word for every date of the file (0: the local time, the default).
void set_fixed_date(uint32_t word);
// Limits of files opened from now on (records, directory words); the
// defaults are the library's.
void set_file_limits(int max_records, int max_directory_words);
void reset_file_limits();

}  // namespace hbook
