// orvane-cli results: a results file's totals (completed, failed by cause, per
// bench label, per image set) and its rows as CSV, with --since; lines that
// are no results (one torn by a crash) are skipped and counted.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/Cli.h"
#include "support/TempDir.h"

namespace {

// Builds one results line by hand, so these tests don't lean on the code that writes such files.
// Label and text are pasted in unescaped and must already be valid inside a JSON string. The start
// and duration are the same in every row whatever the end, and only an EBOOT image is given.
std::string Row(int phone, const std::string& label, const std::string& outcome,
                const std::string& cause, const std::string& end, const std::string& sha,
                const std::string& text = "") {
    return "{\"phone\":" + std::to_string(phone) + ",\"usb_path\":\"1-1." + std::to_string(phone) +
           "\",\"label\":\"" + label +
           "\",\"slot\":0,\"com_port\":3,\"images\":[{\"image\":"
           "\"EBOOT\",\"bytes\":20000,\"sha256\":\"" +
           sha +
           "\"}],\"options\":{\"efs_clear\":"
           "true,\"boot_update\":false,\"nand_mask\":null,\"upgrader\":false},\"outcome\":\"" +
           outcome + "\",\"cause\":\"" + cause + "\",\"phase\":3,\"text\":\"" + text +
           "\",\"start\":\"2026-12-15T07:59:00.000Z\",\"end\":\"" + end +
           "\",\"duration_ms\":41300}\n";
}

const std::string kShaA(64, 'a');
// The first 12 digits differ from those of kShaA, as the totals print only that much of a hash.
const std::string kShaB = "0123456789ab" + std::string(52, 'c');

// The rows end an hour apart, so a --since value can cut between any two. The last line is torn
// and has no line end.
const std::string kFile =
    Row(1, "A1", "completed", "none", "2026-12-15T08:00:00.000Z", kShaA) +
    Row(2, "A1", "failed", "block_refused", "2026-12-15T09:00:00.000Z", kShaA) +
    Row(3, "B1", "completed", "none", "2026-12-15T10:00:00.000Z", kShaB) +
    Row(4, "B1", "failed", "removed", "2026-12-15T11:00:00.000Z", kShaB) +
    Row(5, "B1", "interrupted", "stopped", "2026-12-16T00:00:00.000Z", kShaB, "a, \\\"b\\\"") +
    "{\"phone\":6,\"usb_pa";  // cut short by a crash

// The output must match in full, but only when rc is 0. The err text need only occur somewhere in
// stderr, so an empty one checks nothing.
struct Case {
    const char* name;
    std::vector<std::string> options;
    int rc;
    std::string out;
    std::string err;  // part of stderr
};

const std::string kCsvHeader =
    "phone,label,usb_path,usb_serial,slot,com_port,outcome,cause,phase,text,start,end,duration_ms,"
    "eboot_bytes,eboot_sha256,pda_bytes,pda_sha256,phone_bytes,phone_sha256,efs_clear,"
    "boot_update,nand_mask,upgrader\r\n";

const Case kCases[] = {
    {"totals",
     {},
     0,
     "phones     5\n"
     "completed  2\n"
     "failed     2\n"
     "  block_refused  1\n"
     "  removed        1\n"
     "stopped    1 (not failures of the phones)\n"
     "  stopped  1\n"
     "yield      50.0 % of the phones not stopped\n"
     "first      2026-12-15T07:59:00.000Z\n"
     "last       2026-12-16T00:00:00.000Z\n"
     "span       16 h 1 min\n"
     "per hour   0.3\n"
     "cycle      mean 41.3 s, median 41.3 s, worst 41.3 s\n"
     "by label:\n"
     "  A1  2 phones, 1 completed (50.0 %); block_refused 1\n"
     "  B1  3 phones, 1 completed (50.0 %); removed 1, stopped 1\n"
     "by image set:\n"
     "  EBOOT 0123456789ab  3 phones, 1 completed (50.0 %); removed 1, stopped 1\n"
     "  EBOOT aaaaaaaaaaaa  2 phones, 1 completed (50.0 %); block_refused 1\n",
     "1 line of"},
    {"since a time",
     {"--since", "2026-12-15T09:30"},
     0,
     "phones     3\n"
     "completed  1\n"
     "failed     1\n"
     "  removed  1\n"
     "stopped    1 (not failures of the phones)\n"
     "  stopped  1\n"
     "yield      50.0 % of the phones not stopped\n"
     "first      2026-12-15T07:59:00.000Z\n"
     "last       2026-12-16T00:00:00.000Z\n"
     "span       16 h 1 min\n"
     "per hour   0.2\n"
     "cycle      mean 41.3 s, median 41.3 s, worst 41.3 s\n"
     "by label:\n"
     "  B1  3 phones, 1 completed (50.0 %); removed 1, stopped 1\n"
     "by image set:\n"
     "  EBOOT 0123456789ab  3 phones, 1 completed (50.0 %); removed 1, stopped 1\n",
     ""},
    {"since a day, nothing after",
     {"--since", "2026-12-17"},
     0,
     "phones     0\ncompleted  0\nfailed     0\n",
     ""},
    {"csv since the last hour",
     {"--csv", "--since=2026-12-15T11:00:00Z"},
     0,
     kCsvHeader +
         "4,B1,1-1.4,,0,3,failed,removed,3,,2026-12-15T07:59:00.000Z,2026-12-15T11:00:00.000Z,"
         "41300,20000," +
         kShaB +
         ",,,,,yes,no,,no\r\n"
         "5,B1,1-1.5,,0,3,interrupted,stopped,3,\"a, \"\"b\"\"\",2026-12-15T07:59:00.000Z,"
         "2026-12-16T00:00:00.000Z,41300,20000," +
         kShaB + ",,,,,yes,no,,no\r\n",
     ""},
    {"a time that is none", {"--since", "2026-12-15T25:00"}, 2, "", "--since wants"},
    {"a time with a sign", {"--since", "2026-+1-15"}, 2, "", "--since wants"},
    {"an unknown option", {"--json"}, 2, "", "unknown option"},
};

TEST(ResultsCommand, TotalsAndCsvOfAResultsFile) {
    TempDir dir;
    const std::string path = dir / "results.jsonl";
    // The unnamed stream is closed at the end of this statement, so the content is on disk before
    // the command reads it.
    std::ofstream(path, std::ios::binary) << kFile;
    for (const Case& c : kCases) {
        std::vector<std::string> args = {"results", path};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::ostringstream out, err;
        CliIo io{out, err};
        EXPECT_EQ(RunCli(args, io), c.rc) << c.name << ": " << err.str();
        if (c.rc == 0) {
            EXPECT_EQ(out.str(), c.out) << c.name;
        }
        EXPECT_NE(err.str().find(c.err), std::string::npos) << c.name << ": " << err.str();
    }
}

TEST(ResultsCommand, AFileThatCannotBeReadIsSaid) {
    TempDir dir;
    // Opening a directory for reading can succeed on Linux and fail only at the first read, so
    // both points of failure are covered.
    for (const std::string& path : {dir / "missing.jsonl", dir.Path()}) {
        std::ostringstream out, err;
        CliIo io{out, err};
        EXPECT_EQ(RunCli({"results", path}, io), 1) << path;
        EXPECT_NE(err.str().find(path), std::string::npos) << err.str();
    }
    // A line far longer than any results line is skipped without being held.
    const std::string path = dir / "long.jsonl";
    // One line of 1,048,576 brackets stands before a good row, which must still be found and
    // counted.
    std::ofstream(path, std::ios::binary)
        << std::string(1 << 20, '[') << "\n"
        << Row(1, "A1", "completed", "none", "2026-12-15T08:00:00.000Z", kShaA);
    std::ostringstream out, err;
    CliIo io{out, err};
    EXPECT_EQ(RunCli({"results", path}, io), 0);
    // The first 25 characters are the 12 of the phones line, its line break and the 12 of the
    // completed line.
    EXPECT_EQ(out.str().substr(0, 25), "phones     1\ncompleted  1");
    EXPECT_NE(err.str().find("1 line of"), std::string::npos) << err.str();
}

// The phone's own failures and the socket's are totalled apart, and the
// sockets that were suspect are listed; an old line without them counts for
// neither side.
TEST(ResultsCommand, FailuresOfThePhoneAndOfTheSocketApart) {
    TempDir dir;
    const std::string path = dir / "results.jsonl";
    auto with = [](std::string row, const std::string& fields) {
        row.insert(row.rfind('}'), fields);
        return row;
    };
    std::ofstream(path, std::ios::binary)
        << with(Row(1, "A1", "failed", "block_refused", "2026-12-15T08:00:00.000Z", kShaA),
                ",\"cause_side\":\"phone\",\"socket_failures\":1,\"socket_suspect\":false")
        << with(Row(2, "A1", "failed", "port_never_came", "2026-12-15T08:01:00.000Z", kShaA),
                ",\"cause_side\":\"socket\",\"socket_failures\":2,\"socket_suspect\":true")
        << with(Row(3, "A1", "failed", "removed", "2026-12-15T08:02:00.000Z", kShaA),
                ",\"cause_side\":\"socket\",\"socket_failures\":3,\"socket_suspect\":true")
        << Row(4, "B1", "failed", "removed", "2026-12-15T08:03:00.000Z", kShaA);
    std::ostringstream out, err;
    CliIo io{out, err};
    EXPECT_EQ(RunCli({"results", path}, io), 0) << err.str();
    EXPECT_NE(out.str().find("  of them the phone's own 1, the socket's 2\n"), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("suspect sockets:\n  A1  2 phones ended while suspect\n"),
              std::string::npos)
        << out.str();
}

}  // namespace
