#pragma once
// The boot loader's end of the download link, in this process, scripted by a
// fuzz input: a sequence of arrivals, each a length byte n and then n bytes
// (fewer at the end of the input). A host read takes what is queued, up to
// its maximum, as from a real link; when nothing is queued the next arrival
// comes, an arrival of length 0 is a read bound that passes with nothing, and
// the end of the script is the link going away. Every packet the host writes
// is checked against the protocol as it goes out; a breach stops the fuzzer.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/ByteLink.h"
#include "platform/Types.h"

class ScriptedBootLoader final : public IByteLink {
public:
    // The images the host sends: written data must be their bytes, in order.
    ScriptedBootLoader(const BYTE* script, std::size_t size, const std::vector<BYTE>& eboot,
                       const std::vector<BYTE>& os);

    bool IsOpen() const override { return !m_closed; }
    LinkWait WaitReadable(int timeoutMs) override;
    long Queued() override;
    long Read(void* buffer, std::size_t max) override;
    std::size_t Write(const void* data, std::size_t count, int stallTimeoutMs) override;
    void Close() override { m_closed = true; }

    // What the run came to, for the checks after a phase.
    std::size_t EbootSent() const { return m_ebootSent; }
    std::size_t OsSent() const { return m_osSent; }
    // The command codes written, in order.
    const std::vector<DWORD>& Commands() const { return m_commands; }
    // The first byte of each host read when that read was made, as the host
    // judges a status by it.
    BYTE LastReadFirstByte() const { return m_lastFirst; }
    // The first byte of the read made just before command `index` was written.
    BYTE FirstByteBefore(std::size_t index) const { return m_firstBefore[index]; }

private:
    bool Arrive();
    void CheckCommand(const BYTE* packet, std::size_t count);
    void CheckEbootData(const BYTE* packet);
    void CheckOsData(const BYTE* packet);

    const BYTE* m_script;
    std::size_t m_left;
    std::deque<BYTE> m_queue;
    bool m_gone = false;    // the script ended: the phone went away
    bool m_closed = false;  // the downloader closed the link
    const std::vector<BYTE>& m_eboot;
    const std::vector<BYTE>& m_os;
    std::size_t m_ebootSent = 0, m_osSent = 0;
    std::vector<DWORD> m_commands;
    std::vector<BYTE> m_firstBefore;
    BYTE m_lastFirst = 0;
};
