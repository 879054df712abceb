/*
 * Fills and frees two owned heap blocks, from an open descriptor or from memory. The public
 * methods only pick the slot; one private routine per kind of source does the work. Each routine
 * frees the old block and zeroes the shared length first, so a refused load leaves no stale data.
 */
#include "image/BufBin.h"

#include <cstring>
#include <new>

#include "image/FileIo.h"

namespace {
constexpr long long kLargestImage = 0xFFFFFFFFLL;  // lengths are 32-bit counts
}

CBufBin::~CBufBin() {
    Release(m_pEbootData);
    Release(m_pOsData);
}

DWORD CBufBin::LoadEboot(int fd) { return LoadWhole(m_pEbootData, fd); }
DWORD CBufBin::LoadOs(int fd) { return LoadWhole(m_pOsData, fd); }
bool CBufBin::LoadEboot(int fd, DWORD count) { return LoadCounted(m_pEbootData, fd, count); }
bool CBufBin::LoadOs(int fd, DWORD count) { return LoadCounted(m_pOsData, fd, count); }
bool CBufBin::SetEboot(const BYTE* src, DWORD count) { return Set(m_pEbootData, src, count); }
bool CBufBin::SetOs(const BYTE* src, DWORD count) { return Set(m_pOsData, src, count); }

void CBufBin::Release(BYTE*& slot) {
    delete[] slot;
    slot = nullptr;
}

DWORD CBufBin::LoadWhole(BYTE*& slot, int fd) {
    Release(slot);
    m_dwLength = 0;
    if (!IsRegularFile(fd)) return 0;
    const long long total = FileLength(fd);
    if (total < 0 || total > kLargestImage) return 0;
    // An empty file still gets a block: new of zero bytes is not null, so the slot is set with
    // length 0.
    slot = new (std::nothrow) BYTE[static_cast<std::size_t>(total)];
    if (slot == nullptr) return 0;
    m_dwLength = static_cast<DWORD>(total);
    const long long got = ReadFull(fd, slot, m_dwLength);
    // A read error returns 0 like a refusal, yet the block and m_dwLength stay set.
    return got < 0 ? 0 : static_cast<DWORD>(got);
}

bool CBufBin::LoadCounted(BYTE*& slot, int fd, DWORD count) {
    Release(slot);
    m_dwLength = 0;
    const long long left = BytesLeft(fd);
    // Compared as signed 64-bit values, so -1 is refused even for a count of 0.
    if (left < static_cast<long long>(count)) return false;  // -1: not a regular file
    slot = new (std::nothrow) BYTE[count];
    if (slot == nullptr) return false;
    m_dwLength = count;
    return ReadFull(fd, slot, count) == static_cast<long long>(count);
}

bool CBufBin::Set(BYTE*& slot, const BYTE* src, DWORD count) {
    // Freed before the copy, so src must not point into this slot's block.
    Release(slot);
    m_dwLength = 0;
    slot = new (std::nothrow) BYTE[count];
    if (slot == nullptr) return false;
    m_dwLength = count;
    if (count != 0) std::memcpy(slot, src, count);
    return true;
}
