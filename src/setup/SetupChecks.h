#pragma once
// The checks of `orvane-cli doctor`: is this machine set up to flash a real
// phone? Each check gives one verdict with its reason and, where something is
// wrong, the fix in words. Every check reads the machine only through
// SetupFacts (a root directory, the variables and the user in `env`, the
// present USB ttys and devices, ...), so a test can give it a machine of its own.
#include <functional>
#include <string>
#include <vector>

#include "devices/DevicesIni.h"
#include "devices/UsbDeviceInfo.h"
#include "devices/UsbTty.h"
#include "platform/HostEnv.h"

enum class CheckVerdict { Ok, Warn, Fail };

struct CheckResult {
    CheckVerdict verdict = CheckVerdict::Ok;
    std::string check;  // what was checked: "udev", "devices.ini", ...
    std::string text;   // what was found, and the fix when it is not "ok"
};

struct SetupFacts {
    HostEnv env;                      // files below its root, its variables and user
    std::vector<TtyDeviceInfo> ttys;  // the USB ttys present now
    std::string lockDirectory;        // what InstanceLockDirectory() gave ("" none)
    // The errno of opening `node` for reading and writing as this user, 0 when allowed.
    std::function<int(const std::string& node)> accessError;
    std::vector<UsbDeviceInfo> usbDevices;  // the USB devices present now

    // The running machine: this process's environment, udev's ttys and USB
    // devices, real access.
    static SetupFacts OfThisMachine();
};

CheckResult CheckUdevDaemon(const SetupFacts& facts);
CheckResult CheckDeviceBus(const SetupFacts& facts);
CheckResult CheckDevicesIni(const DevicesIni& devices);
CheckResult CheckUdevRules(const SetupFacts& facts, const DevicesIni& devices);
// Each group Orvane's rules name exists: udev 258 and later drops a rule
// naming a missing one.
CheckResult CheckRuleGroups(const SetupFacts& facts);
CheckResult CheckModemManager(const SetupFacts& facts, const DevicesIni& devices);
// brltty matters only when its rules claim a phone model's ids or it holds a
// phone tty; the fix is the distribution's (see RemovePackageCommand).
CheckResult CheckBrltty(const SetupFacts& facts, const DevicesIni& devices);
CheckResult CheckTtyAccess(const SetupFacts& facts, const DevicesIni& devices);
// The usbfs nodes of the download interfaces reached through usbfs.
CheckResult CheckUsbfsAccess(const SetupFacts& facts, const DevicesIni& devices);
CheckResult CheckLockDirectory(const SetupFacts& facts);
CheckResult CheckPhonesPresent(const SetupFacts& facts, const DevicesIni& devices);

// Every check, in the order doctor prints them.
std::vector<CheckResult> RunSetupChecks(const SetupFacts& facts);
// "ok", "warn" or "fail".
const char* VerdictWord(CheckVerdict verdict);
// One line: the verdict, the check and its text.
std::string FormatCheck(const CheckResult& result);
// True when no check failed: nothing blocks a flash.
bool NothingBlocks(const std::vector<CheckResult>& results);
