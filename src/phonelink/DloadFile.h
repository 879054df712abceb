#pragma once
// The PHONE image (the modem's flat memory image) cut into 1031-byte block
// records, each already shaped as the payload of the modem's write command:
// a zero command byte, a zero address, the count 1024 and 1024 image bytes.
// Block i holds file offsets (and modem addresses) i*1024 .. i*1024+1023.
#include <cstddef>
#include <string>

#include "platform/MessageBox.h"
#include "platform/Types.h"

inline constexpr DWORD DLOAD_BLOCK_DATA = 1024;  // image bytes per block
inline constexpr DWORD DLOAD_BLOCK_HEADER = 7;   // command byte, address, count
inline constexpr DWORD DLOAD_BLOCK_SIZE = DLOAD_BLOCK_HEADER + DLOAD_BLOCK_DATA;

class CDloadFile {
public:
    // `box` shows the load failures; without one they are only traced.
    explicit CDloadFile(IMessageBox* box = nullptr);
    virtual ~CDloadFile();
    CDloadFile(const CDloadFile&) = delete;
    CDloadFile& operator=(const CDloadFile&) = delete;

    void SetMessageBox(IMessageBox* box) { m_pMessageBox = box; }

    // Forgets the earlier image, opens `path` and takes its size. The file stays
    // open until the next Load or the object's end. FALSE (after a message box)
    // when the file cannot be opened, is not a regular file, or its status cannot
    // be read.
    BOOL Load(const std::string& path);
    // Reads the open file into the block array. FALSE when the memory cannot be
    // had or the file no longer holds the bytes Load measured.
    BOOL BuildBlocks();
    // Builds the blocks from `size` bytes of the open descriptor `fd`, starting at
    // its current position; the tail of the last block takes the bytes that follow
    // the image in the file (zeros only where the file ends). The path and the
    // file of this object are not touched. FALSE when the descriptor is not a
    // regular file or cannot be read there, the file holds fewer than `size` bytes
    // from that position, or the memory cannot be had.
    BOOL LoadFromOpenFile(int fd, DWORD size);

    // Block record `index`; `index` must be below GetBlockCount().
    BYTE* GetBlock(int index) {
        return m_pBlocks + static_cast<std::size_t>(index) * DLOAD_BLOCK_SIZE;
    }
    const BYTE* GetBlock(int index) const {
        return m_pBlocks + static_cast<std::size_t>(index) * DLOAD_BLOCK_SIZE;
    }
    DWORD GetSize() const { return m_dwSize; }
    // Blocks held now (0 before BuildBlocks or LoadFromOpenFile).
    std::size_t GetBlockCount() const { return m_nBlocks; }
    const std::string& GetPath() const { return m_strPath; }
    bool IsFileOpen() const { return m_File >= 0; }

    // Blocks needed for `size` image bytes.
    static std::size_t BlockCount(DWORD size) {
        return size / DLOAD_BLOCK_DATA + (size % DLOAD_BLOCK_DATA != 0 ? 1 : 0);
    }

private:
    BOOL OpenFile();
    void CloseFile();
    void FreeBlocks();
    BOOL AllocateBlocks(std::size_t count);
    void Fail(const char* what);

    int m_File = -1;  // open image file, -1 when none
    DWORD m_dwSize = 0;
    std::string m_strPath;
    BYTE* m_pBlocks = nullptr;
    std::size_t m_nBlocks = 0;
    IMessageBox* m_pMessageBox = nullptr;
};
