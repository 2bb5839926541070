// Output files whose every write is checked, and the first failed write of
// the run.
//
// A run's text outputs (listing, summary table, collimator file, plain text
// list-mode file, VANTO file, standard output) are streams of the C library
// whose writes go through this module: the first write, flush or close of a
// stream that fails is recorded here with the file's name, the system's
// reason and the code the run ends with. The writers that have their own
// files (the compressed list-mode file, the HBOOK file) record their
// failures here too. Nothing is printed when a write fails (the failing
// stream may be standard output itself): the run's closing place reports
// the first failure of each file once (on standard error as well when
// neither standard output nor the listing could take the report).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The code of a failed write of the listing, the summary table, the
// collimator file or standard output (status 237). The list-mode files end
// the run with -11 and the HBOOK file with -10, the codes of the same files
// when they cannot be created.
constexpr int korvel_write_failed = -19;

// A failed write of the run.
struct OutputFailure {
    int code = 0;        // the run's code for it; 0 while every write succeeded
    std::string file;    // the file's name, or "standard output"
    std::string reason;  // the system's reason (strerror text)
};

// Records a failed write, flush or close of output `file`; the first
// failure of each file is kept, in the order they happened.
void output_failed(int code, const std::string& file, const std::string& reason);

// The first failed write of the run (code 0 when there was none): its code
// is the run's.
const OutputFailure& output_failure();

// The first failed write of each file that failed, the first of the run
// first.
const std::vector<OutputFailure>& output_failures();

// Set by the first failed write of the run.
extern bool output_any_failed;

// True once any output write failed (one load: the walk asks at every loop
// pass).
inline bool output_has_failed()
{
    return output_any_failed;
}

// open(name, flags, mode) for an output file. A FIFO (named pipe) is opened
// without the wait for its reader that nothing but SIGKILL ends: the open is
// tried again in short waits (input_wait) until a reader is there, and the
// descriptor then blocks as usual. A stop signal that comes while it waits
// stops the run (korvel_abort with korvel_stop_requested()).
int output_open_fd(const std::string& name, int flags, unsigned mode);

// True when `name` is a FIFO (named pipe), through links.
bool output_is_fifo(const std::string& name);

// Creates or empties `name` for writing and returns a stream whose writes
// and close are checked (a failure is recorded with `code`), or nullptr with
// errno set when the file cannot be created.
FILE* output_open(const std::string& name, int code);

// The same over the descriptor `fd`, open for writing, which the stream owns
// from now on (nullptr when no stream can be made; fd is then left open).
FILE* output_fdopen(int fd, const std::string& name, int code);

// Opens `name` for writing, creating it when it is not there, but neither
// empties it nor writes to it: what the stream is given is held in memory
// until output_release, so that the file stays as it was when the run is
// refused before (output_discard). nullptr with errno set when the file
// cannot be opened or created.
FILE* output_open_held(const std::string& name, int code);

// Empties the file of a stream of output_open_held (a regular file; a
// device or a pipe is written as it is) and writes what the stream held; from
// now on its writes go to the file. False, with the failure recorded, when
// that fails. Nothing is done for any other stream.
bool output_release(FILE* f);

// Closes a stream of output_open_held that was not released without
// writing anything: the file stays as it was, and is removed again when
// output_open_held created it.
void output_discard(FILE* f);

// True once a write of the checked standard output failed.
bool output_stdout_failed();

// The descriptor under a stream of output_open or output_fdopen, -1 for any
// other stream.
int output_fd(FILE* f);

// Flushes and closes a stream of output_open or output_fdopen; false when
// this or any earlier write, the flush or the close failed.
bool output_close(FILE* f);

// Makes standard output a checked stream on descriptor 1, named "standard
// output", whose failures are recorded with `code`: line-buffered on a
// terminal, fully buffered otherwise, as the C library's own.
void output_check_stdout(int code);
