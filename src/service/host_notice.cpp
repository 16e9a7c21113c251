/*
 * Looks up an optional function in the running process by name and hands it the served addresses.
 */
#include "host_notice.h"

#include <dlfcn.h>

#include <string>
#include <vector>

#include "web_server.h"

namespace tolvi {

void tellHostServedAddresses() {
    using Notice = void (*)(const char *const *addresses, int count);
    auto notice = reinterpret_cast<Notice>(dlsym(RTLD_DEFAULT, "tolvi_host_serves"));
    if (notice == nullptr) return;
    // Must outlive the notice call, as texts only points into these strings.
    const std::vector<std::string> addresses = servedAddresses();
    std::vector<const char *> texts;
    for (const std::string &address : addresses) texts.push_back(address.c_str());
    notice(texts.data(), static_cast<int>(texts.size()));
}

}  // namespace tolvi
