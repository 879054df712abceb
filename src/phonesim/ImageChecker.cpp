/*
 * Checks each fed piece against the expected bytes at the running position until the first
 * mismatch, while the CRC and byte count go on over everything fed. Verdict reports a mismatch
 * before a wrong total.
 */
#include "phonesim/ImageChecker.h"

#include <cstring>

#include "phonesim/SimChecksums.h"

void ImageChecker::Feed(const BYTE* data, std::size_t len) {
    if (len == 0) return;
    if (Checked() && !m_differs && m_received < m_expected.Size()) {
        m_buffer.resize(len);
        if (!m_expected.ReadAt(m_received, m_buffer.data(), len)) {
            m_differs = true;
            m_firstDifference = m_received;
        } else {
            for (std::size_t i = 0; i < len; ++i) {
                // Surplus bytes past the expected end are no difference here; they reach Verdict
                // as a wrong length. With 10 bytes expected and 4 fed at position 8, two are
                // compared.
                if (m_buffer[i] != data[i] && m_received + i < m_expected.Size()) {
                    m_differs = true;
                    m_firstDifference = m_received + i;
                    break;
                }
            }
        }
    }
    m_crc = SimCrc32(data, len, m_crc);
    m_received += len;
}

SimCheck ImageChecker::Verdict(const std::string& name) const {
    SimCheck check;
    check.name = name;
    const std::uint64_t size = m_expected.Size();
    if (m_differs) {
        check.detail = "differs at offset " + std::to_string(m_firstDifference);
    } else if (m_received != size) {
        check.detail =
            "received " + std::to_string(m_received) + " of " + std::to_string(size) + " bytes";
    } else {
        check.passed = true;
        check.detail = "equal, " + std::to_string(size) + " bytes";
    }
    return check;
}
