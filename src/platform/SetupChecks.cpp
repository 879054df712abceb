/*
 * Judges whether this machine is ready to reach phones and words each finding as ok, warn or fail,
 * with the remedy in the text. The checks read a SetupFacts snapshot and the phone models of
 * devices.ini, which RunSetupChecks loads once and hands on. They keep no state between them, so
 * each can be called alone with prepared facts. NothingBlocks reduces the list to one answer, in
 * which only a fail counts.
 */
#include "platform/SetupChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/FaceLinks.h"
#include "platform/InstanceLock.h"
#include "platform/ProcScan.h"
#include "platform/TtyOpenFailure.h"
#include "platform/TtyRole.h"
#include "platform/UdevRules.h"
#include "platform/UdevTtys.h"
#include "platform/UdevUsbDevices.h"
#include "platform/UsbLinkMapping.h"

namespace {

// The group udev gives serial ttys by default, and the rules' fallback.
constexpr char kSerialGroup[] = "dialout";

constexpr char kReloadRules[] = "sudo udevadm control --reload && sudo udevadm trigger";

bool Exists(const std::string& path) {
    // lstat does not follow links, so a link counts as present even when its target is gone.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::vector<std::string>& parts, const char* separator = "; ") {
    std::string text;
    // The separator goes in only once there is text before it: "a" and "b" give "a; b", and an
    // empty list gives "".
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

std::string Ids(std::uint16_t vendor, std::uint16_t product) {
    return UsbIdText(vendor) + ":" + UsbIdText(product);
}

std::string UsbDeviceText(const UsbDeviceInfo& device) {
    std::string text = device.devnode + " (";
    // An id udev did not give is shown as "?", so the pair keeps its shape.
    text += device.vendorId.empty() ? "?" : device.vendorId;
    text += ":" + (device.productId.empty() ? std::string("?") : device.productId);
    if (!device.usbPath.empty()) text += ", USB " + device.usbPath;
    return text + ")";
}

// "download interface of model X (link: tty)", and the like.
std::string RoleAndLink(const TtyRole& role, const std::string& link) {
    return DescribeRole(role) + " (link: " + link + ")";
}

bool AnyModelThroughUsbfs(const DevicesIni& devices) {
    return UsbLinkMapping(devices.models).Used();
}

std::string TtyText(const TtyDeviceInfo& tty) {
    std::string text = tty.devnode + " (";
    text += tty.vendorId.empty() ? "?" : tty.vendorId;
    text += ":" + (tty.productId.empty() ? std::string("?") : tty.productId);
    if (!tty.driver.empty()) text += ", " + tty.driver;
    if (!tty.usbPath.empty()) text += ", USB " + tty.usbPath;
    return text + ")";
}

// The present ttys that are a face of a phone.
std::vector<const TtyDeviceInfo*> PhoneTtys(const SetupFacts& facts, const DevicesIni& devices) {
    // The pointers lead into facts.ttys, so the result must not outlive `facts` or a change to
    // that list.
    std::vector<const TtyDeviceInfo*> phones;
    for (const TtyDeviceInfo& tty : facts.ttys) {
        if (RoleOf(tty, devices.models).kind != TtyRoleKind::Other) {
            phones.push_back(&tty);
        }
    }
    return phones;
}

bool UserInGroup(const HostEnv& env, const char* group) {
    // A negative id means there is no such group. It is tested before the cast because gid_t is
    // unsigned and would turn -1 into a huge id. Root passes whether or not the group exists.
    const long gid = env.GroupId(group);
    return env.IsRoot() || (gid >= 0 && env.InGroup(static_cast<gid_t>(gid)));
}

CheckResult Result(CheckVerdict verdict, const char* check, std::string text) {
    return {verdict, check, std::move(text)};
}

}  // namespace

SetupFacts SetupFacts::OfThisMachine() {
    // The tty and USB lists are taken once, here, while the access function asks the system anew
    // each time a check calls it.
    UdevTtys udev;
    UdevUsbDevices usb;
    return SetupFacts{HostEnv::Process(), udev.Present(), InstanceLockDirectory(),
                      [](const std::string& node) {
                          // access() tests the permissions without opening the node, so a port is
                          // not disturbed by the check. It judges by the real user id, not the
                          // effective one. The result is 0 or the errno that says why.
                          return ::access(node.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
                      },
                      usb.Present()};
}

CheckResult CheckUdevDaemon(const SetupFacts& facts) {
    // The daemon's control socket is taken as the sign that it runs; env.Path lets the lookup go
    // through the given environment.
    if (Exists(facts.env.Path("/run/udev/control"))) {
        return Result(CheckVerdict::Ok, "udev", "the udev daemon runs");
    }
    // Under a umockdev testbed its devices and events are what this process sees of udev.
    if (const std::string testbed = facts.env.Var("UMOCKDEV_DIR"); !testbed.empty()) {
        return Result(CheckVerdict::Ok, "udev",
                      "a umockdev testbed stands in for it (" + testbed + ")");
    }
    return Result(CheckVerdict::Fail, "udev",
                  "no udev daemon runs on this machine (no /run/udev/control): phones are not "
                  "seen arriving or leaving; start systemd-udevd, or run Orvane on a machine "
                  "where udev runs (not in a container)");
}

CheckResult CheckDeviceBus(const SetupFacts& facts) {
    const std::string bus = facts.env.Var("ORVANE_BUS");
    // An unset and an empty ORVANE_BUS are treated alike. A set one only warns, so it does not
    // make NothingBlocks false.
    if (bus.empty()) return Result(CheckVerdict::Ok, "device bus", "udev (ORVANE_BUS is unset)");
    return Result(CheckVerdict::Warn, "device bus",
                  "ORVANE_BUS is set (" + bus +
                      "): the programs look at the virtual bus there, not at real phones; unset "
                      "it to flash one");
}

CheckResult CheckDevicesIni(const DevicesIni& devices) {
    // The cases run from the nearest cause outward: a file that is missing or has errors is
    // reported as such before the lack of models is, since that lack may only follow from it.
    if (!devices.Found()) {
        return Result(CheckVerdict::Fail, "devices.ini",
                      "not found (looked for " + Join(devices.searched, ", ") +
                          "); write one with a section per phone model giving its vendor, "
                          "download and modem ids, as `orvane-cli devices` shows them");
    }
    if (!devices.errors.empty()) {
        return Result(CheckVerdict::Fail, "devices.ini",
                      Join(devices.errors) + "; mend the file: until then no model is used");
    }
    if (devices.models.empty()) {
        return Result(CheckVerdict::Fail, "devices.ini",
                      devices.path +
                          " describes no phone model; add a section with vendor, download and "
                          "modem ids");
    }
    std::vector<std::string> models;
    for (const PhoneModel& model : devices.models) {
        models.push_back(model.Label() + " (vendor " + UsbIdText(model.vendor) + ", download " +
                         UsbIdText(model.download) + ", modem " + UsbIdText(model.modem) + ")");
    }
    return Result(CheckVerdict::Ok, "devices.ini", devices.path + ": " + Join(models, ", "));
}

CheckResult CheckUdevRules(const SetupFacts& facts, const DevicesIni& devices) {
    // Only a warning, because CheckDevicesIni already fails whenever there are no models.
    if (devices.models.empty()) {
        return Result(CheckVerdict::Warn, "udev rules",
                      "no phone model to check the rules of (see devices.ini)");
    }
    const std::vector<InstalledRule> rules = ReadInstalledRules(facts.env);
    std::vector<std::string> missing, late, files;
    // Whether this user reaches every face without rules meanwhile (root, or the groups).
    bool reachedMeanwhile = true;
    std::vector<std::string> groups;
    for (const PhoneModel& model : devices.models) {
        // Each model has up to three faces to check. The download id appears twice because its tty
        // and its usbfs node are separate device nodes, each with its own fallback group.
        const struct {
            const char* face;
            std::uint16_t product;
            const char* subsystem;  // only the rules for this subsystem count; null: any
            const char* group;      // the fallback group of the rules
        } faces[] = {{"download interface", model.download, nullptr, kSerialGroup},
                     {"modem port", model.modem, nullptr, kSerialGroup},
                     {"download interface through usbfs", model.download, "usb", kUsbfsGroup}};
        for (const auto& [face, product, subsystem, group] : faces) {
            // The usbfs row is skipped for a model with download_link tty; a model set to usb or
            // auto is checked on all three rows.
            if (subsystem != nullptr && model.downloadLink == DownloadLinkKind::Tty) continue;
            const FaceRules found = RulesFor(rules, model.vendor, product, subsystem);
            const std::string what =
                model.Label() + "'s " + face + " (" + Ids(model.vendor, product) + ")";
            if (!found.Access()) {
                missing.push_back(what);
                // One face the user cannot reach makes this false for good, and the verdict below
                // then becomes a fail.
                reachedMeanwhile = reachedMeanwhile && UserInGroup(facts.env, group);
                // Each group is named once: two missing tty faces add "dialout" a single time.
                if (std::find(groups.begin(), groups.end(), group) == groups.end()) {
                    groups.push_back(group);
                }
            }
            // A uaccess tag that comes too late matters only where no group access makes up for
            // it.
            if (found.lateUaccess && !found.groupAccess) late.push_back(found.file);
            // Successive faces served by the same file name it once.
            if (!found.file.empty() && (files.empty() || files.back() != found.file)) {
                files.push_back(found.file);
            }
        }
    }
    if (!missing.empty()) {
        std::string text = "no rule gives access to " + Join(missing, ", ");
        // The late tag is explained only when access is missing somewhere, and by the first such
        // file; it tells the reader why a rule that seems right has no effect.
        if (!late.empty()) {
            text += " (TAG+=\"uaccess\" in " + late.front() + " comes after " +
                    std::string(kSeatLateRules) + " and does nothing)";
        }
        text += "; install them: " + std::string(kInstallRulesCommand) + " && " + kReloadRules;
        // Missing rules are a warning while every face without a rule is open to this user anyway,
        // and a fail as soon as one is not.
        if (reachedMeanwhile) {
            const std::string through =
                groups.size() == 1 ? "group " + groups.front() : "groups " + Join(groups, " and ");
            return Result(CheckVerdict::Warn, "udev rules",
                          text + " (this user opens them as root or through " + through +
                              " meanwhile)");
        }
        return Result(CheckVerdict::Fail, "udev rules", text);
    }
    return Result(CheckVerdict::Ok, "udev rules",
                  Join(files, ", ") + " give access to every phone model");
}

CheckResult CheckModemManager(const SetupFacts& facts, const DevicesIni& devices) {
    // The kernel cuts a process's comm to 15 characters; "ModemManager" has 12, so the exact
    // comparison works.
    if (ProcessesNamed("ModemManager", facts.env.Path("/proc")).empty()) {
        return Result(CheckVerdict::Ok, "ModemManager", "not running");
    }
    if (devices.models.empty()) {
        return Result(CheckVerdict::Warn, "ModemManager",
                      "runs, and with no phone model known nothing tells it to leave the phones "
                      "alone (see devices.ini)");
    }
    const std::vector<InstalledRule> rules = ReadInstalledRules(facts.env);
    std::vector<std::string> probed;
    for (const PhoneModel& model : devices.models) {
        // Both ids must be covered, since the phone shows a different product id in each phase and
        // either port could be probed.
        if (!RulesFor(rules, model.vendor, model.download).modemManagerIgnores ||
            !RulesFor(rules, model.vendor, model.modem).modemManagerIgnores) {
            probed.push_back("model " + model.Label());
        }
    }
    // The rules on disk are not enough: a phone connected before they were installed may still
    // lack the property. Such a tty is listed by its node even when its model's rules are in
    // order, which is why the advice ends with connecting the phone again.
    for (const TtyDeviceInfo* tty : PhoneTtys(facts, devices)) {
        if (!tty->modemManagerIgnores) probed.push_back(tty->devnode);
    }
    if (probed.empty())
        return Result(CheckVerdict::Ok, "ModemManager", "runs and ignores the phones");
    return Result(CheckVerdict::Fail, "ModemManager",
                  "runs and does not ignore " + Join(probed, ", ") +
                      ": its probes corrupt a transfer; install the rules (" +
                      kInstallRulesCommand + " && " + kReloadRules +
                      ", then connect the phone again) or stop it: sudo systemctl stop "
                      "ModemManager");
}

CheckResult CheckBrltty(const SetupFacts& facts) {
    for (const char* path :
         {"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty", "/sbin/brltty"}) {
        // The first path found settles it. On systems where /bin is a link to /usr/bin, several of
        // these paths name the same program.
        if (Exists(facts.env.Path(path))) {
            return Result(CheckVerdict::Warn, "brltty",
                          "installed: its udev rules take some USB serial adapters, and the "
                          "phone's modem port may vanish as it appears; if so, remove it: sudo "
                          "apt remove brltty");
        }
    }
    return Result(CheckVerdict::Ok, "brltty", "not installed");
}

CheckResult CheckTtyAccess(const SetupFacts& facts, const DevicesIni& devices) {
    std::vector<const TtyDeviceInfo*> phones = PhoneTtys(facts, devices);
    // The download tty of a model reached through usbfs is never opened.
    phones.erase(std::remove_if(phones.begin(), phones.end(),
                                [&](const TtyDeviceInfo* tty) {
                                    // The model's settings decide the link, so a present tty can
                                    // still be one that is not used. Leaving it in would report a
                                    // permission problem on a port that does not matter.
                                    return LinkOfTty(*tty, devices.models) != "tty";
                                }),
                 phones.end());
    if (phones.empty()) return Result(CheckVerdict::Ok, "access", "no phone tty present to check");
    std::vector<std::string> problems, fine;
    for (const TtyDeviceInfo* tty : phones) {
        // Without an access function the node counts as accessible, and only the check for holders
        // below remains.
        const int error = facts.accessError ? facts.accessError(tty->devnode) : 0;
        if (error != 0) {
            problems.push_back(ExplainTtyOpenFailure(tty->devnode, error, facts.env));
        } else if (!ProcessesHolding(tty->devnode, facts.env.Path("/proc")).empty()) {
            // Permission says nothing about another program having the port open. A held tty is
            // therefore reported as if opening it had failed with EBUSY, which gives the same kind
            // of explanation as a real failure.
            problems.push_back(ExplainTtyOpenFailure(tty->devnode, EBUSY, facts.env));
        } else {
            fine.push_back(tty->devnode);
        }
    }
    // One problem fails the check, and the text then names the problems only, not the ttys that
    // are fine.
    if (!problems.empty()) return Result(CheckVerdict::Fail, "access", Join(problems));
    return Result(CheckVerdict::Ok, "access", "this user may open " + Join(fine, ", "));
}

CheckResult CheckUsbfsAccess(const SetupFacts& facts, const DevicesIni& devices) {
    if (!AnyModelThroughUsbfs(devices)) {
        return Result(CheckVerdict::Ok, "usbfs access", "no phone model is reached through usbfs");
    }
    const UsbLinkMapping mapping(devices.models);
    std::vector<std::string> problems, fine;
    for (const UsbDeviceInfo& device : facts.usbDevices) {
        // The mapping is given the ttys as well as the device, since whether a device is reached
        // through usbfs can depend on them. Devices it does not take are passed over without an
        // access test.
        if (!mapping.IsInterface(device, facts.ttys)) continue;
        const int error = facts.accessError ? facts.accessError(device.devnode) : 0;
        if (error != 0) {
            problems.push_back(ExplainTtyOpenFailure(device.devnode, error, facts.env));
        } else {
            fine.push_back(device.devnode);
        }
    }
    if (!problems.empty()) return Result(CheckVerdict::Fail, "usbfs access", Join(problems));
    // Models may be set to use usbfs while no such phone is connected; that is reported as ok,
    // because there is no node to test.
    if (fine.empty()) {
        return Result(CheckVerdict::Ok, "usbfs access",
                      "no phone reached through usbfs present to check");
    }
    return Result(CheckVerdict::Ok, "usbfs access", "this user may open " + Join(fine, ", "));
}

CheckResult CheckLockDirectory(const SetupFacts& facts) {
    // An empty lockDirectory stands for no usable directory, and the rest of the function only
    // works out which one to name.
    if (!facts.lockDirectory.empty()) {
        return Result(CheckVerdict::Ok, "lock directory", facts.lockDirectory);
    }
    const std::string runtime = facts.env.Var("XDG_RUNTIME_DIR");
    // Only an absolute XDG_RUNTIME_DIR is named. Unset, empty or relative, it gives way to the
    // directory under /tmp: uid 1000 gives "/tmp/orvane-1000". The empty test comes first so that
    // runtime[0] is read only when there is a character.
    const std::string base = !runtime.empty() && runtime[0] == '/'
                                 ? "XDG_RUNTIME_DIR (" + runtime + ")"
                                 : "/tmp/orvane-" + std::to_string(facts.env.User().uid);
    return Result(CheckVerdict::Warn, "lock directory",
                  base +
                      " is not a private directory of this user: the windows cannot keep to "
                      "one running copy each; log in through a session manager, or remove "
                      "that directory");
}

CheckResult CheckPhonesPresent(const SetupFacts& facts, const DevicesIni& devices) {
    // Every tty goes into the first or second list. The third takes phone faces seen only as USB
    // devices, with no tty and no usbfs link.
    std::vector<std::string> phones, others, withoutTty;
    for (const TtyDeviceInfo& tty : facts.ttys) {
        const TtyRole role = RoleOf(tty, devices.models);
        if (role.kind == TtyRoleKind::Other) {
            others.push_back(TtyText(tty));
        } else {
            phones.push_back(TtyText(tty) + ": " +
                             RoleAndLink(role, LinkOfTty(tty, devices.models)));
        }
    }
    // A phone's face with no tty of its own: reached through usbfs, or waiting
    // for a tty no kernel driver makes.
    for (const UsbDeviceInfo& device : facts.usbDevices) {
        const TtyRole role = RoleOfUsbDevice(device, devices.models);
        // A device with a tty was already listed by the loop above; without this test the phone
        // would appear twice.
        if (role.kind == TtyRoleKind::Other || HasTty(device, facts.ttys)) continue;
        const std::string link = LinkOfUsbDevice(device, facts.ttys, devices.models);
        if (link == "usb") {
            phones.push_back(UsbDeviceText(device) + ": " + RoleAndLink(role, link));
        } else if (role.kind == TtyRoleKind::Download) {
            // A download interface without a tty can still be reached by changing download_link,
            // so that is the advice. For the modem port below, the text points to the missing
            // serial driver instead.
            withoutTty.push_back(UsbDeviceText(device) + ": " + DescribeRole(role) +
                                 " has no tty (no kernel driver made one); set download_link = "
                                 "usb (or auto) for the model in devices.ini to reach it "
                                 "through usbfs");
        } else {
            withoutTty.push_back(UsbDeviceText(device) + ": " + DescribeRole(role) +
                                 " has no tty: no serial driver (cdc_acm, a usb-serial "
                                 "driver) took it");
        }
    }
    const std::string noTty = Join(withoutTty);
    // Any phone face without a link turns the result into a warning, even when other phones are
    // ready; unrelated ttys are mentioned but do not affect the verdict.
    if (!phones.empty()) {
        std::string text = Join(phones);
        if (!others.empty()) text += "; other USB ttys, left alone: " + Join(others, ", ");
        if (!noTty.empty()) return Result(CheckVerdict::Warn, "phones", text + "; " + noTty);
        return Result(CheckVerdict::Ok, "phones", text);
    }
    if (!noTty.empty()) return Result(CheckVerdict::Warn, "phones", noTty);
    std::string text = "no phone present: connect one in download mode and run doctor again";
    // With no phone recognised, the unrelated ttys become the likeliest clue: one of them may be a
    // phone whose ids are not in devices.ini.
    if (!others.empty()) {
        text += "; USB ttys that are no phone model: " + Join(others, ", ") +
                " (if one is the phone, add its ids to devices.ini)";
    }
    return Result(CheckVerdict::Warn, "phones", text);
}

std::vector<CheckResult> RunSetupChecks(const SetupFacts& facts) {
    // Loaded once, so that all the checks judge the same content even if the file changes
    // meanwhile.
    const DevicesIni devices = LoadDevicesIni(facts.env);
    // A braced list is evaluated from left to right, so the checks run in the order in which they
    // are reported.
    return {CheckUdevDaemon(facts),
            CheckDeviceBus(facts),
            CheckDevicesIni(devices),
            CheckUdevRules(facts, devices),
            CheckModemManager(facts, devices),
            CheckBrltty(facts),
            CheckTtyAccess(facts, devices),
            CheckUsbfsAccess(facts, devices),
            CheckLockDirectory(facts),
            CheckPhonesPresent(facts, devices)};
}

const char* VerdictWord(CheckVerdict verdict) {
    switch (verdict) {
        case CheckVerdict::Ok:
            return "ok";
        case CheckVerdict::Warn:
            return "warn";
        case CheckVerdict::Fail:
            // Fail shares the return after the switch, which also gives a value outside the enum
            // the word "fail".
            break;
    }
    return "fail";
}

std::string FormatCheck(const CheckResult& result) {
    std::string word = VerdictWord(result.verdict);
    // Padding to five columns lines up the check names: "ok" gets three spaces, "warn" and "fail"
    // one. No word is longer than four letters, so nothing is cut off.
    word.resize(5, ' ');
    return word + result.check + ": " + result.text;
}

bool NothingBlocks(const std::vector<CheckResult>& results) {
    for (const CheckResult& result : results) {
        // Warnings do not block, and an empty list gives true.
        if (result.verdict == CheckVerdict::Fail) return false;
    }
    return true;
}
