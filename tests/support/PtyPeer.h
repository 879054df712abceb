#pragma once
// The far end of a pseudo-terminal standing in for a phone's download interface
// or COM port: the test plays the device on the master side, the code under
// test opens the slave node, Path(). A second descriptor on the slave side is
// held open from the start: it puts the line into raw mode before anything is
// written (as a phone's port is), keeps the device side usable while the host
// closes and reopens, and lets a test look at the host's input queue and line
// settings from the outside.
#include <cstddef>
#include <string>
#include <vector>

#include "support/WaitFor.h"

class PtyPeer {
public:
    using Bytes = std::vector<unsigned char>;

    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool Ok() const { return m_master >= 0 && m_slave >= 0; }
    // The node the host opens.
    const std::string& Path() const { return m_path; }
    // The held slave-side descriptor (line settings, queue of the host's input).
    int SlaveFd() const { return m_slave; }

    // Writes all of `bytes` towards the host; false when the device is gone or a write fails.
    bool Send(const Bytes& bytes);
    bool Send(const std::string& text);

    // Reads until `count` bytes the host wrote came or `boundMs` passed; returns
    // what came (fewer when the bound passes or the host side is gone).
    Bytes Receive(std::size_t count, int boundMs = TEST_WAIT_MS);
    // True when the host wrote nothing within `ms`.
    bool Quiet(int ms);

    // Bytes waiting in the host's input queue, or -1.
    int HostQueued() const;
    // Waits (bounded) until the host's input queue holds exactly `count` bytes.
    bool WaitHostQueued(int count, int boundMs = TEST_WAIT_MS) const;

    // The device goes away (unplug): the host's side sees the hang-up.
    void Hangup();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};
