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

RunEvent Numbered(RunEvent e, int phone) {
    e.phone = phone;
    return e;
}

// What the station lines write, read back once the queue has written it all.
struct Screen {
    std::ostringstream text;
    COutputQueue queue{[this](std::string_view t) {
                           text << t;
                           return true;
                       },
                       nullptr};
    std::string Written() {
        queue.Close(-1);
        return text.str();
    }
};

// Two phones: one completes, the other fails; a stray port in between.
void Drive(CStationLines& lines) {
    lines.Show(Numbered(Arrival(0, "1-1", 1000), 1));
    lines.Show(Numbered(Phase(0, "1-1", RunPhase::Eboot, 1800), 1));
    lines.Show(Numbered(Arrival(1, "1-2", 2000), 2));
    lines.Show(Numbered(Progress(0, "1-1", 50, 2100), 1));
    lines.Show(Arrival(-1, "2-9", 2500, RunDevice::Port, 9));
    RunEvent failed = MakeEnd(1, RunPhase::None, EndCause::WrongHello, "[-] Wrong Response", 2600);
    failed.usbPath = "1-2";
    lines.Show(Numbered(failed, 2));
}

TEST(StationLines, PlainLinesForArrivalsPhasesAndEnds) {
    Screen screen;
    CStationLines lines(screen.queue, false, 1000);
    Drive(lines);
    RunEvent done = MakeEnd(0, RunPhase::Eboot, EndCause::None, "Download Completed...", 3000);
    done.usbPath = "1-1";
    lines.Show(Numbered(done, 1));
    // The removal of a phone already ended is said with that phone.
    RunEvent removal = MakeRemoval(0, RunDevice::Interface, 0, 3100);
    removal.usbPath = "1-1";
    lines.Show(Numbered(removal, 1));
    lines.Finish();
    EXPECT_EQ(screen.Written(),
              "[0.0 s] phone 1  slot 0  1-1  opening\n"
              "[0.8 s] phone 1  slot 0  1-1  phase 1 (EBOOT) 0%\n"
              "[1.0 s] phone 2  slot 1  1-2  opening\n"
              "[1.5 s] COM9 (2-9) is awaited by no phone: left alone\n"
              "[1.6 s] phone 2  slot 1  1-2  failed: wrong hello ([-] Wrong Response)  0.6 s\n"
              "[2.0 s] phone 1  slot 0  1-1  completed  2.0 s\n"
              "[2.1 s] phone 1  slot 0  1-1  removed: download interface\n");
}

// On a terminal the block drawn in place holds only the phones in flight and
// one line of totals; a phone that ends leaves one line above it.
TEST(StationLines, InPlaceBlockShowsThePhonesInFlightAndTotals) {
    Screen screen;
    CStationLines lines(screen.queue, true, 1000);
    Drive(lines);
    EXPECT_EQ(lines.LiveBlock(),
              "phone 1  slot 0  1-1  phase 1 (EBOOT) 50%\n"
              "done 0  failed 1  in flight 1  0/h\n");
    RunEvent done = MakeEnd(0, RunPhase::Eboot, EndCause::None, "Download Completed...", 3000);
    done.usbPath = "1-1";
    lines.Show(Numbered(done, 1));
    // One phone completed in 2 s, 2 s after the start: 1800 an hour.
    EXPECT_EQ(lines.LiveBlock(), "done 1  failed 1  in flight 0  1800/h  mean 2.0 s\n");
    // With a fleet, the totals say its backlog.
    lines.SetFleetUnsent(12);
    EXPECT_EQ(lines.LiveBlock(),
              "done 1  failed 1  in flight 0  1800/h  mean 2.0 s  fleet: 12 unsent\n");
    lines.Finish();
    const std::string written = screen.Written();
    // The lines for good, each once; the block moved over, never scrolled.
    for (const char* line : {"COM9 (2-9) is awaited by no phone: left alone\n",
                             "phone 2  slot 1  1-2  failed: wrong hello ([-] Wrong Response)  0.6 s\n",
                             "phone 1  slot 0  1-1  completed  2.0 s\n"}) {
        const auto at = written.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_EQ(written.find(line, at + 1), std::string::npos) << line;
    }
}

// Many phones over a long shift: the block stays as small as what is in flight.
TEST(StationLines, InPlaceBlockDoesNotGrowWithThePhonesSeen) {
    Screen screen;
    CStationLines lines(screen.queue, true, 0);
    for (int n = 1; n <= 200; ++n) {
        const int slot = n % 8;
        lines.Show(Numbered(Arrival(slot, "1-" + std::to_string(slot), n * 1000), n));
        RunEvent done = MakeEnd(slot, RunPhase::Modem, EndCause::None, "", n * 1000 + 500);
        lines.Show(Numbered(done, n));
    }
    lines.Show(Numbered(Arrival(3, "1-3", 201000), 201));
    EXPECT_EQ(lines.LiveBlock(),
              "phone 201  slot 3  1-3  opening\n"
              "done 200  failed 0  in flight 1  3582/h  mean 0.5 s\n");
    lines.Finish();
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
