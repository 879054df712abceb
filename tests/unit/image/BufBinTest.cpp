/*
 * Tests how CBufBin fills its Eboot and Os blocks from a file descriptor or from memory. Loading
 * without a count sizes the block by the file and returns the bytes read; loading with a count is
 * all or nothing and returns success. Both read from the descriptor's current position, and a new
 * load replaces the image held before.
 */
#include "image/BufBin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "ImageTestFiles.h"
#include "image/FileIo.h"

using namespace imagetest;

namespace {

// Compares only want.size() bytes, so the block must be at least that long; callers check the
// loaded size separately.
bool SameBytes(const BYTE* block, const std::vector<unsigned char>& want) {
    return block != nullptr && std::memcmp(block, want.data(), want.size()) == 0;
}

}  // namespace

TEST(BufBin, WholeFileLoadsIntoItsSlotAndReplacesTheEarlierImage) {
    TempDir dir;
    const auto first = Bytes(5000, 1), second = Bytes(300, 2);
    WriteFile(dir / "a.nb0", first);
    WriteFile(dir / "b.nb0", second);

    CBufBin eboot;
    CFd a = OpenForRead(dir / "a.nb0");
    EXPECT_EQ(eboot.LoadEboot(a.Get()), 5000u);
    EXPECT_EQ(eboot.m_dwLength, 5000u);
    EXPECT_TRUE(SameBytes(eboot.m_pEbootData, first));
    EXPECT_EQ(eboot.m_pOsData, nullptr);

    // The same object loads a shorter file: the length has to fall from 5000 to 300 and not keep
    // the earlier size.
    CFd b = OpenForRead(dir / "b.nb0");
    EXPECT_EQ(eboot.LoadEboot(b.Get()), 300u);
    EXPECT_EQ(eboot.m_dwLength, 300u);
    EXPECT_TRUE(SameBytes(eboot.m_pEbootData, second));

    CBufBin os;
    CFd c = OpenForRead(dir / "a.nb0");
    EXPECT_EQ(os.LoadOs(c.Get()), 5000u);
    EXPECT_TRUE(SameBytes(os.m_pOsData, first));
    EXPECT_EQ(os.m_pEbootData, nullptr);
}

TEST(BufBin, EmptyFileGivesZeroLengthBlock) {
    TempDir dir;
    WriteFile(dir / "empty", {});
    CBufBin buf;
    CFd f = OpenForRead(dir / "empty");
    EXPECT_EQ(buf.LoadOs(f.Get()), 0u);
    EXPECT_EQ(buf.m_dwLength, 0u);
}

TEST(BufBin, WholeFileShortReadKeepsFullLengthAndReportsCount) {
    TempDir dir;
    const auto data = Bytes(100, 3);
    WriteFile(dir / "f", data);
    CFd f = OpenForRead(dir / "f");
    // Starting at 40 of 100 bytes leaves 60 to read. The length is still the file's full 100, so
    // only the returned count tells how much of the block came from the file.
    ASSERT_EQ(::lseek(f.Get(), 40, SEEK_SET), 40);
    CBufBin buf;
    EXPECT_EQ(buf.LoadEboot(f.Get()), 60u);
    EXPECT_EQ(buf.m_dwLength, 100u);
    EXPECT_EQ(std::memcmp(buf.m_pEbootData, data.data() + 40, 60), 0);
}

TEST(BufBin, CountedLoadTakesExactlyTheCountFromThePosition) {
    TempDir dir;
    const auto data = Bytes(1000, 4);
    WriteFile(dir / "f", data);
    // From position 200 a 1000-byte file has 800 left: 800 loads, 801 fails. A failed load leaves
    // a null block and length 0, with nothing of the earlier image or of a partial read.
    struct Case {
        off_t position;
        DWORD count;
        bool ok;
    } cases[] = {
        {0, 1000, true},   {200, 800, true}, {200, 100, true},        {0, 0, true},
        {200, 801, false}, {1000, 1, false}, {0, 0xFFFFFFFFu, false},  // never allocated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " count " << c.count);
        CFd f = OpenForRead(dir / "f");
        ASSERT_EQ(::lseek(f.Get(), c.position, SEEK_SET), c.position);
        CBufBin buf;
        buf.SetOs(data.data(), 10);  // an earlier image is always released
        EXPECT_EQ(buf.LoadOs(f.Get(), c.count), c.ok);
        EXPECT_EQ(buf.m_pEbootData, nullptr);
        if (c.ok) {
            EXPECT_EQ(buf.m_dwLength, c.count);
            EXPECT_EQ(std::memcmp(buf.m_pOsData, data.data() + c.position, c.count), 0);
        } else {
            EXPECT_EQ(buf.m_dwLength, 0u);
            EXPECT_EQ(buf.m_pOsData, nullptr);
        }
    }
}

TEST(BufBin, SetCopiesTheCallersBlock) {
    auto data = Bytes(64, 5);
    CBufBin buf;
    EXPECT_TRUE(buf.SetEboot(data.data(), 64));
    data[0] ^= 0xFF;
    EXPECT_EQ(buf.m_dwLength, 64u);
    // data[0] was flipped after the copy; flipping it again gives the original byte, which the
    // block must still hold.
    EXPECT_EQ(buf.m_pEbootData[0], static_cast<BYTE>(data[0] ^ 0xFF));
    EXPECT_EQ(std::memcmp(buf.m_pEbootData + 1, data.data() + 1, 63), 0);
}
