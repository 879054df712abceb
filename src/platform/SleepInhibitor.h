#pragma once
// A logind inhibitor lock in block mode while phones are written: a suspend in
// the middle of a run leaves a phone without a working boot loader. The lock
// is the descriptor logind hands out; it holds while the descriptor is open.
#include "platform/SystemBus.h"

// Sleep and idle: what a desktop or a user's suspend asks.
inline constexpr char SLEEP_LOCK[] = "sleep:idle";
// The lid: logind ignores the sleep lock for the lid switch by default
// (LidSwitchIgnoreInhibited=yes) but honours this one. A lock of its own, as
// logind's policy may refuse it (outside a seat's active session) while
// giving the sleep lock.
inline constexpr char LID_LOCK[] = "handle-lid-switch";

class CSleepInhibitor {
public:
    // `what`: SLEEP_LOCK or LID_LOCK (a string that outlives the lock).
    explicit CSleepInhibitor(const char* what);
    ~CSleepInhibitor() { Release(); }
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    // Takes the lock when it is not held; false when logind did not give it.
    bool Take(CSystemBus& bus);
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    const char* m_what;
    int m_fd = -1;
};
