#include "setup/SetupChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "devices/FaceLinks.h"
#include "devices/TtyRole.h"
#include "devices/UdevTtys.h"
#include "devices/UdevUsbDevices.h"
#include "devices/UsbLinkMapping.h"
#include "platform/InstanceLock.h"
#include "platform/OsRelease.h"
#include "platform/ProcScan.h"
#include "setup/TtyOpenFailure.h"
#include "setup/UdevRules.h"

namespace {

// lstat does not follow links, so a link to nothing still counts as existing. A failure of
// whatever kind, a denied search of the directory included, counts as absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The separator goes in only once there is text before it: {"a", "b"} gives "a; b", a single part
// stands alone and an empty list gives "". The default suits whole findings; callers pass ", " for
// names.
std::string Join(const std::vector<std::string>& parts, const char* separator = "; ") {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

std::string Ids(std::uint16_t vendor, std::uint16_t product) {
    return UsbIdText(vendor) + ":" + UsbIdText(product);
}

// An id that is not known shows as "?", so the vendor:product shape stays: a node
// /dev/bus/usb/001/004 without ids reads "/dev/bus/usb/001/004 (?:?)".
std::string UsbDeviceText(const UsbDeviceInfo& device) {
    std::string text = device.devnode + " (";
    text += device.vendorId.empty() ? "?" : device.vendorId;
    text += ":" + (device.productId.empty() ? std::string("?") : device.productId);
    if (!device.usbPath.empty()) text += ", USB " + device.usbPath;
    return text + ")";
}

// "download interface of model X (link: tty)", and the like.
std::string RoleAndLink(const TtyRole& role, const std::string& link) {
    return DescribeRole(role) + " (link: " + link + ")";
}

// Asks the same mapping that CheckUsbfsAccess picks its devices with, so both agree on whether
// usbfs is in play.
bool AnyModelThroughUsbfs(const DevicesIni& devices) {
    return UsbLinkMapping(devices.models).Used();
}

// The ids keep their place as in UsbDeviceText, while driver and USB path are added only when
// known: "/dev/ttyACM0 (?:?, cdc_acm)".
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
    // The pointers lead into facts.ttys and are not copies, so they hold only while the facts live
    // and that vector stays unchanged.
    std::vector<const TtyDeviceInfo*> phones;
    for (const TtyDeviceInfo& tty : facts.ttys) {
        if (RoleOf(tty, devices.models).kind != TtyRoleKind::Other) {
            phones.push_back(&tty);
        }
    }
    return phones;
}

// A negative id means the group does not exist. It has to be ruled out before the cast, because
// gid_t is unsigned on Linux and -1 would turn into a huge id. Root passes even where the group is
// missing.
bool UserInGroup(const HostEnv& env, const char* group) {
    const long gid = env.GroupId(group);
    return env.IsRoot() || (gid >= 0 && env.InGroup(static_cast<gid_t>(gid)));
}

CheckResult Result(CheckVerdict verdict, const char* check, std::string text) {
    return {verdict, check, std::move(text)};
}

// What a check says where the processes it looks at cannot all be seen.
constexpr char kUnseenText[] =
    "processes of other users cannot be seen; `sudo orvane-cli doctor` checks them";

bool SomeProcessesUnseen(const SetupFacts& facts) {
    return !ProcessesUnseen(facts.env.Path("/proc")).empty();
}

}  // namespace

SetupFacts SetupFacts::OfThisMachine() {
    UdevTtys udev;
    UdevUsbDevices usb;
    // The values follow the member order of SetupFacts. The lambda captures nothing, so it can
    // still be called after the two local objects are gone.
    return SetupFacts{HostEnv::Process(), udev.Present(), InstanceLockDirectory(),
                      [](const std::string& node) {
                          // access tests the node for the real user without opening it. errno is
                          // read only after a failure, since a success leaves an older value
                          // there; 0 therefore means the node may be opened.
                          return ::access(node.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
                      },
                      usb.Present()};
}

CheckResult CheckUdevDaemon(const SetupFacts& facts) {
    // The control socket is looked up under the root of the facts' environment, and its presence
    // alone counts as a running daemon. It is asked first, so a testbed matters only where the
    // socket is absent.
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

// A set variable only warns, so NothingBlocks still answers true for a run on a virtual bus.
CheckResult CheckDeviceBus(const SetupFacts& facts) {
    const std::string bus = facts.env.Var("ORVANE_BUS");
    if (bus.empty()) return Result(CheckVerdict::Ok, "device bus", "udev (ORVANE_BUS is unset)");
    return Result(CheckVerdict::Warn, "device bus",
                  "ORVANE_BUS is set (" + bus +
                      "): the programs look at the virtual bus there, not at real phones; unset "
                      "it to flash one");
}

CheckResult CheckDevicesIni(const DevicesIni& devices) {
    if (!devices.Found()) {
        return Result(CheckVerdict::Fail, "devices.ini",
                      "not found (looked for " + Join(devices.searched, ", ") +
                          "); write one with a section per phone model giving its vendor and "
                          "download ids, as `orvane-cli devices` shows them (the modem port's "
                          "id can follow once Orvane has seen it)");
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
                         UsbIdText(model.download) + ", modem " +
                         (model.modem ? UsbIdText(*model.modem) : "found by its USB path") + ")");
    }
    return Result(CheckVerdict::Ok, "devices.ini", devices.path + ": " + Join(models, ", "));
}

// The rules as udev reads them on this machine: since udev 258 a rule that
// names a missing group is dropped whole, and older ones lose nothing by the
// same reading.
std::vector<InstalledRule> RulesInEffect(const HostEnv& env) {
    // A rule with both uaccess and GROUP="plugdev" counts for nothing here when plugdev does not
    // exist. CheckRuleGroups must therefore read the unfiltered rules, or the rules it reports
    // would already be gone.
    return WithoutRulesOfMissingGroups(ReadInstalledRules(env), [&](const std::string& group) {
        return env.GroupId(group) >= 0;
    });
}

CheckResult CheckUdevRules(const SetupFacts& facts, const DevicesIni& devices) {
    if (devices.models.empty()) {
        return Result(CheckVerdict::Warn, "udev rules",
                      "no phone model to check the rules of (see devices.ini)");
    }
    const std::vector<InstalledRule> rules = RulesInEffect(facts.env);
    std::vector<std::string> missing, late, files;
    // Whether this user reaches every face without rules meanwhile (root, or the groups).
    bool reachedMeanwhile = true;
    std::vector<std::string> groups;
    for (const PhoneModel& model : devices.models) {
        const struct {
            const char* face;
            std::uint16_t product;
            const char* subsystem;  // only the rules for this subsystem count; null: any
            // The group that reaches the node without rules: stock udev gives
            // ttys to dialout, and usbfs nodes to root alone (root:root 0664).
            const char* group;
        } faces[] = {{"download interface", model.download, nullptr, kSerialGroup},
                     {"modem port", model.modem.value_or(0), nullptr, kSerialGroup},
                     {"download interface through usbfs", model.download, "usb", nullptr}};
        for (const auto& [face, product, subsystem, group] : faces) {
            if (subsystem != nullptr && model.downloadLink == DownloadLinkKind::Tty) continue;
            // A modem port of unknown ids has the vendor's rule, which ids cannot check.
            if (!model.modem && face == faces[1].face) continue;
            const FaceRules found = RulesFor(rules, model.vendor, product, subsystem);
            const std::string what =
                model.Label() + "'s " + face + " (" + Ids(model.vendor, product) + ")";
            if (!found.Access()) {
                missing.push_back(what);
                reachedMeanwhile = reachedMeanwhile &&
                                   (group != nullptr ? UserInGroup(facts.env, group)
                                                     : facts.env.IsRoot());
                if (group != nullptr &&
                    std::find(groups.begin(), groups.end(), group) == groups.end()) {
                    groups.push_back(group);
                }
            }
            if (found.lateUaccess && !found.groupAccess) late.push_back(found.file);
            if (!found.file.empty() && (files.empty() || files.back() != found.file)) {
                files.push_back(found.file);
            }
        }
    }
    if (!missing.empty()) {
        std::string text = "no rule gives access to " + Join(missing, ", ");
        if (!late.empty()) {
            text += " (TAG+=\"uaccess\" in " + late.front() + " comes after " +
                    std::string(kSeatLateRules) + " and does nothing)";
        }
        text += "; install them: " + std::string(kInstallRulesCommand);
        if (reachedMeanwhile) {
            if (facts.env.IsRoot()) {
                return Result(CheckVerdict::Warn, "udev rules",
                              text + " (root opens them meanwhile)");
            }
            const std::string through =
                groups.size() == 1 ? "group " + groups.front() : "groups " + Join(groups, " and ");
            return Result(CheckVerdict::Warn, "udev rules",
                          text + " (this user opens them through " + through + " meanwhile)");
        }
        return Result(CheckVerdict::Fail, "udev rules", text);
    }
    // Says whom: away from the seat only the fallback groups reach the phone,
    // and the access check says what this user lacks.
    return Result(CheckVerdict::Ok, "udev rules",
                  Join(files, ", ") +
                      " give access to every phone model (the user at the seat, and the "
                      "fallback groups)");
}

// A missing group costs more or less depending on the rule that names it. If the rule also carries
// the access tag or the ModemManager marks, those vanish with it and the check fails; if it only
// sets the group, the fallback alone is lost and the check warns.
CheckResult CheckRuleGroups(const SetupFacts& facts) {
    std::vector<std::string> lost, missing;
    for (const InstalledRule& rule : ReadInstalledRules(facts.env)) {
        // Rules of other packages may name groups of their own; only the file installed for the
        // phones is judged.
        if (rule.file != kUdevRulesFileName) continue;
        for (const std::string& group : GroupsOf(rule)) {
            if (facts.env.GroupId(group) >= 0) continue;
            if (std::find(missing.begin(), missing.end(), group) == missing.end()) {
                missing.push_back(group);
            }
            // A rule of the older layout: access and the marks go with the group.
            if (rule.text.find("uaccess") != std::string::npos ||
                rule.text.find("ID_MM_") != std::string::npos) {
                // A group can be entered here several times, once for each such rule; only whether
                // the list is empty is used.
                lost.push_back(group);
            }
        }
    }
    if (missing.empty()) {
        return Result(CheckVerdict::Ok, "rule groups",
                      "every group the rules name exists (or they name none)");
    }
    // One name gives "names group plugdev", two give "names groups dialout, plugdev".
    std::string text = std::string(kUdevRulesFileName) + " names group" +
                       (missing.size() == 1 ? " " : "s ") + Join(missing, ", ") +
                       ", which this machine lacks; udev 258 and later drops such a rule whole";
    if (!lost.empty()) {
        return Result(CheckVerdict::Fail, "rule groups",
                      text + ", here with its access and ModemManager marks: install the rules "
                             "again (" + kInstallRulesCommand + ")");
    }
    return Result(CheckVerdict::Warn, "rule groups",
                  text + ": access comes from uaccess at the seat only; for the group's "
                         "fallback, create it: sudo groupadd --system " + missing.front());
}

CheckResult CheckModemManager(const SetupFacts& facts, const DevicesIni& devices) {
    // The rules matter only while the daemon runs, so without a process of that name they are not
    // read at all.
    if (ProcessesNamed("ModemManager", facts.env.Path("/proc")).empty()) {
        return Result(CheckVerdict::Ok, "ModemManager", "not running");
    }
    if (devices.models.empty()) {
        return Result(CheckVerdict::Warn, "ModemManager",
                      "runs, and with no phone model known nothing tells it to leave the phones "
                      "alone (see devices.ini)");
    }
    const std::vector<InstalledRule> rules = RulesInEffect(facts.env);
    std::vector<std::string> probed;
    for (const PhoneModel& model : devices.models) {
        // Both faces must be ignored, as a mark on the download ids says nothing about the modem
        // ids. A model whose modem ids are unknown is judged here by its download face alone.
        if (!RulesFor(rules, model.vendor, model.download).modemManagerIgnores ||
            (model.modem && !RulesFor(rules, model.vendor, *model.modem).modemManagerIgnores)) {
            probed.push_back("model " + model.Label());
        }
    }
    // Ttys that are present are judged by their own flag and not by the rule texts. This also
    // covers a modem port whose ids are unknown, which the loop over the models cannot look up.
    for (const TtyDeviceInfo* tty : PhoneTtys(facts, devices)) {
        if (!tty->modemManagerIgnores) probed.push_back(tty->devnode);
    }
    if (probed.empty())
        return Result(CheckVerdict::Ok, "ModemManager", "runs and ignores the phones");
    return Result(CheckVerdict::Fail, "ModemManager",
                  "runs and does not ignore " + Join(probed, ", ") +
                      ": its probes corrupt a transfer; install the rules (" +
                      kInstallRulesCommand +
                      ", then connect the phone again) or stop it: sudo systemctl stop "
                      "ModemManager");
}

CheckResult CheckBrltty(const SetupFacts& facts, const DevicesIni& devices) {
    // What brltty does to a phone: its rules claim the phone's ids, or it holds a phone tty.
    const std::vector<InstalledRule> rules = ReadInstalledRules(facts.env);
    std::vector<std::string> claimed, files;
    for (const PhoneModel& model : devices.models) {
        std::vector<std::uint16_t> products = {model.download};
        if (model.modem) products.push_back(*model.modem);
        for (const std::uint16_t product : products) {
            const std::vector<std::string> naming =
                BrlttyRulesFilesNaming(rules, model.vendor, product);
            if (naming.empty()) continue;
            claimed.push_back(Ids(model.vendor, product));
            for (const std::string& file : naming) {
                if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
            }
        }
    }
    std::vector<std::string> held;
    for (const TtyDeviceInfo* tty : PhoneTtys(facts, devices)) {
        for (const ProcessRef& holder : ProcessesHolding(tty->devnode, facts.env.Path("/proc"))) {
            if (holder.command.rfind("brltty", 0) == 0) {
                held.push_back(tty->devnode);
                break;
            }
        }
    }
    if (claimed.empty() && held.empty()) {
        // A brltty started by root holds a tty unseen by an ordinary user.
        if (!PhoneTtys(facts, devices).empty() && SomeProcessesUnseen(facts)) {
            return Result(CheckVerdict::Warn, "brltty", kUnseenText);
        }
        return Result(CheckVerdict::Ok, "brltty", "claims no phone (if installed at all)");
    }
    std::string text;
    if (!held.empty()) text = "holds " + Join(held, ", ");
    if (!claimed.empty()) {
        text += std::string(text.empty() ? "" : "; ") + "its rules (" + Join(files, ", ") +
                ") claim " + Join(claimed, ", ") + ": copy each to /etc/udev/rules.d/ and " +
                "delete the lines that name the phone there (the copy takes the place of the "
                "packaged file), then sudo udevadm control --reload";
    }
    text += "; only if no braille display is used: " + RemovePackageCommand(facts.env, "brltty");
    return Result(held.empty() ? CheckVerdict::Warn : CheckVerdict::Fail, "brltty", text);
}

CheckResult CheckTtyAccess(const SetupFacts& facts, const DevicesIni& devices) {
    std::vector<const TtyDeviceInfo*> phones = PhoneTtys(facts, devices);
    // The download tty of a model reached through usbfs is never opened.
    phones.erase(std::remove_if(phones.begin(), phones.end(),
                                [&](const TtyDeviceInfo* tty) {
                                    return LinkOfTty(*tty, devices.models) != "tty";
                                }),
                 phones.end());
    if (phones.empty()) return Result(CheckVerdict::Ok, "access", "no phone tty present to check");
    std::vector<std::string> problems, fine;
    for (const TtyDeviceInfo* tty : phones) {
        const int error = facts.accessError ? facts.accessError(tty->devnode) : 0;
        if (error != 0) {
            problems.push_back(ExplainTtyOpenFailure(tty->devnode, error, facts.env));
        } else if (!ProcessesHolding(tty->devnode, facts.env.Path("/proc")).empty()) {
            problems.push_back(ExplainTtyOpenFailure(tty->devnode, EBUSY, facts.env));
        } else {
            fine.push_back(tty->devnode);
        }
    }
    if (!problems.empty()) return Result(CheckVerdict::Fail, "access", Join(problems));
    if (SomeProcessesUnseen(facts)) {
        const std::string text = "this user may open " + Join(fine, ", ") +
                                 " unless another user's process holds it: " + kUnseenText;
        return Result(CheckVerdict::Warn, "access", text);
    }
    return Result(CheckVerdict::Ok, "access", "this user may open " + Join(fine, ", "));
}

CheckResult CheckUsbfsAccess(const SetupFacts& facts, const DevicesIni& devices) {
    if (!AnyModelThroughUsbfs(devices)) {
        return Result(CheckVerdict::Ok, "usbfs access", "no phone model is reached through usbfs");
    }
    const UsbLinkMapping mapping(devices.models);
    std::vector<std::string> problems, fine;
    for (const UsbDeviceInfo& device : facts.usbDevices) {
        // The present ttys go in as well, because the mapping takes them into account when it
        // decides whether a device is reached through usbfs.
        if (!mapping.IsInterface(device, facts.ttys)) continue;
        // Only permission is tested here; unlike for a tty, no search is made for a process that
        // holds the node.
        const int error = facts.accessError ? facts.accessError(device.devnode) : 0;
        if (error != 0) {
            problems.push_back(ExplainTtyOpenFailure(device.devnode, error, facts.env));
        } else {
            fine.push_back(device.devnode);
        }
    }
    if (!problems.empty()) return Result(CheckVerdict::Fail, "usbfs access", Join(problems));
    // Having no such phone connected is no fault of the access rights, so it stays Ok;
    // CheckPhonesPresent is the check that warns when no phone is there.
    if (fine.empty()) {
        return Result(CheckVerdict::Ok, "usbfs access",
                      "no phone reached through usbfs present to check");
    }
    return Result(CheckVerdict::Ok, "usbfs access", "this user may open " + Join(fine, ", "));
}

CheckResult CheckLockDirectory(const SetupFacts& facts) {
    if (!facts.lockDirectory.empty()) {
        return Result(CheckVerdict::Ok, "lock directory", facts.lockDirectory);
    }
    const std::string runtime = facts.env.Var("XDG_RUNTIME_DIR");
    // An empty lock directory means none could be used, so the place to blame is worked out for
    // the text: XDG_RUNTIME_DIR if it is an absolute path, otherwise a folder named by user id,
    // such as /tmp/orvane-1000. The empty test must come first, before the first character is
    // looked at.
    const std::string base = !runtime.empty() && runtime[0] == '/'
                                 ? "XDG_RUNTIME_DIR (" + runtime + ")"
                                 : "/tmp/orvane-" + std::to_string(facts.env.User().uid);
    return Result(CheckVerdict::Warn, "lock directory",
                  base +
                      " is not a private directory of this user: the windows cannot keep to "
                      "one running copy each; log in through a session manager, or remove "
                      "that directory");
}

// Sorts what is connected into phones, other ttys and faces without a tty, first from the ttys and
// then from the USB devices. A phone with nothing lacking is Ok; a face without a tty warns even
// beside a working phone, and so does finding no phone at all.
CheckResult CheckPhonesPresent(const SetupFacts& facts, const DevicesIni& devices) {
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
        // A device that has a tty was already listed in the loop above; without this test the same
        // phone would appear twice.
        if (role.kind == TtyRoleKind::Other || HasTty(device, facts.ttys)) continue;
        const std::string link = LinkOfUsbDevice(device, facts.ttys, devices.models);
        // Without a tty a phone still counts as reachable if its link is usb. Otherwise the advice
        // depends on the face: a download interface can be switched to usbfs in devices.ini, while
        // a modem port needs a serial driver.
        if (link == "usb") {
            phones.push_back(UsbDeviceText(device) + ": " + RoleAndLink(role, link));
        } else if (role.kind == TtyRoleKind::Download) {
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
    if (!phones.empty()) {
        std::string text = Join(phones);
        if (!others.empty()) text += "; other USB ttys, left alone: " + Join(others, ", ");
        if (!noTty.empty()) return Result(CheckVerdict::Warn, "phones", text + "; " + noTty);
        return Result(CheckVerdict::Ok, "phones", text);
    }
    if (!noTty.empty()) return Result(CheckVerdict::Warn, "phones", noTty);
    std::string text = "no phone present: connect one in download mode and run doctor again";
    // Other ttys are named here because one of them may be the phone under ids that no model lists
    // yet.
    if (!others.empty()) {
        text += "; USB ttys that are no phone model: " + Join(others, ", ") +
                " (if one is the phone, add its ids to devices.ini)";
    }
    return Result(CheckVerdict::Warn, "phones", text);
}

std::vector<CheckResult> RunSetupChecks(const SetupFacts& facts) {
    // Loaded once, so all checks judge the same reading of the file even if it changes meanwhile.
    // The list below sets the order of the results, and a failed check does not keep the later
    // ones from running.
    const DevicesIni devices = LoadDevicesIni(facts.env);
    return {CheckUdevDaemon(facts),
            CheckDeviceBus(facts),
            CheckDevicesIni(devices),
            CheckUdevRules(facts, devices),
            CheckRuleGroups(facts),
            CheckModemManager(facts, devices),
            CheckBrltty(facts, devices),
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
            // Fail leaves the switch and shares the return below, so a value outside the enum
            // would read "fail" as well.
            break;
    }
    return "fail";
}

std::string FormatCheck(const CheckResult& result) {
    std::string word = VerdictWord(result.verdict);
    // Pads the word to five characters so that the check names line up: "ok" gets three spaces,
    // "warn" and "fail" get one.
    word.resize(5, ' ');
    return word + result.check + ": " + result.text;
}

// Warnings do not block, and an empty list blocks nothing either.
bool NothingBlocks(const std::vector<CheckResult>& results) {
    for (const CheckResult& result : results) {
        if (result.verdict == CheckVerdict::Fail) return false;
    }
    return true;
}
