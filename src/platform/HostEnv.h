#pragma once
// What the setup checks and the devices.ini lookup read of the machine: the
// environment variables, the root of the file system and the user. A program
// takes the process's own (Process()); tests give a temporary root, their own
// variables and a user of their choosing, so that each verdict can be checked.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct HostUser {
    uid_t uid = 0;
    std::string name;           // "" when unknown
    std::vector<gid_t> groups;  // every group the user's processes carry
};

class HostEnv {
public:
    // This process: its variables, the real root, its effective user and groups.
    static HostEnv Process();
    // A stand-in machine: paths of the system below `root`, only `vars` set.
    HostEnv(std::string root, std::map<std::string, std::string> vars, HostUser user);

    // The variable's value; "" when it is unset.
    std::string Var(const std::string& name) const;
    // Where a path of the system (/etc/..., /proc, /dev/...) is on this machine.
    std::string Path(const std::string& absolute) const;
    const HostUser& User() const { return m_user; }
    bool IsRoot() const { return m_user.uid == 0; }
    bool InGroup(gid_t gid) const;

    // Group names and ids as <root>/etc/group lists them; "" or -1 when missing.
    std::string GroupName(gid_t gid) const;
    long GroupId(const std::string& name) const;
    // The home folder of the user `name` (as the password database, or
    // <root>/etc/passwd on a stand-in machine, gives it, below the root); ""
    // when unknown.
    std::string HomeOf(const std::string& name) const;

private:
    HostEnv() = default;

    bool m_process = false;  // variables from the process environment
    std::string m_root;      // "" for the real root
    std::map<std::string, std::string> m_vars;
    HostUser m_user;
};
