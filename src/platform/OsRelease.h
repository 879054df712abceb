#pragma once
// The distribution at hand, as /etc/os-release names it (ID and ID_LIKE), for
// advice that differs by its package manager.
#include <string>

#include "platform/HostEnv.h"

// "sudo apt remove P" on Debian and Ubuntu (and their kin), "sudo dnf remove P"
// on Fedora and its kin, "sudo pacman -R P" on Arch, "sudo zypper remove P" on
// openSUSE; "remove the package P" where the file says none of these.
std::string RemovePackageCommand(const HostEnv& env, const std::string& package);
