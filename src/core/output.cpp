#include "core/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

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

    void fail(int error)
    {
        if (failed) return;
        failed = true;
        output_failed(code, name, std::strerror(error));
    }
};

std::unordered_map<FILE*, Sink*>& sinks()
{
    static std::unordered_map<FILE*, Sink*> map;
    return map;
}

ssize_t sink_write(void* cookie, const char* data, size_t size)
{
    Sink* s = static_cast<Sink*>(cookie);
    if (s->failed) return 0;  // the C library takes 0 for an error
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
    if (f != nullptr) sinks()[f] = s;
    return f;
}

Sink* sink_of(FILE* f)
{
    auto it = sinks().find(f);
    return it == sinks().end() ? nullptr : it->second;
}

}  // namespace

void output_failed(int code, const std::string& file, const std::string& reason)
{
    for (const OutputFailure& f : failures)
        if (f.file == file) return;
    failures.push_back(OutputFailure{code, file, reason});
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

FILE* output_open(const std::string& name, int code)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* f = output_fdopen(fd, name, code);
    if (f == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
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
}
