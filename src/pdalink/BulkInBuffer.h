#pragma once
// The bytes of one bulk IN transfer, handed out in reads of any size: a read
// takes at most what it asks for, and what is left stays for the next read.
// The next transfer lands in the same buffer once it is empty. Its capacity is
// a whole number of packets, so that a transfer never ends inside a packet
// (which would lose the packet's rest).
#include <cstddef>
#include <vector>

class BulkInBuffer {
public:
    // A transfer of about `wantBytes`, rounded down to whole packets of
    // `maxPacket` bytes (one packet at least).
    BulkInBuffer(std::size_t maxPacket, std::size_t wantBytes);

    // Where the next transfer lands: Capacity() bytes. Only while Empty().
    unsigned char* Space() { return m_bytes.data(); }
    std::size_t Capacity() const { return m_bytes.size(); }
    // The transfer put `length` bytes into Space() (more than the capacity counts as all of it).
    void Filled(std::size_t length);

    std::size_t Size() const { return m_end - m_begin; }
    bool Empty() const { return m_begin == m_end; }
    // Takes up to `max` of the bytes held, in order; returns how many.
    std::size_t Take(void* destination, std::size_t max);
    // Forgets the bytes held.
    void Clear() { m_begin = m_end = 0; }

private:
    std::vector<unsigned char> m_bytes;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};
