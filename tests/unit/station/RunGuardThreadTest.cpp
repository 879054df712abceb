// What the run guard is told of a slot's run from its events: a run that
// began before its phone's link was open is told the phone's path once an
// event carries it, and its end follows.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "station/RunGuardThread.h"
#include "support/WaitFor.h"

namespace {

class RecordingGuard final : public IRunGuard {
public:
    std::string RunBegins(int slot, const std::string& usbPath) override {
        return Record("begins " + std::to_string(slot) + " " + usbPath);
    }
    std::string ModemPhaseBegins(int slot) override {
        return Record("modem phase " + std::to_string(slot));
    }
    void RunEnds(int slot) override { Record("ends " + std::to_string(slot)); }
    int NewsFd() override { return -1; }
    void TakeNews() override {}
    std::vector<std::string> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::string Record(std::string call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
        return {};
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

RunEvent Event(RunEventKind kind, std::string usbPath, RunPhase phase = RunPhase::None) {
    RunEvent e;
    e.kind = kind;
    e.slot = 0;
    e.usbPath = std::move(usbPath);
    e.phase = phase;
    return e;
}

TEST(RunGuardThread, ARunStartedBeforeItsPhoneIsToldThePhoneOnce) {
    auto guard = std::make_shared<RecordingGuard>();
    {
        CRunGuardThread thread(guard, nullptr);
        thread.OnRunEvent(Event(RunEventKind::Start, ""));
        thread.OnRunEvent(Event(RunEventKind::Phase, "1-1.2", RunPhase::Eboot));
        thread.OnRunEvent(Event(RunEventKind::Phase, "1-1.2", RunPhase::OsImage));
        thread.OnRunEvent(Event(RunEventKind::Phase, "1-1.2", RunPhase::Modem));
        thread.OnRunEvent(Event(RunEventKind::End, ""));
        // The next run knows its phone from its start.
        thread.OnRunEvent(Event(RunEventKind::Start, "1-1.3"));
        ASSERT_TRUE(WaitFor([&] { return guard->Calls().size() == 5; }, 10000));
    }
    EXPECT_EQ(guard->Calls(),
              (std::vector<std::string>{"begins 0 ", "begins 0 1-1.2", "modem phase 0", "ends 0",
                                        "begins 0 1-1.3", "ends 0"}))
        << "the run still open when the thread goes is ended";
}

}  // namespace
