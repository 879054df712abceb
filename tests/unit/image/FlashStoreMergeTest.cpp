#include "image/FlashStoreMerge.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "ImageTestFiles.h"

using namespace imagetest;

namespace {

// FILE_COUNT as the number of entries given.
constexpr int kEntries = -1;

// Addresses and end are passed as text, so cases can mix decimal, hexadecimal and empty values.
// Entry keys count from 1. Passing count makes FILE_COUNT disagree with the entries.
std::string Description(const std::string& dir, const std::string& output,
                        const std::vector<std::tuple<std::string, std::string, int>>& entries,
                        const std::string& end, int count = kEntries) {
    std::string text =
        "[BOOT_IMAGE]\r\nFILE_COUNT=" +
        std::to_string(count == kEntries ? static_cast<int>(entries.size()) : count) +
        "\r\nFILE_DIR=" + dir + "\r\n";
    int n = 1;
    for (const auto& [name, addr, offset] : entries) {
        const std::string k = std::to_string(n++);
        text += "FILE_NAME" + k + "=" + name + "\r\nFILE_ADDR" + k + "=" + addr +
                "\r\nFILE_OFFSET" + k + "=" + std::to_string(offset) + "\r\n";
    }
    return text + "FILE_END_ADDRESS=" + end + "\r\nOUTPUT_FILE=" + output + "\r\n";
}

struct Merge {
    MergeResult result;
    std::vector<std::string> texts;
};

// Reads the description and merges in one go. A strError from reading is not checked here; it
// would show as the result Refused.
Merge RunMerge(const std::string& iniPath) {
    MergeTable table;
    ReadMergeTable(table, iniPath);
    RecordingMessageBox box;
    const MergeResult r = MergeFlashStore(table, box);
    return {r, box.texts};
}

std::vector<unsigned char> Zeros(std::size_t n) { return std::vector<unsigned char>(n, 0); }

// Models one slot of the output: n bytes from at, cut at the end of v and filled up with zeros.
// With 100 bytes, at 0 and n 2048 it gives the 100 and 1948 zeros. at must not exceed v.size(), or
// the iterator range is invalid.
std::vector<unsigned char> Part(const std::vector<unsigned char>& v, std::size_t at,
                                std::size_t n) {
    std::vector<unsigned char> out(v.begin() + static_cast<long>(at),
                                   v.begin() + static_cast<long>(std::min(v.size(), at + n)));
    out.resize(n, 0);
    return out;
}

}  // namespace

TEST(FlashStoreMerge, SlotsAreCutOrZeroPaddedAndPlacedByAddress) {
    TempDir dir;
    const auto longer = Bytes(3000, 1), shorter = Bytes(100, 2), skipped = Bytes(600, 3);
    WriteFile(dir / "a.bin", longer);
    WriteFile(dir / "b.bin", shorter);
    WriteFile(dir / "c.bin", skipped);
    WriteText(dir / "Stovra.ini",
              Description(dir.Path(), dir / "out.bin",
                          {{"a.bin", "0x1000", 0}, {"b.bin", "6144", 0}, {"c.bin", "0x2000", 16}},
                          "0x2400"));
    MergeTable table;
    ReadMergeTable(table, dir / "Stovra.ini");
    ASSERT_EQ(table.nFileCount, 3);
    EXPECT_EQ(table.files[0].szPath, dir / "a.bin");
    // A slot runs to the next address: 0x1800 (6144) - 0x1000 = 0x800, and 0x2000 - 0x1800 =
    // 0x800. The last one runs to the end address, 0x2400 - 0x2000 = 0x400.
    EXPECT_EQ(table.files[0].nSpan, 0x800);
    EXPECT_EQ(table.files[1].nSpan, 0x800);
    EXPECT_EQ(table.files[2].nSpan, 0x400);
    EXPECT_EQ(table.files[2].nOffset, 16);
    EXPECT_EQ(table.szOutput, dir / "out.bin");
    EXPECT_TRUE(table.strError.empty());

    RecordingMessageBox box;
    ASSERT_EQ(MergeFlashStore(table, box), MergeResult::Success);
    EXPECT_EQ(box.texts, std::vector<std::string>{"Stovra Merge에 성공하였습니다. - " +
                                                  (dir / "out.bin") + "!!"});
    // The output begins with the first slot, without a gap for address 0x1000. a.bin is cut from
    // 3000 to 2048 bytes, b.bin is padded, and c.bin gives 600 - 16 = 584 bytes and 440 zeros, in
    // all 5120 bytes.
    std::vector<unsigned char> want = Part(longer, 0, 2048);
    for (const auto& p : {Part(shorter, 0, 2048), Part(skipped, 16, 1024)}) {
        want.insert(want.end(), p.begin(), p.end());
    }
    EXPECT_EQ(ReadFile(dir / "out.bin"), want);

    // A second merge from the same table gives the same bytes.
    ASSERT_EQ(MergeFlashStore(table, box), MergeResult::Success);
    EXPECT_EQ(ReadFile(dir / "out.bin"), want);
}

TEST(FlashStoreMerge, OffsetPastTheEndOfItsFileGivesAZeroSlot) {
    TempDir dir;
    WriteFile(dir / "a.bin", Bytes(10, 1));
    // The slot is 32 - 0 = 32 bytes and offset 50 lies beyond the 10 bytes of the file, which
    // counts as no data and not as an error.
    WriteText(dir / "d.ini", Description(dir.Path(), dir / "out.bin", {{"a.bin", "0", 50}}, "32"));
    EXPECT_EQ(RunMerge(dir / "d.ini").result, MergeResult::Success);
    EXPECT_EQ(ReadFile(dir / "out.bin"), Zeros(32));
}

TEST(FlashStoreMerge, NoEntriesWritesAnEmptyOutput) {
    TempDir dir;
    WriteText(dir / "d.ini", Description(dir.Path(), dir / "out.bin", {}, "0"));
    const Merge m = RunMerge(dir / "d.ini");
    EXPECT_EQ(m.result, MergeResult::Success);
    EXPECT_TRUE(Exists(dir / "out.bin"));
    EXPECT_EQ(ReadFile(dir / "out.bin").size(), 0u);
}

TEST(FlashStoreMerge, MissingDescriptionCannotCreateTheOutput) {
    TempDir dir;
    // No ini was written, so the count reads as 0 and the output name as empty. That passes the
    // range checks, and the merge fails when it creates the output; the message shows the empty
    // name.
    const Merge m = RunMerge(dir / "Stovra.ini");
    EXPECT_EQ(m.result, MergeResult::CreateFailed);
    EXPECT_EQ(m.texts, std::vector<std::string>{"Couldn't Create the File - !!"});
}

TEST(FlashStoreMerge, FailuresShowTheirMessagesAndLeaveNoOutput) {
    TempDir dir;
    WriteFile(dir / "a.bin", Bytes(100, 1));
    std::filesystem::create_directory(dir / "adir");
    // A regular file whose reads fail: this process's memory from address 0.
    std::filesystem::create_symlink("/proc/self/mem", dir / "unreadable");
    const std::string out = dir / "out.bin";
    struct Case {
        const char* what;
        std::vector<std::tuple<std::string, std::string, int>> entries;
        std::string output;
        MergeResult result;
        std::vector<std::string> texts;
    } cases[] = {
        {"missing input",
         {{"a.bin", "0", 0}, {"none.bin", "64", 0}},
         out,
         MergeResult::OpenFailed,
         {"Couldn't Open the File " + (dir / "none.bin") + "!!"}},
        {"input is a folder",
         {{"a.bin", "0", 0}, {"adir", "64", 0}},
         out,
         MergeResult::OpenFailed,
         {"Couldn't Open the File " + (dir / "adir") + "!!"}},
        {"unreadable input",
         {{"a.bin", "0", 0}, {"unreadable", "64", 0}},
         out,
         MergeResult::ReadFailed,
         {"파일생성을 실패하였습니다.", "파일생성을 실패하였습니다.-1"}},
        {"output in a missing folder",
         {{"a.bin", "0", 0}},
         dir / "no/out.bin",
         MergeResult::CreateFailed,
         {"Couldn't Create the File - " + (dir / "no/out.bin") + "!!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(dir / "d.ini", Description(dir.Path(), c.output, c.entries, "128"));
        const Merge m = RunMerge(dir / "d.ini");
        EXPECT_EQ(m.result, c.result);
        // Messages are compared in number and order: the unreadable input shows two boxes, the
        // other cases one.
        EXPECT_EQ(m.texts, c.texts);
        // The full listing would also reveal a temporary file left behind.
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.bin", "adir", "d.ini", "unreadable"}));
    }
}

TEST(FlashStoreMerge, TheOutputIsNeverReadAsAnInput) {
    TempDir dir;
    WriteFile(dir / "a.bin", Bytes(100, 1));
    // a.bin is both input and output. The expected failure is at opening the input, with its name
    // in the message.
    WriteText(dir / "d.ini", Description(dir.Path(), dir / "a.bin", {{"a.bin", "0", 0}}, "64"));
    const Merge m = RunMerge(dir / "d.ini");
    EXPECT_EQ(m.result, MergeResult::OpenFailed);
    EXPECT_EQ(m.texts,
              std::vector<std::string>{"Couldn't Open the File " + (dir / "a.bin") + "!!"});
}

// The merge run with writes limited to `bytes`, failing the way a full disk does.
Merge RunMergeWithSizeLimit(const std::string& iniPath, rlim_t bytes) {
    return WithFileSizeLimit(bytes, [&] { return RunMerge(iniPath); });
}

TEST(FlashStoreMerge, WriteFailureLeavesNoPartialOutput) {
    TempDir dir;
    WriteFile(dir / "a.bin", Bytes(4000, 1));
    WriteText(dir / "d.ini", Description(dir.Path(), dir / "out.bin", {{"a.bin", "0", 0}}, "4000"));
    const Merge m = RunMergeWithSizeLimit(dir / "d.ini", 1000);
    EXPECT_EQ(m.result, MergeResult::WriteFailed);
    EXPECT_EQ(m.texts, std::vector<std::string>{"파일생성을 실패하였습니다."});
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.bin", "d.ini"}));
}

// A failed merge leaves an output that was there, and the target of a link named
// as output, as they were; a merge that succeeds writes through the link.
TEST(FlashStoreMerge, AFailedMergeLeavesTheOutputAndALinksTargetAsTheyWere) {
    TempDir dir;
    WriteFile(dir / "a.bin", Bytes(4000, 1));
    WriteFile(dir / "store.bin", Bytes(77, 7));
    ::chmod((dir / "store.bin").c_str(), 0600);
    std::filesystem::create_symlink("store.bin", dir / "link.bin");
    WriteFile(dir / "plain.bin", Bytes(55, 5));
    const std::vector<std::string> listing = {"a.bin", "d.ini", "link.bin", "plain.bin",
                                              "store.bin"};
    // Each output goes through two failures: a missing second input, then a write beyond 1000
    // bytes. Both existing files are compared after the pair.
    for (const char* output : {"link.bin", "plain.bin"}) {
        SCOPED_TRACE(output);
        WriteText(dir / "d.ini",
                  Description(dir.Path(), dir / output,
                              {{"a.bin", "0", 0}, {"none.bin", "0x800", 0}}, "4096"));
        EXPECT_EQ(RunMerge(dir / "d.ini").result, MergeResult::OpenFailed);
        WriteText(dir / "d.ini",
                  Description(dir.Path(), dir / output, {{"a.bin", "0", 0}}, "4000"));
        EXPECT_EQ(RunMergeWithSizeLimit(dir / "d.ini", 1000).result, MergeResult::WriteFailed);

        EXPECT_EQ(ReadFile(dir / "store.bin"), Bytes(77, 7));
        EXPECT_EQ(ReadFile(dir / "plain.bin"), Bytes(55, 5));
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bin"));
        EXPECT_EQ(dir.List(), listing);
    }

    WriteText(dir / "d.ini", Description(dir.Path(), dir / "link.bin", {{"a.bin", "0", 0}}, "64"));
    ASSERT_EQ(RunMerge(dir / "d.ini").result, MergeResult::Success);
    // The link must survive the success too: the new bytes go to store.bin, whose 77 bytes become
    // the 64 of the slot, and do not replace the link itself.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bin"));
    EXPECT_EQ(ReadFile(dir / "store.bin"), Part(Bytes(4000, 1), 0, 64));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "store.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the file replaced keeps its permissions
    EXPECT_EQ(dir.List(), listing);
}

TEST(FlashStoreMerge, DescriptionsOutOfRangeAreRefusedWithoutWriting) {
    struct Case {
        const char* what;
        std::vector<std::tuple<std::string, std::string, int>> entries;
        // An empty end reads as 0, which lies below the address 0x100.
        std::string end;
        // kEntries is itself -1, so the negative count has to be another value, here -1000.
        int count;
    } cases[] = {
        {"count above 100", {{"a.bin", "0", 0}}, "64", 101},
        {"negative count", {{"a.bin", "0", 0}}, "64", -1000},
        {"addresses not ascending", {{"a.bin", "64", 0}, {"a.bin", "0", 0}}, "128", kEntries},
        {"same address twice", {{"a.bin", "0", 0}, {"a.bin", "0", 0}}, "128", kEntries},
        {"end below last address", {{"a.bin", "0", 0}, {"a.bin", "64", 0}}, "32", kEntries},
        {"end missing", {{"a.bin", "0x100", 0}}, "", kEntries},
        {"negative offset", {{"a.bin", "0", -4}}, "64", kEntries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "a.bin", Bytes(10, 1));
        WriteFile(dir / "out.bin", Bytes(5, 5));  // an earlier output stays as it was
        WriteText(dir / "d.ini",
                  Description(dir.Path(), dir / "out.bin", c.entries, c.end, c.count));
        MergeTable table;
        ReadMergeTable(table, dir / "d.ini");
        // The range error is found while reading. The merge then shows strError as its single
        // message and refuses before touching the earlier output.
        EXPECT_FALSE(table.strError.empty());
        RecordingMessageBox box;
        EXPECT_EQ(MergeFlashStore(table, box), MergeResult::Refused);
        ASSERT_EQ(box.texts.size(), 1u);
        EXPECT_EQ(box.texts[0], table.strError);
        EXPECT_EQ(ReadFile(dir / "out.bin"), Bytes(5, 5));
    }
}
