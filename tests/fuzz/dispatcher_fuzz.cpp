// The dispatcher with any JSON data for any of the calls, through the
// simulated library on the demo board: every answer is a result or an error
// object, and nothing crashes or leaks.
#include <jansson.h>

#include <cstdlib>

#include "dispatcher.h"
#include "tolvice.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The demo board keeps its storage areas under the working folder that
    // the fuzz test gives it.
    uint32_t handle = 0;
    if (TolviLibInitialize(0, 0, &handle, 0, 0) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks a call of the index; the rest is the data value.
    auto index = tolvi::callIndex();
    std::string_view name = index[data[0] % index.size()].name;
    tolvi::JsonPtr value(json_loadb(reinterpret_cast<const char *>(data + 1), size - 1,
                                    JSON_DECODE_ANY | JSON_ALLOW_NUL, nullptr));
    if (!value) return 0;
    tolvi::JsonPtr reply = tolvi::dispatchCall(name, value.get());
    if (reply && !json_is_object(reply.get())) std::abort();
    if (reply && !json_object_get(reply.get(), "ret") && !json_object_get(reply.get(), "error"))
        std::abort();
    return 0;
}
