#pragma once
// Which device bus a program uses: the virtual bus in `busDirectory` when one is
// given (--bus DIR), else the one named by ORVANE_BUS, else the udev bus with
// the phone models of devices.ini.
#include <functional>
#include <memory>
#include <string>

#include "devices/DeviceBus.h"

// A devices.ini that is missing or wrong is said on stderr; the udev bus then
// knows no model (only interfaces marked with ORVANE_INTERFACE_CLASS).
// `notes` receives the udev bus's lines for the user (a modem port found by
// its USB path, with the ids to add to devices.ini).
std::unique_ptr<IDeviceBus> MakeDeviceBus(
    const std::string& busDirectory = {},
    std::function<void(const std::string& line)> notes = nullptr);
// The virtual bus directory that MakeDeviceBus would use, or "" for udev.
std::string ChosenBusDirectory(const std::string& busDirectory = {});
