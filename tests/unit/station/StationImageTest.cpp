// Image selection through the buttons: information texts, write boxes, the
// PHONE size limit and ending, cancelled and failed choices, merged images.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "e2e/station/StationRig.h"
#include "image/BufBin.h"
#include "image/OneFileImage.h"

namespace {

// These tests drive the station's image buttons with scripted dialog answers and compare three
// things that can drift apart: what the view shows, what the station records and what the buffers
// hold. A choice runs through a handler, which may refuse it, fail to read it or load it, then
// updates the information text, the write box and the opened-image flag. Cancelled and refused
// choices untick the box but keep the flag and the earlier image, while a failed read clears the
// flag. Tests that loop over cases build a fresh rig for each, so no state passes between them.
constexpr char SELECT_CORRECT[] = "Select the Correct Image File!";

// Writing an empty file first creates it, then truncate stretches it to the wanted size without
// storing the bytes, so even a 4 GiB file costs next to no disk space. ASSERT_EQ leaves only this
// helper: after a failure the calling test is marked failed but runs on.
void MakeSparse(const std::string& path, off_t size) {
    WriteBytes(path, {});
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

TEST(StationImages, EbootInfoTicksAndCancelKeepsTheImage) {
    FastStationRig rig;
    ASSERT_TRUE(rig.ChooseNewFile(&COrvaneStation::OnEbootImage, "e.nb0", Pattern(3000, 1)));
    EXPECT_EQ(rig.view.filters.back(), "Eboot ROM Image (*.nb0)|*.nb0|");
    const std::string info = rig.view.info[IDC_EBOOT_INFO];
    // The update time differs from run to run, so only its digit layout is matched. The brackets
    // of the heading are escaped because they would otherwise form a character class, and
    // regex_match demands that the whole text fits, so extra lines fail too.
    const std::regex shape(
        "\\[Binary File\\]\r\n" + rig.Path("e.nb0") +
        "\r\nsize:3000 bytes\r\nupdated:\\d\\d/\\d\\d/\\d\\d-\\d\\d:\\d\\d:\\d\\d\r\n");
    EXPECT_TRUE(std::regex_match(info, shape)) << info;
    EXPECT_TRUE(rig.view.checked[IDC_CHECK_EBOOT]);
    EXPECT_TRUE(rig.view.Enabled(IDC_CHECK_EBOOT));
    EXPECT_TRUE(rig.station->IsImageOpened());
    EXPECT_EQ(rig.station->Info().dwEbootLen, 3000u);

    // An empty answer stands for a cancelled dialog. The box and text are reset, yet the 3000
    // bytes stay recorded, so a nonzero length alone does not mean the image is selected for
    // writing; the box decides that.
    rig.Choose(&COrvaneStation::OnEbootImage, std::nullopt);
    EXPECT_EQ(rig.view.info[IDC_EBOOT_INFO], SELECT_CORRECT);
    EXPECT_FALSE(rig.view.checked[IDC_CHECK_EBOOT]);
    EXPECT_FALSE(rig.view.Enabled(IDC_CHECK_EBOOT));
    EXPECT_FALSE(rig.station->IsChecked(IDC_CHECK_EBOOT));
    EXPECT_TRUE(rig.station->IsImageOpened());
    EXPECT_EQ(rig.station->Info().dwEbootLen, 3000u);
}

// A failed open clears the opened-image flag and unticks the image it was
// meant to replace; the other images stay as they were.
TEST(StationImages, FailedOpenUnticksThatImageOnly) {
    FastStationRig rig;
    ASSERT_TRUE(rig.ChooseNewFile(&COrvaneStation::OnEbootImage, "e.nb0", Pattern(3000, 1)));
    ASSERT_TRUE(rig.ChooseNewFile(&COrvaneStation::OnPdaImage, "p.bin", Pattern(2000, 2)));
    // The PDA image loaded just before serves as the control: its tick and its 2000 bytes must
    // survive the failure of the Eboot choice.
    rig.Choose(&COrvaneStation::OnEbootImage, rig.Path("missing.nb0"));
    EXPECT_TRUE(rig.view.HasBox("Can not open file!!"));
    EXPECT_FALSE(rig.station->IsImageOpened());
    // Only the heading is left, because the path, size and time lines are missing after a failed
    // open.
    EXPECT_EQ(rig.station->EbootInfo(), "[Binary File]\r\n");
    EXPECT_EQ(rig.station->LastRefusal(), "cannot open: No such file or directory");
    EXPECT_FALSE(rig.view.checked[IDC_CHECK_EBOOT]);
    EXPECT_FALSE(rig.view.Enabled(IDC_CHECK_EBOOT));
    EXPECT_FALSE(rig.station->IsChecked(IDC_CHECK_EBOOT));
    EXPECT_TRUE(rig.view.checked[IDC_CHECK_PDA]);
    EXPECT_EQ(rig.station->Info().dwOsLen, 2000u);

    // The PHONE image file forgets its earlier image as it opens the next: a
    // failed open leaves no PHONE image, and its box and length say so.
    ASSERT_TRUE(rig.ChooseNewFile(&COrvaneStation::OnPhoneImage, "m.bin", Pattern(4000, 3)));
    // The tick has to be there first, or the unticked box after the failure would prove nothing.
    ASSERT_TRUE(rig.view.checked[IDC_CHECK_PHONE]);
    rig.Choose(&COrvaneStation::OnPhoneImage, rig.Path("missing.bin"));
    EXPECT_NE(rig.view.boxes.back().find(" Fail to read from "), std::string::npos);
    EXPECT_EQ(rig.station->PhoneFile().GetSize(), 0u);
    EXPECT_EQ(rig.station->Info().dwPhoneLen, 0u);
    EXPECT_FALSE(rig.view.checked[IDC_CHECK_PHONE]);
    EXPECT_FALSE(rig.station->IsChecked(IDC_CHECK_PHONE));
}

// A reload whose read comes back short (a sysfs file measures 4096 bytes and
// gives a few) has already replaced the buffer: the record's length is what
// the buffer holds, never the earlier image's longer length, and the box is
// unticked.
TEST(StationImages, FailedReloadLeavesLengthBufferAndBoxConsistent) {
    const std::string shortFile = "/sys/devices/system/cpu/online";
    const std::string content = ReadText(shortFile);
    struct stat st {};
    // The file is usable only if it exists, has content and measures more than it gives. With
    // "0-7\n", 4 bytes read against 4096 measured, the test runs; where both sizes agree no short
    // read can be provoked, and the test is skipped rather than failed.
    if (content.empty() || stat(shortFile.c_str(), &st) != 0 ||
        st.st_size <= static_cast<off_t>(content.size())) {
        GTEST_SKIP() << "no file here that reads shorter than it measures";
    }
    // Pointers to members let one loop body check both images: each row names the handler, its
    // box, the length and buffer in the download record, and the data pointer inside that buffer.
    struct Case {
        void (COrvaneStation::*handler)();
        int box;
        const DWORD DownloadInfo::*length;
        CBufBin* DownloadInfo::*buffer;
        BYTE* CBufBin::*data;
    } cases[] = {
        {&COrvaneStation::OnEbootImage, IDC_CHECK_EBOOT, &DownloadInfo::dwEbootLen,
         &DownloadInfo::pEbootBuf, &CBufBin::m_pEbootData},
        {&COrvaneStation::OnPdaImage, IDC_CHECK_PDA, &DownloadInfo::dwOsLen, &DownloadInfo::pOsBuf,
         &CBufBin::m_pOsData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        FastStationRig rig;
        // 5000 bytes are far more than the short file gives, so a length left over from the first
        // image would show at once and would reach past the end of the new buffer.
        ASSERT_TRUE(rig.ChooseNewFile(c.handler, "first.img", Pattern(5000, 3)));
        ASSERT_EQ(rig.station->Info().*c.length, 5000u);

        rig.Choose(c.handler, shortFile);
        const DownloadInfo& info = rig.station->Info();
        // The buffer is looked up only after the reload, since the reload replaces it and a
        // pointer taken earlier would be stale.
        const CBufBin* buf = info.*c.buffer;
        ASSERT_NE(buf, nullptr);
        EXPECT_TRUE(rig.view.HasBox("Can not open file!!"));
        EXPECT_EQ(info.*c.length, content.size());
        EXPECT_LE(info.*c.length, buf->m_dwLength);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf->*c.data), info.*c.length),
                  content);
        EXPECT_FALSE(rig.view.checked[c.box]);
        EXPECT_FALSE(rig.view.Enabled(c.box));
        EXPECT_FALSE(rig.station->IsChecked(c.box));
        EXPECT_FALSE(rig.station->IsImageOpened());
        // The refusal names both sizes, for example "read 4 of 4096 bytes" when the file holds
        // four characters.
        EXPECT_EQ(rig.station->LastRefusal(), "read " + std::to_string(content.size()) + " of " +
                                                  std::to_string(st.st_size) + " bytes");
    }
}

// What is not a file of a size the formats carry is refused like a cancelled
// choice, before it is opened (a FIFO would block the open): no message, the
// opened-image flag and the earlier image as they were, the box unticked.
TEST(StationImages, RefusedChoicesLeaveTheOpenedFlagAsCancelDoes) {
    // The size in the huge.bin row is 0x100000000, or 4294967296, the smallest size that is
    // refused: a 32-bit DWORD length ends at 4294967295, so this one would wrap to 0.
    struct Case {
        const char* name;
        void (COrvaneStation::*handler)();
        int box, infoBox;
        const char* reason;
    } cases[] = {
        {"dir.bin", &COrvaneStation::OnEbootImage, IDC_CHECK_EBOOT, IDC_EBOOT_INFO,
         "not a regular file"},
        {"fifo.bin", &COrvaneStation::OnPdaImage, IDC_CHECK_PDA, IDC_PDA_INFO,
         "not a regular file"},
        {"null.bin", &COrvaneStation::OnEbootImage, IDC_CHECK_EBOOT, IDC_EBOOT_INFO,
         "not a regular file"},
        {"huge.bin", &COrvaneStation::OnPdaImage, IDC_CHECK_PDA, IDC_PDA_INFO,
         "4294967296 bytes; an image must be smaller than 4294967296 bytes"},
        {"dir.bin", &COrvaneStation::OnPhoneImage, IDC_CHECK_PHONE, IDC_PHONE_INFO,
         "not a regular file"},
        {"fifo.bin", &COrvaneStation::OnPhoneImage, IDC_CHECK_PHONE, IDC_PHONE_INFO,
         "not a regular file"},
        {"null.bin", &COrvaneStation::OnPhoneImage, IDC_CHECK_PHONE, IDC_PHONE_INFO,
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.box));
        FastStationRig rig;
        std::filesystem::create_directory(rig.Path("dir.bin"));
        ASSERT_EQ(mkfifo(rig.Path("fifo.bin").c_str(), 0600), 0);
        std::filesystem::create_symlink("/dev/null", rig.Path("null.bin"));
        MakeSparse(rig.Path("huge.bin"), 0x100000000LL);
        // A good image is loaded through the same handler first, so the flag is set and there is
        // an earlier length to lose.
        ASSERT_TRUE(rig.ChooseNewFile(c.handler, "good.bin", Pattern(4096, 5)));
        ASSERT_TRUE(rig.station->IsImageOpened());
        const DownloadInfo before = rig.station->Info();

        rig.Choose(c.handler, rig.Path(c.name));
        // The absence of a message separates a refusal from a failed open, which shows a box and
        // clears the flag.
        EXPECT_TRUE(rig.view.boxes.empty());
        EXPECT_TRUE(rig.station->IsImageOpened());
        EXPECT_EQ(rig.station->LastRefusal(), c.reason);
        EXPECT_EQ(rig.view.info[c.infoBox], SELECT_CORRECT);
        EXPECT_FALSE(rig.view.checked[c.box]);
        EXPECT_FALSE(rig.view.Enabled(c.box));
        EXPECT_EQ(rig.station->Info().dwEbootLen, before.dwEbootLen);
        EXPECT_EQ(rig.station->Info().dwOsLen, before.dwOsLen);
        EXPECT_EQ(rig.station->Info().dwPhoneLen, before.dwPhoneLen);
    }
}

// While a download is under way every way of choosing images refuses and
// changes nothing: before its file dialog, and after it when the run began
// while the dialog was open (the dialog runs the event loop).
TEST(StationImages, ChoicesDuringADownloadChangeNothing) {
    constexpr char BUSY[] = "Images cannot be changed while a download is running.";
    struct Case {
        const char* what;
        void (COrvaneStation::*handler)();
    } cases[] = {
        {"eboot", &COrvaneStation::OnEbootImage},
        {"pda", &COrvaneStation::OnPdaImage},
        {"phone", &COrvaneStation::OnPhoneImage},
        {"merged", &COrvaneStation::OnOneFileImgOpen},
    };
    for (bool duringDialog : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (duringDialog ? " during the dialog" : ""));
            FastStationRig rig;
            // The three images and the file offered later have different lengths (300, 500, 700
            // and 900 bytes), so a change to any of them shows in the recorded lengths.
            ASSERT_TRUE(rig.ChooseNewFile(&COrvaneStation::OnEbootImage, "e.nb0", Pattern(300, 1)));
            ASSERT_TRUE(rig.ChooseNewFile(&COrvaneStation::OnPdaImage, "p.bin", Pattern(500, 2)));
            ASSERT_TRUE(rig.ChooseNewFile(&COrvaneStation::OnPhoneImage, "m.bin", Pattern(700, 3)));
            ASSERT_TRUE(WriteBytes(rig.Path("other.bin"), Pattern(900, 4)));
            const DownloadInfo before = rig.station->Info();
            const std::string ebootInfo = rig.view.info[IDC_EBOOT_INFO];
            const std::size_t dialogs = rig.view.filters.size();
            // A phone handed over to its modem mode: its slot waits for the port.
            auto handOver = [&] { rig.station->State().bAwaitPort[0] = true; };
            if (duringDialog) {
                // The hook runs while the dialog is open, so the handler finds the station idle on
                // entry and busy on return. A check made only before the dialog would let this
                // choice through.
                rig.view.whileDialogOpen = handOver;
            } else {
                handOver();
            }

            rig.Choose(c.handler, rig.Path("other.bin"));
            EXPECT_EQ(rig.view.boxes, std::vector<std::string>{BUSY});
            EXPECT_EQ(rig.station->LastRefusal(), BUSY);
            // The filter list grows by one for each dialog shown. An unchanged count proves the
            // refusal came before the dialog, and one more proves it came after.
            EXPECT_EQ(rig.view.filters.size(), dialogs + (duringDialog ? 1 : 0));
            EXPECT_EQ(rig.station->Info().dwEbootLen, before.dwEbootLen);
            EXPECT_EQ(rig.station->Info().dwOsLen, before.dwOsLen);
            EXPECT_EQ(rig.station->Info().dwPhoneLen, before.dwPhoneLen);
            // The first byte is compared as well as the length, to catch a buffer whose contents
            // were replaced.
            EXPECT_EQ(rig.station->Info().pEbootBuf->m_pEbootData[0], Pattern(300, 1)[0]);
            EXPECT_EQ(rig.station->PhoneFile().GetSize(), 700u);
            EXPECT_EQ(rig.view.info[IDC_EBOOT_INFO], ebootInfo);
            EXPECT_TRUE(rig.station->IsImageOpened());
            for (int box : {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE}) {
                EXPECT_TRUE(rig.station->IsChecked(box)) << box;
            }
        }
    }
}

// The PHONE button: the ".bin" ending in any case, and the 20,000,000-byte limit.
TEST(StationImages, PhoneEndingAndSizeLimit) {
    // The limit is inclusive: 20000000 bytes are accepted and 20000001 are refused. The name
    // "m.bin.old" contains the ending but does not end with it, so it is ignored.
    struct Case {
        const char* name;
        off_t size;
        bool accepted;
        bool refused;  // shown as a refusal (otherwise silently ignored)
    } cases[] = {
        {"m.bin", 20000000, true, false},
        {"m.BIN", 4096, true, false},
        {"big.bin", 20000001, false, true},
        {"m.bin.old", 4096, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FastStationRig rig;
        MakeSparse(rig.Path(c.name), c.size);
        rig.Choose(&COrvaneStation::OnPhoneImage, rig.Path(c.name));
        EXPECT_EQ(rig.view.filters.back(), "Phone Binary (*.bin)|*.BIN|");
        EXPECT_EQ(rig.view.checked[IDC_CHECK_PHONE], c.accepted);
        EXPECT_EQ(rig.station->IsImageOpened(), c.accepted);
        EXPECT_TRUE(rig.view.boxes.empty());
        if (c.accepted) {
            EXPECT_EQ(rig.station->Info().dwPhoneLen, static_cast<DWORD>(c.size));
            EXPECT_NE(rig.view.info[IDC_PHONE_INFO].find("size:" + std::to_string(c.size)),
                      std::string::npos);
        } else {
            // A refusal writes the prompt into the information box, whereas an ignored name leaves
            // it empty as in a fresh rig. No message box appears in either case, so this text is
            // what tells them apart.
            EXPECT_EQ(rig.view.info[IDC_PHONE_INFO], c.refused ? SELECT_CORRECT : "");
        }
    }
}

TEST(StationImages, MergedImageOpenAndUnsupportedTag) {
    FastStationRig rig;
    // The parts live in their own directory so that the m.bin found beside all.img later can only
    // have come from opening the merged image.
    std::filesystem::create_directory(rig.Path("src"));
    WriteBytes(rig.Path("src/e.nb0"), Pattern(3, 1));
    WriteBytes(rig.Path("src/p.bin"), Pattern(5, 2));
    WriteBytes(rig.Path("src/m.bin"), Pattern(7, 3));
    ASSERT_EQ(MakeOneFile(rig.Path("all.img"), rig.Path("src"), "e.nb0", "p.bin", "m.bin"), 0);

    rig.Choose(&COrvaneStation::OnOneFileImgOpen, rig.Path("all.img"));
    EXPECT_EQ(rig.view.filters.back(), "One File Mergy Image (*.img)|*.img|");
    EXPECT_TRUE(rig.station->IsImageOpened());
    EXPECT_EQ(rig.view.info[IDC_EBOOT_INFO], "[Eboot Binary File]\r\ne.nb0\r\n");
    for (int box : {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE}) {
        EXPECT_TRUE(rig.view.checked[box]);
        EXPECT_TRUE(rig.view.Enabled(box));
    }
    EXPECT_TRUE(std::filesystem::exists(rig.Path("m.bin")));

    // 900 patterned bytes carry no tag the station supports. Unlike a failed single image, which
    // unticks its own box, this failure unticks all three, since a merged image stands for all of
    // them.
    ASSERT_TRUE(rig.ChooseNewFile(&COrvaneStation::OnOneFileImgOpen, "bad.img", Pattern(900, 4)));
    EXPECT_TRUE(rig.view.HasBox("This file is Unsupported format !!"));
    EXPECT_FALSE(rig.station->IsImageOpened());
    for (int box : {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE}) {
        EXPECT_FALSE(rig.view.checked[box]);
        EXPECT_FALSE(rig.view.Enabled(box));
    }
    EXPECT_EQ(rig.view.info[IDC_PHONE_INFO], SELECT_CORRECT);

    // Cancelling the dialog changes nothing.
    rig.view.boxes.clear();
    // The boxes were emptied just before, so the earlier format message cannot be mistaken for one
    // raised by cancelling.
    rig.Choose(&COrvaneStation::OnOneFileImgOpen, std::nullopt);
    EXPECT_TRUE(rig.view.boxes.empty());
}

TEST(StationImages, OneFileMergyReportsItsResult) {
    FakeClock clock;
    StationRig rig(Variant::Downloader, &clock);
    // No description file: the output path is empty.
    rig.Init();
    rig.station->OnOneFileMergy();
    // The merge's return code is put into the message as a number, so the user sees the -1 itself.
    // Reading the last box keeps the check independent of anything shown during Init.
    EXPECT_EQ(rig.view.boxes.back(), "MakeOneFile Error -1");
}

}  // namespace
