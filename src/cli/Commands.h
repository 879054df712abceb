#pragma once
// The table of orvane-cli commands.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"

struct CliCommand {
    const char* name;
    const char* summary;  // one line for `orvane-cli --help`
    // `args` are the words after the command's name.
    int (*run)(const std::vector<std::string>& args, CliIo& io);
};

std::span<const CliCommand* const> Commands();
const CliCommand* FindCommand(std::string_view name);
