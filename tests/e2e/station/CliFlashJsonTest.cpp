// orvane-cli flash --json against the virtual phone: stdout holds JSON lines
// alone, each read back by the tests' parser; the events of the run in order,
// progress at most 10 a second, one end and the summary last. Once through the
// real program, whose link layer also prints to stdout.
#include <gtest/gtest.h>

#include <map>

#include "e2e/station/CliFlashRig.h"
#include "platform/JsonValue.h"
#include "support/ChildProcess.h"

namespace {

struct JsonRun {
    int rc = -1;
    std::string err;
    std::vector<JsonValue> lines;
    bool allJson = true;  // every line of stdout was one JSON object
};

std::vector<JsonValue> ReadLines(const std::string& out, bool& allJson) {
    JsonLines read = ParseJsonLines(out);
    for (const std::string& line : read.notObjects) ADD_FAILURE() << "not a JSON object " << line;
    allJson = read.notObjects.empty();
    return std::move(read.objects);
}

JsonRun FlashJson(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    const CliRun run = Flash(args);
    JsonRun r;
    r.rc = run.rc;
    r.err = run.err;
    r.lines = ReadLines(run.out, r.allJson);
    return r;
}

// The kinds in order, a run of log or progress lines as one.
std::vector<std::string> Outline(const std::vector<JsonValue>& lines) {
    std::vector<std::string> outline;
    for (const JsonValue& l : lines) {
        std::string item = l["kind"].string;
        if (item == "log") continue;
        if (item == "phase") item += " " + l["name"].string;
        if (item == "arrival" || item == "removal") item += " " + l["device"].string;
        if (item == "end" || item == "summary") item += " " + l["outcome"].string;
        if (outline.empty() || outline.back() != item) outline.push_back(item);
    }
    return outline;
}

// What holds for every stream: stamps in order, progress coalesced, one end,
// the summary last.
void ExpectWellFormedStream(const std::vector<JsonValue>& lines) {
    ASSERT_FALSE(lines.empty());
    double lastMs = 0;
    std::map<double, double> lastProgress;  // slot -> ms
    int ends = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const JsonValue& l = lines[i];
        ASSERT_GE(l.Keys().size(), 3u);
        EXPECT_EQ(l.Keys()[0], "kind");
        EXPECT_GE(l["ms"].number, lastMs) << "in time order";
        lastMs = l["ms"].number;
        EXPECT_EQ(l["time"].string.size(), 24u) << l["time"].string;
        if (l["kind"].string == "summary") continue;
        EXPECT_TRUE(l.Has("slot") && l.Has("usb_path"));
        if (l["kind"].string == "end") ++ends;
        if (l["kind"].string == "progress") {
            const double slot = l["slot"].number;
            // The last value of a phase, written just before the line that
            // closes it, may follow the one before sooner.
            const bool closesPhase = i + 1 < lines.size() &&
                                     lines[i + 1]["kind"].string != "progress" &&
                                     lines[i + 1]["ms"].number == l["ms"].number;
            if (lastProgress.count(slot) && !closesPhase) {
                EXPECT_GE(l["ms"].number - lastProgress[slot], 100)
                    << "progress at " << l["ms"].number << " (" << l["percent"].number
                    << "%), then " << (i + 1 < lines.size() ? lines[i + 1]["kind"].string : "");
            }
            lastProgress[slot] = l["ms"].number;
        }
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(lines.back()["kind"].string, "summary");
}

struct CliFlashJson : CliFlashRig {};

TEST_F(CliFlashJson, ACompletedRun) {
    PhoneSim phone(Phone());
    ASSERT_TRUE(phone.Start()) << phone.Error();
    const JsonRun r = FlashJson(AllImages());
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(r.allJson);
    ExpectWellFormedStream(r.lines);
    std::vector<std::string> outline = Outline(r.lines);
    // The port may go before or after the command's end.
    if (outline.size() > 1 && outline[outline.size() - 2] == "removal port")
        outline.erase(outline.end() - 2);
    EXPECT_EQ(outline, (std::vector<std::string>{
                           "arrival interface", "start", "phase EBOOT", "progress", "phase PDA",
                           "progress", "removal interface", "arrival port", "phase PHONE",
                           "progress", "end completed", "summary completed"}));
    const JsonValue& summary = r.lines.back();
    EXPECT_EQ(summary["exit"].number, 0);
    ASSERT_EQ(summary["phones"].array.size(), 1u);
    EXPECT_EQ(summary["phones"].array[0]["outcome"].string, "completed");
    EXPECT_EQ(summary["phones"].array[0]["text"].string, "Download Completed...");
    ASSERT_TRUE(phone.Wait(10000));
    EXPECT_TRUE(phone.Report().Passed()) << phone.Report().Summary();
}

// A block the modem refuses: the end says so, and the summary with exit 1.
TEST_F(CliFlashJson, AFailedRun) {
    PhoneSimConfig cfg = Phone();
    cfg.faults.nakAt = {{SimStep::Block, 1, 1}};
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();
    const JsonRun r = FlashJson(AllImages());
    EXPECT_EQ(r.rc, CLI_FAILED);
    ExpectWellFormedStream(r.lines);
    const JsonValue* end = nullptr;
    for (const JsonValue& l : r.lines)
        if (l["kind"].string == "end") end = &l;
    ASSERT_NE(end, nullptr);
    EXPECT_EQ((*end)["phase"].number, 3);
    EXPECT_EQ((*end)["outcome"].string, "failed");
    EXPECT_EQ((*end)["cause"].string, "block_refused");
    EXPECT_EQ((*end)["text"].string, "[Phase 3]  Fail - [COM3, id0]");
    const JsonValue& summary = r.lines.back();
    EXPECT_EQ(summary["outcome"].string, "failed");
    EXPECT_EQ(summary["cause"].string, "block_refused");
    EXPECT_EQ(summary["exit"].number, 1);
    EXPECT_NE(r.err.find("flash: failed, block refused:"), std::string::npos) << r.err;
    phone.Stop();
}

// Ends without a run have their summary too: a refused image, the time bound.
TEST_F(CliFlashJson, SummaryWithoutARun) {
    WriteBytes(rig.Path("small.bin"), Pattern(2500, 1));
    const JsonRun refused = FlashJson({"--bus", rig.busDir, "--phone", rig.Path("small.bin")});
    EXPECT_EQ(refused.rc, CLI_FAILED);
    ASSERT_EQ(refused.lines.size(), 1u);
    EXPECT_EQ(refused.lines[0]["kind"].string, "summary");
    EXPECT_EQ(refused.lines[0]["cause"].string, "image_refused");
    EXPECT_EQ(refused.lines[0]["text"].string,
              "PHONE image refused: 2500 bytes; a PHONE image must be larger than 3670016 bytes");
    EXPECT_TRUE(refused.lines[0]["phones"].array.empty());

    const JsonRun waited =
        FlashJson({"--bus", rig.busDir, "--pda", rig.Path("p.bin"), "--timeout", "1"});
    EXPECT_EQ(waited.rc, CLI_FAILED);
    ASSERT_EQ(waited.lines.size(), 1u);
    EXPECT_EQ(waited.lines[0]["outcome"].string, "timed_out");
    EXPECT_EQ(waited.lines[0]["cause"].string, "time_bound");
    EXPECT_NE(waited.err.find("flash: waiting for the phone's download interface"),
              std::string::npos)
        << waited.err;
}

// The real program: what its link layer prints goes to stderr, stdout holds
// the JSON lines alone.
TEST_F(CliFlashJson, TheProgramsStdoutHoldsJsonAlone) {
    PhoneSim phone(Phone());
    ASSERT_TRUE(phone.Start()) << phone.Error();
    std::vector<std::string> args = AllImages();
    args.insert(args.begin(), {"flash", "--json"});
    ChildOptions options;
    options.unsetEnv = {"ORVANE_BUS"};
    ChildProcess cli(ORVANE_CLI_EXE, args, options);
    EXPECT_EQ(cli.Wait(120000), 0) << cli.Err();
    bool allJson = true;
    const auto lines = ReadLines(cli.Out(), allJson);
    EXPECT_TRUE(allJson);
    ExpectWellFormedStream(lines);
    EXPECT_EQ(lines.back()["outcome"].string, "completed");
    EXPECT_EQ(cli.Err().find("Attempting to open"), std::string::npos) << cli.Err();
    ASSERT_TRUE(phone.Wait(10000));
    EXPECT_TRUE(phone.Report().Passed()) << phone.Report().Summary();
}

}  // namespace
