/*
 * Backs the engine tests with a recording owner, a fixture that ties a downloader to it, and
 * builders for the packets a test sends or expects. The downloader calls the owner from its worker
 * thread while the test thread reads the results, so the recorded lists share one mutex and the
 * getters return copies. A test creates the pair with NewDownloader, sets ticks and images, starts
 * a run, waits for the worker to end and then compares the recorded lists. The owner must outlive
 * the downloader, which holds plain pointers to it.
 */
#pragma once
// What the engine's wire tests share: an owner that records every output of a
// downloader, on a device bus that maps pseudo-terminals (the test plays the
// boot loader and the modem on their device side), and the packets the host writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "devices/DeviceBus.h"
#include "engine/DownLoad.h"
#include "image/BufBin.h"
#include "pdalink/PdaProtocol.h"
#include "pdalink/UsbInterface.h"
#include "phonelink/DloadFile.h"
#include "platform/Clock.h"
#include "support/FakeBus.h"
#include "support/Pattern.h"
#include "support/PtyPeer.h"
#include "support/WaitFor.h"

using Bytes = std::vector<BYTE>;

struct Post {
    unsigned msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    // Lets a test compare a whole list of posts at once; all three fields must match.
    bool operator==(const Post&) const = default;
};

// The main window as a downloader sees it; records every output in order.
class TestOwner : public IDownloadOwner, public ILogOutput, public IProgressOutput {
public:
    explicit TestOwner(Variant variant = Variant::Downloader) : m_variant(variant) {}

    // ILogOutput / IProgressOutput
    void ReplaceLog(std::string_view text) override { Record(m_logs, std::string(text)); }
    // Replaced and appended texts go into the same list, so a replacement erases nothing and the
    // last element is the latest output.
    void AppendLog(std::string_view piece) override { Record(m_logs, std::string(piece)); }
    void SetProgress(int percent, std::string_view caption) override {
        std::lock_guard lock(m_mutex);
        m_progress.emplace_back(percent, std::string(caption));
    }

    // IDownloadOwner
    Variant GetVariant() const override { return m_variant; }
    // Handed out by reference without taking m_mutex, so the lock does not cover the fields of the
    // state.
    OwnerState& State() override { return m_state; }
    bool IsChecked(int id) override {
        std::lock_guard lock(m_mutex);
        // operator[] inserts false for an id not seen before, so an untouched box reads as
        // unticked. This read can therefore change the map and needs the lock.
        return m_checked[id];
    }
    void SetChecked(int id, bool checked) override {
        std::lock_guard lock(m_mutex);
        m_checked[id] = checked;
        m_ticks.emplace_back(id, checked);
    }
    void EnableControl(int id, bool enable) override {
        std::lock_guard lock(m_mutex);
        m_enables.emplace_back(id, enable);
    }
    void SetSlotColour(int slot, unsigned colour) override {
        std::lock_guard lock(m_mutex);
        m_colours.emplace_back(slot, colour);
    }
    void SetSlotLabelText(int slot, std::string_view text) override {
        std::lock_guard lock(m_mutex);
        m_labels.emplace_back(slot, std::string(text));
    }
    void PostMessage(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        std::lock_guard lock(m_mutex);
        // The message is only recorded and no handler runs, so a test sees its effect in Posts()
        // alone.
        m_posts.push_back({msg, w, l});
    }
    void PumpMessages() override { ++m_pumps; }
    // Counts the box instead of showing one, so the worker is not held up waiting for somebody to
    // close it.
    void ShowDownloadCompleted() override { ++m_boxes; }
    void OnRunEvent(const RunEvent& event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    DownloadInfo* GetDownloadInfo() override { return m_bNoInfo ? nullptr : &m_info; }
    CDloadFile& PhoneFile() override { return m_phone; }
    IClock& Clock() override { return m_clock; }
    IDeviceBus& Bus() override { return m_bus; }

    // Test side
    void Check(int id, bool on) {
        // Sets the tick from the test's side and leaves m_ticks alone, which takes only the
        // changes made through SetChecked.
        std::lock_guard lock(m_mutex);
        m_checked[id] = on;
    }
    void SetEboot(const Bytes& image) {
        // Buffer, pointer and length are set together without the lock, so call this before the
        // worker starts. The record points into this owner and is valid only as long as the owner
        // lives.
        m_eboot.SetEboot(image.data(), static_cast<DWORD>(image.size()));
        m_info.pEbootBuf = &m_eboot;
        m_info.dwEbootLen = static_cast<DWORD>(image.size());
    }
    void SetOs(const Bytes& image) {
        m_os.SetOs(image.data(), static_cast<DWORD>(image.size()));
        m_info.pOsBuf = &m_os;
        m_info.dwOsLen = static_cast<DWORD>(image.size());
    }
    std::vector<std::string> Logs() {
        std::lock_guard lock(m_mutex);
        return m_logs;
    }
    std::string LogText() {
        std::string all;
        // Logs() takes the lock itself and returns a copy; the pieces are joined with no
        // separator.
        for (const auto& piece : Logs()) all += piece;
        return all;
    }
    std::vector<std::pair<int, std::string>> Progress() {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }
    std::vector<std::pair<int, unsigned>> Colours() {
        std::lock_guard lock(m_mutex);
        return m_colours;
    }
    std::vector<std::pair<int, std::string>> Labels() {
        std::lock_guard lock(m_mutex);
        return m_labels;
    }
    std::vector<std::pair<int, bool>> Enables() {
        std::lock_guard lock(m_mutex);
        return m_enables;
    }
    std::vector<Post> Posts() {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }
    // The captions of the progress output, in order.
    std::vector<std::string> ProgressTexts() {
        std::vector<std::string> texts;
        for (auto& [p, t] : Progress()) texts.push_back(t);
        return texts;
    }
    // Searches the joined text, so a match may span several log pieces.
    bool Logged(const std::string& text) { return LogText().find(text) != std::string::npos; }
    std::vector<RunEvent> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The end events reported, in order.
    std::vector<RunEvent> Ends() {
        std::vector<RunEvent> ends;
        for (const RunEvent& e : Events())
            if (e.kind == RunEventKind::End) ends.push_back(e);
        return ends;
    }
    int Boxes() const { return m_boxes; }
    int Pumps() const { return m_pumps; }

    bool m_bNoInfo = false;  // the owner has no image record to give
    FakeClock m_clock;
    FakeBus m_bus;
    DownloadInfo m_info;
    CBufBin m_eboot;
    CBufBin m_os;
    CDloadFile m_phone;

private:
    void Record(std::vector<std::string>& into, std::string text) {
        std::lock_guard lock(m_mutex);
        into.push_back(std::move(text));
    }

    Variant m_variant;
    OwnerState m_state;
    // Guards m_checked and the recorded lists below. It is not recursive: a method that holds it
    // must not call another that locks it.
    std::mutex m_mutex;
    std::map<int, bool> m_checked;
    std::vector<std::string> m_logs;
    std::vector<std::pair<int, std::string>> m_progress;
    std::vector<std::pair<int, unsigned>> m_colours;
    std::vector<std::pair<int, std::string>> m_labels;
    std::vector<std::pair<int, bool>> m_enables;
    std::vector<std::pair<int, bool>> m_ticks;
    std::vector<Post> m_posts;
    std::vector<RunEvent> m_events;
    // Atomic, so that the const getters can read the counters without the mutex.
    std::atomic<int> m_boxes{0};
    std::atomic<int> m_pumps{0};
};

// A downloader with a recording owner; the test plays the device on a pseudo-terminal.
class DownloaderTest : public ::testing::Test {
protected:
    // A fresh owner and downloader for `slotOrPort`, the owner's outputs attached.
    void NewDownloader(Variant variant, int slotOrPort) {
        // The old downloader goes first, because its destructor may still report an end event to
        // the old owner.
        dl.reset();
        owner = std::make_unique<TestOwner>(variant);
        dl = std::make_unique<CDownLoad>(owner.get(), slotOrPort);
        dl->SetLogCtrl(owner.get());
        dl->SetProgressCtrl(owner.get());
    }
    void TearDown() override {
        if (dl) {
            // EXPECT rather than ASSERT, so that the downloader is destroyed even when the wait
            // fails.
            EXPECT_TRUE(WaitFor([&] { return !dl->IsWorkerRunning(); }));
        }
        dl.reset();
    }
    // The worker has ended.
    void WaitEnd() {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(WaitFor([&] { return !dl->IsWorkerRunning(); }));
    }
    std::vector<std::string> ProgressTexts() { return owner->ProgressTexts(); }
    // The run reported exactly one end, as expected, and nothing after it.
    void ExpectOneEnd(RunOutcome outcome, EndCause cause, RunPhase phase, const std::string& text) {
        const auto ends = owner->Ends();
        // Must stop here on any other count, since ends[0] is read below.
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(OutcomeName(ends[0].outcome), OutcomeName(outcome));
        EXPECT_EQ(CauseName(ends[0].cause), CauseName(cause));
        EXPECT_EQ(PhaseName(ends[0].phase), PhaseName(phase));
        EXPECT_EQ(ends[0].text, text);
        // Fixed at 0, so this helper suits only runs on slot 0.
        EXPECT_EQ(ends[0].slot, 0);
        EXPECT_EQ(owner->Events().back().kind, RunEventKind::End) << "an event after the end";
    }
    bool Logged(const std::string& text) { return owner->Logged(text); }

    // Declared before dl, so that members destroyed in reverse order still take the downloader
    // down first.
    std::unique_ptr<TestOwner> owner;
    std::unique_ptr<CDownLoad> dl;
};

// Packets as the host writes them.
inline Bytes Status(BYTE code) {
    Bytes s(PDA_STATUS_SIZE, 0);
    s[0] = code;
    return s;
}
inline Bytes OsRequest(DWORD type, DWORD length) {
    Bytes r(OS_REQUEST_SIZE, 0);
    // The type fills bytes 0 to 3 and the length starts at byte 8; bytes 4 to 7 stay zero.
    PutDword(r.data(), type);
    PutDword(r.data() + 8, length);
    return r;
}
inline Bytes Command(DWORD cmd, DWORD a1 = 0, DWORD a2 = 0, std::size_t size = PDA_CMD_SIZE) {
    // A size above the header's leaves zeros behind it: with size 100, bytes 12 to 99 are zero.
    // The size must at least hold the header.
    Bytes c(size, 0);
    PutPdaHeader(c.data(), cmd, a1, a2);
    return c;
}
