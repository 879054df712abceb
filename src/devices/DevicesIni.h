#pragma once
// devices.ini: the phone models the udev bus recognises, one section each:
//
//   [ktr-z35]
//   name = KTR-Z35
//   vendor = 04e8
//   download = 1234
//   modem = 5678
//
// `vendor`, `download` and `modem` are four hex digits each; `name` is
// optional, and so is `modem`: a model without it takes as its modem port the
// USB tty that arrives on the phone's own USB path after the hand-over. How the download interface is reached is optional too:
//   download_link = tty | usb | auto   (tty when not given)
//   interface = 0                      (bInterfaceNumber for usb, 0 to 255)
//   detach = no                        (yes: take the interface from a kernel driver)
//   zlp = no                           (yes: zero-length packet after a full last packet)
// and, for a phone with several modem ttys, which is the modem port:
//   modem_interface = N                (its bInterfaceNumber, 0 to 255; the
//                                       lowest-numbered when not given)
// Lines starting with ';' or '#' are comments; section
// and key names are compared without case. The file is looked up as
// $ORVANE_DEVICES, then $XDG_CONFIG_HOME/orvane/devices.ini (~/.config when
// unset), then, under sudo, the invoking user's (SUDO_USER's)
// ~/.config/orvane/devices.ini, then /etc/orvane/devices.ini: the first that
// exists is read.
// A file with any error gives no model at all, never a part of them.
#include <string>
#include <vector>

#include "devices/PhoneModel.h"
#include "platform/HostEnv.h"

struct DevicesIni {
    std::string path;                   // the file read; "" when none was found
    std::vector<std::string> searched;  // the places looked at, in order
    std::vector<PhoneModel> models;     // in file order; empty unless valid
    // Each "file:line: [section] what is wrong"; empty when the file is valid.
    std::vector<std::string> errors;

    bool Found() const { return !path.empty(); }
    bool Valid() const { return Found() && errors.empty(); }
};

// Reads the models of devices.ini `text`; `origin` names it in the errors.
// False, with every error listed and `models` left as it was, when anything
// in the text is wrong.
bool ParseDevicesIni(const std::string& text, const std::string& origin,
                     std::vector<PhoneModel>& models, std::vector<std::string>& errors);

// The places devices.ini is looked for, in order. $ORVANE_DEVICES, when set,
// is the only one.
std::vector<std::string> DevicesIniCandidates(const HostEnv& env);

// Finds and reads devices.ini.
DevicesIni LoadDevicesIni(const HostEnv& env);

// What is wrong with the phone models found, in one line for the user; ""
// when devices.ini was found, is valid and describes at least one model.
// `idsShownBy` names what shows a phone's ids (`orvane-cli devices` itself
// says "the list below").
std::string DevicesIniProblem(const DevicesIni& devices,
                              const std::string& idsShownBy = "`orvane-cli devices`");
