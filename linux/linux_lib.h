// The hardware access library for real Linux boards: what every family file
// shares.
//
// A family is one file that defines its exported functions of tolvice.h and
// registers itself:
//
//   namespace {
//   void init(json_t *board, tlx::BoardErrors &errors) { ... discover, read members ... }
//   void release() { ... }
//   const char *const kMembers[] = {"fans", "cpuFan", nullptr};
//   }
//   TLX_FAMILY(fans, {"fans", kMembers, init, release});
//
//   extern "C" uint32_t TolviGetFanCount(uint32_t, int32_t *count) {
//       return tlx::guarded([&] { ... return tlx::OK; });
//   }
//
// TolviLibInitialize releases every family, reads the board description
// (TOLVI_LINUX_BOARD) and calls each family's init with it; a problem a family
// reports makes the initialisation fail. Then each family's start runs. Every exported function
// runs its body through `guarded`, which holds the library lock and turns an exception into a
// status, so that no call can take the process down.
#pragma once

#include <jansson.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tolvice.h"

namespace tlx {

// ---- statuses -------------------------------------------------------------

constexpr uint32_t OK = 0;
// TolviLibInitialize with a board description that cannot be used.
constexpr uint32_t BAD_BOARD = 1;
// No such device: a number past the list, or a device that has gone.
constexpr uint32_t NO_DEVICE = 65538;
// A value the device or the kernel does not take (EINVAL, ERANGE, EOPNOTSUPP).
constexpr uint32_t BAD_VALUE = 65539;
// An absent buffer (a null pointer) where the call has bytes to move.
constexpr uint32_t NO_BUFFER = 65540;
// A storage area could not be saved; it keeps its old content.
constexpr uint32_t WRITE_FAILED = 65541;
// The kernel refuses access (EACCES, EPERM, EROFS): the service lacks rights.
constexpr uint32_t ACCESS_DENIED = 65546;
// Any other kernel error (EIO, EBUSY, ...), or a file the kernel filled with
// something that is not a value.
constexpr uint32_t KERNEL_ERROR = 65547;
// The board description does not allow the action (a system state change).
constexpr uint32_t NOT_ALLOWED = 65548;

// The status of a failed system call's errno.
uint32_t statusOfErrno(int error);

// ---- families --------------------------------------------------------------

// Problems found in the board description, one line each: "path: problem".
struct BoardErrors {
    std::string text;
    void add(const std::string &path, const std::string &problem);
};

struct Family {
    const char *name;
    // The top-level members of the board description this family reads (a
    // null-ended list, or null): any other member is reported as unknown.
    const char *const *members;
    // Reads the family's members of `board` (always an object; empty without
    // a board file) and discovers its devices. Runs with the library lock held.
    void (*init)(json_t *board, BoardErrors &errors);
    // Drops what init made (threads, open files). May be null.
    void (*release)();
    // What the family does once the whole description is accepted, such as
    // writing its state files; never after a failed initialisation. May be null.
    void (*start)() = nullptr;
};

// Adds a family at load time; families initialise in the order they were added.
bool addFamily(const Family &family);

#define TLX_FAMILY(id, ...) \
    [[maybe_unused]] static const bool id##FamilyAdded = ::tlx::addFamily(::tlx::Family __VA_ARGS__)

// Runs `body` (returning a status) with the library lock held; an exception
// becomes KERNEL_ERROR (and a line on standard error).
uint32_t guardedCall(const char *name, uint32_t (*body)(void *), void *context) noexcept;

template <typename F>
uint32_t guarded(F &&body, const char *name = "call") noexcept {
    return guardedCall(
        name, [](void *context) -> uint32_t { return (*static_cast<F *>(context))(); }, &body);
}

// Warnings that do not stop the library (a listed device that is not there).
void warn(const std::string &text);

// ---- the board description --------------------------------------------------

// The members' readers: false (and nothing stored) when the member is absent;
// a member of the wrong type is reported under `path.key` and also gives false.
bool readString(json_t *object, const char *key, std::string &value, const std::string &path,
                BoardErrors &errors);
bool readInteger(json_t *object, const char *key, int64_t &value, int64_t min, int64_t max,
                 const std::string &path, BoardErrors &errors);
bool readBool(json_t *object, const char *key, bool &value, const std::string &path,
              BoardErrors &errors);
// An array or object member; null when absent or of the wrong type.
json_t *readArray(json_t *object, const char *key, const std::string &path, BoardErrors &errors);
json_t *readObject(json_t *object, const char *key, const std::string &path, BoardErrors &errors);
std::string memberPath(const std::string &path, const char *key);
std::string indexPath(const std::string &path, size_t index);

// A device the library found, as a list shows it.
struct Discovered {
    std::string id;    // stable name a board description uses: "coretemp/temp1", "eth0"
    std::string name;  // default name in the lists
    std::string path;  // where its files are
};

// A list entry: a discovered device, or one the board description names that
// is not there (index -1; its calls answer NO_DEVICE).
struct Listed {
    std::string id;
    std::string name;
    int discovered = -1;
};

// The board description's member `key`, an array of {"id": ..., "name": ...}
// (or plain id strings), orders and names the list and leaves out what it does
// not name; without the member the list is everything discovered, in order.
std::vector<Listed> arrange(json_t *board, const char *key, const std::vector<Discovered> &found,
                            BoardErrors &errors);

// The same in two steps, for lists found afresh at each call: the board's
// entries read once at initialisation, applied to what is there now.
struct ListConfig {
    bool given = false;           // the member is there: only its entries, in its order
    std::vector<Listed> entries;  // id and name (name "" for the default)
};
ListConfig readListConfig(json_t *board, const char *key, BoardErrors &errors);
std::vector<Listed> arrange(const ListConfig &config, const std::vector<Discovered> &found);

// The position in `list` of the entry with `id`, or -1.
int findListed(const std::vector<Listed> &list, const std::string &id);

// A role member such as "cpuFan": the id of a list entry, or null for none.
// Returns the entry's index, `fallback` when absent, -1 for null.
int readRole(json_t *board, const char *key, const std::vector<Listed> &list, int fallback,
             BoardErrors &errors);

// The folder for the library's own state (boot counter, storage areas):
// the board description's "stateFolder", made absolute when initialising.
const std::string &stateFolder();

// ---- kernel files ------------------------------------------------------------

// An open file descriptor, closed when it goes (-1 for none).
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int descriptor) : fd(descriptor) {}
    Fd(Fd &&other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd &operator=(Fd &&other) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset();
    explicit operator bool() const { return fd >= 0; }
};

// Reads a whole file (at most `limit` bytes); 0 or the errno.
int readFile(const std::string &path, std::string &content, size_t limit = 1 << 20);
// An attribute's text without trailing white space; a status.
uint32_t readAttr(const std::string &path, std::string &text);
// An attribute holding one decimal integer; KERNEL_ERROR when it holds another text.
uint32_t readInt(const std::string &path, int64_t &value);
// Writes `text` to an attribute in one write; a status from the errno.
uint32_t writeAttr(const std::string &path, const std::string &text);
bool exists(const std::string &path);
// Names in a folder that start with `prefix`, in natural order (hwmon2 before
// hwmon10); empty when the folder is not there.
std::vector<std::string> listFolder(const std::string &folder, const std::string &prefix = "");
// The text after the last '/' of a symbolic link's target, or "".
std::string linkName(const std::string &path);

// Copies `text` into a 128-byte text field, cut at 127 bytes, zero-ended.
void copyText(TolviText &field, std::string_view text);

}  // namespace tlx
