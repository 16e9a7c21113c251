// The exporter's configuration: modules, each saying how to reach a board
// (credentials, TLS, time-out) and what to collect from it.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi::exporter {

// The groups of readings a probe can collect; each is fetched on its own.
enum class Family { Info, Sensors, Fans, Cpu, Memory, Disks, Batteries, Displays, Watchdog };

std::string_view familyName(Family family);
std::optional<Family> familyFromName(std::string_view name);
std::set<Family> allFamilies();

struct TlsSettings {
    bool verify = true;     // check the board's certificate and name
    std::string caFile;     // PEM file of the CAs (or the board's own certificate) to trust
    std::string pinnedKey;  // libcurl public key pin, e.g. "sha256//base64..."
};

struct Module {
    std::string name;
    std::string password;  // read from the module's password file, never from the URL
    std::chrono::milliseconds timeout{5000};  // bound of every board call
    TlsSettings tls;
    std::set<Family> families = allFamilies();
    double diskSizeUnitBytes = 1024;  // the board library's unit of disk sizes
    // Shell patterns of the hosts the module's password may be sent to; empty: any.
    std::vector<std::string> allowedHosts;
};

// Whether a probe of the module may go to `host` (its password goes with it).
bool hostAllowed(const Module &module, const std::string &host);

struct Config {
    std::map<std::string, Module, std::less<>> modules;
};

// Reads the YAML configuration and each module's password file. On a mistake
// returns nothing and says what and where in `error`.
std::optional<Config> loadConfig(const std::string &path, std::string &error);

// "5s", "250ms", "1m" or a plain number of seconds.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text);

}  // namespace tolvi::exporter
