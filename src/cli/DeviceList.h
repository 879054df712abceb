#pragma once
// How `orvane-cli devices` shows USB ttys: node, vendor:product, driver, USB
// path and role, by the phone models given.
#include <string>
#include <vector>

#include "platform/PhoneModel.h"
#include "platform/UsbTty.h"

// A table with a header line, one line per tty in node order; a line saying
// so when there is none.
std::string FormatTtyTable(const std::vector<TtyDeviceInfo>& ttys,
                           const std::vector<PhoneModel>& models);
// One line for an arrival ("add") or a removal ("remove") of a tty.
std::string FormatTtyChange(const std::string& action, const TtyDeviceInfo& tty,
                            const std::vector<PhoneModel>& models);
