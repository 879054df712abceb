/*
 * Turns the process's arguments into one command run and an exit status. RunCliMain wraps argv and
 * the standard streams, and RunCli answers help and version requests itself or looks up the first
 * word and hands the remaining words to that command. RunCli writes only to the streams it is
 * given, so it can be driven without a real terminal.
 */
#include <csignal>
#include <iomanip>
#include <iostream>

#include "cli/Cli.h"
#include "cli/Commands.h"
#include "OrvaneVersion.h"

namespace {

void PrintUsage(std::ostream& os) {
    os << "usage: orvane-cli COMMAND [OPTIONS]\n\ncommands:\n";
    for (const CliCommand* c : Commands()) {
        os << "  " << std::left << std::setw(12) << c->name << c->summary << "\n";
    }
    os << "\n'orvane-cli COMMAND --help' describes a command; 'orvane-cli --version'\n"
          "prints the version.\n";
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CliIo& io) {
    // No command is a usage error, so the list goes to stderr; help that was asked for goes to
    // stdout with CLI_OK.
    if (args.empty()) {
        PrintUsage(io.err);
        return CLI_USAGE;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintUsage(io.out);
        return CLI_OK;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        io.out << "orvane-cli " << ORVANE_VERSION << "\n";
        return CLI_OK;
    }
    const CliCommand* cmd = FindCommand(args[0]);
    if (cmd == nullptr) {
        io.err << "orvane-cli: unknown command '" << args[0] << "'\n";
        PrintUsage(io.err);
        return CLI_USAGE;
    }
    // args is not empty here, so begin() + 1 is valid; a lone command word gives the command an
    // empty list.
    return cmd->run(std::vector<std::string>(args.begin() + 1, args.end()), io);
}

int RunCliMain(int argc, char** argv) {
    // A reader that goes away (a dashboard restarting, `| head`) makes a write
    // fail with EPIPE instead of ending the process mid-phone.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    CliIo io{std::cout, std::cerr};
    const int rc = RunCli(args, io);
    std::cout.flush();
    return rc;
}
