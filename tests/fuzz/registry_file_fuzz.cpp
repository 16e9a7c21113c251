// The registry file reader on any text: nothing crashes, every bad line is
// reported with a line number inside the file, in order, the values found,
// written back as a file of their own, read back the same, and the service's
// configuration read from them stays within the registry's limits.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "registry.h"
#include "registry_file.h"
#include "server_config.h"

namespace {

constexpr std::string_view kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TOLVI";

std::string quotedName(std::string_view name) {
    std::string text = "\"";
    for (char c : name) {
        if (c == '\\' || c == '"') text += '\\';
        text += c;
    }
    return text + "\"";
}

// The values as hex data; long data goes on over continued lines.
std::string exportKey(const tolvi::RegistryValues &values) {
    std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n[" + std::string(kKey) + "]\r\n";
    for (const auto &[name, data] : values) {
        text += quotedName(name) + "=hex:";
        for (size_t i = 0; i < data.size(); ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02x", data[i]);
            text += byte;
            if (i + 1 < data.size()) text += i % 16 == 15 ? ",\\\r\n  " : ",";
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    tolvi::ParsedRegistryKey parsed = tolvi::parseRegistryText(text, kKey);

    // A UTF-16 file has at most half as many lines as bytes; a UTF-8 one at
    // most one more than its line ends.
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    int previous = 0;
    for (const tolvi::RegistryLineError &error : parsed.errors) {
        if (error.line < 1 || error.line < previous || error.message.empty()) std::abort();
        if (!text.starts_with("\xFF\xFE") && error.line > lines) std::abort();
        previous = error.line;
    }
    if (!parsed.values) return 0;

    const tolvi::RegistryKey key{*parsed.values};
    const tolvi::ServerConfig config = tolvi::readServerConfig(&key);
    for (const std::string *path :
         {&config.documentRoot, &config.passwordPath, &config.certificatePath})
        if (path->size() > 259) std::abort();
    if (config.listeningPorts.empty() || config.listeningPorts.size() > 12) std::abort();

    tolvi::ParsedRegistryKey again = tolvi::parseRegistryText(exportKey(*parsed.values), kKey);
    if (!again.errors.empty() || !again.values || *again.values != *parsed.values) std::abort();
    return 0;
}
