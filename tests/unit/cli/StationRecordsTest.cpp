// What a station keeps for a line: bench labels from a [ports] file, shown in
// the terminal lines and the JSON; the results file, a synced line per ended
// phone that `orvane-cli results` reads back; a log file per phone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/JsonEvents.h"
#include "cli/OutputQueue.h"
#include "cli/StationLines.h"
#include "ledger/BenchLabels.h"
#include "ledger/PhoneLogs.h"
#include "ledger/ResultRows.h"
#include "ledger/ResultsFile.h"
#include "platform/JsonValue.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// The wall-clock time at which the station's clock read kStartMs: 2025-03-01 09:30:00 UTC. A
// wall-clock time is worked out as kStart plus the event's ms less kStartMs, so an event at 6000
// falls at 09:30:01.000.
const auto kStart = std::chrono::system_clock::time_point(std::chrono::milliseconds(1740821400000));
// Not zero, so a time printed without subtracting it would come out 5 s late and fail the
// comparisons.
constexpr std::uint64_t kStartMs = 5000;

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// the next call reads it. An existing file is replaced, which lets the label cases reuse one path.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// ---------------------------------------------------------------- labels

struct LabelsCase {
    const char* name;
    const char* file;
    const char* error;  // part of the refusal, "" when taken
};

// The accepted rows show what is tolerated: quotes, comments, a heading in other case, a socket
// named twice and foreign sections. The refused ones have no socket under [ports], or a label that
// is empty, has a control character or runs past sixty characters. What an accepted file maps is
// looked up after the loop, for the first row.
const LabelsCase kLabelCases[] = {
    {"labels", "[ports]\n1-1.2 = A1\n1-1.3 = \"Bench B 2\"\n; a comment\n", ""},
    {"first of two wins", "[Ports]\n1-1.2 = A1\n1-1.2 = A9\n", ""},
    {"other sections left alone", "[other]\nx = y\n[ports]\n1-1.2 = A1\n", ""},
    {"no ports section", "[other]\n1-1.2 = A1\n", "no socket in its [ports] section"},
    {"empty file", "", "no socket in its [ports] section"},
    {"label with a control character", "[ports]\n1-1.2 = A\x01\n", "printable ASCII"},
    {"label too long",
     "[ports]\n1-1.2 = 12345678901234567890123456789012345678901234567890123456789012345\n",
     "printable ASCII"},
    {"empty label", "[ports]\n1-1.2 = \"\"\n", "printable ASCII"},
};

TEST(BenchLabels, ReadFromThePortsSection) {
    TempDir dir;
    for (const LabelsCase& c : kLabelCases) {
        WriteText(dir / "ports.ini", c.file);
        // A fresh object for every row, so that labels taken from one file cannot answer for the
        // next.
        CBenchLabels labels;
        std::string error;
        const bool ok = labels.Load(dir / "ports.ini", error);
        // An empty error text in the row means the file must be accepted.
        EXPECT_EQ(ok, *c.error == '\0') << c.name << ": " << error;
        if (!ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
            // A refused file leaves no labels behind: the socket is still shown by its path.
            EXPECT_EQ(labels.LabelOf("1-1.2"), "1-1.2") << c.name << ": nothing taken";
        }
    }
    WriteText(dir / "ports.ini", kLabelCases[0].file);
    CBenchLabels labels;
    std::string error;
    ASSERT_TRUE(labels.Load(dir / "ports.ini", error)) << error;
    EXPECT_EQ(labels.LabelOf("1-1.2"), "A1");
    // The quotes are removed and the spaces inside them kept.
    EXPECT_EQ(labels.LabelOf("1-1.3"), "Bench B 2");
    EXPECT_EQ(labels.LabelOf("1-1.4"), "1-1.4") << "a socket without a label shows its path";
    // A device whose path is not known gets an empty label and no placeholder; a caller that needs
    // one has to supply it.
    EXPECT_EQ(labels.LabelOf(""), "");
}

TEST(BenchLabels, AFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    TempDir dir;
    // Opening a FIFO for reading normally waits until something opens it for writing. Nothing does
    // so here, so a loader that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const std::string& path : {dir / "fifo", dir.Path(), dir / "missing.ini"}) {
        CBenchLabels labels;
        std::string error;
        EXPECT_FALSE(labels.Load(path, error)) << path;
        EXPECT_FALSE(error.empty());
    }
}

// The phone number is left unset, which is why the lines expected below begin with the slot and
// have no "phone N" before it.
RunEvent Arrival(int slot, const std::string& usbPath, std::uint64_t ms) {
    RunEvent e = MakeArrival(slot, RunDevice::Interface, 0, ms);
    e.usbPath = usbPath;
    return e;
}

TEST(BenchLabels, ShownInTheLinesAndTheJson) {
    TempDir dir;
    WriteText(dir / "ports.ini", "[ports]\n1-1.2 = A1\n");
    CBenchLabels labels;
    std::string error;
    ASSERT_TRUE(labels.Load(dir / "ports.ini", error)) << error;

    std::ostringstream shown;
    COutputQueue queue(
        [&shown](std::string_view text) {
            shown << text;
            return true;
        },
        nullptr);
    CStationLines lines(queue, false, kStartMs);
    lines.SetLabels(&labels);
    lines.Show(Arrival(0, "1-1.2", kStartMs + 100));
    lines.Show(Arrival(1, "1-1.3", kStartMs + 200));
    // The queue is closed before the text is read, so that both lines have been written by then.
    queue.Close(-1);
    // In the terminal the label takes the path's place, and 1-1.3, which has no label, keeps its
    // path. The times are relative: 5100 less 5000 is 0.1 s.
    EXPECT_EQ(shown.str(), "[0.1 s] slot 0  A1  opening\n[0.2 s] slot 1  1-1.3  opening\n");

    std::ostringstream json;
    CJsonEventWriter writer(json, kStartMs, kStart);
    writer.SetLabels(&labels);
    writer.Write(Arrival(0, "1-1.2", kStartMs + 100));
    writer.Write(Arrival(1, "1-1.3", kStartMs + 200));
    const JsonLines read = ParseJsonLines(json.str());
    ASSERT_EQ(read.objects.size(), 2u) << json.str();
    // The JSON carries the label beside the path instead of replacing it, so a reader can still
    // tell which socket it was.
    EXPECT_EQ(read.objects[0]["label"].string, "A1");
    EXPECT_EQ(read.objects[0]["usb_path"].string, "1-1.2");
    EXPECT_EQ(read.objects[1]["label"].string, "1-1.3");
}

// ---------------------------------------------------------------- results file

StationPhone EndedPhone(int number, const std::string& usbPath, EndCause cause) {
    StationPhone p;
    p.number = number;
    p.slot = number - 1;
    p.usbPath = usbPath;
    p.comPort = 3;
    // With the end below this gives 42250 less 1000, a duration of 41250 ms, and wall-clock times
    // of 09:30:01.000 and 09:30:42.250.
    p.arrivalMs = kStartMs + 1000;
    p.endMs = kStartMs + 42250;
    p.phase = RunPhase::Modem;
    p.ended = true;
    p.cause = cause;
    // The outcome is derived from the cause, so a phone made here cannot claim success with a
    // cause of failure.
    p.outcome = OutcomeOf(cause);
    p.text = cause == EndCause::None ? "Download Completed..." : "[Phase 3]  Fail";
    return p;
}

// Builds the end event from the phone's own record, so the two agree. The phone number is what
// ties the event to its entry in the list passed along with it.
RunEvent EndOf(const StationPhone& p) {
    RunEvent e = MakeEnd(p.slot, RunPhase::Modem, p.cause, p.text, p.endMs);
    e.usbPath = p.usbPath;
    e.phone = p.number;
    return e;
}

TEST(ResultsFile, OneSyncedLinePerEndedPhoneThatTheReaderReadsBack) {
    TempDir dir;
    WriteText(dir / "ports.ini", "[ports]\n1-1.2 = A1\n");
    CBenchLabels labels;
    std::string error;
    ASSERT_TRUE(labels.Load(dir / "ports.ini", error)) << error;
    const std::string path = dir / "results.jsonl";
    WriteText(path, "{\"an earlier\":\"line\"}\n");

    const std::vector<ImageDigest> images = {{"EBOOT", 3, std::string(64, 'a')},
                                             {"PHONE", 5, std::string(64, 'b')}};
    CResultsFile results(images, {true, false, true, 0x13, false}, labels, kStartMs, kStart);
    ASSERT_TRUE(results.Open(path, {}, error)) << error;
    std::vector<StationPhone> phones = {EndedPhone(1, "1-1.2", EndCause::None),
                                        EndedPhone(2, "1-1.3", EndCause::BlockRefused)};
    phones[0].usbSerial = "R58M1234";
    RunEvent log = EndOf(phones[0]);
    log.kind = RunEventKind::Log;
    EXPECT_TRUE(results.Note(log, phones));
    EXPECT_TRUE(results.Note(EndOf(phones[1]), phones));
    EXPECT_TRUE(results.Note(EndOf(phones[0]), phones));

    const JsonLines read = ParseJsonLines(ReadText(path));
    EXPECT_TRUE(read.notObjects.empty());
    ASSERT_EQ(read.objects.size(), 3u) << "the earlier line kept, one line per end";
    const JsonValue& second = read.objects[2];
    EXPECT_EQ(second.Keys(),
              (std::vector<std::string>{"phone", "usb_path", "label", "usb_serial", "slot",
                                        "com_port", "images", "options", "outcome", "cause",
                                        "phase", "text", "start", "end", "duration_ms",
                                        "cause_side", "socket_failures", "socket_suspect"}));
    EXPECT_TRUE(second["cause_side"].IsNull()) << "completed";
    EXPECT_EQ(read.objects[1]["cause_side"].string, "phone") << "a refused block";
    EXPECT_EQ(second["usb_serial"].string, "R58M1234");
    EXPECT_TRUE(read.objects[1]["usb_serial"].IsNull()) << "a device without one";
    EXPECT_EQ(second["phone"].number, 1);
    EXPECT_EQ(second["label"].string, "A1");
    EXPECT_EQ(second["start"].string, "2025-03-01T09:30:01.000Z");
    EXPECT_EQ(second["end"].string, "2025-03-01T09:30:42.250Z");
    EXPECT_EQ(second["duration_ms"].number, 41250);
    EXPECT_EQ(second["options"]["nand_mask"].number, 0x13);
    EXPECT_EQ(read.objects[1]["label"].string, "1-1.3");

    std::istringstream lines(ReadText(path));
    std::string line;
    std::getline(lines, line);
    ResultRow row;
    EXPECT_FALSE(ParseResultRow(line, row)) << "not a results line";
    std::getline(lines, line);
    ASSERT_TRUE(ParseResultRow(line, row));
    EXPECT_EQ(row.phone, 2);
    EXPECT_EQ(row.cause, "block_refused");
    EXPECT_EQ(row.ImageSet(), "EBOOT aaaaaaaaaaaa PHONE bbbbbbbbbbbb");
    std::getline(lines, line);
    ASSERT_TRUE(ParseResultRow(line, row));
    EXPECT_EQ(row.label, "A1");
    EXPECT_EQ(row.usbSerial, "R58M1234");
    EXPECT_TRUE(row.efsClear);
    EXPECT_EQ(row.nandMask, 0x13);
    EXPECT_EQ(row.images.size(), 2u);
    EXPECT_EQ(row.images[1].bytes, 5);
}

TEST(ResultsFile, OnlyARegularFileThatIsNoInputIsOpened) {
    TempDir dir;
    CBenchLabels labels;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    WriteText(dir / "e.nb0", "image");
    struct Case {
        // Files the run reads, which must not be opened for results: a line appended to an image
        // would change what is sent to the phones.
        std::string path;
        std::vector<std::string> inputs;
    };
    for (const Case& c : {Case{dir / "fifo", {}}, Case{dir.Path(), {}},
                          Case{dir / "e.nb0", {dir / "e.nb0"}}, Case{dir / "no/such/dir", {}}}) {
        CResultsFile results({}, {}, labels, kStartMs, kStart);
        std::string error;
        EXPECT_FALSE(results.Open(c.path, c.inputs, error)) << c.path;
        EXPECT_FALSE(error.empty()) << c.path;
    }
    // Being refused is not enough; the image must also be left unchanged by the attempt.
    EXPECT_EQ(ReadText(dir / "e.nb0"), "image");
}

// ---------------------------------------------------------------- logs

TEST(PhoneLogs, EachPhonesLogInAFileNamedAfterItsNumberLabelAndTime) {
    TempDir dir;
    // The space and the slash both become "_" in the file name. A slash left in place would be
    // taken for a directory.
    WriteText(dir / "ports.ini", "[ports]\n1-1.2 = Bench 2/A\n");
    CBenchLabels labels;
    std::string error;
    ASSERT_TRUE(labels.Load(dir / "ports.ini", error)) << error;
    CPhoneLogs logs(labels, kStartMs, kStart);
    // The directory does not exist yet, so opening has to create it.
    ASSERT_TRUE(logs.Open(dir / "logs", error)) << error;

    std::vector<StationPhone> phones = {EndedPhone(1, "1-1.2", EndCause::None),
                                        EndedPhone(2, "", EndCause::Removed)};
    auto piece = [](int phone, const std::string& text) {
        RunEvent e;
        e.kind = RunEventKind::Log;
        e.phone = phone;
        e.text = text;
        return e;
    };
    // The pieces of the two phones alternate, as they do when phones run side by side, and must
    // still end up in separate files.
    EXPECT_TRUE(logs.Note(piece(1, "[-] Device Found. = [0] \r\n"), phones));
    EXPECT_TRUE(logs.Note(piece(2, "[StartDownload => 1] "), phones));
    EXPECT_TRUE(logs.Note(piece(1, "[Phase 1] Done\r\n"), phones));
    // Text with no phone is accepted but makes no file, so exactly two names are expected below.
    EXPECT_TRUE(logs.Note(piece(0, "of no phone\r\n"), phones));
    EXPECT_TRUE(logs.Note(EndOf(phones[0]), phones));

    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "logs"))
        names.push_back(e.path().filename());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    // The time is the phone's arrival, 1 s after kStart, with dashes in place of the colons. Phone
    // 2 has not ended, yet its file is already there.
    ASSERT_EQ(names, (std::vector<std::string>{"phone-1_Bench_2_A_2025-03-01T09-30-01.000Z.log",
                                               "phone-2_-_2025-03-01T09-30-01.000Z.log"}));
    // The text is kept byte for byte, with its carriage returns and without a line break added to
    // an unfinished line.
    EXPECT_EQ(ReadText(dir / "logs/" + names[0]), "[-] Device Found. = [0] \r\n[Phase 1] Done\r\n");
    EXPECT_EQ(ReadText(dir / "logs/" + names[1]), "[StartDownload => 1] ");

    // A name already taken (a phone of an earlier command in the same
    // millisecond) gets a numbered variant; nothing is overwritten.
    CPhoneLogs again(labels, kStartMs, kStart);
    // A directory that already exists, with logs in it, is accepted.
    ASSERT_TRUE(again.Open(dir / "logs", error)) << error;
    EXPECT_TRUE(again.Note(piece(1, "again\r\n"), phones));
    // The number goes before the extension, so the variant is still a .log file.
    EXPECT_EQ(ReadText(dir / "logs/phone-1_Bench_2_A_2025-03-01T09-30-01.000Z-2.log"), "again\r\n");
    EXPECT_EQ(ReadText(dir / "logs/" + names[0]), "[-] Device Found. = [0] \r\n[Phase 1] Done\r\n");
}

}  // namespace
