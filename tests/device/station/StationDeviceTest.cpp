// orvane-cli station on the real device path: two phones in two sockets of a
// device testbed, each modem port paired with its phone by the sysfs name of
// its USB device; the results file records the serial number of a phone's USB
// device when it has one; a phone whose download interface is reached
// through usbfs.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "device/DeviceRig.h"
#include "phonesim/PhoneSim.h"
#include "platform/JsonValue.h"
#include "support/Files.h"
#include "support/GatedClock.h"
#include "support/WaitFor.h"

namespace {

std::string Shown(ChildProcess& p) { return "stdout:\n" + p.Out() + "\nstderr:\n" + p.Err(); }

std::vector<JsonValue> Lines(const std::string& out) {
    std::vector<JsonValue> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto value = ParseJson(line);
        if (value) lines.push_back(*value);
    }
    return lines;
}

// Both phones are held after their hand-over, so that both wait for their ports
// at once; the second phone's modem then comes first and gets COM1. Each port
// goes to the slot of the phone in its socket, and both phones are written.
TEST(StationDevice, TwoPhonesPairedByTheirSockets) {
    DeviceRig rig;
    PhoneIds withSerial = rig.ids;
    withSerial.serial = "R58M0003";
    TestbedPhone second(rig.testbed, withSerial, "1-1.3");
    ChildOptions options = rig.UnderTestbed();
    ChildProcess cli(ORVANE_CLI_EXE,
                     {"station", "--json", "--eboot", rig.Path("e.nb0"), "--pda", rig.Path("p.bin"),
                      "--phone", rig.Path("m.bin"), "--results", rig.Path("results.jsonl"),
                      "--count", "2", "--timeout", std::to_string(DEVICE_RUN_BOUND_MS / 1000)},
                     options);
    ASSERT_TRUE(rig.ProgramWatches()) << Shown(cli);

    GatedClock gates[2];
    PhoneSimConfig firstCfg = rig.Phone();
    firstCfg.clock = &gates[0];
    PhoneSimConfig secondCfg = rig.Phone();
    secondCfg.plug = &second;
    secondCfg.clock = &gates[1];
    PhoneSim first(firstCfg), other(secondCfg);
    ASSERT_TRUE(first.Start()) << first.Error();
    ASSERT_TRUE(other.Start()) << other.Error();
    ASSERT_TRUE(WaitFor([&] { return gates[0].Held() && gates[1].Held(); }, DEVICE_RUN_BOUND_MS))
        << Shown(cli);
    gates[1].Open();
    ASSERT_TRUE(WaitFor([&] { return !second.Node(SimFace::Modem).empty(); }));
    gates[0].Open();

    EXPECT_EQ(cli.Wait(DEVICE_RUN_BOUND_MS), 0) << Shown(cli);
    std::map<std::string, double> slotOf;  // socket -> slot
    std::map<double, double> portOf;       // COM number -> the slot it went to
    for (const JsonValue& l : Lines(cli.Out())) {
        if (l["kind"].string != "arrival") continue;
        if (l["device"].string == "interface") slotOf[l["usb_path"].string] = l["slot"].number;
        if (l["device"].string == "port") portOf[l["com_port"].number] = l["slot"].number;
    }
    ASSERT_EQ(slotOf.size(), 2u) << cli.Out();
    EXPECT_NE(slotOf["1-1.2"], slotOf["1-1.3"]);
    ASSERT_EQ(portOf.size(), 2u) << cli.Out();
    EXPECT_EQ(portOf[1], slotOf["1-1.3"]) << "the first modem port is the second phone's";
    EXPECT_EQ(portOf[2], slotOf["1-1.2"]);
    for (PhoneSim* sim : {&first, &other}) {
        ASSERT_TRUE(sim->Wait(DEVICE_RUN_BOUND_MS));
        EXPECT_TRUE(sim->Report().Passed()) << sim->Report().Summary();
    }
    EXPECT_EQ(second.Plugged(), (std::vector<std::string>{"download", "modem"}));
    std::map<std::string, JsonValue> resultOf;  // socket -> its results line
    for (const JsonValue& r : ParseJsonLines(ReadText(rig.Path("results.jsonl"))).objects)
        resultOf[r["usb_path"].string] = r;
    ASSERT_EQ(resultOf.size(), 2u);
    EXPECT_EQ(resultOf["1-1.3"]["usb_serial"].string, "R58M0003");
    EXPECT_TRUE(resultOf["1-1.2"]["usb_serial"].IsNull()) << "a device without one";
    EXPECT_EQ(resultOf["1-1.2"]["outcome"].string, "completed");
}

// The station reaches a model's download interface through usbfs as flash
// does: its locked bus passes the way to open the interface on, so the usbfs
// node is never opened as a tty.
TEST(StationDevice, WritesAPhoneReachedThroughUsbfs) {
    DeviceRig rig;
    rig.UseUsbfs();
    PhoneSim sim(rig.Phone(true, true, false));
    ASSERT_TRUE(sim.Start()) << sim.Error();
    std::vector<std::string> args = rig.CliFlashArgs({"--count", "1", "--json"}, false);
    args[0] = "station";
    ChildProcess cli(ORVANE_CLI_EXE, args, rig.UnderTestbed());
    EXPECT_EQ(cli.Wait(DEVICE_RUN_BOUND_MS), 0) << Shown(cli);
    ASSERT_TRUE(sim.Wait(DEVICE_RUN_BOUND_MS));
    EXPECT_TRUE(sim.Report().Passed()) << sim.Report().Summary();
    EXPECT_NE(cli.Out().find("\"outcome\":\"completed\""), std::string::npos) << Shown(cli);
}

}  // namespace
