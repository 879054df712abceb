/*
 * Picks a user's folder from the environment, an absolute XDG path first and HOME as the fallback,
 * and creates a folder with its parents.
 */
#include "platform/UserFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {
// `variable`/orvane when it holds an absolute path, else HOME/`fallback`/orvane.
std::string XdgFolder(const HostEnv& env, const char* variable, const char* fallback) {
    const std::string base = env.Var(variable);
    if (!base.empty() && base.front() == '/') return base + "/orvane";
    const std::string home = env.Var("HOME");
    if (home.empty()) return {};
    return home + "/" + fallback + "/orvane";
}
}  // namespace

std::string StateFolder(const HostEnv& env) {
    return XdgFolder(env, "XDG_STATE_HOME", ".local/state");
}

std::string ConfigFolder(const HostEnv& env) {
    return XdgFolder(env, "XDG_CONFIG_HOME", ".config");
}

bool MakeFolder(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no folder (neither the XDG variable nor HOME is set)";
        return false;
    }
    // Makes one prefix after another: /a/b gives /a, then npos makes substr return the whole path
    // and ends the loop. Starting at 1 skips the leading slash, which would give an empty part.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    // mkdir reports EEXIST for a plain file too, so only this stat tells whether the path is a
    // folder.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}
