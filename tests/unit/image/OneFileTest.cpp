/*
 * Checks the code that joins EBOOT, PDA and PHONE files into one merged image and the code that
 * takes such an image apart again. Tests write small patterned files into a temporary folder, call
 * MakeOneFile or OpenOneFileImage on them, and compare the result code, the files on disk and the
 * buffers reached through Holders. Image and LiteralThreeFileImage supply images that MakeOneFile
 * did not write, so damaged headers and the exact byte layout can be tested apart from it. The
 * failure tests also check what a failed call leaves behind, since callers rely on an old output
 * or a finished extraction staying intact.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>

#include "ImageTestFiles.h"
#include "image/BufBin.h"
#include "image/FileIo.h"
#include "image/OneFileImage.h"
#include "phonelink/DloadFile.h"

using namespace imagetest;

namespace {

// A merged image in memory, header fields set as given.
std::vector<unsigned char> Image(const std::string& tag, const std::array<DWORD, 3>& sizes,
                                 const std::array<std::string, 3>& names,
                                 const std::vector<unsigned char>& payload) {
    // The header starts as zeros, so a tag or name shorter than its field is padded with NUL
    // bytes, and an omitted name reads as empty.
    std::vector<unsigned char> img(ONEFILE_HEADER_SIZE, 0);
    // A tag may fill its whole field and leave no terminator, which one of the open tests needs.
    // The tag goes in before the sizes and names, so those fields hold their given values even if
    // the tag runs longer than its own field.
    std::memcpy(img.data(), tag.data(), std::min<std::size_t>(tag.size(), ONEFILE_HEADER_SIZE));
    // The sizes are stored as given and are not checked against the payload. That lets a test
    // promise 16 bytes of EBOOT while only 15 bytes follow the header.
    for (int i = 0; i < 3; ++i) {
        PutLe32(img.data() + ONEFILE_SIZE_OFFSET[i], sizes[i]);
        std::memcpy(img.data() + ONEFILE_NAME_OFFSET[i], names[i].data(),
                    std::min<std::size_t>(names[i].size(), ONEFILE_NAME_SIZE));
    }
    img.insert(img.end(), payload.begin(), payload.end());
    return img;
}

// The order of the parts matters: payloads must be passed as EBOOT, PDA, PHONE, because the image
// holds no offsets and each file begins where the one before it ends.
std::vector<unsigned char> Concat(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Owns everything an open fills in. After an open, info points at eboot and pda in this same
// object, so a Holders must stay alive and in place for as long as its info is used.
struct Holders {
    CBufBin eboot, pda;
    CDloadFile phone;
    DownloadInfo info;
    OneFileTargets Targets() { return {eboot, pda, phone, info}; }
};

// Copies n bytes starting at offset at. There is no range check, so at + n must not exceed
// v.size(); Slice(img, 815, 5) yields bytes 815 to 819.
std::vector<unsigned char> Slice(const std::vector<unsigned char>& v, std::size_t at,
                                 std::size_t n) {
    // The braces pick the iterator-range constructor, because iterators do not convert to unsigned
    // char and so cannot form an initializer list of bytes.
    return {v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + n)};
}

}  // namespace

// Uses three different lengths and fill patterns, so a swapped file, a wrong offset or a wrong
// size field shows up in at least one comparison.
TEST(OneFile, MakeThenOpenRoundTrip) {
    TempDir dir;
    const auto eboot = Bytes(3, 1), pda = Bytes(5, 2), phone = Bytes(7, 3);
    std::filesystem::create_directory(dir / "in");
    WriteFile(dir / "in/eboot.nb0", eboot);
    WriteFile(dir / "in/pda.bin", pda);
    WriteFile(dir / "in/phone.bin", phone);

    ASSERT_EQ(MakeOneFile(dir / "out.img", dir / "in", "eboot.nb0", "pda.bin", "phone.bin"), 0);
    const auto img = ReadFile(dir / "out.img");
    // 812 header bytes plus 3 + 5 + 7 bytes of payload.
    ASSERT_EQ(img.size(), 827u);
    // Compares the whole 20-byte tag field, so the zero padding after the model text is checked
    // along with the text itself.
    EXPECT_EQ(Slice(img, 0, 20), Slice(Image(ONEFILE_MODEL, {}, {}, {}), 0, 20));
    const OneFileHeader h = ParseOneFileHeader(img.data());
    EXPECT_TRUE(h.IsSupported());
    EXPECT_EQ(h.dwSize, (std::array<DWORD, 3>{3, 5, 7}));
    EXPECT_EQ(h.strName, (std::array<std::string, 3>{"eboot.nb0", "pda.bin", "phone.bin"}));
    // The payloads follow the header without gaps: EBOOT at 812, PDA at 812 + 3 = 815, PHONE at
    // 815 + 5 = 820.
    EXPECT_EQ(Slice(img, 812, 3), eboot);
    EXPECT_EQ(Slice(img, 815, 5), pda);
    EXPECT_EQ(Slice(img, 820, 7), phone);

    std::filesystem::create_directory(dir / "x");
    Holders hold;
    const OneFileOpenResult r = OpenOneFileImage(dir / "out.img", hold.Targets(), dir / "x");
    ASSERT_EQ(r.nResult, 0);
    EXPECT_TRUE(r.bEboot && r.bPda && r.bPhone);
    EXPECT_EQ(r.strEbootInfo, "[Eboot Binary File]\r\neboot.nb0\r\n");
    EXPECT_EQ(r.strPdaInfo, "[Pda Binary File]\r\npda.bin\r\n");
    EXPECT_EQ(r.strPhoneInfo, "[Phone Binary File]\r\nphone.bin\r\n");
    EXPECT_EQ(ReadFile(dir / "x/eboot.nb0"), eboot);
    EXPECT_EQ(ReadFile(dir / "x/pda.bin"), pda);
    EXPECT_EQ(ReadFile(dir / "x/phone.bin"), phone);
    // The download info must refer to the caller's own buffers, which is why addresses are
    // compared here and contents further down.
    EXPECT_EQ(hold.info.pEbootBuf, &hold.eboot);
    EXPECT_EQ(hold.info.pOsBuf, &hold.pda);
    EXPECT_EQ(hold.info.dwEbootLen, 3u);
    EXPECT_EQ(hold.info.dwOsLen, 5u);
    EXPECT_EQ(hold.info.dwPhoneLen, 7u);
    EXPECT_EQ(std::vector<unsigned char>(hold.eboot.m_pEbootData, hold.eboot.m_pEbootData + 3),
              eboot);
    EXPECT_EQ(std::vector<unsigned char>(hold.pda.m_pOsData, hold.pda.m_pOsData + 5), pda);
    EXPECT_EQ(hold.phone.GetSize(), 7u);
    // Seven bytes fit in a single download block. The file's data begins after the block header,
    // so the comparison skips DLOAD_BLOCK_HEADER bytes.
    ASSERT_EQ(hold.phone.GetBlockCount(), 1u);
    EXPECT_EQ(std::memcmp(hold.phone.GetBlock(0) + DLOAD_BLOCK_HEADER, phone.data(), 7), 0);

    // Opening again replaces the images in place and rewrites the files.
    WriteFile(dir / "x/pda.bin", Bytes(99, 9));
    // The extracted PDA file has just been overwritten with 99 other bytes. Getting the 5 original
    // bytes back shows that the second open replaces both content and length, while the buffer
    // address stays the same.
    CBufBin* const before = hold.info.pOsBuf;
    ASSERT_EQ(OpenOneFileImage(dir / "out.img", hold.Targets(), dir / "x").nResult, 0);
    EXPECT_EQ(hold.info.pOsBuf, before);
    EXPECT_EQ(ReadFile(dir / "x/pda.bin"), pda);
}

namespace {

// The merged image of three files of 3, 5 and 7 bytes, written out field by
// field rather than built with the code's layout constants.
std::vector<unsigned char> LiteralThreeFileImage() {
    // Pads a text with zeros to the field width. A text longer than the width would be cut by
    // resize, which keeps the later offsets in place.
    auto text = [](const std::string& s, std::size_t width) {
        std::vector<unsigned char> field(s.begin(), s.end());
        field.resize(width, 0);
        return field;
    };
    // Each size and name pair takes 4 + 260 = 264 bytes, so the header is 20 + 3 * 264 = 812
    // bytes. Sizes are little-endian, with the low byte first.
    return Concat({
        text("QM5 KTR-Z35Q", 20),                    // 0: model tag
        {0x03, 0x00, 0x00, 0x00},                    // 20: EBOOT size
        text("e.nb0", 260),                          // 24: EBOOT name
        {0x05, 0x00, 0x00, 0x00},                    // 284: PDA size
        text("p.bin", 260),                          // 288: PDA name
        {0x07, 0x00, 0x00, 0x00},                    // 548: PHONE size
        text("f.bin", 260),                          // 552: PHONE name
        {0xE1, 0xE2, 0xE3},                          // 812: EBOOT bytes
        {0xA1, 0xA2, 0xA3, 0xA4, 0xA5},              // 815: PDA bytes
        {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7},  // 820: PHONE bytes, to 827
    });
}

}  // namespace

// Checks making and opening separately against fixed bytes. A round trip alone would still pass if
// both sides shared the same layout mistake.
TEST(OneFile, LiteralImageOfThreeSmallFiles) {
    TempDir dir;
    const std::vector<unsigned char> e = {0xE1, 0xE2, 0xE3}, p = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5},
                                     f = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
    const std::vector<unsigned char> literal = LiteralThreeFileImage();
    // Guards the hand-written table itself: a wrong field width would otherwise look like a fault
    // in the code under test.
    ASSERT_EQ(literal.size(), 827u);
    WriteFile(dir / "e.nb0", e);
    WriteFile(dir / "p.bin", p);
    WriteFile(dir / "f.bin", f);

    // The input names must equal those in the literal image, because MakeOneFile stores them in
    // the header and the comparison covers every byte.
    ASSERT_EQ(MakeOneFile(dir / "made.img", dir.Path(), "e.nb0", "p.bin", "f.bin"), 0);
    EXPECT_EQ(ReadFile(dir / "made.img"), literal);

    WriteFile(dir / "literal.img", literal);
    std::filesystem::create_directory(dir / "x");
    Holders hold;
    ASSERT_EQ(OpenOneFileImage(dir / "literal.img", hold.Targets(), dir / "x").nResult, 0);
    EXPECT_EQ(ReadFile(dir / "x/e.nb0"), e);
    EXPECT_EQ(ReadFile(dir / "x/p.bin"), p);
    EXPECT_EQ(ReadFile(dir / "x/f.bin"), f);
    EXPECT_EQ(hold.info.dwEbootLen, 3u);
    EXPECT_EQ(hold.info.dwOsLen, 5u);
    EXPECT_EQ(hold.info.dwPhoneLen, 7u);
    EXPECT_EQ(std::vector<unsigned char>(hold.pda.m_pOsData, hold.pda.m_pOsData + 5), p);
}

// In the two-digit codes the tens digit tells the input, 1 for EBOOT, 2 for PDA, 3 for PHONE, and
// the last digit the reason: 1 for open, 2 for read, 5 for empty. So -25 is an empty PDA file. A
// plain -1 concerns the output.
TEST(OneFile, MakeResultCodes) {
    TempDir dir;
    WriteFile(dir / "e", Bytes(10, 1));
    WriteFile(dir / "p", Bytes(20, 2));
    WriteFile(dir / "f", Bytes(30, 3));
    WriteFile(dir / "empty", {});
    std::filesystem::create_directory(dir / "adir");
    // A regular file whose reads fail: this process's memory from address 0.
    std::filesystem::create_symlink("/proc/self/mem", dir / "unreadable");
    // Each row has one bad path and leaves the others valid, so the code can be traced to that
    // path alone.
    struct Case {
        std::string output, e, p, f;
        int code;
    } cases[] = {
        {"", "e", "p", "f", -1},  // no description: empty output path
        {dir / "missing/out.img", "e", "p", "f", -1},
        {dir / "adir", "e", "p", "f", -1},  // a folder is no output: refused at once
        {dir / "o.img", "none", "p", "f", -11},
        {dir / "o.img", "e", "none", "f", -21},
        {dir / "o.img", "e", "p", "none", -31},
        {dir / "o.img", "adir", "p", "f", -11},  // a folder is no input: it fails as an open
        {dir / "o.img", "e", "adir", "f", -21},
        {dir / "o.img", "e", "p", "adir", -31},
        {dir / "o.img", "unreadable", "p", "f", -12},
        {dir / "o.img", "e", "unreadable", "f", -22},
        {dir / "o.img", "e", "p", "unreadable", -32},
        {dir / "o.img", "empty", "p", "f", -15},
        {dir / "o.img", "e", "empty", "f", -25},
        {dir / "o.img", "e", "p", "empty", -35},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeOneFile(c.output, dir.Path(), c.e, c.p, c.f), c.code)
            << c.output << " " << c.e << " " << c.p << " " << c.f;
    }
    // A failed make writes no output.
    EXPECT_EQ(MakeOneFile(dir / "part.img", dir.Path(), "e", "p", "none"), -31);
    EXPECT_FALSE(Exists(dir / "part.img"));
}

// An output that is one of the inputs, by its name or through a link, is
// refused with that input's open code before anything is written: the input
// stays as it was.
TEST(OneFile, MakeRefusesAnOutputThatIsOneOfItsInputs) {
    TempDir dir;
    WriteFile(dir / "e", Bytes(10, 1));
    WriteFile(dir / "p", Bytes(20, 2));
    WriteFile(dir / "f", Bytes(30, 3));
    // The link covers an output whose name matches no input although it leads to one; comparing
    // path texts would miss it.
    std::filesystem::create_symlink("p", dir / "link-to-p");
    const struct {
        std::string output;
        int code;
    } cases[] = {
        {dir / "e", -11},
        {dir / "p", -21},
        {dir / "f", -31},
        {dir / "link-to-p", -21},
    };
    // All inputs are read back after each attempt, so damage is reported in the row that caused
    // it. The link must also still be a link, neither followed nor replaced.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(MakeOneFile(c.output, dir.Path(), "e", "p", "f"), c.code);
        EXPECT_EQ(ReadFile(dir / "e"), Bytes(10, 1));
        EXPECT_EQ(ReadFile(dir / "p"), Bytes(20, 2));
        EXPECT_EQ(ReadFile(dir / "f"), Bytes(30, 3));
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "link-to-p"));
    }
    // Nothing was left beside them either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 4);
}

// The header stores sizes in 32 bits, so 0xFFFFFFFF is the largest it can express. A file of
// 0x100000000 bytes is one past that, and its size cut to 32 bits would read as 0.
TEST(OneFile, MakeRefusesInputsOf4GiBOrMore) {
    TempDir dir;
    WriteFile(dir / "small", Bytes(10, 1));
    {
        CFd big = CreateForWrite(dir / "big");
        ASSERT_EQ(::ftruncate(big.Get(), 0x100000000LL), 0);  // sparse, nothing read
    }
    // Last digit 6 stands for an input that is too large, with the same tens digits as the other
    // codes. The big file takes each position in turn.
    EXPECT_EQ(MakeOneFile(dir / "a.img", dir.Path(), "big", "small", "small"), -16);
    EXPECT_EQ(MakeOneFile(dir / "b.img", dir.Path(), "small", "big", "small"), -26);
    EXPECT_EQ(MakeOneFile(dir / "c.img", dir.Path(), "small", "small", "big"), -36);
}

// Writes that hit the file-size limit fail the way a full disk does.
class FileSizeLimit {
public:
    // Lowers the limit for the whole process until the object is destroyed, so files a test needs
    // at full size must be written before it is created.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write returns an error that the code under test can handle.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = m_old;
        // Only the soft limit changes. The hard limit stays, so an unprivileged process can raise
        // the soft one again, both in the destructor and in a nested object with a larger value.
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // The state found at construction is kept per object, so nested limits work as long as they
    // end in reverse order: the inner one restores the outer one's value.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(OneFile, WriteFailuresGiveTheirCodes) {
    TempDir dir;
    WriteFile(dir / "e", Bytes(400, 1));
    WriteFile(dir / "p", Bytes(400, 2));
    const auto img = Image(ONEFILE_MODEL, {400, 400, 400}, {"e1", "p1", "f1"},
                           Concat({Bytes(400, 1), Bytes(400, 2), Bytes(400, 3)}));
    // Written before any limit is set: the image takes 812 + 1200 = 2012 bytes and would not fit
    // under 1000.
    WriteFile(dir / "in.img", img);
    std::filesystem::create_directory(dir / "x");
    Holders hold;
    {
        FileSizeLimit limit(1000);
        // Header 812, then 188 of the EBOOT bytes fit: a short write.
        EXPECT_EQ(MakeOneFile(dir / "a.img", dir.Path(), "e", "p", "p"), -14);
        // Header and EBOOT fill the limit exactly; the PDA write fails.
        {
            // This replaces the outer 1000 with 1212 inside the block. Header and EBOOT then fit
            // exactly, and the first PDA byte is already past the limit.
            FileSizeLimit tighter(812 + 400);
            EXPECT_EQ(MakeOneFile(dir / "b.img", dir.Path(), "e", "p", "p"), -23);
        }
        FileSizeLimit tiny(100);
        // Here the input image is only read, so the limit bites when the 400-byte EBOOT file is
        // extracted and just 100 bytes fit.
        EXPECT_EQ(OpenOneFileImage(dir / "in.img", hold.Targets(), dir / "x").nResult, -11);
    }
}

// A make that fails at any step leaves the output path as it was: no file when
// there was none, and an earlier make's image unchanged when there was one.
TEST(OneFile, AFailedMakeLeavesTheOutputAsItWas) {
    TempDir dir;
    WriteFile(dir / "e", Bytes(400, 1));
    WriteFile(dir / "p", Bytes(400, 2));
    WriteFile(dir / "empty", {});
    std::filesystem::create_directory(dir / "adir");
    // The limits place the failure at a chosen step: 1000 cuts the EBOOT after 188 bytes, 1212
    // stops at the start of the PDA, and 1612 at the start of the PHONE data.
    struct Case {
        const char* what;
        std::array<std::string, 3> inputs;
        rlim_t sizeLimit;  // 0: none
        int code;
    } cases[] = {
        {"EBOOT is a folder", {"adir", "p", "p"}, 0, -11},
        {"PDA missing", {"e", "none", "p"}, 0, -21},
        {"PHONE empty", {"e", "p", "empty"}, 0, -35},
        {"EBOOT cut short", {"e", "p", "p"}, 1000, -14},
        {"PDA write fails", {"e", "p", "p"}, 812 + 400, -23},
        {"PHONE write fails", {"e", "p", "p"}, 812 + 800, -33},
    };
    // The earlier image has its inputs in another order than the rows below, so even a partial
    // overwrite by a failing make would change its bytes.
    ASSERT_EQ(MakeOneFile(dir / "old.img", dir.Path(), "p", "e", "e"), 0);
    const auto old = ReadFile(dir / "old.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* output : {"old.img", "new.img"}) {
            // The optional applies a limit only in rows that ask for one, and ends it with each
            // pass of the inner loop, before the results are examined.
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit != 0) limit.emplace(c.sizeLimit);
            EXPECT_EQ(MakeOneFile(dir / output, dir.Path(), c.inputs[0], c.inputs[1], c.inputs[2]),
                      c.code);
        }
        EXPECT_EQ(ReadFile(dir / "old.img"), old);
        EXPECT_FALSE(Exists(dir / "new.img"));
    }
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 5);
    // The same inputs made whole replace the earlier image.
    ASSERT_EQ(MakeOneFile(dir / "old.img", dir.Path(), "e", "p", "p"), 0);
    Holders hold;
    std::filesystem::create_directory(dir / "x");
    EXPECT_EQ(OpenOneFileImage(dir / "old.img", hold.Targets(), dir / "x").nResult, 0);
    EXPECT_EQ(hold.info.dwEbootLen, 400u);
}

TEST(OneFile, OpenHostileFilesGiveTheirErrorAndWriteNothing) {
    const auto payload = Concat({Bytes(3, 1), Bytes(5, 2), Bytes(7, 3)});
    const std::array<std::string, 3> names = {"e.nb0", "p.bin", "f.bin"};
    // Fills the tag field to its last byte with no NUL, so a reader that looks for a terminator
    // would run on into the EBOOT size.
    std::string longTag(ONEFILE_TAG_SIZE, 'Q');
    // The payload is 15 bytes, so an EBOOT size of 16 is the smallest that runs past the end, and
    // 811 bytes is one short of a header. The bad names are those that reduce to nothing usable
    // once folder parts are removed.
    struct Case {
        const char* what;
        std::vector<unsigned char> file;
        int code;
    } cases[] = {
        {"empty file", {}, -3},
        {"header cut short", Slice(Image(ONEFILE_MODEL, {3, 5, 7}, names, payload), 0, 811), -3},
        {"other tag", Image("QM5 KTR-Z35R", {3, 5, 7}, names, payload), -100},
        {"tag with more text", Image("QM5 KTR-Z35QX", {3, 5, 7}, names, payload), -100},
        {"tag without end", Image(longTag, {3, 5, 7}, names, payload), -100},
        {"EBOOT past the end", Image(ONEFILE_MODEL, {16, 0, 0}, names, payload), -5},
        {"EBOOT of 4 GiB - 1", Image(ONEFILE_MODEL, {0xFFFFFFFF, 5, 7}, names, payload), -5},
        {"EBOOT name empty", Image(ONEFILE_MODEL, {3, 5, 7}, {"", "p", "f"}, payload), -10},
        {"EBOOT name dot", Image(ONEFILE_MODEL, {3, 5, 7}, {".", "p", "f"}, payload), -10},
        {"EBOOT name dot dot", Image(ONEFILE_MODEL, {3, 5, 7}, {"a/..", "p", "f"}, payload), -10},
        {"EBOOT name ends in slash", Image(ONEFILE_MODEL, {3, 5, 7}, {"sub\\", "p", "f"}, payload),
         -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "in.img", c.file);
        std::filesystem::create_directory(dir / "x");
        Holders hold;
        const OneFileOpenResult r = OpenOneFileImage(dir / "in.img", hold.Targets(), dir / "x");
        EXPECT_EQ(r.nResult, c.code);
        EXPECT_FALSE(r.bEboot || r.bPda || r.bPhone);
        // A refused image must not touch the download info either; its EBOOT pointer keeps its
        // initial null.
        EXPECT_EQ(hold.info.pEbootBuf, nullptr);
        EXPECT_TRUE(std::filesystem::is_empty(dir / "x"));
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.img", "x"}));
    }
}

TEST(OneFile, OpenStopsAtTheFirstFailingImage) {
    const auto e = Bytes(3, 1), p = Bytes(5, 2);
    // After the 3 EBOOT bytes 12 remain, so a PDA of 13 is one too many; after the PDA 7 remain,
    // so a PHONE of 8 is too. eboot and pda tell which images must count as loaded by then.
    struct Case {
        std::array<DWORD, 3> sizes;
        std::array<std::string, 3> names;
        int code;
        bool eboot, pda;
    } cases[] = {
        {{3, 13, 7}, {"e", "p", "f"}, -7, true, false},  // PDA promises more than follows
        {{3, 5, 8}, {"e", "p", "f"}, -9, true, true},    // so does PHONE
        {{3, 5, 7}, {"e", "..", "f"}, -10, true, false},
        {{3, 5, 7}, {"e", "p", ""}, -10, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TempDir dir;
        WriteFile(dir / "in.img",
                  Image(ONEFILE_MODEL, c.sizes, c.names, Concat({e, p, Bytes(7, 3)})));
        std::filesystem::create_directory(dir / "x");
        Holders hold;
        const OneFileOpenResult r = OpenOneFileImage(dir / "in.img", hold.Targets(), dir / "x");
        EXPECT_EQ(r.nResult, c.code);
        EXPECT_FALSE(r.bPhone);
        EXPECT_EQ(r.bEboot, c.eboot);
        EXPECT_EQ(r.bPda, c.pda);
        // What was unpacked before the failure stays unpacked.
        EXPECT_EQ(ReadFile(dir / "x/e"), e);
        EXPECT_EQ(hold.info.pEbootBuf, &hold.eboot);
        // The flag, the file on disk and the buffer pointer must agree for the PDA, so a failing
        // image leaves no file and no pointer behind.
        EXPECT_EQ(Exists(dir / "x/p"), c.pda);
        EXPECT_EQ(hold.info.pOsBuf != nullptr, c.pda);
        EXPECT_EQ(hold.phone.GetSize(), 0u);
    }
}

TEST(OneFile, NamesWithPathPartsExtractIntoTheDirectoryOnly) {
    TempDir dir;
    const auto e = Bytes(3, 1), p = Bytes(5, 2), f = Bytes(7, 3);
    // The target folder lies two levels down so that ../../escape.nb0, if it were followed, would
    // land in the temporary folder itself, where the last checks would find it.
    std::filesystem::create_directories(dir / "a/x");
    WriteFile(dir / "a/in.img",
              Image(ONEFILE_MODEL, {3, 5, 7}, {"../../escape.nb0", "/etc/pda.bin", "..\\..\\f.bin"},
                    Concat({e, p, f})));
    Holders hold;
    const OneFileOpenResult r = OpenOneFileImage(dir / "a/in.img", hold.Targets(), dir / "a/x");
    ASSERT_EQ(r.nResult, 0);
    EXPECT_EQ(r.strEbootInfo, "[Eboot Binary File]\r\nescape.nb0\r\n");
    EXPECT_EQ(ReadFile(dir / "a/x/escape.nb0"), e);
    EXPECT_EQ(ReadFile(dir / "a/x/pda.bin"), p);
    EXPECT_EQ(ReadFile(dir / "a/x/f.bin"), f);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a"});
    EXPECT_FALSE(Exists(dir / "escape.nb0"));
}

// Extracts into the folder that holds the image, with an EBOOT name equal to the image's own. This
// gives the same -10 as an unusable name, and the image must keep its bytes.
TEST(OneFile, ExtractionNeverReplacesTheImageBeingRead) {
    TempDir dir;
    const auto img = Image(ONEFILE_MODEL, {3, 5, 7}, {"in.img", "p", "f"},
                           Concat({Bytes(3, 1), Bytes(5, 2), Bytes(7, 3)}));
    WriteFile(dir / "in.img", img);
    Holders hold;
    EXPECT_EQ(OpenOneFileImage(dir / "in.img", hold.Targets(), dir.Path()).nResult, -10);
    EXPECT_EQ(ReadFile(dir / "in.img"), img);
}

// The EBOOT's target name already exists as a link to a file outside the folder. That file must
// keep its content, and the link must give way to a regular file.
TEST(OneFile, ExtractionReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    std::filesystem::create_directory(dir / "x");
    WriteFile(dir / "victim", Bytes(4, 9));
    std::filesystem::create_symlink(dir / "victim", dir / "x/e");
    WriteFile(dir / "in.img", Image(ONEFILE_MODEL, {3, 5, 7}, {"e", "p", "f"},
                                    Concat({Bytes(3, 1), Bytes(5, 2), Bytes(7, 3)})));
    Holders hold;
    ASSERT_EQ(OpenOneFileImage(dir / "in.img", hold.Targets(), dir / "x").nResult, 0);
    EXPECT_EQ(ReadFile(dir / "victim"), Bytes(4, 9));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "x/e"));
    EXPECT_EQ(ReadFile(dir / "x/e"), Bytes(3, 1));
}

// A missing path and a folder both count as open failures, -1, while a file that opens but cannot
// be read gives -2.
TEST(OneFile, OpenMissingOrUnreadableFile) {
    TempDir dir;
    Holders hold;
    EXPECT_EQ(OpenOneFileImage(dir / "none.img", hold.Targets(), dir.Path()).nResult, -1);
    EXPECT_EQ(OpenOneFileImage(dir.Path(), hold.Targets(), dir.Path()).nResult, -1);
    // A regular file whose reads fail: this process's memory from address 0.
    EXPECT_EQ(OpenOneFileImage("/proc/self/mem", hold.Targets(), dir.Path()).nResult, -2);
}

// Both slash and backslash separate folders, so Windows paths are reduced as well. An empty result
// means there is no usable name; three dots are an ordinary file name and are kept.
TEST(OneFile, SafeNameKeepsOnlyTheFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"eboot.nb0", "eboot.nb0"},
        {"C:\\img\\pda.bin", "pda.bin"},
        {"a/b\\c", "c"},
        {"..", ""},
        {"x/.", ""},
        {"dir/", ""},
        {"...", "..."},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(OneFileSafeName(in), out) << in;
}

TEST(OneFile, DescriptionValues) {
    TempDir dir;
    WriteText(dir / "OneImgMergy.ini",
              "[ONEFILE_IMAGE]\nFILE_COUNT=3\nFILE_DIR=imgs\nEBOOT_NAME=e.nb0\nPDA_NAME=p.bin\n"
              "PHONE_NAME=f.bin\nOUTPUT_FILE=out.img\n");
    const OneFileDescription d = ReadOneFileDescription(dir / "OneImgMergy.ini");
    EXPECT_EQ(d.nFileCount, 3);
    EXPECT_EQ(d.strFileDir, "imgs");
    EXPECT_EQ(d.strEbootName, "e.nb0");
    EXPECT_EQ(d.strPdaName, "p.bin");
    EXPECT_EQ(d.strPhoneName, "f.bin");
    EXPECT_EQ(d.strOutputFile, "out.img");
    // A missing description gives empty values instead of an error of its own. The failure appears
    // in MakeOneFile, which answers the empty output path with -1.
    const OneFileDescription none = ReadOneFileDescription(dir / "none.ini");
    EXPECT_EQ(none.strOutputFile, "");
    EXPECT_EQ(MakeOneFile(none.strOutputFile, none.strFileDir, none.strEbootName, none.strPdaName,
                          none.strPhoneName),
              -1);
}
