/*
 * Turns the text of a target into a scheme, host, port and call URL by cutting pieces off a view
 * of the text: first the scheme, then a closing slash, then the port. What remains must pass
 * validHost before it goes into the URL. Each refusal sets the error text and returns nothing, so
 * the caller gets a complete target or none.
 */
#include "board_target.h"

#include <cctype>
#include <charconv>

namespace tolvi::exporter {
namespace {

bool hostNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool validHost(std::string_view host) {
    if (host.empty()) return false;
    // A bracketed address is only checked for its characters, so "[::1]" passes and so does
    // "[1.2]"; its structure is not parsed.
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        return true;
    }
    for (char c : host)
        if (!hostNameChar(c)) return false;
    return true;
}

}  // namespace

std::optional<BoardTarget> parseTarget(std::string_view text, std::string &error) {
    BoardTarget target;
    std::string_view rest = text;
    if (const size_t colon = rest.find("://"); colon != std::string_view::npos) {
        target.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 3);
        if (target.scheme != "http" && target.scheme != "https") {
            error = "the target's scheme must be http or https";
            return std::nullopt;
        }
    } else {
        target.scheme = "https";
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.find('@') != std::string_view::npos) {
        error = "a target holds no credentials: they belong in the module's password file";
        return std::nullopt;
    }
    if (rest.find_first_of("/?#") != std::string_view::npos) {
        error = "a target is a scheme, a host and a port, without a path or query";
        return std::nullopt;
    }
    std::string_view host = rest, port;
    const size_t bracket = rest.rfind(']');
    const size_t colon = rest.rfind(':');
    // The last colon starts a port only when it follows the closing bracket: "[::1]:7890" splits
    // into "[::1]" and "7890", while "[::1]" stays whole. An unbracketed "fe80::1" splits into
    // "fe80:" and "1", and validHost then refuses the colon.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (!validHost(host)) {
        error = "the target's host is not a host name or address";
        return std::nullopt;
    }
    target.host = std::string(host);
    target.port = target.scheme == "https" ? 7891 : 7890;
    if (!port.empty()) {
        int value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The end check refuses trailing characters: "80x" parses as 80 but stops before the x.
        if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
            error = "the target's port must be a number from 1 to 65535";
            return std::nullopt;
        }
        target.port = value;
    }
    target.callUrl =
        target.scheme + "://" + target.host + ":" + std::to_string(target.port) + "/ws/tolviremote";
    return target;
}

}  // namespace tolvi::exporter
