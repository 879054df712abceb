// The station window with virtual phones on a virtual bus: eight phones at
// once, each on its own row, failures staying with their phones; the ledger
// agreeing with what the phones received; Stop letting the phones in flight
// finish and taking no new one; --start arming at launch; SIGTERM draining and
// closing the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <set>
#include <filesystem>
#include <map>
#include <memory>

#include "support/GatedClock.h"
#include "ui/LogBox.h"
#include "ui/StationLayout.h"
#include "ui/window/StationWindowRig.h"

namespace {

bool StartsWith(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
}

// Eight phones plugged one after the other while the others are written: one
// refuses a block, one's modem port never comes, the last is pulled while its
// OS image is written (before any phone could take its slot). Each row ends in its own state, the others complete, and
// the results ledger says of each phone what the phone itself saw.
TEST(StationWindow, EightPhonesEachEndOnTheirOwnRowAndTheLedgerAgreesWithThePhones) {
    StationRig rig;
    std::vector<std::string> alerts;
    rig.window->SetFailureAlert(
        [&](const std::string& summary, const std::string&) { alerts.push_back(summary); });
    rig.Start();
    rig.ChooseImages();
    EXPECT_EQ(rig.window->StartButtonText(), "Start Download");
    // Another window is the active one while the phones are written.
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    rig.Click(IDC_START_DOWNLOAD);
    ASSERT_TRUE(rig.window->Armed());
    EXPECT_EQ(rig.window->StartButtonText(), "Stop");

    enum class Fate { Completes, RefusesBlock, Pulled, NoPort };
    const std::map<unsigned, Fate> fates = {
        {2, Fate::RefusesBlock}, {6, Fate::NoPort}, {7, Fate::Pulled}};
    // Each phone waits at its gate before its port appears, so that the eight
    // are in flight at once; the one whose port never comes stays there.
    GatedClock gates[MAX_SLOTS];
    std::vector<std::unique_ptr<PhoneSim>> phones;
    std::vector<std::string> paths;
    for (unsigned i = 0; i < MAX_SLOTS; ++i) {
        const auto it = fates.find(i);
        const Fate fate = it == fates.end() ? Fate::Completes : it->second;
        paths.push_back("1-1." + std::to_string(i + 1));
        phones.push_back(rig.Plug(i, static_cast<int>(3 + i), paths.back(),
                                  &gates[i],
                                  [fate](PhoneSimConfig& cfg) {
                                      if (fate == Fate::RefusesBlock)
                                          cfg.faults.nakAt = {{SimStep::Block, 3}};
                                      if (fate == Fate::Pulled)
                                          cfg.faults.unplugAt = FaultPoint{SimStep::OsAck, 10};
                                  }));
        // Staggered: the next phone comes once this one is being written.
        ASSERT_TRUE(rig.RunUntil([&] { return rig.PhoneAt(paths.back()).number > 0; }));
    }
    EXPECT_EQ(rig.window->Phones().size(), static_cast<std::size_t>(MAX_SLOTS));
    for (unsigned i = 0; i < MAX_SLOTS; ++i) {
        if (i != 6) gates[i].Open();
    }
    ASSERT_TRUE(rig.RunUntil([&] { return rig.window->Totals().done + rig.window->Totals().failed == 7; }));
    EXPECT_TRUE(gates[6].Held());
    EXPECT_EQ(rig.window->InFlight(), 1);
    const int noPortSlot = rig.PhoneAt(paths[6]).slot;
    EXPECT_EQ(rig.window->RowStatusText(noPortSlot), "waiting for its modem port");
    // The port wait's bound passes.
    rig.clock.Advance(kPortWaitMs + 1);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.window->Totals().failed == 3; }));
    gates[6].Open();

    std::set<int> usedSlots;
    for (unsigned i = 0; i < MAX_SLOTS; ++i) {
        SCOPED_TRACE(paths[i]);
        const auto it = fates.find(i);
        const Fate fate = it == fates.end() ? Fate::Completes : it->second;
        const StationPhone p = rig.PhoneAt(paths[i]);
        ASSERT_GE(p.slot, 0);
        usedSlots.insert(p.slot);
        const StationRow& row = rig.window->Rows().Row(p.slot);
        const std::string status = rig.window->RowStatusText(p.slot);
        EXPECT_EQ(rig.window->RowLabelText(p.slot), "PDA " + std::to_string(p.slot + 1));
        if (fate == Fate::Completes) {
            EXPECT_TRUE(StartsWith(status, "completed in ")) << status;
            EXPECT_EQ(row.colour, SLOT_YELLOW);
        } else {
            EXPECT_EQ(row.colour, SLOT_RED);
        }
        if (fate == Fate::RefusesBlock) {
            EXPECT_EQ(status, "failed: block refused");
        }
        if (fate == Fate::Pulled) {
            EXPECT_EQ(status, "failed: phone removed");
            EXPECT_EQ(row.phase, RunPhase::OsImage);
        }
        if (fate == Fate::NoPort) {
            EXPECT_EQ(status, "timed out: modem port never came");
        }
        if (fate != Fate::NoPort) {
            ASSERT_TRUE(phones[i]->Wait(TEST_WAIT_MS));
        }
    }
    EXPECT_EQ(usedSlots.size(), static_cast<std::size_t>(MAX_SLOTS)) << "eight phones at once";
    // Each failure said once, for the window was not the active one.
    EXPECT_EQ(std::multiset<std::string>(alerts.begin(), alerts.end()),
              (std::multiset<std::string>{"PDA " + std::to_string(rig.PhoneAt(paths[2]).slot + 1) +
                                                    ": failed: block refused",
                                                "PDA " + std::to_string(rig.PhoneAt(paths[7]).slot + 1) +
                                                    ": failed: phone removed",
                                                "PDA " + std::to_string(noPortSlot + 1) +
                                                    ": timed out: modem port never came"}));
    EXPECT_TRUE(StartsWith(rig.window->TotalsLineText(), "done 5  failed 3  in flight 0"))
        << rig.window->TotalsLineText();

    // One ledger line per phone, saying what its simulator reports.
    const std::map<std::string, ResultRow> ledger = rig.Ledger();
    ASSERT_EQ(ledger.size(), static_cast<std::size_t>(MAX_SLOTS));
    // Each end follows its phone's begin record, of the same run.
    std::set<std::string> begun;
    for (const ResultRow& record : rig.Records()) {
        SCOPED_TRACE(record.usbPath);
        ASSERT_FALSE(record.runId.empty());
        if (record.record == LedgerRecord::Begin) begun.insert(record.runId);
        if (record.record == LedgerRecord::End) {
            EXPECT_EQ(begun.count(record.runId), 1u);
        }
    }
    EXPECT_EQ(begun.size(), static_cast<std::size_t>(MAX_SLOTS));
    for (unsigned i = 0; i < MAX_SLOTS; ++i) {
        SCOPED_TRACE(paths[i]);
        const ResultRow& row = ledger.at(paths[i]);
        const PhoneSimReport report = phones[i]->Report();
        const auto it = fates.find(i);
        // The phone whose port never came got no modem image: the host never opened its port.
        if (it == fates.end() || it->second != Fate::NoPort) {
            EXPECT_EQ(row.Completed(), report.Passed()) << report.Summary();
        }
        if (it == fates.end()) continue;
        const char* cause = it->second == Fate::RefusesBlock ? "block_refused"
                            : it->second == Fate::Pulled     ? "removed"
                                                             : "port_never_came";
        EXPECT_EQ(row.cause, cause);
        if (it->second == Fate::Pulled) {
            EXPECT_EQ(report.ending, "unplugged");
        }
        if (it->second == Fate::NoPort) {
            EXPECT_FALSE(report.portOpened);
        }
    }
    // Each phone's log in a file of its own.
    std::size_t logs = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(rig.window->LogsFolder()))
        ++logs;
    EXPECT_EQ(logs, static_cast<std::size_t>(MAX_SLOTS));
    // Selecting a row shows that phone's log; "Results…" sums the ledger.
    const int refusedSlot = rig.PhoneAt(paths[2]).slot;
    QTest::mouseClick(rig.dlg->Control(RowControl(refusedSlot, ROW_STATUS)), Qt::LeftButton);
    EXPECT_EQ(rig.window->SelectedRow(), refusedSlot);
    // Its log ends in the modem phase that failed; another row's log is another phone's.
    const std::string shown = rig.dlg->LogBox()->toPlainText().toStdString();
    EXPECT_NE(shown.find("[Phase 3]"), std::string::npos) << shown;
    QTest::mouseClick(rig.dlg->Control(RowControl(rig.PhoneAt(paths[7]).slot, ROW_LABEL)), Qt::LeftButton);
    const std::string pulled = rig.dlg->LogBox()->toPlainText().toStdString();
    EXPECT_NE(pulled, shown);
    EXPECT_EQ(pulled.find("[Phase 3]"), std::string::npos) << "pulled in phase 2: " << pulled;
    EXPECT_NE(rig.window->ResultsText().find("block_refused"), std::string::npos)
        << rig.window->ResultsText();
}

// Armed at launch with the images of the command line; the selection cannot
// change while armed. Stop with four phones in flight takes no new phone and
// lets the four finish; Stop again and closing ask first, and No leaves them
// going; the station then ends by itself.
TEST(StationWindow, StopLetsThePhonesInFlightFinishAndTakesNoNewOne) {
    StationRig rig;
    StationStartArgs args;
    std::string error;
    ASSERT_TRUE(args.Parse({"--station", "--start", "--eboot", rig.dir + "/e.nb0", "--pda",
                            rig.dir + "/p.bin", "--phone", rig.dir + "/m.bin"},
                           error))
        << error;
    rig.Start(args);
    ASSERT_TRUE(rig.window->Armed());

    rig.Click(IDC_PDA_BUTTON);
    EXPECT_EQ(rig.dlg->boxes.size(), 1u);
    EXPECT_TRUE(rig.dlg->answers.empty()) << "no file dialog while armed";
    const bool efs = rig.dlg->IsChecked(IDC_EFS_CLEAR);
    rig.Click(IDC_EFS_CLEAR);
    EXPECT_EQ(rig.dlg->IsChecked(IDC_EFS_CLEAR), efs) << "the box is put back";

    GatedClock gates[4];
    std::vector<std::unique_ptr<PhoneSim>> phones;
    for (unsigned i = 0; i < 4; ++i)
        phones.push_back(rig.Plug(i, static_cast<int>(3 + i), "2-" + std::to_string(i + 1), &gates[i]));
    ASSERT_TRUE(rig.RunUntil([&] {
        return std::all_of(gates, gates + 4, [](const GatedClock& g) { return g.Held(); });
    }));
    EXPECT_EQ(rig.window->InFlight(), 4);

    rig.Click(IDC_START_DOWNLOAD);
    EXPECT_TRUE(rig.window->Draining());
    EXPECT_EQ(rig.window->StartButtonText(), "Stopping\u2026 4 in flight");
    int questions = 0;
    rig.window->SetStopQuestion([&](const std::string& q) {
        ++questions;
        EXPECT_EQ(q, "4 phones are being written. Stop them now?");
        return false;
    });
    rig.Click(IDC_START_DOWNLOAD);
    EXPECT_EQ(questions, 1);
    rig.dlg->close();  // No (no answer given) to "Stop and close?"
    EXPECT_EQ(rig.dlg->stopQuestions, 1);
    EXPECT_TRUE(rig.dlg->isVisible());
    EXPECT_EQ(rig.window->InFlight(), 4);

    // A phone that arrives now is not written.
    auto late = rig.Plug(4, 7, "2-5");
    for (GatedClock& g : gates) g.Open();
    ASSERT_TRUE(rig.RunUntil([&] { return !rig.window->Armed(); }));
    EXPECT_EQ(rig.window->StartButtonText(), "Start Download");
    EXPECT_EQ(rig.window->Totals().done, 4);
    for (auto& p : phones) {
        ASSERT_TRUE(p->Wait(TEST_WAIT_MS));
        EXPECT_TRUE(p->Report().Passed()) << p->Report().Summary();
    }
    EXPECT_EQ(rig.PhoneAt("2-5").number, 0);
    EXPECT_EQ(rig.Ledger().size(), 4u);
    ASSERT_TRUE(late->Stop());
    EXPECT_FALSE(late->Report().helloAnswered);
}

// Stop, then Stop again answered Yes: the phone in flight is stopped at once,
// its row and its ledger line say so, and the station ends.
TEST(StationWindow, StopAgainAnsweredYesStopsThePhoneInFlight) {
    StationRig rig;
    rig.Start();
    rig.ChooseImages();
    rig.Click(IDC_START_DOWNLOAD);
    GatedClock gate;
    auto phone = rig.Plug(0, 3, "4-1", &gate);
    ASSERT_TRUE(rig.RunUntil([&] { return gate.Held(); }));
    rig.Click(IDC_START_DOWNLOAD);
    std::vector<std::string> questions;
    rig.window->SetStopQuestion([&](const std::string& q) {
        questions.push_back(q);
        return true;
    });
    rig.Click(IDC_START_DOWNLOAD);
    EXPECT_EQ(questions, std::vector<std::string>{"1 phone is being written. Stop it now?"});
    EXPECT_FALSE(rig.window->Armed());
    const StationPhone p = rig.PhoneAt("4-1");
    EXPECT_EQ(rig.window->RowStatusText(p.slot), "interrupted: stopped");
    EXPECT_EQ(rig.Ledger().at("4-1").cause, "stopped");
    gate.Open();
    ASSERT_TRUE(phone->Stop());
    EXPECT_FALSE(phone->Report().portOpened);
}

// SIGTERM with a phone in flight: no new phone, the phone finishes, then the window closes.
TEST(StationWindow, SigtermDrainsAndClosesOnceThePhonesAreDone) {
    StationRig rig;
    rig.window->DrainOnSignals();
    rig.Start();
    rig.ChooseImages();
    rig.Click(IDC_START_DOWNLOAD);
    GatedClock gate;
    auto phone = rig.Plug(0, 3, "3-1", &gate);
    ASSERT_TRUE(rig.RunUntil([&] { return gate.Held(); }));
    std::raise(SIGTERM);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.window->Draining(); }));
    EXPECT_TRUE(rig.dlg->isVisible());
    gate.Open();
    ASSERT_TRUE(rig.RunUntil([&] { return !rig.dlg->isVisible(); }));
    EXPECT_EQ(rig.window->Totals().done, 1);
    ASSERT_TRUE(phone->Wait(TEST_WAIT_MS));
    EXPECT_TRUE(phone->Report().Passed()) << phone->Report().Summary();
}

TEST(StationStartArgs, TakesTheImagesOfFlashAndRefusesWhatDoesNotGoTogether) {
    const struct {
        std::vector<std::string> args;
        const char* error;  // "" when taken
    } cases[] = {
        {{"--station"}, ""},
        {{"--station", "--start", "--image", "a.img", "--efs-clear", "--nand-mask", "3"}, ""},
        {{"--station", "--start"}, "--start wants an image (--eboot, --pda, --phone or --image)"},
        {{"--start", "--pda", "p.bin"}, "--start goes with --station"},
        {{"--station", "--pda", "p.bin"}, "images on the command line go with --station --start"},
        {{"--station", "--start", "--phone", "m.bin", "--image", "a.img"},
         "--phone and --image cannot be given together"},
        {{"--station", "--start", "--pda"}, "--pda wants a file"},
        {{"--station", "--start", "--pda", "p", "--nand-mask", "0"}, "--nand-mask wants a number from 1 to 32767"},
        {{"--station", "--start", "--pda", "p", "--nand-mask", "40000"}, "--nand-mask wants a number from 1 to 32767"},
        {{"--station", "--fleet", "postgresql://db.lan/line", "--station-id", "st-7"}, ""},
        {{"--fleet", "postgresql://db.lan/line"}, "--fleet and --station-id go with --station"},
        {{"--station", "--fleet", "http://db.lan/line"},
         "--fleet wants a PostgreSQL URL (postgresql://[user@]host[:port]/database[?options])"},
        {{"--station", "--fleet"},
         "--fleet wants a PostgreSQL URL (postgresql://[user@]host[:port]/database[?options])"},
        {{"--station", "--station-id", "st 7"},
         "--station-id wants 1 to 64 printable characters without a blank or '/'"},
    };
    for (const auto& c : cases) {
        StationStartArgs args;
        std::string error;
        EXPECT_EQ(args.Parse(c.args, error), std::string(c.error).empty()) << c.args.back();
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
