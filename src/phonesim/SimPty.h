#pragma once
// The phone's end of one link: a pseudo-terminal whose slave side the host opens
// through a symbolic link on the virtual bus (or through a device node that a
// plug made for it, the phone being handed the master). The phone keeps a slave descriptor
// of its own (raw mode, so queued bytes survive until the host opens), watches
// the slave node for the host's opens and closes, and reads and writes the
// master side. Every wait also ends when the session's wake descriptor fires.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/Types.h"

class SimPty {
public:
    enum class Rx {
        Ok,
        HostClosed,  // the host had the link open and has closed it; nothing more is queued
        Woken,       // the wake descriptor fired (stop or unplug)
        Timeout,     // WaitInput only: nothing arrived within the bound
        Failed,
    };

    explicit SimPty(int wakeFd) : m_wakeFd(wakeFd) {}
    ~SimPty();
    SimPty(const SimPty&) = delete;
    SimPty& operator=(const SimPty&) = delete;

    // Opens the pseudo-terminal pair in raw mode and starts watching the slave node.
    bool Create(std::string* error);
    // Takes over the master side of a pseudo-terminal made elsewhere (it closes
    // it in every case) and sets up the slave side as Create does.
    bool Adopt(int masterFd, std::string* error);
    // Links `directory`/`name` to the slave node: made under a "." name, then renamed.
    bool Publish(const std::string& directory, const std::string& name, std::string* error);
    // Unlinks the entry, then closes the phone's side so the host reads end of link.
    void Remove();

    const std::string& SlavePath() const { return m_slavePath; }
    const std::string& EntryPath() const { return m_entryPath; }
    bool HostOpened() const { return m_hostEverOpened; }

    // Waits for exactly n bytes from the host.
    Rx ReadExact(BYTE* dst, std::size_t n);
    // Waits up to timeoutMs for at least one byte; Ok when one is queued.
    Rx WaitInput(int timeoutMs);
    // Puts back bytes taken by ReadExact so that the next read returns them first.
    void Unread(const BYTE* data, std::size_t n);
    // Writes the whole block; false when the host has gone or the session is woken.
    bool Write(const BYTE* data, std::size_t n);
    // Write for a thread other than the reading one: it waits only for room and
    // the wake descriptor, never looking at the host's opens and closes (the
    // reading thread's), and fails when the master side takes no more bytes.
    bool WriteOnly(const BYTE* data, std::size_t n);

private:
    bool OpenSlave(std::string* error);
    Rx Fill(int timeoutMs);
    void TakeNotifications();
    std::size_t Buffered() const { return m_rx.size() - m_rxPos; }

    int m_wakeFd;
    int m_master = -1;
    int m_slave = -1;
    int m_inotify = -1;
    std::string m_slavePath;
    std::string m_entryPath;
    int m_hostOpens = 0;
    bool m_hostEverOpened = false;
    bool m_hostClosed = false;
    std::vector<BYTE> m_rx;
    std::size_t m_rxPos = 0;
};
