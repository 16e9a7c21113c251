// The call trace: one JSON line per library call, appended whole.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base64.h"
#include "json_ptr.h"
#include "sim_internal.h"

namespace sim {
namespace {

// -1 while tracing is off; traceLine() and writeTrace() then do nothing.
int traceFd = -1;

// Integers and the bytes a caller hands in are shown by value. A buffer that is only filled by the
// call appears as "out", since its contents are not input; a null pointer appears as null.
json_t *traceValue(CallView call, size_t i) {
    const ArgView &arg = call[i];
    switch (arg.desc.kind) {
        case Kind::In:
            return json_integer(arg.value);
        case Kind::InOut:
            return arg.pointer ? json_integer(tolvi::loadInteger(arg.type, arg.pointer))
                               : json_null();
        case Kind::Write: {
            if (!arg.pointer) return json_null();
            std::string text =
                tolvi::base64Encode({static_cast<const uint8_t *>(arg.pointer), extentOf(call, i)});
            return json_stringn(text.data(), text.size());
        }
        default:
            return arg.pointer ? json_string("out") : json_null();
    }
}

}  // namespace

// The bytes that argument `i` spans. Records and integers have their size from the type; other
// buffers use a linked length argument or a fixed size. With Write(4) and call[4] holding 16, the
// result is 16.
size_t extentOf(CallView call, size_t i) {
    const ArgView &arg = call[i];
    switch (arg.desc.kind) {
        case Kind::Rec:
            return arg.layout->size;
        case Kind::Out:
        case Kind::InOut:
            return tolvi::integerSize(arg.type);
        default:
            break;
    }
    // A negative link means that no argument gives the length.
    if (arg.desc.link < 0) return arg.desc.fixed;
    const ArgView &length = call[static_cast<size_t>(arg.desc.link)];
    int64_t n = length.value;
    // An in/out length is passed by pointer, so its number must be loaded from there.
    if (length.desc.kind == Kind::InOut)
        n = length.pointer ? tolvi::loadInteger(length.type, length.pointer) : 0;
    // A count or length the library would refuse covers nothing.
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void openTrace(const char *path) {
    // A second call switches files; a null or empty path just ends tracing.
    if (traceFd >= 0) close(traceFd);
    traceFd = -1;
    if (!path || !*path) return;
    traceFd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (traceFd < 0) std::fprintf(stderr, "tolvice: trace %s: %s\n", path, std::strerror(errno));
}

std::string traceLine(const char *name, CallView call) {
    if (traceFd < 0) return {};
    tolvi::JsonPtr args(json_array());
    for (size_t i = 0; i < call.size(); i++) json_array_append_new(args.get(), traceValue(call, i));
    // "O" takes a reference of its own, so `args` still releases its one.
    tolvi::JsonPtr line(json_pack("{s:s, s:O}", "call", name, "args", args.get()));
    // Flags 0 give compact text without line breaks; a failed dump yields an empty string, which
    // writeTrace() skips.
    char *text = json_dumps(line.get(), 0);
    std::string result = text ? std::string(text) + "\n" : std::string();
    std::free(text);
    return result;
}

void writeTrace(const std::string &line) {
    if (traceFd < 0 || line.empty()) return;
    // One write of the whole line: with O_APPEND no other writer splits it.
    if (write(traceFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::fprintf(stderr, "tolvice: trace: %s\n", std::strerror(errno));
}

}  // namespace sim
