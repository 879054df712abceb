#pragma once
// One application-processor image (the EBOOT boot loader or the OS image) held
// whole in memory. An instance uses one slot only: slot A for EBOOT, slot B for
// the OS image; both slots share one length. The PDA phases read the members
// directly and take their pieces out of the block.
#include "platform/Types.h"

class CBufBin {
public:
    CBufBin() = default;
    virtual ~CBufBin();
    CBufBin(const CBufBin&) = delete;
    CBufBin& operator=(const CBufBin&) = delete;

    // Whole-file forms: the length is the open file's total length, read from its
    // current position (callers load right after opening). Returns the count the
    // read delivered; a short read keeps the full-length block with what arrived.
    // A descriptor that is not a regular file, a file of 4 GiB or more, or a block
    // that cannot be allocated leaves the slot empty with length 0 and returns 0.
    DWORD LoadEboot(int fd);
    DWORD LoadOs(int fd);

    // Counted forms: `count` bytes from the current position. True only when all
    // arrived. A descriptor that is not a regular file, or one that holds fewer
    // bytes than `count` from there, is refused before anything is allocated
    // (slot empty, length 0).
    bool LoadEboot(int fd, DWORD count);
    bool LoadOs(int fd, DWORD count);

    // Copies `count` bytes from `src` (the caller keeps its block). False, with
    // the slot empty and length 0, when the copy cannot be allocated.
    bool SetEboot(const BYTE* src, DWORD count);
    bool SetOs(const BYTE* src, DWORD count);

    BYTE* m_pEbootData = nullptr;  // slot A, owned
    BYTE* m_pOsData = nullptr;     // slot B, owned
    DWORD m_dwLength = 0;          // length of the block placed last

private:
    DWORD LoadWhole(BYTE*& slot, int fd);
    bool LoadCounted(BYTE*& slot, int fd, DWORD count);
    bool Set(BYTE*& slot, const BYTE* src, DWORD count);
    void Release(BYTE*& slot);
};
