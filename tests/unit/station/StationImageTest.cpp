// Image selection through the buttons: information texts, write boxes, the
// PHONE size limit and ending, cancelled and failed choices, merged images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "e2e/station/StationRig.h"
#include "image/OneFileImage.h"

namespace {

constexpr char SELECT_CORRECT[] = "Select the Correct Image File!";

void MakeSparse(const std::string& path, off_t size) {
    WriteBytes(path, {});
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

TEST(StationImages, EbootInfoTicksAndCancelKeepsTheImage) {
    FastStationRig rig;
    ASSERT_TRUE(rig.ChooseNewFile(&COrvaneStation::OnEbootImage, "e.nb0", Pattern(3000, 1)));
    EXPECT_EQ(rig.view.filters.back(), "Eboot ROM Image (*.nb0)|*.nb0|");
    const std::string info = rig.view.info[IDC_EBOOT_INFO];
    const std::regex shape(
        "\\[Binary File\\]\r\n" + rig.Path("e.nb0") +
        "\r\nsize:3000 bytes\r\nupdated:\\d\\d/\\d\\d/\\d\\d-\\d\\d:\\d\\d:\\d\\d\r\n");
    EXPECT_TRUE(std::regex_match(info, shape)) << info;
    EXPECT_TRUE(rig.view.checked[IDC_CHECK_EBOOT]);
    EXPECT_TRUE(rig.view.Enabled(IDC_CHECK_EBOOT));
    EXPECT_TRUE(rig.station->IsImageOpened());
    EXPECT_EQ(rig.station->Info().dwEbootLen, 3000u);

    rig.Choose(&COrvaneStation::OnEbootImage, std::nullopt);
    EXPECT_EQ(rig.view.info[IDC_EBOOT_INFO], SELECT_CORRECT);
    EXPECT_FALSE(rig.view.checked[IDC_CHECK_EBOOT]);
    EXPECT_FALSE(rig.view.Enabled(IDC_CHECK_EBOOT));
    EXPECT_FALSE(rig.station->IsChecked(IDC_CHECK_EBOOT));
    EXPECT_TRUE(rig.station->IsImageOpened());
    EXPECT_EQ(rig.station->Info().dwEbootLen, 3000u);
}

TEST(StationImages, FailedOpenClearsImageOpenedAndKeepsTheBox) {
    FastStationRig rig;
    ASSERT_TRUE(rig.ChooseNewFile(&COrvaneStation::OnPdaImage, "p.bin", Pattern(2000, 2)));
    ASSERT_TRUE(rig.station->IsImageOpened());
    rig.Choose(&COrvaneStation::OnEbootImage, rig.Path("missing.nb0"));
    EXPECT_TRUE(rig.view.HasBox("Can not open file!!"));
    EXPECT_FALSE(rig.station->IsImageOpened());
    EXPECT_EQ(rig.station->EbootInfo(), "[Binary File]\r\n");
    EXPECT_TRUE(rig.view.checked[IDC_CHECK_PDA]);
}

// The PHONE button: the ".bin" ending in any case, and the 20,000,000-byte limit.
TEST(StationImages, PhoneEndingAndSizeLimit) {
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
            EXPECT_EQ(rig.view.info[IDC_PHONE_INFO], c.refused ? SELECT_CORRECT : "");
        }
    }
}

TEST(StationImages, MergedImageOpenAndUnsupportedTag) {
    FastStationRig rig;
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
    rig.Choose(&COrvaneStation::OnOneFileImgOpen, std::nullopt);
    EXPECT_TRUE(rig.view.boxes.empty());
}

TEST(StationImages, OneFileMergyReportsItsResult) {
    FakeClock clock;
    StationRig rig(Variant::Downloader, &clock);
    // No description file: the output path is empty.
    rig.Init();
    rig.station->OnOneFileMergy();
    EXPECT_EQ(rig.view.boxes.back(), "MakeOneFile Error -1");
}

}  // namespace
