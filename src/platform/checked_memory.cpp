#include "checked_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tolvi {
namespace {

// Both ends of a pipe, closed when it goes.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() {
        if (::pipe2(ends, O_CLOEXEC) != 0) ends[0] = ends[1] = -1;
    }
    ~Pipe() {
        for (int end : ends) {
            if (end >= 0) ::close(end);
        }
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
};

}  // namespace

// The kernel copies the bytes out of the pipe into `dest` and reports an
// address it cannot write as EFAULT instead of raising a signal.
bool writeChecked(void *dest, const void *source, std::size_t size) {
    if (size == 0) return true;
    if (dest == nullptr) return false;
    Pipe pipe;
    if (pipe.ends[0] < 0) return false;
    if (::write(pipe.ends[1], source, size) != static_cast<ssize_t>(size)) return false;
    ssize_t n;
    do {
        n = ::read(pipe.ends[0], dest, size);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(size);
}

}  // namespace tolvi
