// orvane-cli station --json, as the program: stdout holds JSON lines alone, read
// back by the tests' parser; each phone's events carry its slot and socket, a
// COM port no phone awaits is said with slot -1, and the summary lists every
// phone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "e2e/station/StationRig.h"
#include "phonesim/PhoneSim.h"
#include "platform/JsonValue.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/ImageSet.h"
#include "support/WaitFor.h"

namespace {

constexpr int kRunBoundMs = 150000;

std::vector<JsonValue> ReadLines(const std::string& out) {
    JsonLines read = ParseJsonLines(out);
    for (const std::string& line : read.notObjects) ADD_FAILURE() << "not a JSON object " << line;
    return std::move(read.objects);
}

TEST(CliStationJson, ThreePhonesAndAPortOfNone) {
    StationRig rig;
    ImageSet images{20000, 300000, 0x00380000 + 4096};
    ASSERT_TRUE(images.WriteTo(rig.dir));
    FakeClock phoneClock;
    const char* sockets[] = {"1-1.1", "1-1.2", "1-1.3"};
    std::vector<std::unique_ptr<PhoneSim>> phones;
    for (unsigned i = 0; i < 3; ++i) {
        PhoneSimConfig cfg = images.Phone(rig.busDir);
        cfg.interfaceIndex = i;
        cfg.comPort = static_cast<int>(3 + i);
        cfg.usbPath = sockets[i];
        cfg.clock = &phoneClock;
        if (i == 1) cfg.faults.nakAt = {{SimStep::Block, 2}};
        phones.push_back(std::make_unique<PhoneSim>(cfg));
        ASSERT_TRUE(phones.back()->Start()) << phones.back()->Error();
    }
    ChildOptions options;
    options.unsetEnv = {"ORVANE_BUS"};
    options.cwd = rig.dir;
    ChildProcess cli(
        ORVANE_CLI_EXE,
        {"station", "--json", "--bus", rig.busDir, "--eboot", rig.Path("e.nb0"), "--pda",
         rig.Path("p.bin"), "--phone", rig.Path("m.bin"), "--count", "3", "--timeout", "140"},
        options);
    ASSERT_TRUE(cli.Started());
    // A modem on another socket, once the station watches (it has greeted a phone).
    ASSERT_TRUE(WaitFor([&] { return phones[0]->Report().helloAnswered; }, kRunBoundMs));
    PhoneSimConfig strayCfg = images.Phone(rig.busDir);
    strayCfg.startIn = StartMode::Modem;
    strayCfg.comPort = 9;
    strayCfg.usbPath = "2-9";
    strayCfg.clock = &phoneClock;
    PhoneSim stray(strayCfg);
    ASSERT_TRUE(stray.Start()) << stray.Error();

    EXPECT_EQ(cli.Wait(kRunBoundMs), 1) << cli.Err();
    const std::vector<JsonValue> lines = ReadLines(cli.Out());
    ASSERT_FALSE(lines.empty());
    // The open attempts are the developer trace's, not the operator's.
    EXPECT_EQ(cli.Out().find("Attempting to open"), std::string::npos);
    EXPECT_EQ(cli.Err().find("Attempting to open"), std::string::npos);

    std::map<std::string, double> slotOf;   // socket -> its slot
    std::map<double, double> lastProgress;  // slot -> ms
    double lastMs = 0;
    std::map<std::string, const JsonValue*> endOf;  // socket -> its end
    const JsonValue* strayArrival = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const JsonValue& l = lines[i];
        const std::string kind = l["kind"].string;
        EXPECT_EQ(l["time"].string.size(), 24u);
        if (kind == "summary") continue;
        const double slot = l["slot"].number;
        if (l["usb_path"].string == "2-9") {
            EXPECT_EQ(kind, "arrival") << "the stray port is only seen arriving";
            strayArrival = &l;
            continue;
        }
        const std::string socket = l["usb_path"].string;
        ASSERT_FALSE(socket.empty()) << "every event of a phone carries its socket";
        if (!slotOf.count(socket)) slotOf[socket] = slot;
        EXPECT_EQ(slotOf[socket], slot) << socket << " stays on its slot";
        EXPECT_GE(l["ms"].number, lastMs) << "in time order";
        lastMs = l["ms"].number;
        if (kind == "progress") {
            // The last value of a phase is written just before the line that
            // closes it, however soon after the one before.
            const bool closesPhase = i + 1 < lines.size() &&
                                     lines[i + 1]["kind"].string != "progress" &&
                                     lines[i + 1]["ms"].number == l["ms"].number;
            if (lastProgress.count(slot) && !closesPhase) {
                EXPECT_GE(l["ms"].number - lastProgress[slot], 100);
            }
            lastProgress[slot] = l["ms"].number;
        }
        if (kind == "end") {
            EXPECT_EQ(endOf.count(socket), 0u) << "one end per phone";
            endOf[socket] = &l;
        }
    }
    ASSERT_EQ(slotOf.size(), 3u);
    ASSERT_EQ(endOf.size(), 3u);
    EXPECT_EQ((*endOf["1-1.1"])["outcome"].string, "completed");
    EXPECT_EQ((*endOf["1-1.2"])["cause"].string, "block_refused");
    EXPECT_EQ((*endOf["1-1.3"])["outcome"].string, "completed");
    ASSERT_NE(strayArrival, nullptr);
    EXPECT_EQ((*strayArrival)["slot"].number, -1);
    EXPECT_EQ((*strayArrival)["device"].string, "port");
    EXPECT_EQ((*strayArrival)["com_port"].number, 9);

    const JsonValue& summary = lines.back();
    ASSERT_EQ(summary["kind"].string, "summary");
    EXPECT_EQ(summary["outcome"].string, "failed");
    EXPECT_EQ(summary["exit"].number, 1);
    ASSERT_EQ(summary["phones"].array.size(), 3u);
    for (const JsonValue& p : summary["phones"].array) {
        const std::string socket = p["usb_path"].string;
        EXPECT_EQ(p["slot"].number, slotOf[socket]);
        EXPECT_EQ(p["cause"].string, (*endOf[socket])["cause"].string);
        EXPECT_GT(p["run_ms"].number, 0);
    }
    for (unsigned i = 0; i < 3; ++i) {
        ASSERT_TRUE(phones[i]->Wait(TEST_WAIT_MS));
        if (i != 1) {
            EXPECT_TRUE(phones[i]->Report().Passed()) << phones[i]->Report().Summary();
        }
    }
    ASSERT_TRUE(stray.Stop());
    EXPECT_FALSE(stray.Report().portOpened);
}

// Killed while a phone is still being written, the station leaves a results
// file in which every phone whose end it had shown has its line, and nothing
// that does not parse; the phones are shown by the bench labels of --ports (a
// socket without one by its path), in the JSON and the results alike.
TEST(CliStationJson, ResultsAfterAKillAndLabelsFromPorts) {
    StationRig rig;
    ImageSet images{20000, 300000, 0x00380000 + 4096};
    ASSERT_TRUE(images.WriteTo(rig.dir));
    std::ofstream(rig.Path("ports.ini")) << "[ports]\n1-1.1 = A1\n1-1.2 = A2\n";
    FakeClock phoneClock;
    const char* sockets[] = {"1-1.1", "1-1.2", "1-1.3"};
    std::vector<std::unique_ptr<PhoneSim>> phones;
    for (unsigned i = 0; i < 3; ++i) {
        PhoneSimConfig cfg = images.Phone(rig.busDir);
        cfg.interfaceIndex = i;
        cfg.comPort = static_cast<int>(3 + i);
        cfg.usbPath = sockets[i];
        cfg.clock = &phoneClock;
        // The third phone falls silent in phase 2 (the station waits out its
        // read bound): it is still being written when the station is killed.
        if (i == 2) cfg.faults.silentFrom = FaultPoint{SimStep::OsRequest, 1};
        phones.push_back(std::make_unique<PhoneSim>(cfg));
        ASSERT_TRUE(phones.back()->Start()) << phones.back()->Error();
    }
    ChildOptions options;
    options.unsetEnv = {"ORVANE_BUS"};
    options.cwd = rig.dir;
    ChildProcess cli(
        ORVANE_CLI_EXE,
        {"station", "--json", "--bus", rig.busDir, "--eboot", rig.Path("e.nb0"), "--pda",
         rig.Path("p.bin"), "--phone", rig.Path("m.bin"), "--results", rig.Path("results.jsonl"),
         "--logs", rig.Path("logs"), "--ports", rig.Path("ports.ini"), "--timeout", "140"},
        options);
    ASSERT_TRUE(cli.Started());
    auto ends = [&] {
        std::map<std::string, std::string> causes;  // socket -> cause of its end
        for (const JsonValue& l : ParseJsonLines(cli.Out()).objects) {
            if (l["kind"].string == "end") causes[l["usb_path"].string] = l["cause"].string;
        }
        return causes;
    };
    ASSERT_TRUE(WaitFor([&] { return ends().size() >= 2; }, kRunBoundMs)) << cli.Err();
    cli.Kill();

    const std::map<std::string, std::string> shown = ends();
    EXPECT_EQ(shown.count("1-1.3"), 0u) << "the slow phone was still being written";
    const std::map<std::string, std::string> labelOf = {
        {"1-1.1", "A1"}, {"1-1.2", "A2"}, {"1-1.3", "1-1.3"}};
    for (const JsonValue& l : ReadLines(cli.Out())) {
        if (!l["usb_path"].IsNull()) {
            EXPECT_EQ(l["label"].string, labelOf.at(l["usb_path"].string)) << l["kind"].string;
        }
    }

    const JsonLines results = ParseJsonLines(ReadText(rig.Path("results.jsonl")));
    EXPECT_TRUE(results.notObjects.empty()) << "every line parses";
    std::set<std::string> recorded, begun;
    for (const JsonValue& r : results.objects) {
        const std::string socket = r["usb_path"].string;
        EXPECT_EQ(r["run_id"].string.size(), 36u) << "a UUID";
        if (r["record"].string == "begin") {
            begun.insert(socket);
            continue;
        }
        EXPECT_EQ(r["record"].string, "end");
        recorded.insert(socket);
        EXPECT_EQ(r["label"].string, labelOf.at(socket));
        EXPECT_EQ(r["images"].array.size(), 3u);
        EXPECT_EQ(r["images"].array[0]["sha256"].string.size(), 64u);
        if (shown.count(socket)) {
            EXPECT_EQ(r["cause"].string, shown.at(socket)) << socket;
        }
    }
    for (const auto& [socket, cause] : shown) {
        EXPECT_EQ(recorded.count(socket), 1u) << socket << " ended and has its line";
    }
    EXPECT_EQ(begun, (std::set<std::string>{"1-1.1", "1-1.2", "1-1.3"}))
        << "every phone's begin is on record before its first byte";

    // The next start of the station says the phone it never ended, once.
    for (auto& phone : phones) phone->Stop();
    for (const bool first : {true, false}) {
        ChildProcess again(ORVANE_CLI_EXE,
                           {"station", "--json", "--bus", rig.busDir, "--eboot",
                            rig.Path("e.nb0"), "--pda", rig.Path("p.bin"), "--phone",
                            rig.Path("m.bin"), "--results", rig.Path("results.jsonl"), "--ports",
                            rig.Path("ports.ini"), "--timeout", "1", "--station-id", "bench-9"},
                           options);
        ASSERT_TRUE(again.Started());
        again.Wait(kRunBoundMs);
        std::vector<JsonValue> unfinished;
        for (const JsonValue& l : ReadLines(again.Out())) {
            if (l["kind"].string == "unfinished") unfinished.push_back(l);
            EXPECT_EQ(l["station"].string, "bench-9");
        }
        if (!first) {
            EXPECT_TRUE(unfinished.empty()) << "said at the first start after the kill only";
            continue;
        }
        ASSERT_EQ(unfinished.size(), 1u) << again.Out() << again.Err();
        EXPECT_EQ(unfinished[0]["usb_path"].string, "1-1.3");
        EXPECT_EQ(unfinished[0]["label"].string, "1-1.3");
        EXPECT_EQ(unfinished[0]["run_id"].string.size(), 36u);
        EXPECT_EQ(unfinished[0]["text"].string, "this phone's state is unknown; write it again");
    }
    // A log per phone, named after its number, label and arrival.
    std::map<std::string, std::string> logOf;  // label -> its log's text
    for (const auto& e : std::filesystem::directory_iterator(rig.Path("logs"))) {
        const std::string name = e.path().filename();
        EXPECT_EQ(name.rfind("phone-", 0), 0u) << name;
        for (const auto& [socket, label] : labelOf) {
            if (name.find("_" + label + "_") != std::string::npos)
                logOf[label] = ReadText(e.path());
        }
    }
    ASSERT_EQ(logOf.size(), 3u);
    EXPECT_NE(logOf["A1"].find("[Phase 3]"), std::string::npos) << logOf["A1"];
}

}  // namespace
