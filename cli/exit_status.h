// tolvictl's exit statuses, and the error that ends a command with one.
#pragma once

#include <string>

namespace tolvi::cli {

enum Exit : int {
    EXIT_REPORTING = 0,   // the call succeeded: status 0 or 16
    EXIT_STATUS = 1,      // the board's library answered another status
    EXIT_USAGE = 2,       // the command line or a configuration file is wrong
    EXIT_AUTH = 3,        // the board refused the credentials
    EXIT_CONNECTION = 4,  // no exchange with the board: connection, TLS, HTTP
};

// Thrown where a command cannot go on; main prints the message on standard
// error and exits with the status.
struct CliError {
    int exit;
    std::string message;
};

[[noreturn]] inline void usageError(const std::string &message) {
    throw CliError{EXIT_USAGE, message};
}

}  // namespace tolvi::cli
