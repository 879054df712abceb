// Which downloader takes a COM port: the rule, and the single-phone window
// applying it to slot 0.
#include <gtest/gtest.h>

#include "e2e/station/StationRig.h"
#include "station/PortPairing.h"

namespace {

TEST(PortPairing, ByPathElseTheOnlyOneWaiting) {
    struct Case {
        const char* what;
        std::string port;
        std::vector<AwaitingPhone> awaiting;
        int slot;
    };
    const Case cases[] = {
        {"nobody waits", "1-1", {}, -1},
        {"nobody waits, no path", "", {}, -1},
        {"the phone with the path", "1-2", {{0, "1-1"}, {3, "1-2"}, {5, "1-3"}}, 3},
        {"a path nobody has", "1-9", {{0, "1-1"}, {3, "1-2"}}, -1},
        {"a path nobody has, one waiting", "1-9", {{4, "1-1"}}, -1},
        {"the same path, one waiting", "1-1", {{4, "1-1"}}, 4},
        {"no path, the only phone's known", "", {{6, "1-1"}}, -1},
        {"a path, the only phone's unknown", "1-1", {{2, ""}}, 2},
        {"no paths, one waiting", "", {{1, ""}}, 1},
        {"no path, two waiting", "", {{0, "1-1"}, {1, "1-2"}}, -1},
        {"no paths, two waiting", "", {{0, ""}, {1, ""}}, -1},
        {"a path, two waiting without", "1-1", {{0, ""}, {1, ""}}, -1},
        {"a path matches one of two, the other unknown", "1-1", {{0, ""}, {1, "1-1"}}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(PairPort(c.port, c.awaiting), c.slot) << c.what;
}

DeviceChange Interface(const std::string& usbPath) {
    return {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, "", usbPath};
}
DeviceChange Port(const std::string& name, const std::string& usbPath) {
    return {DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, name, usbPath};
}

// The window's slot 0 waits for the port of the phone that arrived on its USB
// interface: a port of another socket, or one without a path while the
// phone's is known, is left alone; the phone's own port, or any port when the
// phone's path is unknown, is taken.
TEST(StationPortPairing, SlotZeroTakesOnlyItsPhonesPort) {
    struct Case {
        const char* what;
        std::string phonePath;
        std::string portPath;
        bool taken;
    };
    const Case cases[] = {
        {"the phone's own socket", "1-1.2", "1-1.2", true},
        {"another socket", "1-1.2", "1-1.3", false},
        {"no path on the port", "1-1.2", "", false},
        {"no path for the phone", "", "1-1.3", true},
        {"no paths", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FastStationRig rig;
        g_bUsbOpening = true;  // the arrival takes the slot and waits: nothing is opened
        rig.station->OnDeviceChange(Interface(c.phonePath));
        g_bUsbOpening = false;
        ASSERT_FALSE(rig.station->IsSlotFree(0));
        // The phase hands the phone over; its interface goes away.
        rig.station->State().bAwaitPort[0] = true;
        rig.station->OnDeviceChange({DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, ""});
        ASSERT_TRUE(rig.station->IsSlotFree(0));

        rig.station->OnDeviceChange(Port("COM6", c.portPath));
        EXPECT_EQ(rig.station->IsPortFound(0), c.taken);
        EXPECT_EQ(rig.station->ComPort(0), c.taken ? 6 : 0);
        rig.station->State().bAwaitPort[0] = false;
    }
}

}  // namespace
