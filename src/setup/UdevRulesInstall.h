#pragma once
// `orvane-cli udev-rules --install`: the rules for the phone models of
// devices.ini put in place as /etc/udev/rules.d/60-orvane.rules, then udev
// told to read them again and to run them for the phones' devices.
//  - without a model (no devices.ini, or one with errors or no section)
//    nothing is written and nothing is run;
//  - the file is written whole to a temporary file in the same folder, which
//    is then renamed into place: a reader never sees half a file, and a
//    failure leaves the rules that were there;
//  - a path that is there and is no regular file (a folder, a link) is left
//    alone.
#include <string>
#include <vector>

#include "devices/DevicesIni.h"
#include "platform/CommandRunner.h"
#include "platform/HostEnv.h"

struct RulesInstall {
    bool written = false;           // the file is in place
    bool reloaded = false;          // udev read the rules again and ran them
    std::string path;               // the file written (or that would have been)
    std::vector<std::string> said;  // what was done, one line each, for the user
    std::string error;              // why it stopped; "" when it did not
};

// The udevadm commands that make udev read the rules again and run them for
// the devices of the models' vendors (their USB devices and ttys).
std::vector<std::vector<std::string>> UdevReloadCommands(const std::vector<PhoneModel>& models);

RulesInstall InstallUdevRules(const HostEnv& env, const DevicesIni& devices,
                              ICommandRunner& runner);
