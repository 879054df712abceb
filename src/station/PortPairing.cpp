#include "station/PortPairing.h"

int PairPort(const std::string& portUsbPath, const std::vector<AwaitingPhone>& awaiting) {
    if (!portUsbPath.empty()) {
        for (const AwaitingPhone& phone : awaiting) {
            if (phone.usbPath == portUsbPath) return phone.slot;
        }
    }
    if (awaiting.size() != 1) return -1;
    const AwaitingPhone& only = awaiting.front();
    // Two known paths that differ are two phones.
    return (portUsbPath.empty() || only.usbPath.empty()) ? only.slot : -1;
}
