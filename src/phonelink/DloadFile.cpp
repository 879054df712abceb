#include "phonelink/DloadFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/ReadableFile.h"
#include "platform/Trace.h"

namespace {

constexpr const char kCheckFile[] = "\n Please Check bin_file !";
constexpr DWORD kLargestSize = 0xFFFFFFFFu;

// Reads up to `len` bytes at `offset`; returns how many arrived (short only at
// the end of the file), or -1 on a read error.
long long ReadAt(int fd, BYTE* dst, std::size_t len, off_t offset) {
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(fd, dst + done, len - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

// Zeroes a block record and writes its count field (1024, little-endian).
void InitBlock(BYTE* block) {
    std::memset(block, 0, DLOAD_BLOCK_SIZE);
    block[5] = static_cast<BYTE>(DLOAD_BLOCK_DATA & 0xFF);
    block[6] = static_cast<BYTE>(DLOAD_BLOCK_DATA >> 8);
}

}  // namespace

CDloadFile::CDloadFile(IMessageBox* box) : m_pMessageBox(box) {}

CDloadFile::~CDloadFile() {
    FreeBlocks();
    CloseFile();
}

BOOL CDloadFile::Load(const std::string& path) {
    FreeBlocks();
    m_dwSize = 0;
    m_strPath = path;
    if (!OpenFile()) return FALSE;

    struct stat st {};
    if (::fstat(m_File, &st) != 0) {
        CloseFile();
        Fail(" Fail to get file info from ");
        return FALSE;
    }
    // The size is a 32-bit count; a larger file reads as the largest count so
    // that the caller's size limit refuses it instead of seeing a wrapped size.
    const auto size = static_cast<unsigned long long>(st.st_size);
    m_dwSize = size > kLargestSize ? kLargestSize : static_cast<DWORD>(size);
    return TRUE;
}

BOOL CDloadFile::BuildBlocks() {
    const std::size_t count = BlockCount(m_dwSize);
    FreeBlocks();
    if (!AllocateBlocks(count)) return FALSE;
    for (std::size_t i = 0; i < count; ++i) {
        BYTE* block = m_pBlocks + i * DLOAD_BLOCK_SIZE;
        InitBlock(block);
        const std::size_t offset = i * DLOAD_BLOCK_DATA;
        const std::size_t want =
            m_dwSize - offset < DLOAD_BLOCK_DATA ? m_dwSize - offset : DLOAD_BLOCK_DATA;
        // Bytes past the image stay zero; a file that no longer holds the bytes
        // measured at Load would send zeros in place of the image.
        if (ReadAt(m_File, block + DLOAD_BLOCK_HEADER, want, static_cast<off_t>(offset)) !=
            static_cast<long long>(want)) {
            Trace("CDloadFile: %s changed or unreadable at offset %zu\n", m_strPath.c_str(),
                  offset);
            FreeBlocks();
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CDloadFile::LoadFromOpenFile(int fd, DWORD size) {
    m_dwSize = size;
    FreeBlocks();
    const off_t base = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    // Only a regular file has an end to check the size against and is sure to end.
    if (base < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) <
            static_cast<unsigned long long>(base) + size) {
        Trace("CDloadFile: the open file does not hold %u image bytes\n", size);
        m_dwSize = 0;
        return FALSE;
    }
    const std::size_t count = BlockCount(size);
    if (!AllocateBlocks(count)) {
        m_dwSize = 0;
        return FALSE;
    }
    for (std::size_t i = 0; i < count; ++i) {
        BYTE* block = m_pBlocks + i * DLOAD_BLOCK_SIZE;
        InitBlock(block);
        const std::size_t offset = i * DLOAD_BLOCK_DATA;
        const std::size_t need =
            size - offset < DLOAD_BLOCK_DATA ? size - offset : DLOAD_BLOCK_DATA;
        // Every block takes a whole 1024 bytes from the file: the last one carries
        // what follows the image, zeros only where the file ends.
        const long long got = ReadAt(fd, block + DLOAD_BLOCK_HEADER, DLOAD_BLOCK_DATA,
                                     base + static_cast<off_t>(offset));
        if (got < static_cast<long long>(need)) {
            FreeBlocks();
            m_dwSize = 0;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CDloadFile::OpenFile() {
    CloseFile();
    // Only a regular file is an image: a directory, a FIFO or a device is refused
    // like a file that cannot be opened, and nothing here ever waits on it.
    m_File = OpenRegularToRead(m_strPath);
    if (m_File < 0) {
        Fail(" Fail to read from ");
        return FALSE;
    }
    return TRUE;
}

void CDloadFile::CloseFile() {
    if (m_File >= 0) {
        ::close(m_File);
        m_File = -1;
    }
}

void CDloadFile::FreeBlocks() {
    delete[] m_pBlocks;
    m_pBlocks = nullptr;
    m_nBlocks = 0;
}

BOOL CDloadFile::AllocateBlocks(std::size_t count) {
    if (count == 0) return TRUE;
    m_pBlocks = new (std::nothrow) BYTE[count * DLOAD_BLOCK_SIZE]();
    if (m_pBlocks == nullptr) return FALSE;
    m_nBlocks = count;
    return TRUE;
}

void CDloadFile::Fail(const char* what) {
    const std::string text = what + m_strPath + kCheckFile;
    Trace("%s\n", text.c_str());
    if (m_pMessageBox != nullptr) m_pMessageBox->Show(text, "", MsgIcon::Information);
}
