#pragma once
// Which device bus a program uses: the virtual bus in `busDirectory` when one is
// given (--bus DIR), else the one named by ORVANE_BUS, else the udev bus.
#include <memory>
#include <string>

#include "platform/DeviceBus.h"

std::unique_ptr<IDeviceBus> MakeDeviceBus(const std::string& busDirectory = {});
// The virtual bus directory that MakeDeviceBus would use, or "" for udev.
std::string ChosenBusDirectory(const std::string& busDirectory = {});
