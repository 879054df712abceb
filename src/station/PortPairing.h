#pragma once
// Which downloader takes a COM port that arrived. A phone keeps its USB socket
// when it leaves its boot loader and comes back as a modem port, so the port
// goes to the downloader whose phone has the port's USB path. With no path to
// compare and exactly one downloader waiting, that one takes it: a port with
// no path only when that phone's path is unknown too, a port with a path when
// the phone's is unknown. Otherwise nobody does: a port nobody awaits is
// never opened.
#include <string>
#include <vector>

// A downloader waiting for its phone's COM port.
struct AwaitingPhone {
    int slot = 0;
    std::string usbPath;  // where its phone arrived, "" when unknown
};

// The slot that takes a port arriving with `portUsbPath`, or -1 for none.
int PairPort(const std::string& portUsbPath, const std::vector<AwaitingPhone>& awaiting);
