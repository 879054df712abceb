/*
 * Holds one transfer as a window from m_begin to m_end, which Filled sets and Take shrinks from
 * the front.
 */
#include "pdalink/BulkInBuffer.h"

#include <algorithm>
#include <cstring>

BulkInBuffer::BulkInBuffer(std::size_t maxPacket, std::size_t wantBytes) {
    const std::size_t packet = std::max<std::size_t>(maxPacket, 1);
    // With 512-byte packets, 1300 wanted bytes give 1024, and 100 give 512.
    m_bytes.resize(std::max<std::size_t>(wantBytes / packet, 1) * packet);
}

void BulkInBuffer::Filled(std::size_t length) {
    m_begin = 0;
    m_end = std::min(length, m_bytes.size());
}

std::size_t BulkInBuffer::Take(void* destination, std::size_t max) {
    const std::size_t n = std::min(max, Size());
    if (n == 0) return 0;
    std::memcpy(destination, m_bytes.data() + m_begin, n);
    m_begin += n;
    if (m_begin == m_end) Clear();
    return n;
}
