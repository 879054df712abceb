// The rule of sockets seen failing: failures in a row per socket, whichever
// side the fault is on; a completed phone ends the row; a phone the station
// stopped says nothing of its socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/SocketWatch.h"

namespace {

// One phone's end at a socket, with the value Note must return for it: true just on the failure
// that turns the socket suspect. A further failure of a socket already suspect gives false, as the
// fourth step of the second case shows.
struct Step {
    const char* socket;
    EndCause cause;
    bool becomesSuspect;
};

struct WatchCase {
    const char* name;
    int suspectAfter;
    std::vector<Step> steps;
    const char* socket;  // judged at the end
    bool suspect;
    // A completed phone sets inARow back to 0 but leaves the two totals alone: Removed, Removed,
    // None, Removed ends with a row of 1 and socketFailures of 3.
    int inARow, phoneFailures, socketFailures;
};

const WatchCase kCases[] = {
    {"three of the socket's in a row",
     3,
     {{"A", EndCause::PortNeverCame, false},
      {"A", EndCause::Removed, false},
      {"A", EndCause::PortOpenFailed, true}},
     "A", true, 3, 0, 3},
    {"the phone's own and the socket's both count",
     3,
     {{"A", EndCause::BlockRefused, false},
      {"A", EndCause::Removed, false},
      {"A", EndCause::AckTimeout, true},
      {"A", EndCause::BlockRefused, false}},
     "A", true, 4, 3, 1},
    {"a completed phone ends the row and the suspicion",
     2,
     {{"A", EndCause::Removed, false},
      {"A", EndCause::Removed, true},
      {"A", EndCause::None, false},
      {"A", EndCause::Removed, false}},
     "A", false, 1, 0, 3},
    {"stopped and time-bound phones leave the row as it was",
     3,
     {{"A", EndCause::Removed, false},
      {"A", EndCause::Stopped, false},
      {"A", EndCause::TimeBound, false},
      {"A", EndCause::ImageRefused, false},
      {"A", EndCause::Removed, false}},
     "A", false, 2, 0, 2},
    {"each socket its own row",
     2,
     {{"A", EndCause::Removed, false},
      {"B", EndCause::Removed, false},
      {"B", EndCause::None, false},
      {"A", EndCause::PortNeverCame, true}},
     "B", false, 0, 0, 1},
    {"a phone of no known socket counts for none",
     1,
     {{"", EndCause::Removed, false}},
     "", false, 0, 0, 0},
    {"after one, a single failure",
     1,
     {{"A", EndCause::WrongHello, true}},
     "A", true, 1, 1, 0},
};

TEST(SocketWatch, FailuresInARowMakeASocketSuspect) {
    for (const WatchCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new watch for each case, since the cases reuse the name "A" and a row carried over
        // would shift the step at which it turns suspect.
        CSocketWatch watch(c.suspectAfter);
        for (const Step& s : c.steps) {
            EXPECT_EQ(watch.Note(s.socket, s.cause), s.becomesSuspect)
                << s.socket << " " << CauseName(s.cause);
        }
        // Judged after the last step, and not necessarily for the socket that step touched: "B"
        // must still be unsuspected once "A" has turned suspect. For the empty name a threshold of
        // 1 makes the check strict, as a single counted failure would show.
        const CSocketWatch::Socket socket = watch.Of(c.socket);
        EXPECT_EQ(socket.suspect, c.suspect);
        EXPECT_EQ(socket.inARow, c.inARow);
        EXPECT_EQ(socket.phoneFailures, c.phoneFailures);
        EXPECT_EQ(socket.socketFailures, c.socketFailures);
    }
}

}  // namespace
