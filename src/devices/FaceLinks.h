#pragma once
// How each phone face present now is reached, as `orvane-cli devices` and
// doctor say it: a download interface or modem port through its tty ("tty"),
// a download interface through usbfs ("usb"), the download tty a usb model
// leaves unused, or a face that waits for a tty no driver has made.
#include <string>
#include <vector>

#include "devices/PhoneModel.h"
#include "devices/TtyRole.h"
#include "devices/UsbDeviceInfo.h"
#include "devices/UsbTty.h"

// The face a USB device is by its ids, as RoleOf tells it for a tty.
TtyRole RoleOfUsbDevice(const UsbDeviceInfo& device, const std::vector<PhoneModel>& models);

// "tty" for a phone's tty Orvane opens, "unused (usb link)" for the download
// tty of a model reached through usbfs, "-" for a tty that is no phone's.
std::string LinkOfTty(const TtyDeviceInfo& tty, const std::vector<PhoneModel>& models);

// "usb" for a download interface reached through usbfs; "tty" for a face
// reached through its tty, with " (none present)" while `ttys` hold none of
// that device's; "-" for a device that is no phone's face.
std::string LinkOfUsbDevice(const UsbDeviceInfo& device, const std::vector<TtyDeviceInfo>& ttys,
                            const std::vector<PhoneModel>& models);

// Whether a tty of `ttys` belongs to `device`.
bool HasTty(const UsbDeviceInfo& device, const std::vector<TtyDeviceInfo>& ttys);
