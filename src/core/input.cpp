/*
 * Opens data files that may be pipes, terminals or devices so that a stop signal can always end
 * the wait for their data. input_fopen leaves plain names to fopen. Any other name goes through
 * input_open, is read whole by input_read_whole, which waits in input_wait before each read, and
 * is then copied into a rewound tmpfile. input_kind names the file's type for the error message.
 */
#include "core/input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "core/abort.h"

int input_open(const std::string& name, struct stat& st)
{
    // O_NONBLOCK: a FIFO opens at once, with or without a writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Only a regular file goes back to blocking reads; the other kinds stay non-blocking, so a
    // read after the wait returns EAGAIN instead of hanging.
    if (S_ISREG(st.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

bool input_wait(int fd, short events, const struct timespec* timeout)
{
    // The stop signals are let in only while waiting, so that one that
    // came just before the wait ends it as well as one during it.
    sigset_t before;
    // The mask saved here is the one ppoll installs for the wait, so a stop signal left pending
    // after the check is delivered inside ppoll.
    korvel_block_stop_signals(&before);
    if (korvel_stop_signal == 0) {
        pollfd p{fd, events, 0};
        ::ppoll(&p, fd >= 0 ? 1 : 0, timeout, &before);
    }
    const bool stopped = korvel_stop_signal != 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return !stopped;
}

int input_read_whole(int fd, std::string& text, size_t limit)
{
    text.clear();
    char buf[65536];
    for (;;) {
        if (!input_wait(fd, POLLIN, nullptr)) return korvel_stop_requested();
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            // Written as limit minus size so the test cannot overflow; text.size() never exceeds
            // limit.
            if (static_cast<size_t>(n) > limit - text.size()) {
                errno = EFBIG;
                return -1;
            }
            text.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            return 0;  // the writer closed its end, or the end of the file
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return -1;
        }
    }
}

bool input_is_plain(const std::string& name)
{
    struct stat st {};
    // A name that cannot be stat'ed counts as plain, so fopen reports its own error for it.
    return ::stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

FILE* input_fopen(const std::string& name, const char* mode)
{
    if (input_is_plain(name)) return std::fopen(name.c_str(), mode);
    struct stat st {};
    const int fd = input_open(name, st);
    if (fd < 0) return nullptr;
    // The name may have been replaced between the stat and the open.
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {  // it changed since
        ::close(fd);
        return std::fopen(name.c_str(), mode);
    }
    std::string text;
    const int rc = input_read_whole(fd, text, input_text_limit);
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (rc != 0 && rc != -1) korvel_abort(rc);  // a stop signal ended the wait
    if (rc == -1) {
        if (error == EFBIG)
            std::printf("<E> the file %s (%s) gives more than %zu bytes: no data file is that long\n", name.c_str(),
                        input_kind(st), input_text_limit);
        errno = error;
        return nullptr;
    }
    FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0) {
        const int write_error = errno;
        std::fclose(f);
        errno = write_error;
        return nullptr;
    }
    std::rewind(f);
    return f;
}

const char* input_kind(const struct stat& st)
{
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "not a regular file";
}
