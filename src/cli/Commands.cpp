/*
 * Builds the table of commands and looks them up by name; one macro list yields both the
 * declarations and the table entries, so the two cannot drift apart.
 */
#include "cli/Commands.h"

#include <array>

// Every command, one line each: its CliCommand object is defined in its own file.
#define ORVANE_CLI_COMMANDS(X) \
    X(kCmdOneFile)             \
    X(kCmdStovra)              \
    X(kCmdPack)                \
    X(kCmdInfo)                \
    X(kCmdFlash)               \
    X(kCmdStation)             \
    X(kCmdResults)             \
    X(kCmdWatch)               \
    X(kCmdDevices)             \
    X(kCmdUdevRules)           \
    X(kCmdDoctor)

#define ORVANE_DECLARE(cmd) extern const CliCommand cmd;
ORVANE_CLI_COMMANDS(ORVANE_DECLARE)
#undef ORVANE_DECLARE

namespace {
#define ORVANE_ENTRY(cmd) &cmd,
// The array takes its size from the list, and its order too.
const std::array kCommands = {ORVANE_CLI_COMMANDS(ORVANE_ENTRY)};
#undef ORVANE_ENTRY
}  // namespace

std::span<const CliCommand* const> Commands() { return kCommands; }

// The name must match exactly; an unknown one gives nullptr, which the caller must test for.
const CliCommand* FindCommand(std::string_view name) {
    for (const CliCommand* c : kCommands) {
        if (name == c->name) return c;
    }
    return nullptr;
}
