#include "station/PortPairing.h"

int PairPort(const std::string& portUsbPath, const std::vector<AwaitingPhone>& awaiting) {
    if (!portUsbPath.empty()) {
        for (const AwaitingPhone& phone : awaiting) {
            if (phone.usbPath == portUsbPath) return phone.slot;
        }
    }
    if (awaiting.size() != 1) return -1;
    const AwaitingPhone& only = awaiting.front();
    // A phone whose path is known takes only the port on that path: two known
    // paths that differ are two phones, and a port without a path may be any
    // device's (that phone's own port would come with its path).
    return only.usbPath.empty() ? only.slot : -1;
}
