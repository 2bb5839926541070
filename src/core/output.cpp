#include "core/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "core/abort.h"
#include "core/input.h"

namespace {

std::vector<OutputFailure> failures;
const OutputFailure none;

// The descriptor and name behind a checked stream. After its first failure
// the stream writes nothing more: a file with a gap in it would look whole.
struct Sink {
    int fd = -1;
    std::string name;
    int code = 0;
    bool owns_fd = true;  // standard output's descriptor is not closed
    bool failed = false;
    bool held = false;    // writes are kept in `kept` until output_release
    bool made = false;    // output_open_held created the file
    std::string kept;

    void fail(int error)
    {
        if (failed) return;
        failed = true;
        output_failed(code, name, std::strerror(error));
    }
};

// Never destroyed: streams are still closed in handlers of exit() (a user
// function that ends the program), which may run after the destructors of
// statics.
std::unordered_map<FILE*, Sink*>& sinks()
{
    static auto* map = new std::unordered_map<FILE*, Sink*>;
    return *map;
}

ssize_t sink_write(void* cookie, const char* data, size_t size)
{
    Sink* s = static_cast<Sink*>(cookie);
    if (s->failed) return 0;  // the C library takes 0 for an error
    if (s->held) {
        s->kept.append(data, size);
        return static_cast<ssize_t>(size);
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(s->fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            s->fail(n < 0 ? errno : EIO);
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

int sink_seek(void* cookie, off64_t* position, int whence)
{
    Sink* s = static_cast<Sink*>(cookie);
    if (s->held) {  // the position in what is held; no other seek
        if (whence != SEEK_CUR || *position != 0) {
            errno = ESPIPE;
            return -1;
        }
        *position = static_cast<off64_t>(s->kept.size());
        return 0;
    }
    const off_t at = ::lseek(s->fd, static_cast<off_t>(*position), whence);
    if (at < 0) return -1;
    *position = at;
    return 0;
}

int sink_close(void* cookie)
{
    Sink* s = static_cast<Sink*>(cookie);
    if (!s->owns_fd || s->fd < 0) return 0;
    const int rc = ::close(s->fd);
    s->fd = -1;
    if (rc != 0 && errno != EINTR) {  // after EINTR the descriptor is closed all the same
        s->fail(errno);
        return -1;
    }
    return 0;
}

FILE* make_stream(Sink* s)
{
    cookie_io_functions_t io{};
    io.write = sink_write;
    io.seek = sink_seek;
    io.close = sink_close;
    FILE* f = fopencookie(s, "w", io);
    if (f != nullptr) {
        // A stream closed with fclose instead of output_close left its sink
        // under the address the new stream may have again.
        auto [it, fresh] = sinks().try_emplace(f, s);
        if (!fresh) {
            delete it->second;
            it->second = s;
        }
    }
    return f;
}

Sink* sink_of(FILE* f)
{
    auto it = sinks().find(f);
    return it == sinks().end() ? nullptr : it->second;
}

Sink* stdout_sink = nullptr;

}  // namespace

bool output_any_failed = false;

void output_failed(int code, const std::string& file, const std::string& reason)
{
    for (const OutputFailure& f : failures)
        if (f.file == file) return;
    failures.push_back(OutputFailure{code, file, reason});
    output_any_failed = true;
}

const OutputFailure& output_failure()
{
    return failures.empty() ? none : failures.front();
}

const std::vector<OutputFailure>& output_failures()
{
    return failures;
}

FILE* output_fdopen(int fd, const std::string& name, int code)
{
    Sink* s = new Sink;
    s->fd = fd;
    s->name = name;
    s->code = code;
    FILE* f = make_stream(s);
    if (f == nullptr) {
        const int error = errno;
        delete s;
        errno = error;
    }
    return f;
}

bool output_is_fifo(const std::string& name)
{
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

int output_open_fd(const std::string& name, int flags, unsigned mode)
{
    if (!output_is_fifo(name)) return ::open(name.c_str(), flags, mode);
    // Without a reader a FIFO opened for writing without blocking fails
    // with ENXIO at once.
    const struct timespec retry {0, 20 * 1000 * 1000};
    for (;;) {
        const int fd = ::open(name.c_str(), flags | O_NONBLOCK, mode);
        if (fd >= 0) {
            const int fd_flags = ::fcntl(fd, F_GETFL);
            if (fd_flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, fd_flags & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO) return -1;
        if (!input_wait(-1, 0, &retry)) korvel_abort(korvel_stop_requested());
    }
}

FILE* output_open(const std::string& name, int code)
{
    const int fd = output_open_fd(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* f = output_fdopen(fd, name, code);
    if (f == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

FILE* output_open_held(const std::string& name, int code)
{
    // Made here (then removed again by output_discard), or opened as it is.
    bool made = true;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = output_open_fd(name, O_WRONLY | O_CLOEXEC, 0);
        // a link to a file not yet there: the file is made through it
        if (fd < 0 && errno == ENOENT) fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) return nullptr;
    FILE* f = output_fdopen(fd, name, code);
    if (f == nullptr) {
        const int error = errno;
        ::close(fd);
        if (made) ::unlink(name.c_str());
        errno = error;
        return nullptr;
    }
    Sink* s = sink_of(f);
    s->held = true;
    s->made = made;
    return f;
}

bool output_release(FILE* f)
{
    Sink* s = sink_of(f);
    if (s == nullptr || !s->held) return true;
    std::fflush(f);
    s->held = false;
    // Emptied as O_TRUNC empties: a regular file only (a device or a pipe
    // has nothing to empty).
    struct stat st {};
    if (::fstat(s->fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (::ftruncate(s->fd, 0) != 0 || ::lseek(s->fd, 0, SEEK_SET) != 0) {
            s->fail(errno);
            return false;
        }
    }
    const std::string kept = std::move(s->kept);
    s->kept.clear();
    if (!kept.empty()) sink_write(s, kept.data(), kept.size());
    return !s->failed;
}

void output_discard(FILE* f)
{
    Sink* s = sink_of(f);
    if (s == nullptr) return;
    sinks().erase(f);
    // nothing reaches the file: what is held and in the stream's buffer goes
    s->failed = true;
    std::fclose(f);
    if (s->made) ::unlink(s->name.c_str());
    delete s;
}

bool output_stdout_failed()
{
    return stdout_sink != nullptr && stdout_sink->failed;
}

int output_fd(FILE* f)
{
    const Sink* s = sink_of(f);
    return s != nullptr ? s->fd : -1;
}

bool output_close(FILE* f)
{
    if (f == nullptr) return true;
    Sink* s = sink_of(f);
    if (s != nullptr) sinks().erase(f);
    const bool closed = std::fclose(f) == 0;
    if (s == nullptr) return closed;
    const bool ok = closed && !s->failed;
    delete s;
    return ok;
}

void output_check_stdout(int code)
{
    std::fflush(stdout);
    Sink* s = new Sink;
    s->fd = STDOUT_FILENO;
    s->name = "standard output";
    s->code = code;
    s->owns_fd = false;
    FILE* f = make_stream(s);
    if (f == nullptr) {
        delete s;
        return;  // the library's own stream stays
    }
    std::setvbuf(f, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    stdout = f;
    stdout_sink = s;
}
