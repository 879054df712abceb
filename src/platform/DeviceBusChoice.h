#pragma once
// Which device bus a program uses: the virtual bus in `busDirectory` when one is
// given (--bus DIR), else the one named by ORVANE_BUS, else the udev bus with
// the phone models of devices.ini.
#include <memory>
#include <string>

#include "platform/DeviceBus.h"

// A devices.ini that is missing or wrong is said on stderr; the udev bus then
// knows no model (only interfaces marked with ORVANE_INTERFACE_CLASS).
std::unique_ptr<IDeviceBus> MakeDeviceBus(const std::string& busDirectory = {});
// The virtual bus directory that MakeDeviceBus would use, or "" for udev.
std::string ChosenBusDirectory(const std::string& busDirectory = {});
