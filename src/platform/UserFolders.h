#pragma once
// Where the programs keep a user's files outside the working folder: the state
// folder ($XDG_STATE_HOME/orvane, ~/.local/state/orvane when unset), which is
// the working folder of a start from the menu and holds the run logs, and the
// configuration folder ($XDG_CONFIG_HOME/orvane, ~/.config/orvane).
#include <string>

#include "platform/HostEnv.h"

// "" when neither the variable (an absolute path) nor HOME is set.
std::string StateFolder(const HostEnv& env);
std::string ConfigFolder(const HostEnv& env);

// Makes `path` and its missing parents (mode 0700, as the folders of a user's
// state are). False, with the reason in `error`, when it cannot be made or
// what is there is not a folder.
bool MakeFolder(const std::string& path, std::string& error);
