#pragma once
// How `orvane-cli devices` shows what may be a phone's face: every USB tty,
// and every USB device that has no tty (hubs aside), whose download interface
// Orvane may reach through usbfs. Each with its node, vendor:product,
// driver, USB path, role and the link Orvane uses for it, by the phone models
// given.
#include <string>
#include <vector>

#include "devices/PhoneModel.h"
#include "devices/UsbDeviceInfo.h"
#include "devices/UsbTty.h"

// A table with a header line: the ttys in node order, then the USB devices
// without a tty in node order; a line saying so when there is none.
std::string FormatDeviceTable(const std::vector<TtyDeviceInfo>& ttys,
                              const std::vector<UsbDeviceInfo>& usbDevices,
                              const std::vector<PhoneModel>& models);
// One line for an arrival ("add") or a removal ("remove") of a tty.
std::string FormatTtyChange(const std::string& action, const TtyDeviceInfo& tty,
                            const std::vector<PhoneModel>& models);
// One line for an arrival or a removal of a USB device, with the ttys present then.
std::string FormatUsbChange(const std::string& action, const UsbDeviceInfo& device,
                            const std::vector<TtyDeviceInfo>& ttys,
                            const std::vector<PhoneModel>& models);
