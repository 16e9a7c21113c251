// A whole call request, from the Authorization header and a form body read in
// random pieces to the reply, through the simulated library on the demo board:
// every reply is the fixed header block, a length line that matches, and one
// of the protocol's JSON objects.
#include <jansson.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "call_request.h"
#include "password_store.h"
#include "tolvice.h"

namespace {

// One file per process: parallel jobs share the working folder.
const std::string kPasswordFile = "fuzz_psw." + std::to_string(getpid()) + ".hash";

// Reads of sizes from 1 to 600 bytes, picked by a small generator.
struct ChunkedSource {
    std::string_view body;
    uint64_t state;
    size_t offset = 0;

    static int read(void *context, char *buffer, size_t size) {
        auto &source = *static_cast<ChunkedSource *>(context);
        source.state = source.state * 6364136223846793005u + 1442695040888963407u;
        size_t step = 1 + (source.state >> 33) % 600;
        size_t n = std::min({size, step, source.body.size() - source.offset});
        std::copy_n(source.body.data() + source.offset, n, buffer);
        source.offset += n;
        return static_cast<int>(n);
    }
};

bool hasExactly(json_t *object, std::initializer_list<const char *> keys) {
    if (json_object_size(object) != keys.size()) return false;
    return std::all_of(keys.begin(), keys.end(),
                       [&](const char *key) { return json_object_get(object, key) != nullptr; });
}

void resetPassword() {
    std::remove(kPasswordFile.c_str());
    tolvi::initPasswordStore(kPasswordFile);
}

void serveOne(const uint8_t *data, size_t size) {
    // The first byte picks the credentials and seeds the read sizes.
    constexpr const char *kValid = "Basic YWRtaW46ZnV6ei1wdw==";  // admin:fuzz-pw
    static const char *const headers[8] = {
        nullptr,
        "Basic YWRtaW46d3Jvbmc=",  // admin:wrong
        "Basic dXNlcjpmdXp6LXB3",  // user:fuzz-pw
        kValid,
        kValid,
        kValid,
        kValid,
        kValid,
    };
    const char *authorization = headers[data[0] % 8];
    ChunkedSource source{{reinterpret_cast<const char *>(data + 1), size - 1}, data[0]};
    tolvi::BodyReader reader{{&source, ChunkedSource::read}};

    const std::string reply = tolvi::serveCallRequest(authorization, reader);
    std::string_view rest(reply);
    if (!rest.starts_with(tolvi::CALL_REPLY_HEADER)) std::abort();
    rest.remove_prefix(tolvi::CALL_REPLY_HEADER.size());
    constexpr std::string_view lengthField = "Content-Length: ";
    if (!rest.starts_with(lengthField)) std::abort();
    rest.remove_prefix(lengthField.size());
    size_t end = rest.find("\r\n\r\n");
    if (end == std::string_view::npos) std::abort();
    if (std::to_string(rest.size() - end - 4) != rest.substr(0, end)) std::abort();
    const std::string_view body = rest.substr(end + 4);

    if (authorization != kValid) {
        // Turned away before a byte of the body is read.
        if (body != tolvi::AUTH_FAILURE_BODY || source.offset != 0) std::abort();
        return;
    }
    json_error_t error;
    tolvi::JsonPtr value(json_loadb(body.data(), body.size(), 0, &error));
    if (!value || !json_is_object(value.get())) std::abort();
    if (!hasExactly(value.get(), {"ret", "outs"}) &&
        !hasExactly(value.get(), {"error", "errorMsg"}))
        std::abort();
    // A password the fuzzer managed to set would lock out every later input.
    if (source.body.starts_with("tolviCall=TolviPasswd&") &&
        json_integer_value(json_object_get(value.get(), "ret")) == 0 &&
        json_object_get(value.get(), "ret"))
        resetPassword();
}

// The web server's worker threads have small stacks (100 KiB in Debian's
// CivetWeb, of which its own frames take about 20 KiB before the request
// callback runs): each input runs on a thread with what is left, so that data
// which makes the JSON parser recurse deeply overflows here as in the service.
constexpr size_t kWorkerStack = 80 * 1024;

struct Input {
    const uint8_t *data;
    size_t size;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    uint32_t handle = 0;
    if (TolviLibInitialize(0, 0, &handle, 0, 0) != 0) std::abort();
    resetPassword();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    Input input{data, size};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWorkerStack);
    pthread_t worker;
    auto run = [](void *argument) -> void * {
        auto *in = static_cast<Input *>(argument);
        serveOne(in->data, in->size);
        return nullptr;
    };
    if (pthread_create(&worker, &attributes, run, &input) != 0) std::abort();
    pthread_join(worker, nullptr);
    pthread_attr_destroy(&attributes);
    return 0;
}
