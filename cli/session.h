// The boards one run of tolvictl talks to, each resolved once (its password
// asked for at most once) and called over one kept-alive connection.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "board_client.h"
#include "board_config.h"

namespace tolvi::cli {

struct Board {
    std::string label;
    BoardConnection connection;
};

struct Session {
    GlobalOptions options;
    std::map<std::string, std::unique_ptr<Board>> boards;  // by the name asked for
};

// The board named `nameOrUrl`, or the default one for "".
Board &boardOf(Session &session, const std::string &nameOrUrl);

// One call; the reply of a result or error object. Wrong credentials throw
// CliError with EXIT_AUTH, other failures with EXIT_CONNECTION, each saying
// what to fix.
CallResult callChecked(Board &board, const std::string &call, json_t *params);

}  // namespace tolvi::cli
