/*
 * Chooses a package-removal command from the distribution names in the ID and ID_LIKE lines of
 * os-release. The names are gathered into one space-padded string, then the families are tried in
 * a fixed order and the first match wins. A file that cannot be read leaves no names, so the
 * general wording is returned.
 */
#include "platform/OsRelease.h"

#include <fstream>
#include <sstream>

namespace {

// /etc/os-release is a few hundred bytes; lines past this are not read.
constexpr int kMaxLines = 200;

// The words of ID and ID_LIKE, quotes removed, with spaces around each.
std::string DistributionWords(const HostEnv& env) {
    std::ifstream in(env.Path("/etc/os-release"));
    std::string words = " ";
    std::string line;
    for (int n = 0; n < kMaxLines && std::getline(in, line); ++n) {
        for (const char* key : {"ID=", "ID_LIKE="}) {
            const std::string prefix = key;
            // The key must open the line, which keeps VERSION_ID= from being taken for ID=.
            if (line.rfind(prefix, 0) != 0) continue;
            std::string value = line.substr(prefix.size());
            std::erase(value, '"');
            std::erase(value, '\'');
            words += value + " ";
        }
    }
    return words;
}

bool Names(const std::string& words, const char* id) {
    // The spaces make this a whole-word match: in " linuxmint ubuntu debian " the id "ubuntu" is
    // found, "mint" is not.
    return words.find(" " + std::string(id) + " ") != std::string::npos;
}

}  // namespace

std::string RemovePackageCommand(const HostEnv& env, const std::string& package) {
    const std::string words = DistributionWords(env);
    if (Names(words, "debian") || Names(words, "ubuntu")) return "sudo apt remove " + package;
    if (Names(words, "fedora") || Names(words, "rhel") || Names(words, "centos")) {
        return "sudo dnf remove " + package;
    }
    if (Names(words, "arch")) return "sudo pacman -R " + package;
    if (Names(words, "suse") || Names(words, "opensuse")) return "sudo zypper remove " + package;
    return "remove the package " + package;
}
