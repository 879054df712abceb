#pragma once
// The phone's USB device as udev shows it, for the guard that keeps
// ModemManager off it: its sysfs path and whether the rules marked it.
#include <string>

#include "platform/ModemManagerGuard.h"

// The USB device named `usbPath` (its sysfs name, 1-1.2); an empty syspath
// when there is none.
PhoneUsbDevice LookUpPhoneUsbDevice(const std::string& usbPath);
