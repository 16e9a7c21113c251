// Which board to call and how: the boards file, the TLS options and where the
// password comes from.
//
// The boards file (~/.config/tolvi/boards, or --config) has one board a line:
//
//   # name   address                 options
//   board-a  https://board-a:7891    cacert=/etc/tolvi/board-a.pem
//   lab      http://10.0.0.5:7890    password-file=~/.tolvi-lab
//   edge     edge.example            pin=sha256//AbC...=  timeout=30
//
// Options: cacert=FILE, pin=sha256//..., insecure, password-file=FILE,
// timeout=SECONDS. The first board is the one used without --board.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "board_client.h"

namespace tolvi::cli {

struct GlobalOptions {
    std::string board;  // --board, or TOLVI_BOARD
    std::string config;
    std::string passwordFile;
    std::string netrcFile;
    std::string caCert;
    std::string pin;
    bool insecure = false;
    double timeout = 0;  // seconds; 0: the board's or 10
    bool json = false;
};

struct BoardEntry {
    std::string name;
    std::string url;
    std::string caCert;
    std::string pin;
    std::string passwordFile;
    bool insecure = false;
    double timeout = 0;
};

// The boards of the file; none when the default file does not exist. A line
// that cannot be read throws CliError naming the file and line.
std::vector<BoardEntry> loadBoards(const GlobalOptions &options);

struct ResolvedBoard {
    std::string label;  // the name in the boards file, or the address as given
    BoardOptions options;
};

// The board named `nameOrUrl` (a name of the boards file, else an address), or
// with an empty name the one of --board, TOLVI_BOARD or the file's first; the
// password from TOLVI_PASSWORD, --password-file, the board's password-file,
// the netrc file, or a prompt on the terminal.
ResolvedBoard resolveBoard(const GlobalOptions &options, const std::string &nameOrUrl);

}  // namespace tolvi::cli
