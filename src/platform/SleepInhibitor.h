#pragma once
// The logind inhibitor lock that keeps the machine from sleeping (or going
// idle) while phones are written: a suspend in the middle of a run leaves a
// phone without a working boot loader. The lock is the descriptor logind
// hands out; it holds while the descriptor is open.
#include "platform/SystemBus.h"

class CSleepInhibitor {
public:
    CSleepInhibitor() = default;
    ~CSleepInhibitor() { Release(); }
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    // Takes the lock when it is not held; false when logind did not give it.
    bool Take(CSystemBus& bus);
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
