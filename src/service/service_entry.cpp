// The service library's entry points, as the platform's services host calls
// them.
#include <cstdint>
#include <new>

#include "banners.h"
#include "checked_memory.h"
#include "last_error.h"
#include "service_context.h"
#include "startup_thread.h"
#include "tolvice.h"

namespace tolvi {
namespace {

constexpr std::int32_t TRUE = 1;
constexpr std::int32_t FALSE = 0;

void *moduleHandle = nullptr;
// Filled by TLX_Init when it starts the service and handed to TolviLibUnInitialize at release; it
// stays 0 until then. It belongs to no single ServiceContext.
std::uint32_t libraryHandle = 0;  // one for the whole service

// Sets the last error on success too, so a caller that reads it after TRUE finds ERROR_SUCCESS and
// not the code of an earlier failure.
std::int32_t finish(std::uint32_t error) {
    SetLastError(error);
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}

// Changes the recorded state only; the start-up thread is launched by TLX_Init. The lock makes the
// check and the store one step: of two starts racing on an off service, one gets TRUE and the
// other ERROR_SERVICE_ALREADY_RUNNING.
std::int32_t startService(ServiceContext &context) {
    std::lock_guard guard(context.lock);
    const std::int32_t state = context.state.load();
    // Unknown may be started as well as off: it is what TLX_Init leaves when TolviLibInitialize
    // fails or the argument is neither of its two values.
    if (state != SERVICE_STATE_OFF && state != SERVICE_STATE_UNKNOWN) {
        return finish(ERROR_SERVICE_ALREADY_RUNNING);
    }
    context.state.store(SERVICE_STATE_ON);
    return finish(ERROR_SUCCESS);
}

// Moves the state from on (1) to shutting down (3), so a second stop gets
// ERROR_SERVICE_NOT_ACTIVE. The background threads and the web server are ended by TLX_Deinit, not
// here.
std::int32_t stopService(ServiceContext &context) {
    std::lock_guard guard(context.lock);
    if (context.state.load() != SERVICE_STATE_ON) return finish(ERROR_SERVICE_NOT_ACTIVE);
    context.state.store(SERVICE_STATE_SHUTTING_DOWN);
    return finish(ERROR_SUCCESS);
}

std::int32_t reportStatus(ServiceContext &context, void *out, std::uint32_t outLength,
                          std::uint32_t *outLengthWritten) {
    if (out == nullptr || outLength < sizeof(std::int32_t)) return finish(ERROR_INVALID_PARAMETER);
    // Relaxed order is enough, as nothing else is read on the strength of this value.
    const std::int32_t state = context.state.load(std::memory_order_relaxed);
    const std::uint32_t written = sizeof state;
    // The state goes out first, so when writing the length fails the caller gets an error although
    // `out` is already filled. A null `outLengthWritten` is allowed and skipped.
    if (!writeChecked(out, &state, sizeof state) ||
        (outLengthWritten != nullptr &&
         !writeChecked(outLengthWritten, &written, sizeof written))) {
        return finish(ERROR_INVALID_PARAMETER);
    }
    return finish(ERROR_SUCCESS);
}

}  // namespace
}  // namespace tolvi

using namespace tolvi;

extern "C" {

std::int32_t DllMain(void *module, std::uint32_t, void *) {
    // The board turns off thread attach and detach notifications on process
    // attach; this platform sends none.
    moduleHandle = module;
    return TRUE;
}

// Returns 0 only when the record cannot be allocated. If the library does not initialise, the
// caller still gets a handle, whose state stays unknown (-1).
std::uintptr_t TLX_Init(std::uint32_t argument) {
    auto *context = new (std::nothrow) ServiceContext;
    if (context == nullptr) return 0;
    context->size = sizeof(ServiceContext);
    context->state.store(SERVICE_STATE_UNKNOWN);

    if (argument == SERVICE_INIT_STARTED) {
        if (TolviLibInitialize(0, 0, &libraryHandle, 0, 0) == TOLVI_STATUS_SUCCESS) {
            launchStartupThread();  // the state is on even when no thread could start
            context->state.store(SERVICE_STATE_ON);
        }
    } else if (argument == SERVICE_INIT_STOPPED) {
        TolviLibUnInitialize(libraryHandle);
        writeStoppedBanner();
        context->state.store(SERVICE_STATE_OFF);
    }
    return reinterpret_cast<std::uintptr_t>(context);
}

// The handle decides only which record is freed. Threads, web servers and the library are shared
// by the whole service, so they are released even when the handle is 0.
std::int32_t TLX_Deinit(std::uintptr_t handle) {
    // No request may reach a released library: the web server goes first.
    stopServiceThreads();
    TolviLibUnInitialize(libraryHandle);
    auto *context = reinterpret_cast<ServiceContext *>(handle);
    if (context != nullptr && context->size == sizeof(ServiceContext)) delete context;
    return TRUE;
}

// Hands back the TLX_Init handle itself, so every opener works on the same ServiceContext and
// there is nothing for TLX_Close to free.
std::uintptr_t TLX_Open(std::uintptr_t handle, std::uint32_t, std::uint32_t) {
    return handle;
}

std::int32_t TLX_Close(std::uintptr_t) {
    return 0;
}

// The handle is checked case by case, as only start, stop and status use the record. Codes compare
// as whole numbers: status is 0x0104 << 16 | 8 << 2, which is 0x01040020.
std::int32_t TLX_IOControl(std::uintptr_t handle, std::uint32_t code, const void *, std::uint32_t,
                           void *out, std::uint32_t outLength, std::uint32_t *outLengthWritten) {
    auto *context = reinterpret_cast<ServiceContext *>(handle);
    switch (code) {
        case IOCTL_SERVICE_START:
            return context ? startService(*context) : finish(ERROR_INVALID_PARAMETER);
        case IOCTL_SERVICE_STOP:
            return context ? stopService(*context) : finish(ERROR_INVALID_PARAMETER);
        case IOCTL_SERVICE_STATUS:
            return context ? reportStatus(*context, out, outLength, outLengthWritten)
                           : finish(ERROR_INVALID_PARAMETER);
        case IOCTL_SERVICE_CONTROL:
            return finish(ERROR_SUCCESS);
        case IOCTL_SERVICE_REFRESH:
        case IOCTL_SERVICE_INSTALL:
        case IOCTL_SERVICE_UNINSTALL:
        case serviceControlCode(11):
        case serviceControlCode(12):
        case serviceControlCode(13):
        case serviceControlCode(14):
        case serviceControlCode(16):
            return finish(ERROR_INVALID_PARAMETER);
        default:
            return FALSE;  // not a service control of this service: the last error stays
    }
}

}  // extern "C"
