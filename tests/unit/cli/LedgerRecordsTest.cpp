// A station's ledger as a line gathers it: each run's id and the station's on
// every record, JSON line and log name; a begin record before the phone's
// first byte and its end after; the runs that began and never ended read back
// as unfinished (by `orvane-cli results` and by the next station run), older
// ledgers of end lines alone still read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "cli/Cli.h"
#include "cli/JsonEvents.h"
#include "image/FileIo.h"
#include "ledger/LedgerLines.h"
#include "ledger/ResultRows.h"
#include "ledger/ResultsReader.h"
#include "ledger/StationLedger.h"
#include "platform/JsonValue.h"
#include "station/PhoneSelection.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// The first tests let a CStationLedger write its file and read it back through the same parsers
// the reports use; the later ones feed hand-written lines to those parsers and to the results
// command. Begin gives a phone its run id and writes the begin record, Note takes the events that
// follow, and the end record repeats that id. CUnfinishedRuns pairs the two by id, so a begin
// without an end is what marks a run as unfinished. The clock and wall time are fixed, which makes
// the times in the records exact.
const auto kStart = std::chrono::system_clock::time_point(std::chrono::milliseconds(1740821400000));
constexpr std::uint64_t kStartMs = 5000;

// Phones count from 1 and slots from 0: phone 2 is slot 1 on path 1-1.2 and arrives 2000 ms after
// the start.
StationPhone Phone(int number) {
    StationPhone p;
    p.number = number;
    p.slot = number - 1;
    p.usbPath = "1-1." + std::to_string(number);
    p.arrivalMs = kStartMs + 1000u * static_cast<unsigned>(number);
    return p;
}

// An end event is built from the phone's own cause, text and end time, so endMs must be set before
// the call. The other kinds begin as an arrival and have their kind overwritten, so a log event
// carries the arrival's time.
RunEvent EventOf(const StationPhone& p, RunEventKind kind) {
    RunEvent e = kind == RunEventKind::End ? MakeEnd(p.slot, RunPhase::Modem, p.cause, p.text, p.endMs)
                                           : MakeArrival(p.slot, RunDevice::Interface, 0, p.arrivalMs);
    e.kind = kind;
    e.usbPath = p.usbPath;
    e.phone = p.number;
    if (kind == RunEventKind::Log) e.text = "opened\n";
    return e;
}

std::vector<ResultRow> ReadRows(const std::string& path) {
    std::vector<ResultRow> rows;
    CFd fd = OpenRegularForRead(path);
    EXPECT_TRUE(fd.IsOpen());
    EXPECT_TRUE(ForEachLedgerLine(
        fd.Get(),
        [&](const std::string& line) {
            // A fresh row for each line keeps a field that one record lacks from showing the value
            // of the record before.
            ResultRow row;
            EXPECT_TRUE(ParseLedgerLine(line, row)) << line;
            rows.push_back(row);
        },
        [] { ADD_FAILURE() << "a long line"; }));
    return rows;
}

TEST(LedgerRecords, EveryRecordEventAndLogOfARunCarriesItsIdAndTheStations) {
    TempDir dir;
    CBenchLabels labels;
    CStationLedger ledger(labels, kStartMs, kStart);
    // Set before the first Begin, so that the station's id is there when the first record is made.
    ledger.Identity().SetStationId("line3-st07");
    PhoneSelection selection;
    std::string error;
    ASSERT_TRUE(ledger.OpenResults(dir / "results.jsonl", selection, {}, error)) << error;
    ASSERT_TRUE(ledger.OpenLogs(dir / "logs", error)) << error;
    std::ostringstream json;
    CJsonEventWriter writer(json, kStartMs, kStart);
    // The writer gets the identity before a run exists, yet its lines must carry ids that Begin
    // gives out later, so it has to look at the ledger's own object. The ledger is declared first
    // and so outlives the writer.
    writer.SetIdentity(&ledger.Identity());

    std::vector<StationPhone> phones = {Phone(1), Phone(2)};
    for (const StationPhone& p : phones) {
        // Zero is success. Begin comes before the phone's events because the lines and logs made
        // from them need the run id.
        EXPECT_EQ(ledger.Begin(p), 0);
        for (RunEventKind kind : {RunEventKind::Arrival, RunEventKind::Log}) {
            const RunEvent e = EventOf(p, kind);
            ledger.Note(e, phones);
            writer.Write(e);
        }
    }
    // Phone 1 ends; phone 2 is still being written when the station dies.
    phones[0].ended = true;
    phones[0].endMs = kStartMs + 40000;
    ledger.Note(EventOf(phones[0], RunEventKind::End), phones);
    writer.Write(EventOf(phones[0], RunEventKind::End));

    const std::string id1 = ledger.Identity().Of(1), id2 = ledger.Identity().Of(2);
    // The form of a random UUID: the third group starts with the version, 4, and the fourth with
    // the variant, one of 8, 9, a or b.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(id1, uuid)) << id1;
    EXPECT_TRUE(std::regex_match(id2, uuid)) << id2;
    EXPECT_NE(id1, id2);

    const std::vector<ResultRow> rows = ReadRows(dir / "results.jsonl");
    // The arrivals and log events passed to Note add no record of their own; four of them went in.
    ASSERT_EQ(rows.size(), 3u) << "two begins, then phone 1's end";
    EXPECT_EQ(rows[0].record, LedgerRecord::Begin);
    EXPECT_EQ(rows[0].runId, id1);
    EXPECT_EQ(rows[0].start, "2025-03-01T09:30:01.000Z");
    EXPECT_EQ(rows[1].record, LedgerRecord::Begin);
    EXPECT_EQ(rows[1].runId, id2);
    EXPECT_EQ(rows[1].usbPath, "1-1.2");
    EXPECT_EQ(rows[2].record, LedgerRecord::End);
    EXPECT_EQ(rows[2].runId, id1) << "the end carries its begin's run id";
    for (const ResultRow& r : rows) EXPECT_EQ(r.station, "line3-st07");

    for (const JsonValue& line : ParseJsonLines(json.str()).objects) {
        EXPECT_EQ(line["station"].string, "line3-st07");
        EXPECT_EQ(line["run_id"].string, line["phone"].number == 1 ? id1 : id2);
    }
    // Counts the log files whose name holds one of the two ids; a log without an id would leave
    // this below 2.
    int named = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir / "logs")) {
        const std::string name = e.path().filename();
        named += name.find(id1) != std::string::npos || name.find(id2) != std::string::npos;
    }
    EXPECT_EQ(named, 2) << "each log's name ends in its run id";

    // Read back: phone 2 is unfinished, and once reported it is not again.
    CUnfinishedRuns unfinished;
    for (const ResultRow& r : rows) unfinished.Add(r);
    ASSERT_EQ(unfinished.Unreported().size(), 1u);
    EXPECT_EQ(unfinished.Unreported()[0].runId, id2);
    // Appends a third kind of record, which names the run as reported without ending it. The file
    // has to be read again afterwards, since the rows read earlier do not include the note.
    EXPECT_EQ(ledger.NoteUnfinished(id2, kStartMs + 50000), 0);
    CUnfinishedRuns again;
    for (const ResultRow& r : ReadRows(dir / "results.jsonl")) again.Add(r);
    EXPECT_TRUE(again.Unreported().empty());
    ASSERT_EQ(again.Unfinished().size(), 1u) << "still unfinished for the reports";
    EXPECT_EQ(again.Unfinished()[0].runId, id2);
}

// This line has no record kind, run id or station, and must still be taken as an end. Of the lines
// below it, kBegin and kEnd share the run id r-2, while r-3 begins in kBegin3 and has no end.
const char kEndOld[] =
    R"({"phone":1,"usb_path":"1-1.1","label":"A1","slot":0,"com_port":3,"images":[],)"
    R"("options":{},"outcome":"completed","cause":"none","phase":3,"text":"",)"
    R"("start":"2026-12-15T07:59:00.000Z","end":"2026-12-15T08:00:00.000Z","duration_ms":60000})";
const char kBegin[] =
    R"({"record":"begin","run_id":"r-2","station":"st","phone":2,"usb_path":"1-1.2",)"
    R"("label":"A2","usb_serial":null,"slot":1,"images":[],"options":{},)"
    R"("time":"2026-12-15T08:01:00.000Z"})";
const char kEnd[] =
    R"({"record":"end","run_id":"r-2","station":"st","phone":2,"usb_path":"1-1.2",)"
    R"("label":"A2","slot":1,"com_port":4,"images":[],"options":{},"outcome":"failed",)"
    R"("cause":"removed","phase":2,"text":"","start":"2026-12-15T08:01:00.000Z",)"
    R"("end":"2026-12-15T08:01:30.000Z","duration_ms":30000})";
const char kBegin3[] =
    R"({"record":"begin","run_id":"r-3","station":"st","phone":3,"usb_path":"1-1.3",)"
    R"("label":"A3","slot":2,"images":[],"options":{},"time":"2026-12-15T08:02:00.000Z"})";

// A station that died in the middle of a record left a fragment: the next
// station's begin record is a line of its own, not the fragment's tail.
TEST(LedgerRecords, ABeginAfterATornRecordIsALineOfItsOwn) {
    TempDir dir;
    const std::string path = dir / "results.jsonl";
    {
        std::ofstream torn(path);
        // The fragment stops inside a key and has no line end. If the next record were appended
        // straight to it, the two would form one unreadable line and the new run's begin would be
        // lost.
        torn << kBegin3 << "\n" << R"({"record":"end","run_id":"r-3","sta)";
    }
    CBenchLabels labels;
    CStationLedger ledger(labels, kStartMs, kStart);
    PhoneSelection selection;
    std::string error;
    ASSERT_TRUE(ledger.OpenResults(path, selection, {}, error)) << error;
    EXPECT_EQ(ledger.Begin(Phone(1)), 0);

    std::vector<ResultRow> records;
    int unreadable = 0;
    ASSERT_TRUE(ReadLedgerFile(
        path, [&](const ResultRow& r) { records.push_back(r); }, unreadable, error))
        << error;
    // Three lines give one unreadable and two records: the begin of r-3, which was there before,
    // and the new one.
    EXPECT_EQ(unreadable, 1) << "the fragment alone";
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].record, LedgerRecord::Begin);
    EXPECT_EQ(records[1].runId, ledger.Identity().Of(1));
}

TEST(LedgerRecords, TheReaderTakesOldAndNewLinesAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::string line;
        bool taken;
        // Not checked in the rows that are refused, where the value just fills the field.
        LedgerRecord record;
    };
    const Case cases[] = {
        {"an end line of an older station", kEndOld, true, LedgerRecord::End},
        {"a begin", kBegin, true, LedgerRecord::Begin},
        {"an end", kEnd, true, LedgerRecord::End},
        {"a note of a reported run",
         R"({"record":"unfinished","run_id":"r-3","station":"st","time":"2026-12-15T09:00:00.000Z"})",
         true, LedgerRecord::Unfinished},
        {"a begin cut short", std::string(kBegin).substr(0, 60), false, LedgerRecord::Begin},
        {"a begin without its run id",
         R"({"record":"begin","phone":2,"time":"2026-12-15T08:01:00.000Z"})", false,
         LedgerRecord::Begin},
        {"a record of an unknown kind", R"({"record":"pause","run_id":"r"})", false,
         LedgerRecord::Begin},
        {"an end without its time", R"({"outcome":"completed","cause":"none"})", false,
         LedgerRecord::End},
    };
    for (const Case& c : cases) {
        ResultRow row;
        EXPECT_EQ(ParseLedgerLine(c.line, row), c.taken) << c.name;
        if (c.taken) {
            EXPECT_EQ(row.record, c.record) << c.name;
        }
        // ParseLedgerLine takes the three kinds of record, ParseResultRow just the ends, so begins
        // and notes cannot be counted as results.
        EXPECT_EQ(ParseResultRow(c.line, row), c.taken && c.record == LedgerRecord::End) << c.name;
    }
}

TEST(LedgerRecords, ResultsReportsTheRunsThatNeverEnded) {
    TempDir dir;
    const std::string path = dir / "results.jsonl";
    // An older station's line, a run that ended, one that never did, and a
    // last line cut by the power going.
    std::ofstream(path, std::ios::binary) << kEndOld << "\n"
                                          << kBegin << "\n"
                                          << kBegin3 << "\n"
                                          << kEnd << "\n"
                                          << std::string(kBegin).substr(0, 50);
    std::ostringstream out, err;
    CliIo io{out, err};
    ASSERT_EQ(RunCli({"results", path}, io), 0) << err.str();
    // The first 38 characters are two lines of 13 with their line ends and a third of 12. The
    // unfinished run is not among the 2 phones, which are the two end records.
    EXPECT_EQ(out.str().substr(0, 38), "phones     2\ncompleted  1\nfailed     1");
    EXPECT_NE(out.str().find("unfinished 1\n  A3  phone 3  run r-3  station st  began "
                             "2026-12-15T08:02:00.000Z: this phone's state is unknown; write it "
                             "again\n"),
              std::string::npos)
        << out.str();
    // The cut line is reported on the error stream while the command still returns 0, so one torn
    // record does not cost the whole report.
    EXPECT_NE(err.str().find("1 line of"), std::string::npos) << "the cut line: " << err.str();

    std::ostringstream csv, csvErr;
    CliIo csvIo{csv, csvErr};
    ASSERT_EQ(RunCli({"results", path, "--csv"}, csvIo), 0);
    // The line end in front anchors the match at the start of a row. Fields an unfinished run has
    // no value for stay empty, so the later columns keep their places.
    EXPECT_NE(csv.str().find("\r\n3,A3,1-1.3,,2,,unfinished,unknown,"), std::string::npos)
        << csv.str();
    std::ostringstream later, laterErr;
    CliIo laterIo{later, laterErr};
    // The run of r-3 began at 08:02, a minute before the bound, and having no end it can be judged
    // by its begin alone.
    ASSERT_EQ(RunCli({"results", path, "--since", "2026-12-15T08:03"}, laterIo), 0);
    EXPECT_EQ(later.str().find("unfinished"), std::string::npos) << "began before --since";
}

// The shift's report: its first and last phone, span, phones per hour, the
// cycle times' mean, median and worst, and --until.
TEST(LedgerRecords, TheShiftReportSaysItsSpanRateAndCycleTimes) {
    // The duration is passed apart from the two times, so a caller must keep them in step:
    // 08:00:00 to 08:00:30 goes with 30000.
    auto end = [](int phone, const char* start, const char* endTime, int ms, const char* cause) {
        return std::string(R"({"record":"end","run_id":"r)") + std::to_string(phone) +
               R"(","station":"st","phone":)" + std::to_string(phone) +
               R"(,"label":"A1","images":[],"options":{},"outcome":")" +
               (std::string(cause) == "none" ? "completed" : "failed") + R"(","cause":")" +
               cause + R"(","start":")" + start + R"(","end":")" + endTime +
               R"(","duration_ms":)" + std::to_string(ms) + "}\n";
    };
    TempDir dir;
    const std::string path = dir / "results.jsonl";
    std::ofstream(path, std::ios::binary)
        << end(1, "2026-12-15T08:00:00.000Z", "2026-12-15T08:00:30.000Z", 30000, "none")
        << end(2, "2026-12-15T08:10:00.000Z", "2026-12-15T08:11:00.000Z", 60000, "removed")
        << end(3, "2026-12-15T08:20:00.000Z", "2026-12-15T08:21:30.000Z", 90000, "none")
        << end(4, "2026-12-15T08:59:50.000Z", "2026-12-15T09:00:00.000Z", 10000, "none");
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> lines;
    };
    // The four cycles are 30, 60, 90 and 10 s: the mean is 190 / 4 = 47.5 and the median lies
    // halfway between 30 and 60. Failed phones count in these and in the hourly rate, 4 phones in
    // the hour from the first start to the last end. With --until 09:00 the fourth phone drops out
    // although it started before, so its end is what counts and the bound itself is excluded; 30,
    // 60 and 90 remain.
    const Case cases[] = {
        {{},
         {"yield      75.0 % of the phones not stopped\n", "first      2026-12-15T08:00:00.000Z\n",
          "last       2026-12-15T09:00:00.000Z\n", "span       1 h 0 min\n", "per hour   4.0\n",
          "cycle      mean 47.5 s, median 45.0 s, worst 90.0 s\n",
          "by station:\n  st  4 phones, 3 completed (75.0 %); removed 1\n",
          "  st A1  4 phones"}},
        {{"--until", "2026-12-15T09:00"},
         {"phones     3\n", "cycle      mean 60.0 s, median 60.0 s, worst 90.0 s\n"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"results", path};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::ostringstream out, err;
        CliIo io{out, err};
        ASSERT_EQ(RunCli(args, io), 0) << err.str();
        for (const std::string& line : c.lines) {
            // Each text is looked for anywhere in the report, so the order of its parts is not
            // tested here.
            EXPECT_NE(out.str().find(line), std::string::npos) << line << " in\n" << out.str();
        }
    }
}

}  // namespace
