// Device arrival and removal without a phone: slot bookkeeping, port names,
// the controls a removal enables, and the bytes of the device-event log file.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "e2e/station/StationRig.h"
#include "station/PortName.h"

namespace {

const DeviceChange kInterfaceArrival{DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, ""};
const DeviceChange kInterfaceRemoval{DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, ""};
DeviceChange PortArrival(const std::string& name) {
    return {DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, name};
}
DeviceChange PortRemoval(const std::string& name) {
    return {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT, name};
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(PortName, NumberAndPrefix) {
    struct Case {
        const char* name;
        bool com;
        int number;
    } cases[] = {
        {"COM12", true, 12}, {"COM5", true, 5},  {"COMCOM7", true, 7},
        {"COM", true, 0},    {"COMx1", true, 0}, {"COM99999999999", true, INT_MAX},
        {"com5", false, 5},  {"LPT1", false, 0}, {"", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsComName(c.name), c.com) << c.name;
        if (c.com) {
            EXPECT_EQ(ComNumberOf(c.name), c.number) << c.name;
        }
    }
}

// A device that is not the phone takes the idle slot, the search for the
// download interface fails with its log line, and the slot is free again.
TEST(StationDeviceChange, DeviceThatIsNotThePhoneFreesTheSlot) {
    FastStationRig rig;
    for (const DeviceChange& change : {kInterfaceArrival, PortArrival("COM7")}) {
        rig.view.log.clear();
        rig.station->OnDeviceChange(change);
        EXPECT_FALSE(rig.station->IsSlotFree(0));
        ASSERT_TRUE(rig.RunUntil([&] { return rig.station->IsSlotFree(0); }, 10000));
        rig.Settle(50);
        EXPECT_NE(rig.view.log.find("[-] Device Not Found.\r\n"), std::string::npos)
            << rig.view.log;
        EXPECT_FALSE(rig.view.Enabled(IDC_START_DOWNLOAD));
        EXPECT_EQ(rig.station->OpenDevices(), 0);
    }
}

// Two arrivals in quick succession: the first takes slot 0, the second finds no
// free slot and changes nothing.
TEST(StationDeviceChange, SecondQuickArrivalChangesNothing) {
    FastStationRig rig;
    rig.station->OnDeviceChange(kInterfaceArrival);
    rig.station->OnDeviceChange(kInterfaceArrival);
    EXPECT_EQ(rig.loop.Pending(), 1u);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.station->IsSlotFree(0); }, 10000));
    rig.Settle(50);
    EXPECT_EQ(Count(rig.view.log, "StartDownload !!"), 1) << rig.view.log;
}

// An arrival while a USB interface is being opened is handed out again once
// the opening is over, without blocking the thread that opens.
TEST(StationDeviceChange, ArrivalDuringUsbOpeningIsDeferred) {
    FastStationRig rig;
    g_bUsbOpening = true;
    rig.station->OnDeviceChange(kInterfaceArrival);
    EXPECT_FALSE(rig.station->IsSlotFree(0));
    EXPECT_EQ(rig.loop.Pending(), 0u);
    rig.station->OnBusReadable();
    EXPECT_EQ(rig.loop.Pending(), 0u);
    g_bUsbOpening = false;
    rig.station->OnBusReadable();
    EXPECT_EQ(rig.loop.Pending(), 1u);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.station->IsSlotFree(0); }, 10000));
    rig.Settle(50);
    EXPECT_EQ(Count(rig.view.log, "StartDownload !!"), 1) << rig.view.log;
}

// A port for a slot that waits for one: "COM" names give their number, other
// names leave the slot as it was.
TEST(StationDeviceChange, PortNamesForAWaitingSlot) {
    struct Case {
        const char* name;
        bool taken;
        int port;
    } cases[] = {{"COM12", true, 12}, {"com12", false, 0}, {"LPT1", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FastStationRig rig;
        rig.station->State().bSlotFree[0] = false;
        rig.station->State().bAwaitPort[0] = true;
        rig.station->OnDeviceChange(PortArrival(c.name));
        EXPECT_EQ(rig.station->IsPortFound(0), c.taken);
        EXPECT_EQ(rig.station->ComPort(0), c.port);
        EXPECT_EQ(rig.loop.Pending(), c.taken ? 1u : 0u);
        if (c.taken) {
            // COM12 is not on the bus: the opening fails and the slot is free
            // again while it still waits for its port.
            ASSERT_TRUE(rig.RunUntil([&] { return rig.station->IsSlotFree(0); }, 10000));
            EXPECT_TRUE(rig.station->IsAwaitingPort(0));
        }
    }
}

// Removal of a device that is not a port matches slot 0's port number 0; the
// removal of COM n matches once the slot holds n. Each enables the write boxes
// and ALL RESET in the engineering downloader and nothing in the upgrader.
TEST(StationDeviceChange, RemovalFreesTheSlotAndEnablesTheBoxes) {
    const int kBoxes[] = {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE, IDC_ALL_RESET};
    for (Variant v : {Variant::Downloader, Variant::Upgrader}) {
        FastStationRig rig(v);
        rig.view.enabled.clear();
        rig.station->State().bSlotFree[0] = false;
        rig.station->OnDeviceChange(kInterfaceRemoval);
        EXPECT_TRUE(rig.station->IsSlotFree(0));
        for (int id : kBoxes) EXPECT_EQ(rig.view.Enabled(id), v == Variant::Downloader) << id;

        // A port: only its own number frees the slot.
        rig.station->State().bSlotFree[0] = false;
        rig.station->State().bAwaitPort[0] = true;
        rig.station->OnDeviceChange(PortArrival("COM4"));
        rig.station->State().bSlotFree[0] = false;
        rig.station->OnDeviceChange(PortRemoval("COM9"));
        EXPECT_FALSE(rig.station->IsSlotFree(0));
        EXPECT_TRUE(rig.station->IsPortFound(0));
        rig.station->OnDeviceChange(PortRemoval("COM4"));
        EXPECT_TRUE(rig.station->IsSlotFree(0));
        EXPECT_FALSE(rig.station->IsPortFound(0));
        EXPECT_EQ(rig.station->ComPort(0), 0);
        // Slots 1 to 7 never come into play.
        for (int i = 1; i < MAX_SLOTS; ++i) EXPECT_FALSE(rig.station->IsSlotFree(i));
    }
}

// The line of DeviceChange.cpp that writes a record with this text.
int SourceLine(const std::string& source, const std::string& text) {
    std::istringstream in(source);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.find("DEVICE_RECORD(\"" + text + "\"") != std::string::npos) return n;
    }
    return -1;
}

TEST(StationLogFile, RecordsOfArrivalsAndRemovalInOrder) {
    const std::string source = ReadText(ORVANE_DEVICE_CHANGE_SOURCE);
    ASSERT_FALSE(source.empty());
    auto rec = [&](const std::string& text, int type) {
        const int line = SourceLine(source, text);
        EXPECT_GT(line, 0) << text;
        return "[LogFile " + std::to_string(line) + "] " + text + " = " + std::to_string(type) +
               "\r\r\n";
    };
    std::string expected;
    // An arrival that takes slot 0.
    expected += rec("Device Change Mask Value", 32768) +
                rec("DBT_DEVICEARRIVAL Mask Value", 32768) +
                rec("DBT_DEVICEARRIVAL for Loop Start", 32768) + rec("return TRUE", 32768);
    // A second arrival finds no free slot: all eight slots are examined.
    expected += rec("Device Change Mask Value", 32768) + rec("DBT_DEVICEARRIVAL Mask Value", 32768);
    for (int i = 0; i < 8; ++i) expected += rec("DBT_DEVICEARRIVAL for Loop Start", 32768);
    expected += rec("return TRUE", 32768);
    // A removal.
    expected +=
        rec("Device Change Mask Value", 32772) + rec("DBT_DEVICEREMOVECOMPLETE Loop Start", 32772);
    for (int i = 0; i < 8; ++i) expected += rec("DBT_DEVICEREMOVECOMPLETE for Loop Start", 32772);
    expected += rec("return TRUE", 32772);
    // A port for a slot waiting for it, whose downloader has no open port.
    expected +=
        rec("Device Change Mask Value", 32768) + rec("DBT_DEVICEARRIVAL Mask Value", 32768) +
        rec("DBT_DEVICEARRIVAL for Loop Start", 32768) + rec("DBT_DEVTYP_PORT Loop Start", 32768) +
        rec("!strTemp.Find Loop Start", 32768) + rec("return TRUE", 32768);

    FastStationRig rig;
    rig.station->OnDeviceChange(kInterfaceArrival);
    rig.station->OnDeviceChange(kInterfaceArrival);
    rig.station->OnDeviceChange(kInterfaceRemoval);
    rig.station->State().bSlotFree[0] = false;
    rig.station->State().bAwaitPort[0] = true;
    rig.station->OnDeviceChange(PortArrival("COM3"));
    EXPECT_EQ(ReadText(rig.Path(DEVICE_LOG_FILE)), expected);
}

TEST(StationLogFile, LongRecordIsCutAndUnwritableFileIsSkipped) {
    FakeClock clock;
    {
        StationRig rig(Variant::Downloader, &clock);
        rig.station->WriteLogFile("%s", std::string(600, 'a').c_str());
        EXPECT_EQ(ReadText(rig.Path(DEVICE_LOG_FILE)), std::string(511, 'a'));
    }
    {
        // A directory in the file's place: the record is lost without a word.
        StationRig rig(Variant::Downloader, &clock);
        std::filesystem::create_directory(rig.Path(DEVICE_LOG_FILE));
        rig.Init();
        rig.station->OnDeviceChange(kInterfaceRemoval);
        EXPECT_TRUE(rig.view.boxes.empty());
        EXPECT_TRUE(rig.station->IsSlotFree(0));
    }
}

TEST(StationLogFile, FileReachingItsBoundIsMovedAsideAndANewOneBegins) {
    FakeClock clock;
    StationRig rig(Variant::Downloader, &clock);
    const std::string log = rig.Path(DEVICE_LOG_FILE);
    const std::string previous = log + ".1";
    const std::string record = "0123456789abcdef";  // 16 bytes, no line end
    struct Case {
        unsigned long long before;  // size of the file before the record
        bool rotated;
    } cases[] = {
        {DEVICE_LOG_BOUND - 17, false},  // ends one byte below the bound
        {DEVICE_LOG_BOUND - 16, true},   // would reach the bound
        {DEVICE_LOG_BOUND + 5, true},    // already beyond it (written by another program)
    };
    for (const Case& c : cases) {
        std::filesystem::remove(previous);
        WriteBytes(log, std::vector<unsigned char>(c.before, 'x'));
        WriteBytes(previous, {'o', 'l', 'd'});
        rig.station->WriteLogFile("%s", record.c_str());
        if (c.rotated) {
            EXPECT_EQ(std::filesystem::file_size(previous), c.before) << c.before;
            EXPECT_EQ(ReadText(log), record) << c.before;
        } else {
            EXPECT_EQ(std::filesystem::file_size(log), c.before + record.size()) << c.before;
            EXPECT_EQ(ReadText(previous), "old") << c.before;
        }
        EXPECT_LT(std::filesystem::file_size(log), DEVICE_LOG_BOUND) << c.before;
    }
}

}  // namespace
