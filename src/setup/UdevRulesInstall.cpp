/*
 * Installs the rules in steps that each need the one before: make the folder, put the file in
 * place, then run the udevadm commands. InstallUdevRules stops at the first failure, puts the
 * reason in `error` and leaves the flags to show how far it got. `written` without `reloaded`
 * means the new file is there but the udevadm commands did not all succeed.
 */
#include "setup/UdevRulesInstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "setup/UdevRules.h"

namespace {

constexpr char kRulesFolder[] = "/etc/udev/rules.d";

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// Creates the folder and those above it that are missing (0755, as udev's own).
bool MakeFolders(const std::string& folder, std::string& error) {
    std::string path;
    // For /etc/udev/rules.d this makes /etc, /etc/udev and then the whole path, where find gives
    // npos and ends the loop.
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = folder.find('/', at + 1);
        path = folder.substr(0, at);
        if (path.empty() || ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) continue;
        error = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so `done` moves on and the loop goes round; a
        // return of 0 counts as failure, or the loop might not end.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `text` as `path` through a temporary file renamed into place.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& error) {
    struct stat st{};
    // lstat sees a link itself, not its target; the rename below would replace the link.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = path + " is there and is not a regular file; it is left alone";
        return false;
    }
    // In the same folder, as rename cannot cross file systems. The name does not end in .rules, so
    // udev does not read the half-written file.
    std::string temp = path.substr(0, path.rfind('/') + 1) + ".60-orvane.rules.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write in " + path.substr(0, path.rfind('/')) + ": " +
                std::strerror(errno) + (errno == EACCES ? " (run it with sudo)" : "");
        return false;
    }
    // mkstemp makes the file 0600, so it is opened up to readers here. fsync puts the text on disk
    // before the rename makes it visible.
    const bool ok = ::fchmod(fd, 0644) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    // Saved before close, which may set errno itself.
    const int writeErrno = errno;
    if (::close(fd) != 0 || !ok) {
        ::unlink(temp.c_str());
        error = "cannot write " + temp + ": " + std::strerror(ok ? errno : writeErrno);
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot put " + path + " in place: " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::vector<std::string>> UdevReloadCommands(const std::vector<PhoneModel>& models) {
    // The reload comes first, or the triggers would run the old rules.
    std::vector<std::vector<std::string>> commands = {{"udevadm", "control", "--reload"}};
    // A set, so models of one vendor share their commands: three models of two vendors give 1 + 2
    // * 2 = 5.
    std::set<std::string> vendors;
    for (const PhoneModel& model : models) vendors.insert(UsbIdText(model.vendor));
    for (const std::string& vendor : vendors) {
        commands.push_back({"udevadm", "trigger", "--subsystem-match=usb",
                            "--attr-match=idVendor=" + vendor});
        // A tty has no idVendor attribute of its own, so it is matched by the property udev's
        // database holds for it.
        commands.push_back({"udevadm", "trigger", "--subsystem-match=tty",
                            "--property-match=ID_VENDOR_ID=" + vendor});
    }
    return commands;
}

RulesInstall InstallUdevRules(const HostEnv& env, const DevicesIni& devices,
                              ICommandRunner& runner) {
    RulesInstall result;
    const std::string folder = env.Path(kRulesFolder);
    result.path = folder + "/" + kUdevRulesFileName;
    // Rules for no model would take the place of the user's own: refused.
    if (const std::string problem = DevicesIniProblem(devices); !problem.empty()) {
        result.error = problem + "; nothing written";
        return result;
    }
    if (!MakeFolders(folder, result.error) ||
        !ReplaceFile(result.path, UdevRulesText(devices.models), result.error)) {
        return result;
    }
    result.written = true;
    result.said.push_back("wrote " + result.path + " for " +
                          std::to_string(devices.models.size()) + " model" +
                          (devices.models.size() == 1 ? "" : "s") + " of " + devices.path);
    for (const std::vector<std::string>& command : UdevReloadCommands(devices.models)) {
        const int status = runner.Run(command);
        if (status != 0) {
            result.error = "`" + Joined(command) + "` " +
                           (status < 0 ? std::string("could not run")
                                       : "failed (status " + std::to_string(status) + ")") +
                           "; the rules are in place, run it again by hand";
            return result;
        }
        result.said.push_back("ran " + Joined(command));
    }
    result.reloaded = true;
    return result;
}
