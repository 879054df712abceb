#pragma once
// What a downloader needs from the window that owns it (the main window's
// behaviour, the "station"), and the two outputs the window attaches to it.
// Every call may come from a worker thread; an implementation never makes the
// worker wait for the UI thread (it posts, in order, and coalesces progress).
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Messages.h"
#include "engine/RunEvent.h"
#include "image/DownloadInfo.h"

class CDloadFile;
class IClock;
class IDeviceBus;

// The two programs built on the engine. Their texts and a few rules differ.
enum class Variant { Downloader, Upgrader };

// The log window (edit 1004) as a downloader writes it.
class ILogOutput {
public:
    virtual ~ILogOutput() = default;
    // The downloader's log now starts afresh with `text` (after a reset).
    virtual void ReplaceLog(std::string_view text) = 0;
    // `piece` was appended to the downloader's log.
    virtual void AppendLog(std::string_view piece) = 0;
};

// A slot's text progress bar.
class IProgressOutput {
public:
    virtual ~IProgressOutput() = default;
    // Caption first, then position (0 to 100); an empty caption shows "<pos>%".
    virtual void SetProgress(int percent, std::string_view caption) = 0;
};

// The owner's state that downloaders read and write across threads.
struct OwnerState {
    std::atomic<bool> bRunning{false};
    std::array<std::atomic<bool>, MAX_SLOTS> bSlotFree{};
    std::array<std::atomic<bool>, MAX_SLOTS> bAwaitPort{};
    // Options (engineering downloader)
    std::atomic<bool> bEfsClear{false};
    std::atomic<bool> bNandCmd{false};
    std::atomic<unsigned> nNandMask{0};
    // Selection flags of the user upgrader; the phases clear and restore them.
    std::atomic<bool> bDoEboot{false}, bDoPda{false}, bDoPhone{false};
    std::atomic<bool> bHasEboot{false}, bHasPda{false}, bHasPhone{false};
    std::atomic<bool> bBootUpdate{false};  // upgrader: from its package
};

class IDownloadOwner {
public:
    virtual ~IDownloadOwner() = default;
    virtual Variant GetVariant() const = 0;
    virtual OwnerState& State() = 0;

    // Check boxes and buttons of dialog 102 by control id (engine reads 1050,
    // 1052, 1053, 1056 and writes enable/tick). Reads come from the owner's own
    // state, never from widgets.
    virtual bool IsChecked(int controlId) = 0;
    virtual void SetChecked(int controlId, bool checked) = 0;
    virtual void EnableControl(int controlId, bool enable) = 0;

    // Slot label background (0x00BBGGRR; engineering downloader only).
    virtual void SetSlotColour(int slot, unsigned colour) = 0;
    // Slot label text ("PHONE1", "PDA1"; engineering downloader only).
    virtual void SetSlotLabelText(int slot, std::string_view text) = 0;

    // Posts a window message to the owner; never waits.
    virtual void PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Dispatches what is waiting in the owner's message loop (UI thread only).
    virtual void PumpMessages() = 0;
    // The final "Download completed!!" information box; posted, never waited for.
    virtual void ShowDownloadCompleted() = 0;
    // A run event of a downloader (engine/RunEvent.h): start, phase, progress,
    // log and the one end of each run, in the order they happen for that
    // downloader. Called from its workers and from the UI thread while the
    // downloader holds its event lock: an implementation takes the event and
    // returns (it never waits for the UI thread and never calls the downloader).
    virtual void OnRunEvent(const RunEvent& event) = 0;

    // The owner's records and images.
    virtual DownloadInfo* GetDownloadInfo() = 0;
    virtual CDloadFile& PhoneFile() = 0;

    // Services the downloader's links use.
    virtual IClock& Clock() = 0;
    virtual IDeviceBus& Bus() = 0;
};
