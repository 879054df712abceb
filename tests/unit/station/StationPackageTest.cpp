// The user upgrader's package read back through the station: a package written
// out byte by byte sets the selection, the phone options and the image records
// from the trailer fields that carry them.
#include <gtest/gtest.h>

#include <vector>

#include "e2e/station/StationRig.h"
#include "support/LiteralPackage.h"

namespace {

TEST(StationUpgrader, LiteralPackageSetsTheFlagsItsTrailerCarries) {
    namespace lit = literalpackage;
    FakeClock clock;
    StationRig rig(Variant::Upgrader, &clock);
    ASSERT_TRUE(WriteBytes(rig.Path("upgrader"), lit::File()));
    rig.Init(rig.Path("upgrader"));

    OwnerState& s = rig.station->State();
    EXPECT_TRUE(s.bDoEboot && s.bHasEboot);
    EXPECT_TRUE(s.bDoPda && s.bHasPda && s.bDoPhone);
    EXPECT_TRUE(s.bBootUpdate);  // 0x04030201 at offset 20: nonzero
    EXPECT_TRUE(s.bEfsClear);    // 1 at offset 24
    EXPECT_TRUE(rig.station->IsImageOpened());

    const DownloadInfo& info = rig.station->Info();
    EXPECT_EQ(info.dwEbootLen, 3u);
    EXPECT_EQ(info.dwOsLen, 5u);
    EXPECT_EQ(info.dwPhoneLen, 7u);
    ASSERT_NE(info.pEbootBuf, nullptr);
    ASSERT_NE(info.pOsBuf, nullptr);
    EXPECT_EQ(std::vector<BYTE>(info.pEbootBuf->m_pEbootData, info.pEbootBuf->m_pEbootData + 3),
              lit::kEboot);
    EXPECT_EQ(std::vector<BYTE>(info.pOsBuf->m_pOsData, info.pOsBuf->m_pOsData + 5), lit::kPda);
    const CDloadFile& phone = rig.station->PhoneFile();
    ASSERT_EQ(phone.GetBlockCount(), 1u);
    const BYTE* data = phone.GetBlock(0) + DLOAD_BLOCK_HEADER;
    EXPECT_EQ(std::vector<BYTE>(data, data + 7), lit::kPhone);
}

}  // namespace
