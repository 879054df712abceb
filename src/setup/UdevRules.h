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
#include <functional>
#include <string>
#include <vector>

#include "devices/PhoneModel.h"
#include "platform/HostEnv.h"

// The file name the rules are installed under.
inline constexpr char kUdevRulesFileName[] = "60-orvane.rules";
// The command that puts the rules in place, quoted in advice texts.
inline constexpr char kInstallRulesCommand[] =
    "sudo orvane-cli udev-rules --install";
// The rules file from which on TAG+="uaccess" no longer takes effect.
inline constexpr char kSeatLateRules[] = "73-seat-late.rules";
// The groups the rules give the nodes to where no seat manager runs: the
// ttys, and a usbfs node.
inline constexpr char kSerialGroup[] = "dialout";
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

// The groups a rule names (GROUP="x" or GROUP:="x"), in order.
std::vector<std::string> GroupsOf(const InstalledRule& rule);
// The rules as udev 258 and later reads them: a rule that names a group
// `groupExists` denies is dropped whole.
std::vector<InstalledRule> WithoutRulesOfMissingGroups(
    const std::vector<InstalledRule>& rules,
    const std::function<bool(const std::string& group)>& groupExists);

// The files of brltty's own rules (a name with "brltty") whose rules name the
// USB ids vendor:product (ATTRS{idVendor} and ATTRS{idProduct}, or
// ENV{PRODUCT}=="v/p/*" with udev's unpadded hex).
std::vector<std::string> BrlttyRulesFilesNaming(const std::vector<InstalledRule>& rules,
                                                std::uint16_t vendor, std::uint16_t product);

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
