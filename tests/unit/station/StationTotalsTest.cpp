// The totals line of a shift, as both station views count it from the
// station's records: what counts as done, failed and in flight, the rate and
// the mean of the completed phones.
#include <gtest/gtest.h>

#include <vector>

#include "station/StationTotals.h"

namespace {

StationPhone Phone(int slot, bool ended, RunOutcome outcome, std::uint64_t arrivalMs,
                   std::uint64_t endMs) {
    StationPhone p;
    p.slot = slot;
    p.ended = ended;
    p.outcome = outcome;
    p.arrivalMs = arrivalMs;
    p.endMs = endMs;
    return p;
}

TEST(StationTotals, CountsEndedPhonesAndThoseInFlightAndRatesTheCompletedOnes) {
    const StationPhone completed2s = Phone(0, true, RunOutcome::Completed, 1000, 3000);
    const StationPhone completed4s = Phone(1, true, RunOutcome::Completed, 1000, 5000);
    const StationPhone failed = Phone(2, true, RunOutcome::Failed, 1000, 1500);
    const StationPhone neverSlotted = Phone(-1, true, RunOutcome::Failed, 1000, 9000);
    const StationPhone writing = Phone(3, false, RunOutcome::Completed, 1000, 0);
    const StationPhone waitingForSlot = Phone(-1, false, RunOutcome::Completed, 1000, 0);
    const struct {
        const char* name;
        std::vector<StationPhone> phones;
        std::uint64_t elapsedMs;
        const char* text;
    } cases[] = {
        {"nothing yet", {}, 60000, "done 0  failed 0  in flight 0"},
        {"in flight only, no rate", {writing, waitingForSlot}, 60000, "done 0  failed 0  in flight 1"},
        {"a failure gives a rate of none done", {failed, writing}, 3600000,
         "done 0  failed 1  in flight 1  0/h"},
        {"mean of the completed only; the unslotted failure counts",
         {completed2s, completed4s, failed, neverSlotted}, 3600000,
         "done 2  failed 2  in flight 0  2/h  mean 3.0 s"},
        {"no time passed: no rate", {completed2s}, 0, "done 1  failed 0  in flight 0  mean 2.0 s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StationTotals::Of(c.phones, c.elapsedMs).Text(), c.text) << c.name;
    }
}

}  // namespace
