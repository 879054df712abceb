/*
 * Answers questions about variables, paths, users and groups, either for the running process or
 * for a machine described by a root folder and given values. m_process selects the source for Var
 * and HomeOf; an empty m_root makes Path return its argument unchanged. Group lookups read the
 * group file under the root in both modes. GroupEntry does the parsing for group and passwd files
 * alike.
 */
#include "platform/HostEnv.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace {

// The entry of <file> (colon-separated, at least three fields) whose field
// `field` is `key`: /etc/group (name:password:gid:members) or /etc/passwd.
std::vector<std::string> GroupEntry(const std::string& file, std::size_t field,
                                    const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t colon = line.find(':', start);
            // On the last field colon is npos, and the huge count makes substr take the rest of
            // the line.
            fields.push_back(line.substr(start, colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        // Three fields are the minimum, so `field` must be 0 to 2. The first matching line wins,
        // and keys are compared as text.
        if (fields.size() >= 3 && fields[field] == key) return fields;
    }
    return {};
}

}  // namespace

HostEnv HostEnv::Process() {
    HostEnv env;
    env.m_process = true;
    env.m_user.uid = ::geteuid();
    if (const passwd* pw = ::getpwuid(env.m_user.uid)) env.m_user.name = pw->pw_name;
    // A size of 0 only asks for the number of groups; the second call fills the list, which is
    // then trimmed to what was really returned.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        env.m_user.groups.resize(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, env.m_user.groups.data());
        env.m_user.groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    // The supplementary list need not contain the effective group, so it is added; a duplicate
    // does not matter to InGroup.
    env.m_user.groups.push_back(::getegid());
    return env;
}

// Trailing slashes go because Path joins by plain concatenation: "/tmp/r/" and "/etc/group" give
// "/tmp/r/etc/group", and a root of "/" becomes empty.
HostEnv::HostEnv(std::string root, std::map<std::string, std::string> vars, HostUser user)
    : m_root(std::move(root)), m_vars(std::move(vars)), m_user(std::move(user)) {
    while (!m_root.empty() && m_root.back() == '/') m_root.pop_back();
}

std::string HostEnv::Var(const std::string& name) const {
    if (m_process) {
        const char* value = std::getenv(name.c_str());
        return value != nullptr ? std::string(value) : std::string();
    }
    const auto it = m_vars.find(name);
    return it != m_vars.end() ? it->second : std::string();
}

std::string HostEnv::Path(const std::string& absolute) const { return m_root + absolute; }

bool HostEnv::InGroup(gid_t gid) const {
    return std::find(m_user.groups.begin(), m_user.groups.end(), gid) != m_user.groups.end();
}

std::string HostEnv::GroupName(gid_t gid) const {
    const auto entry = GroupEntry(Path("/etc/group"), 2, std::to_string(gid));
    return entry.empty() ? std::string() : entry[0];
}

long HostEnv::GroupId(const std::string& name) const {
    const auto entry = GroupEntry(Path("/etc/group"), 0, name);
    if (entry.empty()) return -1;
    char* end = nullptr;
    const long gid = std::strtol(entry[2].c_str(), &end, 10);
    // The whole field must be a non-negative number: "27" gives 27, while "", "27x" and "-5" give
    // -1.
    return (end != entry[2].c_str() && *end == '\0' && gid >= 0) ? gid : -1;
}

std::string HostEnv::HomeOf(const std::string& name) const {
    if (name.empty()) return {};
    if (m_process) {
        const passwd* pw = ::getpwnam(name.c_str());
        return pw != nullptr && pw->pw_dir != nullptr ? std::string(pw->pw_dir) : std::string();
    }
    // name:password:uid:gid:gecos:home:shell
    const auto entry = GroupEntry(Path("/etc/passwd"), 0, name);
    // The home is field 5, so a line needs six fields; it is placed under the root like other
    // paths.
    return entry.size() >= 6 && !entry[5].empty() ? Path(entry[5]) : std::string();
}
