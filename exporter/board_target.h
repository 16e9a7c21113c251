// The board that a probe names: "https://board:7891", "http://10.0.0.7:7890",
// or a bare "board[:port]" (HTTPS, port 7891).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvi::exporter {

struct BoardTarget {
    std::string scheme;  // "http" or "https"
    std::string host;    // a name, an IPv4 address or a bracketed IPv6 address
    int port = 0;
    std::string callUrl;  // where the calls go
};

// Only a scheme, a host and a port are taken: credentials, paths and queries
// in a target are refused, so a scrape configuration can neither carry a
// password nor send the calls anywhere but the call endpoint.
std::optional<BoardTarget> parseTarget(std::string_view text, std::string &error);

}  // namespace tolvi::exporter
