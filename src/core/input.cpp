#include "core/input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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
    if (S_ISREG(st.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

int input_read_whole(int fd, std::string& text, size_t limit)
{
    text.clear();
    char buf[65536];
    for (;;) {
        // The stop signals are let in only while waiting, so that one that
        // came just before the wait ends it as well as one during it.
        sigset_t before;
        korvel_block_stop_signals(&before);
        int ready = 1;
        if (korvel_stop_signal == 0) {
            pollfd p{fd, POLLIN, 0};
            ready = ::ppoll(&p, 1, nullptr, &before);
        }
        const int poll_error = errno;
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (korvel_stop_signal != 0) return korvel_stop_requested();
        if (ready < 0) {
            if (poll_error == EINTR) continue;
            errno = poll_error;
            return -1;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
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
