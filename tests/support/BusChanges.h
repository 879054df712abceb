#pragma once
// Waits for a device bus's notifications, bounded.
#include <poll.h>

#include <vector>

#include "devices/DeviceBus.h"
#include "support/WaitFor.h"

// The bus's notifications until there are `count` or `boundMs` passed without one.
inline std::vector<DeviceChange> TakeBusChanges(IDeviceBus& bus, std::size_t count,
                                                int boundMs = TEST_WAIT_MS) {
    std::vector<DeviceChange> all;
    while (all.size() < count) {
        pollfd p{bus.PollFd(), POLLIN, 0};
        if (::poll(&p, 1, boundMs) <= 0) break;
        for (DeviceChange& c : bus.TakeChanges()) all.push_back(std::move(c));
    }
    return all;
}
