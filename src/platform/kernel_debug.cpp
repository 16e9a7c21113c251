/*
 * Turns a UTF-16 text into UTF-8 and pushes it to standard error, resuming after a short or
 * interrupted write and giving up silently on any other failure.
 */
#include "kernel_debug.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "text_encoding.h"

namespace tolvi {

void kernelDebugOutput(std::u16string_view text) {
    const std::string bytes = utf16ToUtf8(text).value_or("(text that is not UTF-16)\n");
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace tolvi
