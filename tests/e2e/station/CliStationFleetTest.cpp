// orvane-cli station --fleet with a real PostgreSQL server of the test's own:
// the database's records equal the ledger's, a server stopped in the middle of
// the shift loses and doubles nothing, a station killed mid-write leaves its
// phones unfinished in the database too, and a database that refuses the
// station is said once while the phones are written. One cluster serves every
// case of the binary; each case has its own database.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "e2e/station/StationRig.h"
#include "phonesim/PhoneSim.h"
#include "platform/JsonValue.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/ImageSet.h"
#include "support/PgCluster.h"
#include "support/WaitFor.h"

namespace {

constexpr int kRunBoundMs = 150000;

class CliStationFleet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_cluster = new PgCluster(); }
    static void TearDownTestSuite() {
        delete s_cluster;
        s_cluster = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_cluster->Ready()) << s_cluster->Error();
        db = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : db) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        s_cluster->Query("SELECT 1");  // the server answers
        PGconn* conn = s_cluster->Connect();
        PGresult* r = PQexec(conn, ("CREATE DATABASE " + db).c_str());
        ASSERT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
        PQclear(r);
        PQfinish(conn);
        ASSERT_TRUE(images.WriteTo(rig.dir));
        options.unsetEnv = {"ORVANE_BUS", "PGPASSWORD", "PGSERVICE"};
        options.setEnv = {"PGPASSFILE=" + s_cluster->PassFile()};
        options.cwd = rig.dir;
    }

    // A phone on socket 1-1.(i+1), started now.
    PhoneSim& AddPhone(unsigned i, std::optional<FaultPoint> silentFrom = std::nullopt) {
        PhoneSimConfig cfg = images.Phone(rig.busDir);
        cfg.interfaceIndex = i;
        cfg.comPort = static_cast<int>(3 + i);
        cfg.usbPath = "1-1." + std::to_string(i + 1);
        cfg.clock = &phoneClock;
        cfg.faults.silentFrom = silentFrom;
        phones.push_back(std::make_unique<PhoneSim>(cfg));
        EXPECT_TRUE(phones.back()->Start()) << phones.back()->Error();
        return *phones.back();
    }

    std::vector<std::string> StationArgs(const std::string& url,
                                         std::vector<std::string> more) const {
        std::vector<std::string> args = {
            "station", "--json", "--bus", rig.busDir, "--eboot", rig.Path("e.nb0"), "--pda",
            rig.Path("p.bin"), "--phone", rig.Path("m.bin"), "--results",
            rig.Path("results.jsonl"), "--fleet", url, "--timeout", "140"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // "run_id|kind" of every record of the ledger, and of the database.
    std::multiset<std::string> LedgerKeys() const {
        std::multiset<std::string> keys;
        for (const JsonValue& r : ParseJsonLines(ReadText(rig.Path("results.jsonl"))).objects) {
            keys.insert(r["run_id"].string + "|" + r["record"].string);
        }
        return keys;
    }
    std::multiset<std::string> DatabaseKeys() const {
        std::multiset<std::string> keys;
        if (s_cluster->Query("SELECT to_regclass('orvane_records') IS NOT NULL", db) != "t\n") {
            return keys;  // no station has made the schema yet
        }
        const std::string rows =
            s_cluster->Query("SELECT run_id, kind FROM orvane_records", db);
        std::size_t at = 0;
        for (std::size_t end; (end = rows.find('\n', at)) != std::string::npos; at = end + 1) {
            keys.insert(rows.substr(at, end - at));
        }
        return keys;
    }
    static int Count(const std::string& out, const std::string& kind) {
        int n = 0;
        for (const JsonValue& l : ParseJsonLines(out).objects) n += l["kind"].string == kind;
        return n;
    }

    static PgCluster* s_cluster;
    StationRig rig;
    ImageSet images{20000, 300000, 0x00380000 + 4096};
    FakeClock phoneClock;
    std::vector<std::unique_ptr<PhoneSim>> phones;
    ChildOptions options;
    std::string db;
};

PgCluster* CliStationFleet::s_cluster = nullptr;

// Two phones with the server up, one while it is stopped, then it starts
// again while the last phone is written: every record of the ledger is in the
// database exactly once, with the phones' times as the ledger has them; the
// backlog was said. (The last phone keeps the station running while the
// forwarder's retry finds the server again, however slow the build.)
TEST_F(CliStationFleet, EveryRecordOnceThoughTheServerStoppedMidShift) {
    AddPhone(0);
    AddPhone(1);
    ChildProcess cli(ORVANE_CLI_EXE, StationArgs(s_cluster->Url(db), {"--count", "4"}), options);
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(WaitFor([&] { return DatabaseKeys().size() == 4; }, kRunBoundMs)) << cli.Err();
    ASSERT_TRUE(s_cluster->Stop());
    AddPhone(2);
    ASSERT_TRUE(WaitFor([&] { return Count(cli.Out(), "end") == 3; }, kRunBoundMs)) << cli.Err();
    ASSERT_TRUE(s_cluster->Start()) << s_cluster->Error();
    AddPhone(3);
    ASSERT_TRUE(WaitFor([&] { return DatabaseKeys().size() == 8; }, kRunBoundMs)) << cli.Err();
    ASSERT_EQ(cli.Wait(kRunBoundMs), 0) << cli.Err();

    const std::multiset<std::string> ledger = LedgerKeys();
    EXPECT_EQ(ledger.size(), 8u) << "a begin and an end per phone";
    EXPECT_EQ(DatabaseKeys(), ledger);
    // The times of the database are those of the ledger.
    const std::string times = s_cluster->Query(
        "SELECT count(*) FROM orvane_records WHERE kind = 'end' AND"
        " to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') = record->>'end'"
        " AND to_char(started AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') ="
        " record->>'start'",
        db);
    EXPECT_EQ(times, "4\n");
    EXPECT_EQ(s_cluster->Query("SELECT version FROM orvane_schema", db), "1\n");

    int lost = 0, back = 0;
    std::uint64_t lastUnsent = 99;
    for (const JsonValue& l : ParseJsonLines(cli.Out()).objects) {
        if (l["kind"].string != "fleet") continue;
        lost += l["text"].string.find("cannot") != std::string::npos;
        back += l["text"].string.find("reached again") != std::string::npos;
        lastUnsent = static_cast<std::uint64_t>(l["unsent"].number);
    }
    EXPECT_EQ(lost, 1) << "said once: " << cli.Out();
    EXPECT_EQ(cli.Err().find("NOTICE"), std::string::npos) << "the server's notices are not printed";
    EXPECT_EQ(back, 1) << cli.Out();
    EXPECT_EQ(lastUnsent, 0u) << "the last fleet line says nothing is left";
}

// Killed while two phones are written: their begins are in the database, and
// the next start reports them unfinished there as well as locally.
TEST_F(CliStationFleet, AKilledStationsPhonesAreUnfinishedInTheDatabase) {
    AddPhone(0, FaultPoint{SimStep::OsRequest, 1});
    AddPhone(1, FaultPoint{SimStep::OsRequest, 1});
    {
        ChildProcess cli(ORVANE_CLI_EXE, StationArgs(s_cluster->Url(db), {}), options);
        ASSERT_TRUE(cli.Started());
        ASSERT_TRUE(WaitFor([&] { return DatabaseKeys().size() == 2; }, kRunBoundMs))
            << cli.Err();
        cli.Kill();
    }
    for (auto& phone : phones) phone->Stop();
    ChildProcess again(ORVANE_CLI_EXE, StationArgs(s_cluster->Url(db), {"--timeout", "1"}),
                       options);
    ASSERT_TRUE(again.Started());
    again.Wait(kRunBoundMs);
    EXPECT_EQ(Count(again.Out(), "unfinished"), 2) << again.Out();
    EXPECT_EQ(s_cluster->Query("SELECT kind, count(*) FROM orvane_records GROUP BY kind"
                               " ORDER BY kind",
                               db),
              "begin|2\nunfinished|2\n");
    EXPECT_EQ(DatabaseKeys(), LedgerKeys());
}

// A wrong password: said once, never the password; the phones are written
// and the records wait in the ledger.
TEST_F(CliStationFleet, AWrongPasswordIsSaidOnceAndThePhonesAreWritten) {
    AddPhone(0);
    AddPhone(1);
    const std::string wrong = "Wr0ng-pw-zz";
    ChildOptions noPassFile = options;
    noPassFile.setEnv = {"PGPASSFILE=/nonexistent"};
    ChildProcess cli(ORVANE_CLI_EXE,
                     StationArgs(s_cluster->Url(db) + "?password=" + wrong, {"--count", "2"}),
                     noPassFile);
    ASSERT_TRUE(cli.Started());
    ASSERT_EQ(cli.Wait(kRunBoundMs), 0) << cli.Err();
    int said = 0;
    for (const JsonValue& l : ParseJsonLines(cli.Out()).objects) {
        if (l["kind"].string == "fleet" && l["text"].string.find("cannot") != std::string::npos) {
            ++said;
            EXPECT_NE(l["text"].string.find("password authentication failed"), std::string::npos)
                << l["text"].string;
        }
    }
    EXPECT_EQ(said, 1) << cli.Out();
    EXPECT_EQ(Count(cli.Out(), "end"), 2);
    EXPECT_EQ(cli.Out().find(wrong), std::string::npos);
    EXPECT_EQ(cli.Err().find(wrong), std::string::npos);
    EXPECT_NE(cli.Out().find("\"fleet: 4 unsent\""), std::string::npos) << cli.Out();
}

// Two stations into one database: `results --fleet` reports them together,
// per station and per socket, and --station picks one.
TEST_F(CliStationFleet, TwoStationsIntoOneDatabaseAreReportedTogether) {
    for (const char* id : {"line1-a", "line1-b"}) {
        AddPhone(static_cast<unsigned>(phones.size()));
        std::vector<std::string> args = StationArgs(s_cluster->Url(db), {"--count", "1",
                                                                         "--station-id", id});
        args[11] = rig.Path(std::string(id) + ".jsonl");  // each station's own results file
        ChildProcess cli(ORVANE_CLI_EXE, args, options);
        ASSERT_TRUE(cli.Started());
        ASSERT_EQ(cli.Wait(kRunBoundMs), 0) << cli.Err();
    }
    ChildProcess report(ORVANE_CLI_EXE, {"results", "--fleet", s_cluster->Url(db)}, options);
    ASSERT_TRUE(report.Started());
    ASSERT_EQ(report.Wait(kRunBoundMs), 0) << report.Err();
    const std::string out = report.Out();
    EXPECT_EQ(out.substr(0, 38), "phones     2\ncompleted  2\nfailed     0") << out;
    EXPECT_NE(out.find("by station:\n  line1-a  1 phone, 1 completed (100.0 %)\n"
                       "  line1-b  1 phone, 1 completed (100.0 %)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  line1-b 1-1.2  1 phone"), std::string::npos) << out;

    ChildProcess one(ORVANE_CLI_EXE,
                     {"results", "--fleet", s_cluster->Url(db), "--station", "line1-b", "--csv"},
                     options);
    ASSERT_TRUE(one.Started());
    ASSERT_EQ(one.Wait(kRunBoundMs), 0) << one.Err();
    const std::string csv = one.Out();
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << "a header and a row: " << csv;
    EXPECT_NE(csv.find(",1-1.2,"), std::string::npos) << csv;
}

// A URL that is none is refused before any phone is taken, without echoing it.
TEST_F(CliStationFleet, AMalformedUrlIsRefusedAtStart) {
    AddPhone(0);
    for (const std::string url : {"postgresql://u:s3cret@host:99999999/db?x=%zz",
                                  "mysql://u:s3cret@host/db", "postgresql://u:s3cret@host/db?nope=1"}) {
        ChildProcess cli(ORVANE_CLI_EXE, StationArgs(url, {}), options);
        ASSERT_TRUE(cli.Started());
        EXPECT_EQ(cli.Wait(kRunBoundMs), 2) << url << cli.Err();
        EXPECT_NE(cli.Err().find("--fleet wants a PostgreSQL URL"), std::string::npos) << cli.Err();
        EXPECT_EQ(cli.Err().find("s3cret"), std::string::npos);
        EXPECT_EQ(Count(cli.Out(), "arrival"), 0);
    }
    EXPECT_FALSE(phones[0]->Report().helloAnswered) << "no phone was taken";
}

}  // namespace
