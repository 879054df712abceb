/*
 * Loads image files of chosen sizes and compares the resulting blocks, byte by byte, with the
 * source image. Loading from a path takes two steps, Load for path and size and BuildBlocks for
 * the data, while LoadFromOpenFile does both at once from a descriptor's current position. The
 * fixture writes the inputs into its temporary folder, ExpectBlocks holds the expected block
 * layout and RecordingBox collects the messages shown. Reloads, failed loads and a shrinking file
 * then show which state remains afterwards.
 */
#include "phonelink/DloadFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "support/Files.h"
#include "support/Pattern.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct ShownBox {
    std::string text;
    std::string caption;
    MsgIcon icon;
};

// Collects messages instead of showing them. CDloadFile keeps its address, so the tests declare
// the box first, which makes it outlive the file object.
class RecordingBox : public IMessageBox {
public:
    void Show(const std::string& text, const std::string& caption, MsgIcon icon) override {
        shown.push_back({text, caption, icon});
    }
    std::vector<ShownBox> shown;
};

int OpenFdCount() {
    int count = 0;
    // On Linux each entry here is one open descriptor. The iterator's own descriptor is counted as
    // well, so compare two counts rather than reading one by itself.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

class DloadFileTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_FALSE(m_temp.Path().empty()); }

    std::string Write(const std::string& name, const std::vector<BYTE>& bytes) {
        const std::string path = m_temp / name;
        // EXPECT is used because ASSERT needs a function that returns void, and this one returns
        // the path.
        EXPECT_TRUE(WriteBytes(path, bytes)) << path;
        return path;
    }

    // Every block: a zero command byte and address, the count 1024, then the
    // image bytes at its offset, then `tail`, then zeros.
    static void ExpectBlocks(const CDloadFile& file, const std::vector<BYTE>& image,
                             const std::vector<BYTE>& tail = {}) {
        // A failed ASSERT leaves this helper but not the calling test. It also keeps the loop from
        // comparing blocks when their number is already wrong.
        ASSERT_EQ(file.GetBlockCount(), CDloadFile::BlockCount(image.size()));
        for (std::size_t i = 0; i < file.GetBlockCount(); ++i) {
            const BYTE* block = file.GetBlock(static_cast<int>(i));
            for (int b = 0; b < 5; ++b) ASSERT_EQ(block[b], 0) << "block " << i;
            // 1024 is 0x0400, stored low byte first.
            ASSERT_EQ(block[5], 0x00);
            ASSERT_EQ(block[6], 0x04);
            for (std::size_t k = 0; k < DLOAD_BLOCK_DATA; ++k) {
                // Position in the image: for 1500 bytes, byte 476 of block 1 is 1024 + 476 = 1500,
                // the first one behind the image and therefore tail[0].
                const std::size_t at = i * DLOAD_BLOCK_DATA + k;
                BYTE want = 0;
                if (at < image.size()) {
                    want = image[at];
                } else if (at - image.size() < tail.size()) {
                    want = tail[at - image.size()];
                }
                ASSERT_EQ(block[DLOAD_BLOCK_HEADER + k], want) << "block " << i << " byte " << k;
            }
        }
    }

    TempDir m_temp{"dloadfile"};
    // Members are initialized in the order they are declared, so m_temp has to stay above this
    // line.
    fs::path m_dir = m_temp.Path();
};

TEST_F(DloadFileTest, CutsFilesOfVariousSizesIntoZeroPaddedBlocks) {
    struct Case {
        std::size_t size;
        std::size_t blocks;
    };
    // The sizes lie on both sides of a block edge: 1024 bytes still fit one block, 1025 need a
    // second, and an empty file gives none.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{1023, 1}, Case{1024, 1}, Case{1025, 2},
                          Case{3000, 3}, Case{4096, 4}}) {
        SCOPED_TRACE(c.size);
        // Bytes 0xFF everywhere show that the header is written, not read.
        std::vector<BYTE> image = Pattern(c.size, 3);
        if (c.size == 1025) image.assign(1025, 0xFF);
        const std::string path = Write("img" + std::to_string(c.size) + ".bin", image);
        RecordingBox box;
        CDloadFile file(&box);
        ASSERT_EQ(file.Load(path), TRUE);
        EXPECT_EQ(file.GetSize(), c.size);
        EXPECT_EQ(file.GetPath(), path);
        // Load cuts nothing yet, so the count stays 0 until BuildBlocks runs.
        EXPECT_EQ(file.GetBlockCount(), 0u);
        ASSERT_EQ(file.BuildBlocks(), TRUE);
        EXPECT_EQ(file.GetBlockCount(), c.blocks);
        ExpectBlocks(file, image);
        EXPECT_TRUE(box.shown.empty());
    }
}

TEST_F(DloadFileTest, SecondLoadReplacesPathSizeAndBlocksAndClosesTheFirstFile) {
    const std::vector<BYTE> first = Pattern(5000, 1);
    const std::vector<BYTE> second = Pattern(1500, 9);
    const std::string firstPath = Write("first.bin", first);
    const std::string secondPath = Write("second.bin", second);
    CDloadFile file;
    // Taken before the first Load, so the later counts show just what the loads leave open.
    const int fdsBefore = OpenFdCount();
    ASSERT_EQ(file.Load(firstPath), TRUE);
    ASSERT_EQ(file.BuildBlocks(), TRUE);
    EXPECT_EQ(OpenFdCount(), fdsBefore + 1);  // the image file stays open

    ASSERT_EQ(file.Load(secondPath), TRUE);
    EXPECT_EQ(file.GetBlockCount(), 0u);  // the earlier blocks are dropped at once
    ASSERT_EQ(file.BuildBlocks(), TRUE);
    // Still one more than at the start: the second Load closed the first file before keeping its
    // own open.
    EXPECT_EQ(OpenFdCount(), fdsBefore + 1);
    EXPECT_EQ(file.GetPath(), secondPath);
    EXPECT_EQ(file.GetSize(), 1500u);
    ExpectBlocks(file, second);
}

TEST_F(DloadFileTest, UnreadablePathsShowTheirMessageAndLeaveNoImage) {
    const std::string missing = (m_dir / "missing.bin").string();
    const std::string directory = m_dir.string();
    // Two ways to fail: the missing path cannot be opened, while a folder can be opened for
    // reading on Linux but yields no file data.
    for (const std::string& path : {missing, directory}) {
        SCOPED_TRACE(path);
        RecordingBox box;
        CDloadFile file(&box);
        // An earlier good image is forgotten by a failed load.
        ASSERT_EQ(file.Load(Write("good.bin", Pattern(2048, 5))), TRUE);
        ASSERT_EQ(file.BuildBlocks(), TRUE);

        EXPECT_EQ(file.Load(path), FALSE);
        EXPECT_EQ(file.GetSize(), 0u);
        EXPECT_FALSE(file.IsFileOpen());
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].text, " Fail to read from " + path + "\n Please Check bin_file !");
        EXPECT_EQ(box.shown[0].icon, MsgIcon::Information);
        // With a size of 0 there is nothing to cut, which counts as success. TRUE from BuildBlocks
        // therefore does not prove that an image is loaded; check the size or the block count.
        EXPECT_EQ(file.BuildBlocks(), TRUE);
        EXPECT_EQ(file.GetBlockCount(), 0u);
    }
}

TEST_F(DloadFileTest, BuildBlocksFailsWhenTheFileShrankSinceLoad) {
    const std::string path = Write("shrinks.bin", Pattern(3000, 2));
    CDloadFile file;
    ASSERT_EQ(file.Load(path), TRUE);
    // Load has recorded 3000 bytes and just 2000 are left, so the data runs out while the blocks
    // are built.
    fs::resize_file(path, 2000);
    EXPECT_EQ(file.BuildBlocks(), FALSE);
    // No partial set of blocks may remain after the failure.
    EXPECT_EQ(file.GetBlockCount(), 0u);
}

TEST_F(DloadFileTest, LoadFromOpenFileTakesWholeBlocksFromTheImagePosition) {
    // 50 bytes before the image, 1500 image bytes, 100 bytes after it.
    const std::vector<BYTE> head = Pattern(50, 11);
    const std::vector<BYTE> image = Pattern(1500, 4);
    const std::vector<BYTE> after(100, 0xAB);
    std::vector<BYTE> all = head;
    all.insert(all.end(), image.begin(), image.end());
    all.insert(all.end(), after.begin(), after.end());
    const std::string path = Write("package", all);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The load starts at the descriptor's current position, so the caller has to seek to the image
    // first.
    ASSERT_EQ(::lseek(fd, 50, SEEK_SET), 50);

    CDloadFile file;
    ASSERT_EQ(file.LoadFromOpenFile(fd, 1500), TRUE);
    EXPECT_EQ(file.GetSize(), 1500u);
    EXPECT_EQ(file.GetPath(), "");
    // The descriptor stays the caller's: the object does not count it as its own file, and the
    // test goes on to use it and closes it itself.
    EXPECT_FALSE(file.IsFileOpen());
    // Block 1: the last 476 image bytes, the 100 following bytes, 448 zeros.
    ExpectBlocks(file, image, after);

    // A size the file cannot hold from there is refused before anything is read.
    ASSERT_EQ(::lseek(fd, 50, SEEK_SET), 50);
    // The file has 50 + 1500 + 100 = 1650 bytes, so 1600 remain from position 50 and 1601 is one
    // too many. The refusal also drops the image loaded before.
    EXPECT_EQ(file.LoadFromOpenFile(fd, 1601), FALSE);
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_EQ(file.GetBlockCount(), 0u);
    ::close(fd);
    EXPECT_EQ(file.LoadFromOpenFile(fd, 10), FALSE);  // closed descriptor
}

}  // namespace
