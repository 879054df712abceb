// What orvane-cli station shows: one line per phone, redrawn in place on a
// terminal (each phone's phase and percent), plain lines otherwise; the summary.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/StationLines.h"

namespace {

RunEvent Event(RunEventKind kind, int slot, const std::string& usbPath, std::uint64_t ms) {
    RunEvent e;
    e.kind = kind;
    e.slot = slot;
    e.usbPath = usbPath;
    e.ms = ms;
    return e;
}
RunEvent Arrival(int slot, const std::string& usbPath, std::uint64_t ms,
                 RunDevice device = RunDevice::Interface, int com = 0) {
    RunEvent e = MakeArrival(slot, device, com, ms);
    e.usbPath = usbPath;
    return e;
}
RunEvent Phase(int slot, const std::string& usbPath, RunPhase phase, std::uint64_t ms) {
    RunEvent e = Event(RunEventKind::Phase, slot, usbPath, ms);
    e.phase = phase;
    return e;
}
RunEvent Progress(int slot, const std::string& usbPath, int percent, std::uint64_t ms) {
    RunEvent e = Event(RunEventKind::Progress, slot, usbPath, ms);
    e.percent = percent;
    return e;
}

// Two phones: one completes, the other fails; a stray port in between.
std::string Drive(bool inPlace) {
    std::ostringstream out;
    CStationLines lines(out, inPlace, 1000);
    lines.Show(Arrival(0, "1-1", 1000));
    lines.Show(Phase(0, "1-1", RunPhase::Eboot, 1800));
    lines.Show(Arrival(1, "1-2", 2000));
    lines.Show(Progress(0, "1-1", 50, 2100));
    lines.Show(Arrival(-1, "2-9", 2500, RunDevice::Port, 9));
    RunEvent failed = MakeEnd(1, RunPhase::None, EndCause::WrongHello, "[-] Wrong Response", 2600);
    failed.usbPath = "1-2";
    lines.Show(failed);
    RunEvent done = MakeEnd(0, RunPhase::Eboot, EndCause::None, "Download Completed...", 3000);
    done.usbPath = "1-1";
    lines.Show(done);
    lines.Finish();
    return out.str();
}

TEST(StationLines, PlainLinesForArrivalsPhasesAndEnds) {
    EXPECT_EQ(Drive(false),
              "[0.0 s] slot 0  1-1  opening\n"
              "[0.8 s] slot 0  1-1  phase 1 (EBOOT) 0%\n"
              "[1.0 s] slot 1  1-2  opening\n"
              "[1.5 s] COM9 (2-9) is awaited by no phone: left alone\n"
              "[1.6 s] slot 1  1-2  failed: wrong hello ([-] Wrong Response)\n"
              "[2.0 s] slot 0  1-1  completed\n");
}

TEST(StationLines, InPlaceOneLinePerPhone) {
    const std::string up1 = "\033[1F", up2 = "\033[2F", clear = "\033[2K";
    EXPECT_EQ(Drive(true),
              clear + "slot 0  1-1  opening\n" +                                           //
                  up1 + clear + "slot 0  1-1  phase 1 (EBOOT) 0%\n" +                      //
                  up1 + clear + "slot 0  1-1  phase 1 (EBOOT) 0%\n" + clear +              //
                  "slot 1  1-2  opening\n" +                                               //
                  up2 + clear + "slot 0  1-1  phase 1 (EBOOT) 50%\n" + clear +             //
                  "slot 1  1-2  opening\n" +                                               //
                  up2 + "\033[J[1.5 s] COM9 (2-9) is awaited by no phone: left alone\n" +  //
                  clear + "slot 0  1-1  phase 1 (EBOOT) 50%\n" + clear + "slot 1  1-2  opening\n" +
                  up2 + clear + "slot 0  1-1  phase 1 (EBOOT) 50%\n" + clear +
                  "slot 1  1-2  failed: wrong hello ([-] Wrong Response)\n" +  //
                  up2 + clear + "slot 0  1-1  completed\n" + clear +
                  "slot 1  1-2  failed: wrong hello ([-] Wrong Response)\n");
}

TEST(StationLines, SummaryListsEachPhone) {
    StationPhone a;
    a.number = 1;
    a.slot = 0;
    a.usbPath = "1-1";
    a.arrivalMs = 1000;
    a.endMs = 13500;
    a.ended = true;
    StationPhone b = a;
    b.number = 2;
    b.slot = 1;
    b.usbPath = "";
    b.outcome = RunOutcome::Failed;
    b.cause = EndCause::BlockRefused;
    StationPhone c;
    c.number = 3;
    c.usbPath = "1-3";
    c.ended = true;
    c.outcome = RunOutcome::TimedOut;
    c.cause = EndCause::TimeBound;
    std::ostringstream out;
    CStationLines::PrintSummary(out, {a, b, c});
    EXPECT_EQ(out.str(),
              "summary: 3 phones\n"
              "  phone 1  slot 0  1-1  completed  -  12.5 s\n"
              "  phone 2  slot 1  -  failed  block refused  12.5 s\n"
              "  phone 3  slot -  1-3  timed out  time bound passed  0.0 s\n");
}

}  // namespace
