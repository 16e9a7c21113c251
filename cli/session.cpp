/*
 * Resolves boards on first use and makes calls that either give a reply or throw. boardOf fills
 * the session's map, and callChecked uses the connection stored there, turning each kind of
 * failure into a CliError with an exit status and a message that names the board.
 */
#include "session.h"

#include "exit_status.h"

namespace tolvi::cli {

// A slot left empty by an exception is tried again the next time. The key is the name as given, so
// two names for one board make two entries. The reference stays valid as long as the session keeps
// the entry.
Board &boardOf(Session &session, const std::string &nameOrUrl) {
    auto &slot = session.boards[nameOrUrl];
    if (!slot) {
        ResolvedBoard resolved = resolveBoard(session.options, nameOrUrl);
        slot = std::make_unique<Board>(
            Board{resolved.label, connectBoard(std::move(resolved.options))});
    }
    return *slot;
}

CallResult callChecked(Board &board, const std::string &call, json_t *params) {
    CallResult result = callBoard(board.connection, call, params);
    std::string where = board.label + " (" + board.connection.callUrl + ")";
    switch (result.failure) {
        case Failure::None:
            // A reply with an error status returns here as well: only the failure field is judged.
            return result;
        case Failure::Auth:
            throw CliError{EXIT_AUTH, where +
                                          ": wrong credentials: the board refused the password "
                                          "of admin (from TOLVI_PASSWORD, --password-file, the "
                                          "boards file, ~/.netrc or the prompt)"};
        case Failure::Connection: {
            std::string hint;
            // The hint is chosen by words in the error text, so it depends on their exact spelling
            // and case.
            if (result.error.find("certificate") != std::string::npos ||
                result.error.find("SSL") != std::string::npos)
                hint =
                    "; --cacert FILE trusts the board's own certificate, --pin sha256//... its "
                    "key";
            else if (result.error.find("timed out") != std::string::npos ||
                     result.error.find("Timeout") != std::string::npos)
                hint = "; --timeout SECONDS waits longer";
            throw CliError{EXIT_CONNECTION, where + ": connection failed: " + result.error + hint};
        }
        case Failure::Http:
        case Failure::Reply:
            throw CliError{EXIT_CONNECTION,
                           where + ": " + result.error + " (is this a TOLVI board service?)"};
    }
    // Reached only if failure holds a value that no case names.
    return result;
}

}  // namespace tolvi::cli
