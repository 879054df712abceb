// What the station window keeps beyond its own shift: its results forwarded to
// the fleet's database (a real PostgreSQL server of the test's own) and sent
// by the close; the runs an earlier station left unfinished, said once; a
// wrong --fleet refused at start without being shown.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/ChildProcess.h"
#include "support/PgCluster.h"
#include "support/ScopedEnv.h"
#include "ui/LogBox.h"
#include "ui/window/StationWindowRig.h"

namespace {

std::string LogText(const StationRig& rig) { return rig.dlg->LogBox()->toPlainText().toStdString(); }

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Two phones through a window with --fleet and --station-id, then the window
// is closed: the database holds every record of the ledger, under the
// station's id, the totals line said the backlog, and the log says nothing
// is left unsent. (Most of its some
// 7 s is the making of the test's own cluster.)
TEST(StationWindowFleet, TwoPhonesAreInTheDatabaseByTheClose) {
    PgCluster cluster;
    ASSERT_TRUE(cluster.Ready()) << cluster.Error();
    const std::string db = "window_fleet";
    PGconn* conn = cluster.Connect();
    PGresult* made = PQexec(conn, ("CREATE DATABASE " + db).c_str());
    ASSERT_EQ(PQresultStatus(made), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(made);
    PQfinish(conn);
    ScopedEnv passFile("PGPASSFILE", cluster.PassFile().c_str());

    StationRig rig;
    rig.window->SetFleet(cluster.Url(db));
    rig.window->SetStationId("bench-7");
    rig.Start();
    rig.ChooseImages();
    rig.Click(IDC_START_DOWNLOAD);
    ASSERT_TRUE(rig.window->Armed());
    ASSERT_TRUE(rig.window->Fleet().Active());
    auto first = rig.Plug(0, 3, "5-1");
    auto second = rig.Plug(1, 4, "5-2");
    ASSERT_TRUE(rig.RunUntil([&] { return rig.window->Totals().done == 2; }));
    // The totals line says the backlog, as the terminal's does.
    EXPECT_NE(rig.window->TotalsLineText().find("  fleet: "), std::string::npos)
        << rig.window->TotalsLineText();
    rig.dlg->close();
    ASSERT_FALSE(rig.dlg->isVisible());

    std::multiset<std::string> ledger;
    for (const ResultRow& r : rig.Records()) {
        ledger.insert(r.runId + "|" + (r.record == LedgerRecord::Begin ? "begin" : "end"));
    }
    ASSERT_EQ(ledger.size(), 4u) << "a begin and an end per phone";
    std::multiset<std::string> stored;
    const std::string rows = cluster.Query("SELECT run_id, kind, station FROM orvane_records", db);
    std::size_t at = 0;
    for (std::size_t end; (end = rows.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string row = rows.substr(at, end - at);
        EXPECT_EQ(row.substr(row.rfind('|') + 1), "bench-7") << row;
        stored.insert(row.substr(0, row.rfind('|')));
    }
    EXPECT_EQ(stored, ledger);
    const std::string log = LogText(rig);
    EXPECT_EQ(Occurrences(log, "orvane: fleet: 0 unsent"), 1) << log;
    ASSERT_TRUE(first->Wait(TEST_WAIT_MS));
    ASSERT_TRUE(second->Wait(TEST_WAIT_MS));
}

// An earlier station's ledger: one run ended, one begun and never ended. The
// window's first arming says the unfinished one in the terminal's words; a
// second arming does not, and neither does the next start of the program.
TEST(StationWindow, AnUnfinishedRunIsSaidOnceAtTheFirstArming) {
    StationRig rig;
    std::filesystem::create_directories(rig.dir + "/state");
    {
        std::ofstream earlier(rig.dir + "/state/results.jsonl");
        earlier << R"({"record":"begin","run_id":"r-1","station":"st","phone":1,"usb_path":"1-1.1",)"
                   R"("label":"A1","slot":0,"images":[],"options":{},"time":"2026-12-15T08:00:00.000Z"})"
                << "\n"
                << R"({"record":"end","run_id":"r-1","station":"st","phone":1,"usb_path":"1-1.1",)"
                   R"("label":"A1","slot":0,"com_port":3,"images":[],"options":{},"outcome":"completed",)"
                   R"("cause":"none","phase":3,"text":"","start":"2026-12-15T08:00:00.000Z",)"
                   R"("end":"2026-12-15T08:00:30.000Z","duration_ms":30000})"
                << "\n"
                << R"({"record":"begin","run_id":"r-2","station":"st","phone":2,"usb_path":"1-1.2",)"
                   R"("label":"A2","slot":1,"images":[],"options":{},"time":"2026-12-15T08:01:00.000Z"})"
                << "\n";
    }
    const std::string said =
        "orvane: unfinished: A2  phone 2 of 2026-12-15T08:01:00.000Z (run r-2): this phone's "
        "state is unknown; write it again";
    rig.Start();
    EXPECT_EQ(Occurrences(LogText(rig), "unfinished:"), 0) << "not before the arming";
    rig.ChooseImages();
    rig.Click(IDC_START_DOWNLOAD);
    ASSERT_TRUE(rig.window->Armed());
    EXPECT_EQ(Occurrences(LogText(rig), said), 1) << LogText(rig);
    EXPECT_EQ(Occurrences(LogText(rig), "unfinished:"), 1) << "the ended run is not said";
    rig.Click(IDC_START_DOWNLOAD);  // Stop: no phone in flight, the station ends
    ASSERT_FALSE(rig.window->Armed());
    rig.Click(IDC_START_DOWNLOAD);
    ASSERT_TRUE(rig.window->Armed());
    EXPECT_EQ(Occurrences(LogText(rig), "unfinished:"), 1) << LogText(rig);

    rig.MakeWindow();
    rig.Start();
    rig.ChooseImages();
    rig.Click(IDC_START_DOWNLOAD);
    ASSERT_TRUE(rig.window->Armed());
    EXPECT_EQ(Occurrences(LogText(rig), "unfinished:"), 0) << LogText(rig);
}

#ifdef ORVANE_EXE
// A --fleet that is no PostgreSQL URL ends the program before any window,
// with a usage error that does not repeat the URL (it may hold a password).
TEST(StationWindowFleet, AWrongUrlIsRefusedAtStartWithoutBeingShown) {
    TempDir dir("orvane-stationwin-url");
    ChildOptions options;
    options.setEnv = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir.Path()};
    options.unsetEnv = {"ORVANE_BUS"};
    ChildProcess orvane(ORVANE_EXE, {"--station", "--fleet", "mysql://op:S3cret-pw@db.lan/line"},
                        options);
    ASSERT_TRUE(orvane.Started());
    EXPECT_EQ(orvane.Wait(TEST_WAIT_MS), 2);
    EXPECT_NE(orvane.Err().find("--fleet wants a PostgreSQL URL"), std::string::npos) << orvane.Err();
    EXPECT_EQ(orvane.Err().find("S3cret"), std::string::npos) << orvane.Err();
    EXPECT_EQ(orvane.Out().find("S3cret"), std::string::npos);
}
#endif

}  // namespace
