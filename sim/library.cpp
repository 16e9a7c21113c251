// The library's life cycle: TolviLibInitialize reads the board description
// (and the trace setting) afresh, TolviLibUnInitialize only answers.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "json_ptr.h"
#include "sim_internal.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point initTime = Clock::now();

constexpr uint32_t kHandle = 0x70C1;

void mergeInto(json_t *board, const char *text, const char *what) {
    json_error_t error;
    tolvi::JsonPtr part(json_loads(text, 0, &error));
    if (!json_is_object(part.get())) {
        // The demo board is part of the library: a broken one is a build fault.
        std::fprintf(stderr, "tolvice: demo board (%s) %d:%d: %s\n", what, error.line, error.column,
                     error.text);
        std::abort();
    }
    json_object_update_recursive(board, part.get());
}

// The board file over the demo board: objects merge member by member, any
// other value replaces the demo's.
uint32_t loadBoard(const char *path) {
    tolvi::JsonPtr board(json_object());
    for (const SimFamily *family : families()) mergeInto(board.get(), family->demo, "family");

    const char *source = path && *path ? path : "demo board";
    if (path && *path) {
        json_error_t error;
        tolvi::JsonPtr file(json_load_file(path, JSON_REJECT_DUPLICATES, &error));
        if (!file) {
            std::fprintf(stderr, "tolvice: %s:%d:%d: %s\n", path, error.line, error.column,
                         error.text);
            return SIM_BAD_BOARD;
        }
        if (!json_is_object(file.get())) {
            std::fprintf(stderr, "tolvice: %s:1:1: a board description is a JSON object\n", path);
            return SIM_BAD_BOARD;
        }
        json_object_update_recursive(board.get(), file.get());
    }

    BoardErrors errors;
    restartClock();
    for (const SimFamily *family : families())
        if (family->load) family->load(board.get(), errors);
    json_t *inject = json_object_get(board.get(), "inject");
    if (inject && !json_is_object(inject))
        errors.add("inject", "expected an object");
    else if (inject)
        checkInjections(inject, errors);
    if (!errors.text.empty()) {
        std::fprintf(stderr, "tolvice: %s: bad board description:\n%s", source,
                     errors.text.c_str());
        setInjections(nullptr);
        return SIM_BAD_BOARD;
    }
    setInjections(inject);
    return 0;
}

}  // namespace

std::mutex &boardMutex() {
    static std::mutex mutex;
    return mutex;
}

void restartClock() {
    initTime = Clock::now();
}

double secondsSinceInit() {
    return std::chrono::duration<double>(Clock::now() - initTime).count();
}

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviLibInitialize(uint32_t reserved1, uint32_t reserved2, uint32_t *handle,
                            uint32_t reserved3, uint32_t reserved4) {
    const std::array<ArgView, 5> call{viewOf(In, reserved1), viewOf(In, reserved2),
                                      viewOf(Out, handle), viewOf(In, reserved3),
                                      viewOf(In, reserved4)};
    std::lock_guard lock(boardMutex());
    openTrace(std::getenv("TOLVI_SIM_TRACE"));
    std::string line = traceLine(__func__, call);
    uint32_t status = loadBoard(std::getenv("TOLVI_SIM_BOARD"));
    if (status == 0 && handle) *handle = kHandle;
    // A board may make the initialisation itself fail (or fill another handle).
    injected(__func__, call, status);
    writeTrace(line);
    return status;
}

static uint32_t unInitialize() {
    return 0;
}

uint32_t TolviLibUnInitialize(uint32_t handle) {
    return enter<unInitialize>(__func__, {In}, handle);
}

}  // extern "C"
