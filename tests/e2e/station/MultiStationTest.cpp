// The multi-phone station with virtual phones: phones at once on their own
// slots, each modem port paired with its phone by the USB path of its socket,
// one phone's failure or removal leaving the others alone, a port nobody
// awaits never opened, and more phones than slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "e2e/station/MultiStationRig.h"
#include "support/GatedClock.h"
#include "support/WaitFor.h"

namespace {

// Three phones plugged one after the other, each held after its hand-over so
// that all three wait for their ports at once; a phone in modem mode on another
// socket appears meanwhile. The ports then come in another order than the
// phones did: each goes to its own phone's slot, the stray one to nobody. One
// phone refuses a block; the others complete.
TEST(MultiStation, PortsGoToTheirPhonesBySocketAndAFailureStaysWithItsPhone) {
    MultiStationRig rig;
    rig.Choose(true, true, true);
    rig.Start();
    struct Plan {
        const char* path;
        int com;
        bool refusesBlock;
    };
    const Plan plans[] = {{"1-1.1", 3, false}, {"1-1.2", 4, true}, {"1-1.3", 5, false}};
    GatedClock gates[3];
    std::vector<std::unique_ptr<PhoneSim>> phones;
    for (unsigned i = 0; i < 3; ++i) {
        PhoneSimConfig cfg = rig.Phone(i, plans[i].com, plans[i].path, &gates[i]);
        if (plans[i].refusesBlock) cfg.faults.nakAt = {{SimStep::Block, 3}};
        phones.push_back(std::make_unique<PhoneSim>(cfg));
        ASSERT_TRUE(phones.back()->Start()) << phones.back()->Error();
        // The next phone is plugged once this one is being written.
        ASSERT_TRUE(rig.RunUntil([&] { return rig.Has(RunEventKind::Phase, plans[i].path); }));
    }
    ASSERT_TRUE(rig.RunUntil([&] {
        return std::all_of(gates, gates + 3, [](const GatedClock& g) { return g.Held(); });
    }));
    EXPECT_EQ(rig.station->Busy(), 3);

    PhoneSimConfig strayCfg = rig.images.Phone(rig.busDir);
    strayCfg.startIn = StartMode::Modem;
    strayCfg.comPort = 9;
    strayCfg.usbPath = "2-9";
    strayCfg.clock = &rig.phoneFake;
    PhoneSim stray(strayCfg);
    ASSERT_TRUE(stray.Start()) << stray.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Has(RunEventKind::Arrival, "2-9"); }));

    for (int i : {2, 0, 1}) gates[i].Open();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.station->Ended() == 3; }));

    std::set<int> slots;
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(plans[i].path);
        const StationPhone* p = rig.PhoneAt(plans[i].path);
        ASSERT_NE(p, nullptr);
        slots.insert(p->slot);
        EXPECT_EQ(p->comPort, plans[i].com);
        // Its port's arrival went to its own slot.
        const std::vector<RunEvent> arrivals = rig.Events(RunEventKind::Arrival, plans[i].path);
        ASSERT_EQ(arrivals.size(), 2u);
        EXPECT_EQ(arrivals[1].device, RunDevice::Port);
        EXPECT_EQ(arrivals[1].comPort, plans[i].com);
        EXPECT_EQ(arrivals[1].slot, p->slot);
        ASSERT_TRUE(phones[i]->Wait(TEST_WAIT_MS));
        const PhoneSimReport r = phones[i]->Report();
        EXPECT_TRUE(r.portOpened);
        if (plans[i].refusesBlock) {
            EXPECT_EQ(p->outcome, RunOutcome::Failed);
            EXPECT_EQ(p->cause, EndCause::BlockRefused);
            EXPECT_FALSE(r.faults.empty()) << r.Summary();
        } else {
            EXPECT_TRUE(p->Completed()) << CauseWords(p->cause) << ": " << p->text;
            EXPECT_TRUE(r.Passed()) << r.Summary();
        }
    }
    EXPECT_EQ(slots.size(), 3u) << "three phones at once, each on its own slot";

    // The stray port: said, paired with nobody, never opened.
    const std::vector<RunEvent> stranger = rig.Events(RunEventKind::Arrival, "2-9");
    ASSERT_EQ(stranger.size(), 1u);
    EXPECT_EQ(stranger[0].slot, -1);
    EXPECT_EQ(stranger[0].comPort, 9);
    ASSERT_TRUE(stray.Stop());
    EXPECT_FALSE(stray.Report().portOpened);
    EXPECT_EQ(rig.station->Phones().size(), 3u);
}

// A phone unplugged while its OS image is being written ends "removed"; the
// phones beside it complete.
TEST(MultiStation, PhoneUnpluggedInPhaseTwoEndsAloneRemoved) {
    MultiStationRig rig;
    rig.Choose(true, true, true);
    rig.Start();
    std::vector<std::unique_ptr<PhoneSim>> phones;
    const char* paths[] = {"3-1", "3-2", "3-3"};
    for (unsigned i = 0; i < 3; ++i) {
        PhoneSimConfig cfg = rig.Phone(i, static_cast<int>(3 + i), paths[i]);
        if (i == 1) cfg.faults.unplugAt = FaultPoint{SimStep::OsAck, 10};
        phones.push_back(std::make_unique<PhoneSim>(cfg));
        ASSERT_TRUE(phones.back()->Start()) << phones.back()->Error();
    }
    ASSERT_TRUE(rig.RunUntil([&] { return rig.station->Ended() == 3; }));
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(paths[i]);
        const StationPhone* p = rig.PhoneAt(paths[i]);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(phones[i]->Wait(TEST_WAIT_MS));
        if (i == 1) {
            EXPECT_EQ(p->cause, EndCause::Removed);
            EXPECT_EQ(p->phase, RunPhase::OsImage);
            EXPECT_EQ(phones[i]->Report().ending, "unplugged");
        } else {
            EXPECT_TRUE(p->Completed()) << CauseWords(p->cause) << ": " << p->text;
            EXPECT_TRUE(phones[i]->Report().Passed()) << phones[i]->Report().Summary();
        }
    }
    // The removed phone's interface removal reached its slot's events.
    const std::vector<RunEvent> removals = rig.Events(RunEventKind::Removal, "3-2");
    ASSERT_FALSE(removals.empty());
    EXPECT_EQ(removals[0].slot, rig.PhoneAt("3-2")->slot);
}

// Five phones on two slots: three wait, each takes a slot as one is freed;
// every phone is written, each run staggered by the slot it ran on.
TEST(MultiStation, MorePhonesThanSlotsWaitForOne) {
    MultiStationRig rig;
    rig.Choose(false, true, false);
    rig.Start({2, 5});
    std::vector<std::unique_ptr<PhoneSim>> phones;
    int most = 0;
    for (unsigned i = 0; i < 5; ++i) {
        PhoneSimConfig cfg = rig.Phone(i, 0, "4-" + std::to_string(i), nullptr);
        cfg.comPort = 3;
        cfg.ebootImage = {};
        cfg.phoneImage = {};
        phones.push_back(std::make_unique<PhoneSim>(cfg));
        ASSERT_TRUE(phones.back()->Start()) << phones.back()->Error();
    }
    ASSERT_TRUE(rig.RunUntil([&] {
        most = std::max(most, rig.station->Busy());
        return rig.station->Done();
    }));
    EXPECT_LE(most, 2);
    ASSERT_EQ(rig.station->Phones().size(), 5u);
    for (const StationPhone& p : rig.station->Phones()) {
        EXPECT_TRUE(p.slot == 0 || p.slot == 1) << p.slot;
        EXPECT_TRUE(p.Completed()) << p.usbPath << ": " << CauseWords(p.cause);
    }
    for (auto& phone : phones) {
        ASSERT_TRUE(phone->Wait(TEST_WAIT_MS));
        EXPECT_TRUE(phone->Report().Passed()) << phone->Report().Summary();
    }
    const std::vector<std::uint32_t> sleeps = rig.clock.Sleeps();
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 800u), sleeps.end());
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 750u), sleeps.end());
    EXPECT_EQ(std::find(sleeps.begin(), sleeps.end(), 700u), sleeps.end()) << "no third slot";
}

// A phone that goes while it waits for a slot is never written: it ends
// removed, without a slot, and the slot goes on with its own phone.
TEST(MultiStation, PhoneThatGoesWhileWaitingForASlotEndsRemoved) {
    MultiStationRig rig;
    rig.Choose(true, true, true);
    rig.Start({1, 0});
    GatedClock gate;  // the first phone holds the only slot, waiting for its port
    PhoneSim first(rig.Phone(0, 3, "8-1", &gate));
    ASSERT_TRUE(first.Start()) << first.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return gate.Held(); }));
    PhoneSim second(rig.Phone(1, 4, "8-2"));
    ASSERT_TRUE(second.Start()) << second.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.PhoneAt("8-2") != nullptr; }));
    ASSERT_TRUE(second.Stop());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Has(RunEventKind::End, "8-2"); }));
    const StationPhone* gone = rig.PhoneAt("8-2");
    EXPECT_EQ(gone->slot, -1);
    EXPECT_EQ(gone->cause, EndCause::Removed);
    EXPECT_FALSE(second.Report().helloAnswered) << "never opened";

    gate.Open();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Has(RunEventKind::End, "8-1"); }));
    EXPECT_TRUE(rig.PhoneAt("8-1")->Completed());
    EXPECT_EQ(rig.station->Phones().size(), 2u);
}

// Every event names its phone by number, for the life of the station: the two
// phones of one slot keep theirs, and a phone's removals (which may come while
// the next phone is written on its slot) are said with that phone.
TEST(MultiStation, EveryEventNamesItsOwnPhone) {
    MultiStationRig rig;
    rig.Choose(true, true, true);
    rig.Start({1, 0});
    PhoneSim first(rig.Phone(0, 3, "9-1"));
    ASSERT_TRUE(first.Start()) << first.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.PhoneAt("9-1") != nullptr; }));
    PhoneSim second(rig.Phone(1, 4, "9-2"));
    ASSERT_TRUE(second.Start()) << second.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Has(RunEventKind::End, "9-2"); }));
    ASSERT_TRUE(first.Stop());
    ASSERT_TRUE(second.Stop());
    ASSERT_TRUE(rig.RunUntil([&] {
        return rig.Events(RunEventKind::Removal, "9-1").size() >= 2 &&
               rig.Events(RunEventKind::Removal, "9-2").size() >= 2;
    }));
    for (const RunEvent& e : rig.events) {
        SCOPED_TRACE(std::string(KindName(e.kind)) + " of " + e.usbPath);
        if (e.usbPath == "9-1") {
            EXPECT_EQ(e.phone, 1);
        } else if (e.usbPath == "9-2") {
            EXPECT_EQ(e.phone, 2);
        }
    }
    EXPECT_TRUE(rig.PhoneAt("9-1")->Completed());
    EXPECT_TRUE(rig.PhoneAt("9-2")->Completed());
}

// A phone whose boot loader never says hello holds its own slot's thread in the
// hello read; a phone plugged meanwhile is written to its end all the same.
TEST(MultiStation, SilentPhoneHoldsUpNoOtherPhone) {
    MultiStationRig rig;
    rig.Choose(true, false, false);
    rig.Start();
    PhoneSimConfig silentCfg = rig.Phone(0, 3, "5-1");
    silentCfg.faults.silentFrom = FaultPoint{SimStep::Hello, 0};
    PhoneSim silent(silentCfg);
    ASSERT_TRUE(silent.Start()) << silent.Error();
    ASSERT_TRUE(rig.RunUntil([&] {
        for (const RunEvent& e : rig.Events(RunEventKind::Log, "5-1")) {
            if (e.text.find("Read Wait") != std::string::npos) return true;
        }
        return false;
    }));

    PhoneSimConfig cfg = rig.Phone(1, 4, "5-2");
    cfg.osImage = {};
    cfg.phoneImage = {};
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Has(RunEventKind::End, "5-2"); }));
    EXPECT_TRUE(rig.PhoneAt("5-2")->Completed());
    EXPECT_FALSE(rig.PhoneAt("5-1")->ended) << "still waiting for its hello";

    silent.Unplug();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Has(RunEventKind::End, "5-1"); }));
    EXPECT_FALSE(rig.PhoneAt("5-1")->Completed());
}

// Phones that appear after the bus is watched and before the station looks at
// what is present are both present and notified: each is written once.
TEST(MultiStation, PhoneBothPresentAndNotifiedIsWrittenOnce) {
    MultiStationRig rig;
    rig.Choose(true, false, false);
    ASSERT_TRUE(rig.bus.StartWatching());
    std::vector<std::unique_ptr<PhoneSim>> phones;
    for (const char* path : {"7-1", ""}) {
        PhoneSimConfig cfg = rig.Phone(static_cast<unsigned>(phones.size()), 3, path);
        cfg.osImage = {};
        cfg.phoneImage = {};
        phones.push_back(std::make_unique<PhoneSim>(cfg));
        ASSERT_TRUE(phones.back()->Start()) << phones.back()->Error();
        ASSERT_TRUE(WaitFor([&] { return !phones.back()->InterfaceEntry().empty(); }));
    }
    rig.Start();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.station->Ended() == 2; }));
    rig.RunUntil([] { return false; }, 200);  // a second phone would have begun by now
    ASSERT_EQ(rig.station->Phones().size(), 2u);
    for (const StationPhone& p : rig.station->Phones()) {
        EXPECT_TRUE(p.Completed()) << p.usbPath << ": " << CauseWords(p.cause) << " " << p.text;
    }
}

// Stopping ends every phone still being written, its end saying why; the
// time bound says so for each.
TEST(MultiStation, StopEndsThePhonesStillRunning) {
    for (EndCause cause : {EndCause::Stopped, EndCause::TimeBound}) {
        SCOPED_TRACE(CauseWords(cause));
        MultiStationRig rig;
        rig.Choose(true, true, true);
        rig.Start();
        GatedClock gate;  // the phone waits for its port to appear
        PhoneSim phone(rig.Phone(0, 3, "6-1", &gate));
        ASSERT_TRUE(phone.Start()) << phone.Error();
        ASSERT_TRUE(rig.RunUntil([&] { return gate.Held(); }));
        rig.station->Stop(cause);
        const StationPhone* p = rig.PhoneAt("6-1");
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->ended);
        EXPECT_EQ(p->cause, cause);
        EXPECT_EQ(p->outcome, OutcomeOf(cause));
        ASSERT_EQ(rig.Events(RunEventKind::End, "6-1").size(), 1u);
        gate.Open();
    }
}

// A phone plugged while the station drains is said as not taken, and never
// becomes a phone of the station.
TEST(MultiStation, PhonePluggedDuringTheDrainIsSaidAsNotTaken) {
    MultiStationRig rig;
    rig.Choose(true, true, true);
    rig.Start();
    rig.station->Drain();
    rig.station->OnDeviceChange({DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, "", "6-2"});
    rig.loop.Pump();
    const std::vector<RunEvent> arrivals = rig.Events(RunEventKind::Arrival, "6-2");
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].slot, -1);
    EXPECT_EQ(arrivals[0].phone, 0);
    EXPECT_EQ(arrivals[0].text, CMultiStation::NOT_TAKEN_DRAINING);
    EXPECT_TRUE(rig.station->Phones().empty());
    EXPECT_TRUE(rig.station->Idle());
}

// A socket whose phones fail in a row becomes suspect, said once right after
// the end that made it so; quarantined, it takes no more phones.
TEST(MultiStation, SocketThatFailsInARowIsSuspectAndQuarantined) {
    MultiStationRig rig;
    rig.Choose(true, true, true);
    CMultiStation::Options options;
    options.suspectAfter = 2;
    options.quarantine = true;
    rig.Start(options);
    std::vector<CMultiStation::SocketNotice> notices;
    std::size_t eventsBefore = 0;  // events delivered when the notice came
    rig.station->SetSocketListener([&](const CMultiStation::SocketNotice& n) {
        notices.push_back(n);
        eventsBefore = rig.events.size();
    });
    // Nothing behind the socket: each phone there ends device_not_found.
    const DeviceChange arrival{DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, "", "6-3"};
    for (std::size_t ended = 1; ended <= 2; ++ended) {
        rig.station->OnDeviceChange(arrival);
        ASSERT_TRUE(rig.RunUntil([&] { return rig.station->Ended() == static_cast<int>(ended); }));
        EXPECT_EQ(rig.station->Phones().back().cause, EndCause::DeviceNotFound);
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].usbPath, "6-3");
    EXPECT_EQ(notices[0].socket.inARow, 2);
    EXPECT_EQ(notices[0].socket.socketFailures, 2);
    EXPECT_TRUE(notices[0].quarantined);
    ASSERT_GT(eventsBefore, 0u);
    EXPECT_EQ(rig.events[eventsBefore - 1].kind, RunEventKind::End) << "after the second end";
    EXPECT_EQ(rig.station->Phones()[0].socketSuspect, false);
    EXPECT_EQ(rig.station->Phones()[1].socketSuspect, true);
    EXPECT_EQ(rig.station->Phones()[1].socketInARow, 2);

    rig.station->OnDeviceChange(arrival);
    rig.loop.Pump();
    EXPECT_EQ(rig.station->Phones().size(), 2u) << "no third phone taken there";
    EXPECT_EQ(rig.events.back().text, CMultiStation::NOT_TAKEN_QUARANTINED);
    EXPECT_EQ(notices.size(), 1u);
}

}  // namespace
