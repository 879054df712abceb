// The JSON lines' writer: strings escaped so that any text gives valid JSON
// (read back by the tests' own parser and by python3's), the objects of the
// run events with their fields, progress coalesced per phone, and the summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli/JsonEvents.h"
#include "platform/JsonValue.h"
#include "platform/JsonWriter.h"
#include "support/TempDir.h"

namespace {

// Two groups of tests share this code. The first runs one table of texts through JsonString and
// reads the results back with ParseJson and with python3, then checks that ParseJson itself
// refuses malformed input, since the later tests lean on it. The second builds run events on a
// made-up clock, passes them to CJsonEventWriter over a string stream and parses what it wrote
// line by line. The writer is given a clock reading and the wall time that belongs to it, and
// derives both the ms and the time fields from that pair.
struct EscapeCase {
    const char* name;
    std::string text;
    std::string json;
    bool wellFormed;  // valid UTF-8: reads back as the same text
};

const EscapeCase kEscapes[] = {
    {"plain", "[-] Device Found. = [0] ", "\"[-] Device Found. = [0] \"", true},
    {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", true},
    {"line ends and tab", "*\tDownload Completed\t*\r\n", "\"*\\tDownload Completed\\t*\\r\\n\"",
     true},
    {"other controls", std::string("\b\f\x01\x1f\x7f", 5), "\"\\b\\f\\u0001\\u001f\\u007f\"", true},
    {"nul", std::string("a\0b", 3), "\"a\\u0000b\"", true},
    {"Korean", "\xED\x95\x9C\xEA\xB8\x80 OK", "\"\\ud55c\\uae00 OK\"", true},
    {"beyond the BMP", "\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\"", true},
    {"two-byte", "\xC3\xA9", "\"\\u00e9\"", true},
    {"stray byte",
     "a\xFF"
     "b",
     "\"a\\ufffdb\"", false},
    {"overlong", "\xC0\xAF", "\"\\ufffd\\ufffd\"", false},
    {"encoded surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\"", false},
    {"cut short", "x\xE2\x82", "\"x\\ufffd\\ufffd\"", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"", false},
    // Taken as UTF-8 where it is: D1 B1 is a well-formed pair.
    {"CP949 bytes", "\xC7\xD1\xB1\xDB", "\"\\ufffd\\u0471\\ufffd\"", false},
};

TEST(JsonString, EscapesEveryTextIntoAsciiJson) {
    for (const EscapeCase& c : kEscapes) {
        SCOPED_TRACE(c.name);
        const std::string json = JsonString(c.text);
        EXPECT_EQ(json, c.json);
        // Bytes of 0x80 and above fail this whether char is signed, and they are negative, or
        // unsigned, and they are too large. DEL is excluded too, though JSON would allow it
        // unescaped.
        for (char ch : json) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "not printable ASCII";
        std::string error;
        const auto back = ParseJson(json, &error);
        ASSERT_TRUE(back) << error;
        // Ill-formed texts must still give JSON that parses, but their bytes were replaced and
        // cannot come back the same.
        if (c.wellFormed) {
            EXPECT_EQ(back->string, c.text);
        }
    }
}

// python3's reader, written apart from both, takes every escaped text back.
TEST(JsonString, Python3ReadsTheTextsBack) {
    TempDir dir("orvane-json");
    const std::string lines = dir / "lines.json", decoded = dir / "decoded.txt";
    {
        // The inner block closes the stream, so its buffer is written out before python3 opens the
        // file. One text per line works because line ends inside the texts are escaped.
        std::ofstream out(lines, std::ios::binary);
        for (const EscapeCase& c : kEscapes) out << JsonString(c.text) << "\n";
    }
    // Opening the input as ASCII makes python3 fail on a byte above 0x7F. The decoded texts are
    // written as hex, which keeps each on one line even when it holds a line end or a NUL. The
    // surrogatepass handler lets a lone surrogate through to the comparison instead of raising an
    // error.
    const std::string command =
        "python3 -c 'import json,sys\n"
        "out = open(sys.argv[2], \"wb\")\n"
        "for line in open(sys.argv[1], encoding=\"ascii\"):\n"
        "    out.write(json.loads(line).encode(\"utf-8\", \"surrogatepass\").hex().encode() + "
        "b\"\\n\")' " +
        lines + " " + decoded;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(decoded);
    std::string hex;
    for (const EscapeCase& c : kEscapes) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(std::getline(in, hex));
        std::string text;
        // Two hex digits make one byte: "ed" is 237, stored as the char 0xED.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        if (c.wellFormed) {
            EXPECT_EQ(text, c.text);
        } else {
            EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos) << "U+FFFD stands in";
        }
    }
}

// The tests' reader is strict, so that a line it takes is valid JSON.
TEST(JsonReader, RefusesWhatIsNotJson) {
    // The less obvious rows are a raw control character inside a string, a high or low surrogate
    // without its partner, a number with a leading zero or no digits after its point, and a
    // complete value followed by more text.
    for (const char* text : {"", "{", "{\"a\":1,}", "{\"a\" 1}", "[1 2]", "\"\x01\"", "\"\\x\"",
                             "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "01", "1.", "-",
                             "1e", "tru", "{} {}", "{\"a\":1} x"}) {
        EXPECT_FALSE(ParseJson(text)) << text;
    }
    // Outer spaces are allowed, -2.5e3 reads as -2500, and the surrogate pair joins into one
    // character of four UTF-8 bytes.
    const auto v = ParseJson(" {\"a\":[1,-2.5e3,true,null],\"b\":\"\\ud83d\\ude00\"} ");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ((*v)["a"].array[1].number, -2500);
    EXPECT_EQ((*v)["b"].string, "\xF0\x9F\x98\x80");
}

TEST(JsonReader, NestingIsBoundedNotRunOutOfStack) {
    // Within the bound a document of arrays reads; a file of brackets (a
    // results file that is something else) is refused, not a crash.
    EXPECT_TRUE(ParseJson(std::string(60, '[') + std::string(60, ']')));
    std::string error;
    // The brackets balance, so depth is the one thing to refuse, and the message is checked to
    // show that depth was the reason.
    EXPECT_FALSE(ParseJson(std::string(60000, '[') + std::string(60000, ']'), &error));
    EXPECT_NE(error.find("nested too deep"), std::string::npos) << error;
}

TEST(JsonObject, MembersInOrder) {
    JsonObject inner;
    inner.AddNumber("n", -5);
    JsonObject o;
    o.AddString("kind", "end").AddNumber("ms", 1234).AddNull("usb_path").AddBool("ok", false);
    // AddRaw puts its text in as it is, without quotes or escapes, so the caller must hand it
    // valid JSON; here that nests one object in an array.
    o.AddRaw("phones", "[" + inner.Str() + "]");
    EXPECT_EQ(
        o.Str(),
        "{\"kind\":\"end\",\"ms\":1234,\"usb_path\":null,\"ok\":false,\"phones\":[{\"n\":-5}]}");
    EXPECT_EQ(JsonObject().Str(), "{}");
}

// ---------------------------------------------------------------- events

// 2025-03-01T09:30:00.000Z
const auto kStart = std::chrono::system_clock::time_point(std::chrono::seconds(1740821400));
// It is not zero, so that a writer which forgot to subtract it would print 5012 where 12 is
// expected.
constexpr std::uint64_t kStartMs = 5000;  // the events' clock when the command started

// Takes time since the start and adds the clock's start: 20 becomes 5020. MakeArrival, MakeRemoval
// and MakeEnd take the clock reading itself, so their callers add kStartMs.
RunEvent Event(RunEventKind kind, int slot, std::uint64_t msSinceStart) {
    RunEvent e;
    e.kind = kind;
    e.slot = slot;
    e.ms = kStartMs + msSinceStart;
    return e;
}
RunEvent Progress(int slot, std::uint64_t ms, int percent) {
    RunEvent e = Event(RunEventKind::Progress, slot, ms);
    e.phase = RunPhase::OsImage;
    e.percent = percent;
    return e;
}

// A line that does not parse is reported and left out, so the caller's count of lines fails as
// well. ASSERT cannot be used here, because it needs a function that returns void.
std::vector<JsonValue> Lines(const std::string& text) {
    std::vector<JsonValue> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string error;
        auto value = ParseJson(line, &error);
        EXPECT_TRUE(value) << error << ": " << line;
        if (value) lines.push_back(*value);
    }
    return lines;
}

TEST(JsonEvents, EachKindWithItsFields) {
    std::ostringstream out;
    CJsonEventWriter writer(out, kStartMs, kStart);
    RunEvent arrival = MakeArrival(0, RunDevice::Interface, 0, kStartMs + 12);
    arrival.usbPath = "1-1.2";
    writer.Write(arrival);
    writer.Write(Event(RunEventKind::Start, 0, 20));
    RunEvent phase = Event(RunEventKind::Phase, 0, 1000);
    phase.phase = RunPhase::Eboot;
    writer.Write(phase);
    writer.Write(Progress(0, 1100, 40));
    RunEvent log = Event(RunEventKind::Log, 0, 1200);
    log.text = "[Phase 1] Done\r\n";
    writer.Write(log);
    writer.Write(MakeRemoval(0, RunDevice::Interface, 0, kStartMs + 1300));
    writer.Write(MakeArrival(0, RunDevice::Port, 12, kStartMs + 1400));
    writer.Write(MakeEnd(0, RunPhase::Modem, EndCause::BlockRefused,
                         "[Phase 3]  Fail - [COM12, id0]", kStartMs + 61234));

    const auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 8u) << out.str();
    using Keys = std::vector<std::string>;
    // Keys are compared in order, so these fix the shared members at the front of an event line,
    // with the kind's own members behind them.
    const Keys common = {"kind", "ms", "time", "phone", "slot", "usb_path", "label"};
    auto with = [&](Keys more) {
        Keys keys = common;
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    EXPECT_EQ(lines[0].Keys(), with({"device", "com_port"}));
    EXPECT_EQ(lines[0]["kind"].string, "arrival");
    EXPECT_EQ(lines[0]["ms"].number, 12);
    EXPECT_EQ(lines[0]["time"].string, "2025-03-01T09:30:00.012Z");
    EXPECT_EQ(lines[0]["slot"].number, 0);
    EXPECT_EQ(lines[0]["usb_path"].string, "1-1.2");
    EXPECT_EQ(lines[0]["label"].string, "1-1.2") << "without labels, the path";
    EXPECT_EQ(lines[0]["device"].string, "interface");
    EXPECT_TRUE(lines[0]["com_port"].IsNull());
    EXPECT_EQ(lines[1].Keys(), common);
    // The arrival on the same slot had a path, but this event carries none: the writer does not
    // fill it in from earlier events.
    EXPECT_TRUE(lines[1]["usb_path"].IsNull());
    EXPECT_TRUE(lines[1]["label"].IsNull());
    EXPECT_EQ(lines[2].Keys(), with({"phase", "name"}));
    EXPECT_EQ(lines[2]["phase"].number, 1);
    EXPECT_EQ(lines[2]["name"].string, "EBOOT");
    EXPECT_EQ(lines[3].Keys(), with({"phase", "percent"}));
    EXPECT_EQ(lines[3]["phase"].number, 2);
    EXPECT_EQ(lines[3]["percent"].number, 40);
    EXPECT_EQ(lines[4]["text"].string, "[Phase 1] Done\r\n");
    EXPECT_EQ(lines[5]["kind"].string, "removal");
    EXPECT_EQ(lines[6]["device"].string, "port");
    EXPECT_EQ(lines[6]["com_port"].number, 12);
    EXPECT_EQ(lines[7].Keys(), with({"phase", "outcome", "cause", "cause_text", "text"}));
    EXPECT_EQ(lines[7]["cause_text"].string, "block refused");
    // The end came 61234 ms after the start, so 09:30:00.000 becomes 09:31:01.234.
    EXPECT_EQ(lines[7]["time"].string, "2025-03-01T09:31:01.234Z");
    EXPECT_EQ(lines[7]["phase"].number, 3);
    EXPECT_EQ(lines[7]["outcome"].string, "failed");
    EXPECT_EQ(lines[7]["cause"].string, "block_refused");
    EXPECT_EQ(lines[7]["text"].string, "[Phase 3]  Fail - [COM12, id0]");
}

// A phone's progress lines are at least 100 ms apart by the events' clock;
// each phone counts on its own and the other kinds are never held back.
TEST(JsonEvents, ProgressIsCoalescedPerPhone) {
    std::ostringstream out;
    CJsonEventWriter writer(out, kStartMs, kStart);
    // Phone 0 is written at 0 and 100, then at 230; 150 is too soon after 100, and 329 is one
    // millisecond short of 100 after 230. Phone 1 is written at 60, 160 and 261, with 120 held
    // back. The events are not in time order across the phones, which is harmless as each has its
    // own clock.
    const std::pair<int, std::uint64_t> progress[] = {{0, 0},   {0, 50},  {1, 60},  {0, 99},
                                                      {0, 100}, {1, 120}, {1, 160}, {0, 150},
                                                      {0, 230}, {0, 329}, {1, 261}};
    int percent = 0;
    for (auto [slot, ms] : progress) {
        writer.Write(Progress(slot, ms, ++percent));
        // The log line goes out at once and does not release the progress that phone 0 has waiting
        // at 150, which is why 150 is missing from the expected list.
        if (ms == 150) writer.Write(Event(RunEventKind::Log, 0, 150));
    }
    std::vector<std::pair<int, int>> written;  // slot, ms
    for (const JsonValue& line : Lines(out.str())) {
        if (line["kind"].string == "progress")
            written.emplace_back(static_cast<int>(line["slot"].number),
                                 static_cast<int>(line["ms"].number));
    }
    EXPECT_EQ(written, (std::vector<std::pair<int, int>>{
                           {0, 0}, {1, 60}, {0, 100}, {1, 160}, {0, 230}, {1, 261}}));
    EXPECT_NE(out.str().find("\"kind\":\"log\",\"ms\":150"), std::string::npos);
}

// The last value of a phase is never lost to the rate: the progress held back
// is written before the next phase line, or before the end line.
TEST(JsonEvents, LastProgressOfAPhaseIsWritten) {
    std::ostringstream out;
    CJsonEventWriter writer(out, kStartMs, kStart);
    writer.Write(Progress(0, 0, 10));
    writer.Write(Progress(0, 40, 90));
    // A waiting value is replaced, not queued: 100 takes the place of 90, and the phase line at 70
    // pushes it out. Later 40 replaces 5 in the same way, so 90 and 5 are never written.
    writer.Write(Progress(0, 60, 100));  // held back
    RunEvent phase = Event(RunEventKind::Phase, 0, 70);
    phase.phase = RunPhase::OsImage;
    writer.Write(phase);
    writer.Write(Progress(0, 80, 5));   // held back: 100 ms after the line written at 70
    writer.Write(Progress(0, 90, 40));  // held back instead, then the run ends
    writer.Write(MakeEnd(0, RunPhase::OsImage, EndCause::Removed, "", kStartMs + 95));
    std::vector<std::string> kinds;
    for (const JsonValue& line : Lines(out.str())) {
        kinds.push_back(line["kind"].string +
                        (line["kind"].string == "progress"
                             ? " " + std::to_string(static_cast<int>(line["percent"].number))
                             : std::string()));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"progress 10", "progress 100", "phase",
                                               "progress 40", "end"}));
}

TEST(JsonEvents, SummaryListsEachPhone) {
    CPhoneResults results;
    RunEvent arrival = MakeArrival(0, RunDevice::Interface, 0, kStartMs + 10);
    arrival.usbPath = "1-1.2";
    results.Note(arrival);
    results.Note(Event(RunEventKind::Start, 0, 20));
    results.Note(
        MakeEnd(0, RunPhase::Modem, EndCause::None, "Download Completed...", kStartMs + 1010));
    results.Note(MakeRemoval(0, RunDevice::Port, 3, kStartMs + 1500));  // after its end: no phone
    results.Note(MakeArrival(1, RunDevice::Interface, 0, kStartMs + 2000));
    // Slot 1 has arrived but not ended, so it is closed here with the given cause; slot 0 already
    // has its end and keeps it.
    results.EndOpen(EndCause::TimeBound, kStartMs + 2500);
    ASSERT_EQ(results.Phones().size(), 2u);

    std::ostringstream out;
    CJsonEventWriter writer(out, kStartMs, kStart);
    writer.WriteSummary(
        {RunOutcome::TimedOut, EndCause::TimeBound, "timed out after 2 s", 1, results.Phones(), {}, {}},
        kStartMs + 2600);
    const auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 1u);
    const JsonValue& s = lines[0];
    // The two empty fields at the end of the summary add no member to the object.
    EXPECT_EQ(s.Keys(), (std::vector<std::string>{"kind", "ms", "time", "outcome", "cause", "text",
                                                  "exit", "phones"}));
    EXPECT_EQ(s["kind"].string, "summary");
    EXPECT_EQ(s["outcome"].string, "timed_out");
    EXPECT_EQ(s["cause"].string, "time_bound");
    EXPECT_EQ(s["exit"].number, 1);
    ASSERT_EQ(s["phones"].array.size(), 2u);
    const JsonValue& first = s["phones"].array[0];
    EXPECT_EQ(first.Keys(), (std::vector<std::string>{"phone", "slot", "usb_path", "label",
                                                      "outcome", "cause", "text", "run_ms"}));
    EXPECT_EQ(first["usb_path"].string, "1-1.2");
    EXPECT_EQ(first["outcome"].string, "completed");
    // The run is timed from the arrival at 10 to the end at 1010, not from the start event at 20,
    // which would give 990. The second phone's 500 is 2500 less 2000.
    EXPECT_EQ(first["run_ms"].number, 1000);
    const JsonValue& second = s["phones"].array[1];
    EXPECT_EQ(second["slot"].number, 1);
    EXPECT_EQ(second["outcome"].string, "timed_out");
    EXPECT_EQ(second["cause"].string, "time_bound");
    EXPECT_EQ(second["run_ms"].number, 500);
}

}  // namespace
