/*
 * Finds out which board a command talks to and with which TLS settings, time-out and password. The
 * boards file is parsed into entries, one of them or a plain address is chosen, and the command
 * line's settings are laid over it. The password comes from the first source that has one, with a
 * prompt on the terminal as the last resort. Wrong input goes to usageError, and the code after
 * such a call relies on it not returning.
 */
#include "board_config.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "exit_status.h"

namespace tolvi::cli {
namespace {

// An unset HOME gives an empty string, so paths built on it start at the root directory.
std::string home() {
    const char *h = std::getenv("HOME");
    return h ? h : "";
}

// Only a leading "~/" is replaced. The slash stays in place, so with HOME=/h the path "~/a"
// becomes "/h/a"; "~" alone and "~name/a" are left as they are.
std::string expandHome(const std::string &path) {
    return path.starts_with("~/") ? home() + path.substr(1) : path;
}

// A variable that is set but empty counts as unset.
std::string defaultConfig() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base = xdg && *xdg ? xdg : home() + "/.config";
    return base + "/tolvi/boards";
}

// The whole text must be a number: "1.5" passes, "5s" leaves an "s" over and fails. The negated
// comparison also catches NaN, which is not above anything, and the upper bound of one day catches
// infinity.
double parseSeconds(const std::string &where, const std::string &text) {
    char *end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(seconds > 0) || seconds > 86400)
        usageError(where + ": the time-out '" + text + "' is not a number of seconds above 0");
    return seconds;
}

std::string firstLine(const std::string &path, const std::string &what) {
    std::ifstream file(expandHome(path));
    if (!file) usageError("cannot read the " + what + " " + path + ": " + std::strerror(errno));
    std::string line;
    std::getline(file, line);
    // A file with Windows line ends would otherwise add a carriage return to the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// libcurl's handles and strings must go back to its own free functions; these two let unique_ptr
// do so on every way out.
struct UrlFree {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};
struct CurlText {
    void operator()(char *text) const { curl_free(text); }
};

// Gives the host alone, without scheme or port, since that is what a netrc entry names. An address
// that cannot be parsed gives an empty string.
std::string hostOf(const std::string &callUrl) {
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    char *host = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_URL, callUrl.c_str(), 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    // The returned string is copied from the text before this owner frees it.
    std::unique_ptr<char, CurlText> owned(host);
    return host;
}

// True when the netrc file has an entry for `host` (or a default one).
bool netrcKnows(const std::string &path, const std::string &host) {
    // A file that cannot be opened yields no words and so no entry. Only the presence of an entry
    // is checked here; login and password are not read.
    std::ifstream file(path);
    std::string token, previous;
    while (file >> token) {
        if (token == "default" || (previous == "machine" && token == host)) return true;
        previous = token;
    }
    return false;
}

// The terminal as it was before the prompt, for a Ctrl-C during it.
int promptTerminal = -1;
// Global because a signal handler is given nothing but the signal's number. NoEcho fills both
// variables before it installs the handler.
termios promptSaved{};

// Puts the echo back, then raises the same signal with its default action, so the process still
// ends by that signal and its parent can tell.
void restoreAndDie(int signal) {
    tcsetattr(promptTerminal, TCSANOW, &promptSaved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The terminal's echo, off while the password is typed.
struct NoEcho {
    int fd;
    bool changed = false;
    explicit NoEcho(int terminal) : fd(terminal) {
        // If this is not a terminal with readable settings, nothing is changed and the destructor
        // has nothing to restore.
        if (tcgetattr(fd, &promptSaved) == 0) {
            termios quiet = promptSaved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            promptTerminal = fd;
            std::signal(SIGINT, restoreAndDie);
            std::signal(SIGTERM, restoreAndDie);
            // TCSAFLUSH also throws away what was typed but not yet read, so earlier keystrokes do
            // not end up in the password.
            changed = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~NoEcho() {
        if (!changed) return;
        tcsetattr(fd, TCSANOW, &promptSaved);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
};

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

std::optional<std::string> prompt(const std::string &label) {
    // The controlling terminal is opened directly, so the question works while standard input and
    // output are redirected. Without a terminal there is no answer, and resolveBoard reports the
    // missing password.
    Fd terminal{open("/dev/tty", O_RDWR | O_CLOEXEC)};
    if (terminal.fd < 0) return std::nullopt;
    std::string question = "Password for admin at " + label + ": ";
    std::string password;
    {
        // Echo off before the question, so that nothing typed after it shows.
        NoEcho quiet(terminal.fd);
        if (write(terminal.fd, question.data(), question.size()) < 0) return std::nullopt;
        // Reads byte by byte up to the line end, which is not kept. An end of input or a read
        // error ends the password as well.
        char c;
        while (read(terminal.fd, &c, 1) == 1 && c != '\n') password += c;
    }
    // The Enter key was not echoed, so the cursor is moved on by hand.
    if (write(terminal.fd, "\n", 1) < 0) return std::nullopt;
    return password;
}

}  // namespace

std::vector<BoardEntry> loadBoards(const GlobalOptions &options) {
    std::string path = options.config.empty() ? defaultConfig() : expandHome(options.config);
    std::ifstream file(path);
    if (!file) {
        // Having no boards file in the default place is normal and means an empty list. A file
        // named by the user must exist, and any other error is reported in both cases.
        if (options.config.empty() && errno == ENOENT) return {};
        usageError("cannot read the boards file " + path + ": " + std::strerror(errno));
    }
    std::vector<BoardEntry> boards;
    std::string line;
    for (int number = 1; std::getline(file, line); number++) {
        std::string where = path + ":" + std::to_string(number);
        // A "#" starts a comment anywhere in the line, even inside a value. Lines left empty are
        // skipped below but still counted, so messages show the right number.
        if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        BoardEntry board;
        if (!(words >> board.name)) continue;
        if (!(words >> board.url))
            usageError(where + ": the board " + board.name + " has no address");
        std::string option;
        while (words >> option) {
            // Split at the first "=" only: "pin=sha256//ab=" keeps the "=" that ends its base64. A
            // word without one is all key, which is how "insecure" must be written; "insecure=1"
            // is turned down as unknown.
            size_t eq = option.find('=');
            std::string key = option.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
            if (key == "insecure" && eq == std::string::npos)
                board.insecure = true;
            else if (key == "cacert" && !value.empty())
                board.caCert = expandHome(value);
            else if (key == "pin" && value.starts_with("sha256//"))
                board.pin = value;
            else if (key == "password-file" && !value.empty())
                board.passwordFile = expandHome(value);
            else if (key == "timeout")
                board.timeout = parseSeconds(where, value);
            else if (key == "password")
                usageError(where +
                           ": a password is never written here; use password-file=FILE, "
                           "TOLVI_PASSWORD or ~/.netrc");
            else
                usageError(where + ": unknown option '" + option +
                           "' (cacert=FILE, pin=sha256//..., insecure, password-file=FILE, "
                           "timeout=SECONDS)");
        }
        // Names stay unique, so the lookup in resolveBoard has at most one match.
        for (const BoardEntry &other : boards)
            if (other.name == board.name)
                usageError(where + ": the board " + board.name + " is named twice");
        boards.push_back(std::move(board));
    }
    return boards;
}

ResolvedBoard resolveBoard(const GlobalOptions &options, const std::string &nameOrUrl) {
    std::vector<BoardEntry> boards = loadBoards(options);
    // The board named in the call wins over the general option, that over TOLVI_BOARD, and with
    // none of them the first board in the file is used.
    std::string wanted = nameOrUrl.empty() ? options.board : nameOrUrl;
    if (wanted.empty()) {
        const char *env = std::getenv("TOLVI_BOARD");
        if (env && *env) wanted = env;
    }
    BoardEntry entry;
    if (wanted.empty()) {
        if (boards.empty())
            usageError("no board: give --board URL or NAME, set TOLVI_BOARD, or list boards in " +
                       (options.config.empty() ? defaultConfig() : options.config));
        entry = boards.front();
    } else {
        // Taken as an address at first. If a listed board has this name, its whole entry replaces
        // the guess.
        entry.name = entry.url = wanted;
        for (const BoardEntry &b : boards)
            if (b.name == wanted) entry = b;
    }

    ResolvedBoard resolved;
    resolved.label = entry.name;
    BoardOptions &o = resolved.options;
    o.url = entry.url;
    // A value from the command line wins over the entry's. `insecure` differs: either place can
    // turn it on and neither can turn it off again.
    o.tls.caCert = options.caCert.empty() ? entry.caCert : expandHome(options.caCert);
    o.tls.pin = options.pin.empty() ? entry.pin : options.pin;
    o.tls.insecure = options.insecure || entry.insecure;
    // Pins from the boards file were checked while it was read; this catches one given on the
    // command line.
    if (!o.tls.pin.empty() && !o.tls.pin.starts_with("sha256//"))
        usageError("--pin takes sha256//BASE64 (the hash of the board's public key), not " +
                   o.tls.pin);
    // A time-out of 0 means not given. The command line comes first, then the entry, then 10 s;
    // 2.5 s become 2500 ms.
    double seconds = options.timeout > 0 ? options.timeout : entry.timeout > 0 ? entry.timeout : 10;
    o.timeoutMs = static_cast<long>(seconds * 1000);

    std::string callUrl = callUrlOf(o.url);
    std::string netrc =
        options.netrcFile.empty() ? home() + "/.netrc" : expandHome(options.netrcFile);
    // The first source that applies ends the search, so a password file is not even opened while
    // TOLVI_PASSWORD is set. For a netrc entry only the file's path is passed on, not the
    // password.
    if (const char *env = std::getenv("TOLVI_PASSWORD"); env && *env)
        o.password = env;
    else if (!options.passwordFile.empty())
        o.password = firstLine(options.passwordFile, "password file");
    else if (!entry.passwordFile.empty())
        o.password = firstLine(entry.passwordFile, "password file");
    else if (netrcKnows(netrc, hostOf(callUrl)))
        o.netrcFile = netrc;
    else if (auto typed = prompt(resolved.label))
        o.password = std::move(*typed);
    else
        usageError("no password for " + resolved.label +
                   ": set TOLVI_PASSWORD, give --password-file FILE, add the board to " + netrc +
                   ", or run tolvictl from a terminal");
    return resolved;
}

}  // namespace tolvi::cli
