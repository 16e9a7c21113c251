// The library's life cycle: TolviLibInitialize reads the board description
// named by TOLVI_LINUX_BOARD and lets every family discover its devices;
// TolviLibUnInitialize releases them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>

#include "json_ptr.h"
#include "linux_lib.h"

namespace tlx {
namespace {

// Every successful initialisation hands out this same value; TolviLibUnInitialize ignores the one
// it is given.
constexpr uint32_t kHandle = 0x71C1;

std::mutex &libraryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Families register from static initialisers in other files, whose order across files is not
// fixed. A static inside the function exists from the first call, whichever file comes first.
std::vector<Family> &familyList() {
    static std::vector<Family> families;
    return families;
}

std::string &stateFolderPath() {
    static std::string folder;
    return folder;
}

void releaseAll() {
    for (const Family &family : familyList())
        if (family.release) family.release();
}

// "stateFolder" belongs to no family: initialize reads it itself, so it is accepted here by name.
bool claimed(const char *key) {
    for (const Family &family : familyList())
        for (const char *const *m = family.members; m && *m; m++)
            if (std::strcmp(*m, key) == 0) return true;
    return std::strcmp(key, "stateFolder") == 0;
}

uint32_t initialize() {
    // A repeated initialisation starts from released families. This also runs before the first
    // init, so each family's release must cope with having nothing to drop.
    releaseAll();
    const char *path = std::getenv("TOLVI_LINUX_BOARD");
    tolvi::JsonPtr board(json_object());
    std::string source = "built-in defaults";
    if (path && *path) {
        source = path;
        json_error_t error;
        // Without the flag jansson would let a later duplicate key silently replace an earlier
        // one.
        board.reset(json_load_file(path, JSON_REJECT_DUPLICATES, &error));
        if (!board) {
            std::fprintf(stderr, "tolvice: %s:%d:%d: %s\n", path, error.line, error.column,
                         error.text);
            return BAD_BOARD;
        }
        if (!json_is_object(board.get())) {
            std::fprintf(stderr, "tolvice: %s:1:1: a board description is a JSON object\n", path);
            return BAD_BOARD;
        }
    }

    // Problems from the key check, the state folder and every family's init gather here, so one
    // run prints them all.
    BoardErrors errors;
    const char *key;
    json_t *value;
    json_object_foreach(board.get(), key, value) {
        if (!claimed(key)) errors.add(key, "not a member of a board description");
    }
    std::string folder = "state";
    // When the member is absent, folder keeps "state". A relative folder is resolved against the
    // working directory, and before any init runs, so that families can already call stateFolder()
    // there.
    readString(board.get(), "stateFolder", folder, "", errors);
    std::error_code ec;
    stateFolderPath() = std::filesystem::absolute(folder, ec).lexically_normal().string();

    for (const Family &family : familyList())
        if (family.init) family.init(board.get(), errors);
    if (!errors.text.empty()) {
        std::fprintf(stderr, "tolvice: %s: bad board description:\n%s", source.c_str(),
                     errors.text.c_str());
        // Some families may have opened devices before another one reported a problem, so all are
        // released again.
        releaseAll();
        return BAD_BOARD;
    }
    // A separate loop, so that no family starts before every init has accepted the description.
    for (const Family &family : familyList())
        if (family.start) family.start();
    return OK;
}

}  // namespace

bool addFamily(const Family &family) {
    familyList().push_back(family);
    return true;
}

const std::string &stateFolder() {
    return stateFolderPath();
}

// Errors without a case of their own, such as EBUSY and EIO, become KERNEL_ERROR.
uint32_t statusOfErrno(int error) {
    switch (error) {
        case 0:
            return OK;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return NO_DEVICE;
        case EINVAL:
        case ERANGE:
        case EDOM:
        case EOPNOTSUPP:
            return BAD_VALUE;
        case EACCES:
        case EPERM:
        case EROFS:
            return ACCESS_DENIED;
        default:
            return KERNEL_ERROR;
    }
}

void warn(const std::string &text) {
    std::fprintf(stderr, "tolvice: %s\n", text.c_str());
}

// The lock is taken inside the try, so a failure to lock also becomes a status, and it is released
// before a handler prints. The mutex is not recursive: a body must not call another exported
// function that goes through guarded.
uint32_t guardedCall(const char *name, uint32_t (*body)(void *), void *context) noexcept {
    try {
        std::lock_guard lock(libraryMutex());
        return body(context);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tolvice: %s: %s\n", name, e.what());
    } catch (...) {
        std::fprintf(stderr, "tolvice: %s: unexpected failure\n", name);
    }
    return KERNEL_ERROR;
}

}  // namespace tlx

extern "C" {

uint32_t TolviLibInitialize(uint32_t, uint32_t, uint32_t *handle, uint32_t, uint32_t) {
    return tlx::guarded(
        [&] {
            uint32_t status = tlx::initialize();
            // The caller's handle is written only on success and may be null.
            if (status == tlx::OK && handle) *handle = tlx::kHandle;
            return status;
        },
        __func__);
}

uint32_t TolviLibUnInitialize(uint32_t) {
    return tlx::guarded(
        [] {
            tlx::releaseAll();
            return tlx::OK;
        },
        __func__);
}

}  // extern "C"
