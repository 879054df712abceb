#include "setup/TtyOpenFailure.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/OsRelease.h"
#include "platform/ProcScan.h"
#include "setup/UdevRules.h"

namespace {

// At most this many holders are named in one line.
constexpr std::size_t kHoldersNamed = 3;

std::string GroupText(const HostEnv& env, gid_t gid) {
    const std::string name = env.GroupName(gid);
    return name.empty() ? std::to_string(gid) : name;
}

// Without a known name, $USER is left for the user's shell to expand when the command is pasted.
std::string UserText(const HostEnv& env) {
    return env.User().name.empty() ? std::string("$USER") : env.User().name;
}

// Orvane's rules are in udev's folder for the machine's own rules.
bool RulesInstalled(const HostEnv& env) {
    const std::string rules = env.Path(std::string("/etc/udev/rules.d/") + kUdevRulesFileName);
    struct stat st {};
    return ::stat(rules.c_str(), &st) == 0;
}

// One diagnosis with the fix that applies: with the rules installed, the user
// is either away from the seat (the group is the way in) or the phone came
// before the rules (they apply at its next connection).
std::string PermissionDenied(const std::string& node, const HostEnv& env) {
    const bool installed = RulesInstalled(env);
    struct stat st {};
    if (::stat(env.Path(node).c_str(), &st) != 0) {
        return "permission denied on " + node + "; install the rules: " + kInstallRulesCommand;
    }
    const bool groupMayUse = (st.st_mode & 060) == 060 && st.st_gid != 0;
    const std::string group = GroupText(env, st.st_gid);
    const std::string join =
        "join the group: sudo usermod -aG " + group + " " + UserText(env) + ", then log in again";
    if (groupMayUse && !env.InGroup(st.st_gid)) {
        if (installed) {
            return "permission denied on " + node + ": it is for group " + group +
                   ", which this user is not in, and the rules give access without it only "
                   "at the seat; work at the seat or " +
                   join;
        }
        return "permission denied on " + node + ": it is for group " + group +
               ", which this user is not in; install the rules (" + kInstallRulesCommand + ") or " +
               join;
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const std::string denied =
        "permission denied on " + node + " (group " + group + ", mode " + mode + "): ";
    if (installed && !groupMayUse) {
        return denied +
               "the rules are installed but were not applied to this phone; connect it "
               "again (or: sudo udevadm trigger --action=add --subsystem-match=tty)";
    }
    return denied +
           "no udev rule gives this user access; install the rules: " + kInstallRulesCommand;
}

std::string AdviceFor(const std::string& command, const HostEnv& env) {
    if (command == "ModemManager") {
        return "install the rules (" + std::string(kInstallRulesCommand) +
               ") so that it leaves phones alone, or stop it: sudo systemctl stop ModemManager";
    }
    // rfind from position 0 makes this a test of the start, so a longer name such as brltty-x
    // counts too.
    if (command.rfind("brltty", 0) == 0) {
        return "brltty takes USB serial ports its rules name: copy its rules file to "
               "/etc/udev/rules.d/ and delete the lines that name the phone there, or, if no "
               "braille display is used: " +
               RemovePackageCommand(env, "brltty");
    }
    return "end that program, then start again";
}

// "process 4242 (ModemManager), process 900 (brltty)", the first few.
std::string Names(const std::vector<ProcessRef>& processes) {
    std::string names;
    for (std::size_t i = 0; i < processes.size() && i < kHoldersNamed; ++i) {
        names += (i > 0 ? ", " : "") + std::string("process ") + std::to_string(processes[i].pid) +
                 " (" + (processes[i].command.empty() ? "?" : processes[i].command) + ")";
    }
    if (processes.size() > kHoldersNamed) names += " and others";
    return names;
}

std::string Busy(const std::string& node, const HostEnv& env) {
    const std::vector<ProcessRef> holders = ProcessesHolding(node, env.Path("/proc"));
    if (holders.empty()) {
        return node +
               " is busy: another program holds it (none this user can see; "
               "`sudo orvane-cli doctor` names it)";
    }
    return node + " is busy: " + Names(holders) + (holders.size() > 1 ? " hold" : " holds") +
           " it; " + AdviceFor(holders.front().command, env);
}

}  // namespace

std::string ExplainTtyOpenFailure(const std::string& node, int error, const HostEnv& env) {
    switch (error) {
        case EACCES:
        case EPERM:
            return PermissionDenied(node, env);
        case EBUSY:
        case EWOULDBLOCK:
            return Busy(node, env);
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case EIO:
            return node + " went away: the phone was unplugged or restarted; connect it again";
        default:
            break;
    }
    return "cannot open " + node + ": " + std::strerror(error);
}

std::string ExplainUsbInterfaceClaimed(const std::string& node, const HostEnv& env, int selfPid) {
    std::vector<ProcessRef> others = ProcessesHolding(node, env.Path("/proc"));
    others.erase(std::remove_if(others.begin(), others.end(),
                                [selfPid](const ProcessRef& p) { return p.pid == selfPid; }),
                 others.end());
    const std::string claimed = node + " is busy: another program has claimed its interface";
    if (others.empty()) {
        return claimed +
               "; which one is not known (none this user can see; `sudo orvane-cli doctor` "
               "names the processes that have it open)";
    }
    if (others.size() == 1) {
        return claimed + ": " + Names(others) + "; " + AdviceFor(others.front().command, env);
    }
    return claimed + ": one of " + Names(others) +
           ", which have it open (the kernel does not say which); end that program, then start "
           "again";
}
