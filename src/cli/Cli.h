#pragma once
// orvane-cli: the headless front end. One command per file, listed in
// Commands.cpp; every command answers --help, prints errors to stderr and
// returns a non-zero exit status on failure.
#include <iosfwd>
#include <string>
#include <vector>

struct CliIo {
    std::ostream& out;
    std::ostream& err;
};

// Exit statuses.
inline constexpr int CLI_OK = 0;
inline constexpr int CLI_FAILED = 1;  // the command ran and failed
inline constexpr int CLI_USAGE = 2;   // the command line was wrong
// A station's phones ended, but not every one of them has its results line.
inline constexpr int CLI_LEDGER_INCOMPLETE = 3;

// Runs the command line `args` (without the program name).
int RunCli(const std::vector<std::string>& args, CliIo& io);
// main()'s entry: stdout and stderr.
int RunCliMain(int argc, char** argv);
