#pragma once
// The orvane-phonesim program: options into a PhoneSimConfig, one session on
// the bus (or with its faces plugged in over an inherited socket, see
// SocketPlug), a one-line summary per run and the JSON report.
#include <iosfwd>
#include <string>
#include <vector>

#include "phonesim/PhoneSimConfig.h"

// Parses the command line (without the program name). False with `error` set for
// a bad option; `help` is set for --help. `plugFd` (when given) receives the
// descriptor of --plug-fd, -1 without it; `version` (when given) is set for
// --version, which like --help ends the parse.
bool ParsePhoneSimArgs(const std::vector<std::string>& args, PhoneSimConfig& config, bool& help,
                       std::string& error, int* plugFd = nullptr, bool* version = nullptr);
void PrintPhoneSimHelp(std::ostream& out);
// The whole program; returns its exit status (0 every run a host began passed
// its checks, also when no host began one; 1 a run did not; 2 bad usage or a
// bus that cannot be set up).
int PhoneSimMain(int argc, char** argv);
