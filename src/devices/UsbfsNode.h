#pragma once
// The bus number and device address a usbfs node names:
// /dev/bus/usb/001/002 is device 2 on bus 1.
#include <string>

// False for a path whose last two parts are not both decimal numbers from 1 to 255.
bool ParseUsbfsNode(const std::string& node, int& bus, int& address);
