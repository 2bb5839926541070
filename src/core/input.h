// Inputs opened so that nothing holds the program up where a stop signal
// cannot end the wait: a named pipe (FIFO) without a writer, a terminal, a
// device. The stop signals restart the system calls they meet (core/abort.h),
// so an open or read that waits for another process would go on waiting
// after Ctrl-C; these wait in ppoll instead, with the stop signals let in.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

// Opens `name` for reading without waiting for a writer or a device, and
// fills `st` with what it is. A regular file's descriptor reads as usual
// (blocking); any other is left non-blocking for input_read_whole. -1 with
// errno set when it cannot be opened.
int input_open(const std::string& name, struct stat& st);

// Reads everything from `fd` (of input_open) into `text`, waiting for data
// (a FIFO's writer, a terminal's line) in ppoll, where a stop signal ends
// the wait. Returns 0 at the end of the data, the code of the stop
// (korvel_stop_requested) when a stop signal came first, or -1 with errno
// set when a read failed (EFBIG: more than `limit` bytes came, as from a
// device that never ends).
int input_read_whole(int fd, std::string& text, size_t limit);

// What kind of file `st` is, for a message: "a regular file", "a directory",
// "a FIFO (named pipe)", "a character device", "a block device", "a socket".
const char* input_kind(const struct stat& st);

// Waits in ppoll for `events` on `fd` (no descriptor when fd < 0) until they
// come or `timeout` (nullptr: none) has passed, with the stop signals let in
// only while waiting. False when a stop signal came, before the wait or
// during it.
bool input_wait(int fd, short events, const struct timespec* timeout);

// The most a data file that is not a regular file is let give (a device
// that never ends, /dev/zero).
constexpr size_t input_text_limit = size_t{64} << 20;

// Opens a data file for reading as fopen(name, mode) does when it is a
// regular file, a directory or no file at all. Any other (a FIFO, a
// terminal, a device) is read whole first, waiting for its writer in
// input_wait, and the stream returned reads that text from a temporary
// file (it can go back, and the descriptor under it is a file's). nullptr
// with errno set when it cannot be opened or read (for a device that gives
// more than input_text_limit bytes, after a line "<E> ..." that says so).
// A stop signal that comes while it waits stops the run (korvel_abort with
// korvel_stop_requested()), as one between the steps of its set-up does.
FILE* input_fopen(const std::string& name, const char* mode);

// True when input_fopen reads `name` with a plain fopen.
bool input_is_plain(const std::string& name);
