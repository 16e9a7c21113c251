// tolvictl: the calls of a TOLVI board service from the shell.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <ctime>
#include <iostream>
#include <sstream>
#include <thread>

#include "call_list.h"
#include "call_values.h"
#include "catalogue.h"
#include "completion.h"
#include "exit_status.h"
#include "reply_output.h"
#include "session.h"
#include "summaries.h"

namespace tolvi::cli {
namespace {

// What the commands that watch can repeat were given.
struct CommandArgs {
    std::string callName;
    std::vector<std::string> words;
    bool raw = false;
    std::string outFile;
    std::vector<std::string> boards;
};

// The subcommands belong to the App they were added to, so these pointers are good only while it
// lives.
struct Commands {
    CLI::App *call, *status, *sensors;
};

// Shared by run and runWords, so a command takes the same arguments directly and under watch. The
// options are bound to `args` by reference and filled during the parse, so it has to outlive that.
Commands addCommands(CLI::App &app, CommandArgs &args) {
    Commands c{};
    c.call = app.add_subcommand("call", "Make one call: tolvictl call NAME [name=value ...]");
    c.call->add_option("name", args.callName, "The call, e.g. TolviGetFanSpeed")
        ->required()
        ->type_name("NAME");
    c.call->add_option("params", args.words,
                       "Parameters as name=value: an integer (decimal or 0x...), null, or byte "
                       "data as @FILE, - (standard input), hex:..., base64:...");
    c.call->add_flag("--raw", args.raw,
                     "Send the values as given: no range checks, other text as JSON");
    c.call
        ->add_option("-o,--out", args.outFile,
                     "Write the call's byte data to FILE (- for standard output)")
        ->type_name("FILE");
    c.status = app.add_subcommand(
        "status", "Board, up-time, memory, temperatures, voltages and fans of each board");
    c.status->add_option("boards", args.boards, "Boards by name or address (default: --board)");
    c.sensors = app.add_subcommand("sensors", "Every temperature, voltage and fan reading");
    return c;
}

// Finds the call by its exact name, or throws with every name that contains the given text in any
// case: "fanspeed" brings up TolviGetFanSpeed.
json_t *callEntryOrThrow(const std::string &name) {
    if (json_t *call = findCallEntry(name)) return call;
    auto lower = [](std::string text) {
        for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::string suggestions;
    size_t i;
    json_t *call;
    json_array_foreach(json_object_get(catalogue(), "calls"), i, call) {
        std::string n = member(call, "name");
        // An empty name is contained in every other and would suggest the whole catalogue.
        if (!name.empty() && lower(n).find(lower(name)) != std::string::npos)
            suggestions += (suggestions.empty() ? "" : ", ") + n;
    }
    usageError("no call " + name +
               (suggestions.empty() ? std::string("; tolvictl calls lists them")
                                    : "; did you mean " + suggestions + "?"));
}

// Checks all that can be checked from the catalogue before making the call, so a mistyped name,
// value or --out ends with EXIT_USAGE and sends nothing. The reply then decides between the
// outputs on `out` and a message on standard error.
int runCall(Session &session, const CommandArgs &args, std::ostream &out) {
    json_t *call = callEntryOrThrow(args.callName);
    if (!args.outFile.empty()) {
        bool bytes = false;
        size_t i;
        json_t *o;
        json_array_foreach(json_object_get(call, "outs"), i, o) bytes =
            bytes || member(o, "kind") == "bytes";
        if (!bytes) usageError("--out: " + args.callName + " gives no byte data");
    }
    JsonPtr params = callParams(call, args.words, args.raw);
    Board &board = boardOf(session, "");
    CallResult r = callChecked(board, args.callName, params.get());
    std::optional<int64_t> status = replyStatus(r.reply.get());
    // With --json the body is printed whatever the status; the exit status and the message on
    // standard error below still follow from the status.
    if (session.options.json) {
        out << r.body << "\n";
    } else if (status && (*status == 0 || *status == 16)) {
        // Outputs are printed for status 0 and 16 only, the same two that end in EXIT_REPORTING
        // below.
        printOutputs(out, call, r.reply.get(), args.outFile);
    }
    if (!status) {
        // An error object: the call could not run at all.
        std::cerr << "tolvictl: " << args.callName
                  << ": the board could not run the call: " << r.body << "\n";
        return EXIT_STATUS;
    }
    if (*status == 0 || *status == 16) return EXIT_REPORTING;
    std::cerr << "tolvictl: " << args.callName << ": status " << statusText(*status) << "\n";
    return EXIT_STATUS;
}

int runParsed(Session &session, const Commands &c, const CommandArgs &args, std::ostream &out) {
    if (c.call->parsed()) return runCall(session, args, out);
    if (c.status->parsed()) return printStatus(session, args.boards, out);
    if (c.sensors->parsed()) return printSensors(session, out);
    usageError("no command: call, status, sensors, watch, calls or completion (tolvictl --help)");
}

// Parses one command line of a command that watch repeats, and runs it.
int runWords(Session &session, const std::vector<std::string> &words, std::ostream &out) {
    // A new App and new arguments for each round, so nothing parsed in one round carries over to
    // the next. Global options are not known to this App: they go before watch and reach the
    // command through `session`.
    CLI::App app{"tolvictl"};
    CommandArgs args;
    Commands c = addCommands(app, args);
    app.require_subcommand(1);
    // CLI11 takes a vector of arguments from its back, so the words go in last first: call, NAME,
    // a=1 becomes a=1, NAME, call.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError &e) {
        usageError(std::string("watch: ") + e.what());
    }
    return runParsed(session, c, args, out);
}

std::string joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// Takes an optional interval off the front of the words, then runs the rest once a round and
// prints each result as a frame. The result is the exit status of the last round, so an earlier
// failure does not show in it.
int watch(Session &session, std::vector<std::string> words, int count) {
    double seconds = 2;
    if (!words.empty()) {
        char *end = nullptr;
        double n = std::strtod(words.front().c_str(), &end);
        // Only a word that is a number to its end is an interval: "2.5" is one, while "sensors"
        // stays in place as the command and the interval remains 2.
        if (!words.front().empty() && !*end) {
            // Written as !(n >= 0.1) so that "nan", which strtod accepts, is refused too: every
            // comparison with it is false, and n < 0.1 would let it through.
            if (!(n >= 0.1) || n > 86400) usageError("watch: the interval is 0.1 to 86400 seconds");
            seconds = n;
            words.erase(words.begin());
        }
    }
    if (words.empty()) usageError("watch: give a command, e.g. tolvictl watch 2 sensors");
    bool terminal = isatty(STDOUT_FILENO);
    int exit = EXIT_REPORTING;
    // A count of 0, the default, or below repeats until the program is interrupted.
    for (int round = 0; count <= 0 || round < count; round++) {
        // The pause stands before every round but the first, so nothing is waited for after the
        // last. It comes on top of the time the command takes: 2 seconds with a call of 1 second
        // make a frame about every 3.
        if (round) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        // The frame is gathered here and printed in one go, so on a terminal the previous one
        // stays visible while the command runs.
        std::ostringstream frame;
        try {
            exit = runWords(session, words, frame);
        } catch (const CliError &e) {
            // A usage error would come back in every round, so it ends the watch. Others, such as
            // a lost connection, are shown in the frame and the next round tries again.
            if (e.exit == EXIT_USAGE) throw;
            exit = e.exit;
            frame << "error: " << printable(e.message) << "\n";
        }
        std::time_t now = std::time(nullptr);
        char clock[32];
        std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&now));
        // In place on a terminal; one frame after the other elsewhere.
        std::cout << (terminal ? "\x1b[H\x1b[2J"
                      : round  ? "\n"
                               : "")
                  << "every " << seconds << " s: tolvictl " << joined(words) << "    " << clock
                  << "\n\n"
                  << frame.str() << std::flush;
    }
    return exit;
}

int run(int argc, char **argv) {
    CLI::App app{
        "tolvictl: the calls of a TOLVI board service from the shell.\n"
        "Exit status: 0 success (status 0 or 16), 1 another status of the board, 2 usage, "
        "3 wrong credentials, 4 connection or HTTP failure.",
        "tolvictl"};
    // One session serves the whole run, including all rounds of watch; the global options are
    // parsed straight into it.
    Session session;
    GlobalOptions &o = session.options;
    app.add_option("-b,--board", o.board,
                   "The board: a name of the boards file, or an address such as "
                   "https://board:7891 (default: TOLVI_BOARD, else the file's first board)")
        ->type_name("URL|NAME");
    app.add_option("--config", o.config, "The boards file (default ~/.config/tolvi/boards)")
        ->type_name("FILE");
    app.add_option("--password-file", o.passwordFile,
                   "Read the password of admin from the first line of FILE "
                   "(else TOLVI_PASSWORD, ~/.netrc or a prompt)")
        ->type_name("FILE");
    app.add_option("--netrc-file", o.netrcFile, "curl's netrc file (default ~/.netrc)")
        ->type_name("FILE");
    app.add_option("--cacert", o.caCert, "Verify the board's certificate with this PEM file")
        ->type_name("FILE");
    app.add_option("--pin", o.pin, "Trust the board whose public key has this sha256//BASE64 hash")
        ->type_name("sha256//BASE64");
    app.add_flag("-k,--insecure", o.insecure, "Do not verify the board's certificate");
    app.add_option("--timeout", o.timeout, "Seconds for one call (default 10)")
        ->type_name("SECONDS");
    app.add_flag("--json", o.json, "Print the board's reply as it came");

    CommandArgs args;
    Commands c = addCommands(app, args);
    std::vector<std::string> watched;
    int count = 0;
    CLI::App *watchCommand = app.add_subcommand(
        "watch", "Repeat a command and show it in place: tolvictl watch [SECONDS] COMMAND ...");
    watchCommand->add_option("-n,--count", count, "Stop after COUNT rounds");
    // Parsing stops at the first word watch does not know, and the rest is kept for remaining().
    // In "watch -n 5 2 call NAME --raw", --raw thus reaches the repeated command, and -n has to
    // come before the interval.
    watchCommand->prefix_command();
    std::string pattern;
    CLI::App *callsCommand =
        app.add_subcommand("calls", "List the calls; with a call's name, its parameters");
    callsCommand->add_option("pattern", pattern, "A call name, a family or a part of names");
    std::string shell;
    CLI::App *completionCommand =
        app.add_subcommand("completion", "Print the shell completion script: completion bash");
    completionCommand->add_option("shell", shell, "bash")->required();
    app.require_subcommand(1);

    try {
        // The two help exceptions derive from ParseError and must be caught before it, or asking
        // for help would end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // A leftover word that is not an option is most likely a mistyped command, so the message
        // names it. EXIT_USAGE is returned instead of app.exit(), whose codes for parse errors lie
        // outside the Exit values.
        std::vector<std::string> rest = app.remaining();
        if (!rest.empty() && !rest.front().starts_with("-"))
            std::cerr << "tolvictl: no command " << rest.front()
                      << "; the commands are call, status, sensors, watch, calls and completion\n";
        else
            std::cerr << "tolvictl: " << e.what() << " (tolvictl --help)\n";
        return EXIT_USAGE;
    }
    // Zero passes, as it is also the value when the option is not given.
    if (o.timeout < 0) usageError("--timeout takes seconds above 0");
    if (watchCommand->parsed()) return watch(session, watchCommand->remaining(), count);
    // calls and completion need only the built-in catalogue, so they return before any board is
    // chosen.
    if (callsCommand->parsed()) {
        listCalls(std::cout, pattern);
        return EXIT_REPORTING;
    }
    if (completionCommand->parsed()) {
        if (shell != "bash") usageError("completion: only bash is known");
        std::cout << bashCompletion();
        return EXIT_REPORTING;
    }
    return runParsed(session, c, args, std::cout);
}

}  // namespace
}  // namespace tolvi::cli

// Every CliError thrown below ends here and becomes one message and the exit status it carries.
int main(int argc, char **argv) {
    try {
        return tolvi::cli::run(argc, argv);
    } catch (const tolvi::cli::CliError &e) {
        std::cerr << "tolvictl: " << tolvi::cli::printable(e.message) << "\n";
        return e.exit;
    }
}
