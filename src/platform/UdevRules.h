#pragma once
// The udev rules of the phones, as `orvane-cli udev-rules` prints them, and
// what the rules installed on a machine do for each model's two faces.
//
// For each model the rules give the user at the seat access to both ttys
// (TAG+="uaccess", which takes effect only from a file sorting before
// 73-seat-late.rules; group dialout, mode 0660 as the fallback) and keep
// ModemManager away from both faces (ID_MM_DEVICE_IGNORE on the USB device and
// the tty, ID_MM_PORT_IGNORE on the tty): a probe would corrupt a transfer.
// A model whose download interface is reached through usbfs (download_link usb
// or auto) also gets access to its download USB device's node (uaccess; group
// plugdev, mode 0660 as the fallback).
#include <string>
#include <vector>

#include "platform/HostEnv.h"
#include "platform/PhoneModel.h"

// The file name the rules are installed under.
inline constexpr char kUdevRulesFileName[] = "60-orvane.rules";
// The command that puts the rules in place, quoted in advice texts.
inline constexpr char kInstallRulesCommand[] =
    "orvane-cli udev-rules | sudo tee /etc/udev/rules.d/60-orvane.rules";
// The rules file from which on TAG+="uaccess" no longer takes effect.
inline constexpr char kSeatLateRules[] = "73-seat-late.rules";
// The group the rules give a usbfs node to where no seat manager runs.
inline constexpr char kUsbfsGroup[] = "plugdev";

// The whole rules file for the models.
std::string UdevRulesText(const std::vector<PhoneModel>& models);

// One rule of an installed file, continuation lines joined.
struct InstalledRule {
    std::string file;  // the file's name (60-orvane.rules)
    std::string text;
};

// The rules in effect: every *.rules file of udev's directories under the
// machine's root, a file in /etc masking one of the same name further down.
std::vector<InstalledRule> ReadInstalledRules(const HostEnv& env);
// The same from given text, for one file.
std::vector<InstalledRule> SplitRules(const std::string& file, const std::string& text);

// What the installed rules do for one face (vendor:product) of a phone.
struct FaceRules {
    bool seatAccess = false;   // uaccess from a file sorting before 73-seat-late.rules
    bool lateUaccess = false;  // uaccess only from a file sorting after it
    bool groupAccess = false;  // GROUP= or MODE= set for the node
    bool modemManagerIgnores = false;
    std::string file;  // the file of the first matching rule

    bool Access() const { return seatAccess || groupAccess; }
};
// With `subsystem` ("usb", "tty"), only the rules that name it (SUBSYSTEM==) count.
FaceRules RulesFor(const std::vector<InstalledRule>& rules, std::uint16_t vendor,
                   std::uint16_t product, const char* subsystem = nullptr);
