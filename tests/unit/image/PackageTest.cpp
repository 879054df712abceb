#include "image/Package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "ImageTestFiles.h"
#include "image/BufBin.h"
#include "image/FileIo.h"
#include "phonelink/DloadFile.h"
#include "support/LiteralPackage.h"

using namespace imagetest;

namespace {

// Owns what a load writes into. Targets() hands out references to these members by position, so
// the list must keep the order PackageTargets declares its fields in.
struct Holders {
    CBufBin eboot, pda;
    CDloadFile phone;
    DownloadInfo info;
    PackageTargets Targets() { return {eboot, pda, phone, info}; }
};

std::vector<unsigned char> TrailerBytes(const PackageTrailer& t) {
    // The vector gets its full size first, because SerializePackageTrailer receives a bare pointer
    // and cannot grow it.
    std::vector<unsigned char> raw(PACKAGE_TRAILER_SIZE);
    SerializePackageTrailer(t, raw.data());
    return raw;
}

// The PHONE image as the blocks hold it.
std::vector<unsigned char> PhoneBytes(const CDloadFile& f) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < f.GetBlockCount(); ++i) {
        // The copy starts behind the block header and takes the whole data area, filler included;
        // the resize below removes the surplus.
        const BYTE* b = f.GetBlock(static_cast<int>(i)) + DLOAD_BLOCK_HEADER;
        out.insert(out.end(), b, b + DLOAD_BLOCK_DATA);
    }
    // Five blocks for a 5000-byte image hold 5120 data bytes, and cutting to GetSize() drops the
    // last 120, which are not part of the image.
    out.resize(f.GetSize());
    return out;
}

}  // namespace

TEST(Package, WriteThenLoadRoundTrip) {
    TempDir dir;
    // The four sizes all differ, so two swapped lengths or offsets cannot cancel out in the checks
    // below.
    const auto exe = Bytes(2000, 1), eboot = Bytes(1500, 2), pda = Bytes(70000, 3),
               phone = Bytes(5000, 4);
    WriteFile(dir / "up", exe);
    WriteFile(dir / "e.nb0", eboot);
    WriteFile(dir / "p.bin", pda);
    WriteFile(dir / "f.bin", phone);

    PackageSources s{dir / "up", dir / "e.nb0", dir / "p.bin", dir / "f.bin", 1, 0};
    const PackResult w = WritePackage(s, dir / "out");
    ASSERT_TRUE(w.bOk) << w.strError;
    const auto file = ReadFile(dir / "out");
    ASSERT_EQ(file.size(), 2000u + 1500 + 70000 + 5000 + 88);
    // The trailer is found from the end of the file, which works whatever the sizes of the pieces
    // before it.
    const PackageTrailer t = ParsePackageTrailer(file.data() + file.size() - 88);
    EXPECT_EQ(std::memcmp(file.data() + file.size() - 88, "IDMQ", 4), 0);
    // Offsets are running sums of the pieces: the EBOOT follows the 2000-byte upgrader, the PDA
    // starts at 2000 + 1500 = 3500 and the PHONE at 3500 + 70000 = 73500.
    EXPECT_EQ(t.dwEbootOffset, 2000u);
    EXPECT_EQ(t.dwEbootSize, 1500u);
    EXPECT_EQ(t.dwPdaOffset, 3500u);
    EXPECT_EQ(t.dwPdaSize, 70000u);
    EXPECT_EQ(t.dwBootUpdate, 1u);
    EXPECT_EQ(t.dwEfsClear, 0u);
    EXPECT_EQ(t.dwPhoneOffset, 73500u);
    EXPECT_EQ(t.dwPhoneSize, 5000u);
    EXPECT_EQ(t.reserved, (std::array<BYTE, PACKAGE_RESERVED_SIZE>{}));
    EXPECT_EQ(std::vector<unsigned char>(file.begin(), file.begin() + 2000), exe);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
    // POSIX starts a program from a file only if an execute bit is set, so the package needs the
    // owner's bit to be run as the upgrader was.
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    Holders h;
    const PackageLoadResult r = LoadPackage(dir / "out", h.Targets());
    EXPECT_EQ(r.bResult, TRUE);
    EXPECT_TRUE(r.bFound && r.bEboot && r.bPdaPhone);
    EXPECT_EQ(r.trailer.dwBootUpdate, 1u);
    // The pointers must be the holders' own addresses, not those of copies: whoever uses info
    // later depends on these objects staying alive.
    EXPECT_EQ(h.info.pEbootBuf, &h.eboot);
    EXPECT_EQ(h.info.pOsBuf, &h.pda);
    EXPECT_EQ(h.info.dwEbootLen, 1500u);
    EXPECT_EQ(h.info.dwOsLen, 70000u);
    EXPECT_EQ(h.info.dwPhoneLen, 5000u);
    EXPECT_EQ(std::vector<unsigned char>(h.eboot.m_pEbootData, h.eboot.m_pEbootData + 1500), eboot);
    EXPECT_EQ(std::vector<unsigned char>(h.pda.m_pOsData, h.pda.m_pOsData + 70000), pda);
    // The image fills blocks 0 to 3 and 5000 - 4 * 1024 = 904 bytes of block 4. PhoneBytes cuts
    // there, so the rest of that block needs its own check.
    EXPECT_EQ(PhoneBytes(h.phone), phone);
    // The last block's tail carries what follows the image: the trailer's start.
    EXPECT_EQ(std::memcmp(h.phone.GetBlock(4) + DLOAD_BLOCK_HEADER + 5000 % 1024, "IDMQ", 4), 0);
}

// A package written out byte by byte: each trailer field is read from its own
// place, in little-endian order, and each image comes from where the trailer says.
TEST(Package, LiteralTrailerFieldsLandWhereTheyMust) {
    namespace lit = literalpackage;
    TempDir dir;
    WriteFile(dir / "up", lit::File());
    Holders h;
    const PackageLoadResult r = LoadPackage(dir / "up", h.Targets());
    EXPECT_EQ(r.bResult, TRUE);
    EXPECT_TRUE(r.bFound && r.bEboot && r.bPdaPhone);
    const PackageTrailer& t = r.trailer;
    EXPECT_EQ(t.dwEbootOffset, lit::kEbootOffset);
    EXPECT_EQ(t.dwEbootSize, lit::kEbootSize);
    EXPECT_EQ(t.dwPdaOffset, lit::kPdaOffset);
    EXPECT_EQ(t.dwPdaSize, lit::kPdaSize);
    EXPECT_EQ(t.dwBootUpdate, lit::kBootUpdate);
    EXPECT_EQ(t.dwEfsClear, lit::kEfsClear);
    EXPECT_EQ(t.dwPhoneOffset, lit::kPhoneOffset);
    EXPECT_EQ(t.dwPhoneSize, lit::kPhoneSize);
    // The reserved bytes start at 36, behind the 4-byte magic and eight 4-byte fields.
    EXPECT_EQ(std::vector<unsigned char>(t.reserved.begin(), t.reserved.end()),
              std::vector<unsigned char>(lit::kTrailer.begin() + 36, lit::kTrailer.end()));

    // Lengths of 3, 5 and 7 tell the images apart, so a length stored for the wrong one fails
    // here.
    EXPECT_EQ(h.info.dwEbootLen, 3u);
    EXPECT_EQ(h.info.dwOsLen, 5u);
    EXPECT_EQ(h.info.dwPhoneLen, 7u);
    EXPECT_EQ(std::vector<unsigned char>(h.eboot.m_pEbootData, h.eboot.m_pEbootData + 3),
              lit::kEboot);
    EXPECT_EQ(std::vector<unsigned char>(h.pda.m_pOsData, h.pda.m_pOsData + 5), lit::kPda);
    EXPECT_EQ(PhoneBytes(h.phone), lit::kPhone);
}

TEST(Package, WithoutEbootLoadsPdaAndPhoneOnly) {
    TempDir dir;
    WriteFile(dir / "up", Bytes(100, 1));
    WriteFile(dir / "p.bin", Bytes(300, 3));
    WriteFile(dir / "f.bin", Bytes(200, 4));
    // The last number, 7, is neither 0 nor 1, so a value reduced to true or false on its way
    // through the trailer would be noticed below.
    const PackResult w =
        WritePackage({dir / "up", "", dir / "p.bin", dir / "f.bin", 0, 7}, dir / "out");
    ASSERT_TRUE(w.bOk) << w.strError;
    // Without an EBOOT both of its trailer fields stay 0, and the PDA follows the 100-byte
    // upgrader directly.
    EXPECT_EQ(w.trailer.dwEbootOffset, 0u);
    EXPECT_EQ(w.trailer.dwEbootSize, 0u);
    EXPECT_EQ(w.trailer.dwPdaOffset, 100u);

    Holders h;
    h.info.pEbootBuf = &h.eboot;  // an earlier selection is cleared
    h.info.dwEbootLen = 9;
    const PackageLoadResult r = LoadPackage(dir / "out", h.Targets());
    // A package without an EBOOT still counts as a full success; bEboot is what tells the caller
    // that there was none.
    EXPECT_EQ(r.bResult, TRUE);
    EXPECT_FALSE(r.bEboot);
    EXPECT_TRUE(r.bPdaPhone);
    EXPECT_EQ(r.trailer.dwEfsClear, 7u);  // copied unchanged
    EXPECT_EQ(h.info.pEbootBuf, nullptr);
    EXPECT_EQ(h.info.dwEbootLen, 0u);
    EXPECT_EQ(std::vector<unsigned char>(h.pda.m_pOsData, h.pda.m_pOsData + 300), Bytes(300, 3));
    EXPECT_EQ(PhoneBytes(h.phone), Bytes(200, 4));
}

TEST(Package, HostileOrMissingPackages) {
    // Laid end to end, the pieces put the EBOOT at 64, the PDA at 80 and the PHONE at 112. With
    // the 88-byte trailer the file has 208 bytes, and the cases bend one of these numbers at a
    // time.
    const auto exe = Bytes(64, 1), e = Bytes(16, 2), p = Bytes(32, 3), f = Bytes(8, 4);
    // Takes EBOOT offset and size, PDA offset and size, then the PHONE size. The PHONE offset is
    // no parameter: the image is expected right behind the PDA whatever that field says.
    auto trailer = [](DWORD eo, DWORD es, DWORD po, DWORD ps, DWORD fs) {
        PackageTrailer t;
        t.dwMagic = PACKAGE_MAGIC;
        t.dwEbootOffset = eo;
        t.dwEbootSize = es;
        t.dwPdaOffset = po;
        t.dwPdaSize = ps;
        t.dwPhoneOffset = 0xDEADBEEF;  // never consulted
        t.dwPhoneSize = fs;
        return TrailerBytes(t);
    };
    auto join = [](std::initializer_list<std::vector<unsigned char>> parts) {
        std::vector<unsigned char> all;
        for (const auto& x : parts) all.insert(all.end(), x.begin(), x.end());
        return all;
    };
    auto wrongMagic = trailer(64, 16, 80, 32, 8);
    // Three matching letters of the magic must not be enough, so just the fourth is changed.
    wrongMagic[3] = 'X';
    struct Case {
        const char* what;
        std::vector<unsigned char> file;
        // One flag covers PDA and PHONE because they succeed or fail together. Sizes near the top
        // of 32 bits test the range check for wrapping: 64 + 0xFFFFFFF0 is 48 in 32 bits, which
        // would seem to fit the 208-byte file.
        bool found, eboot, pdaPhone;
    } cases[] = {
        {"phone offset ignored", join({exe, e, p, f, trailer(64, 16, 80, 32, 8)}), true, true,
         true},
        {"no package", exe, false, false, false},
        {"shorter than a trailer", Bytes(87, 1), false, false, false},
        {"wrong magic", join({exe, e, p, f, wrongMagic}), false, false, false},
        {"EBOOT past the end", join({exe, e, p, f, trailer(64, 0xFFFFFFF0, 80, 32, 8)}), true,
         false, false},
        {"EBOOT offset past the end", join({exe, e, p, f, trailer(0xFFFFFF00, 16, 80, 32, 8)}),
         true, false, false},
        {"PDA past the end", join({exe, e, p, f, trailer(64, 16, 80, 0xFFFFFFFF, 8)}), true, true,
         false},
        {"PHONE past the end", join({exe, e, p, f, trailer(64, 16, 80, 32, 0x7FFFFFFF)}), true,
         true, false},
        {"no EBOOT, PDA offset past the end", join({exe, p, f, trailer(0, 0, 0xFFFFFF00, 32, 8)}),
         true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "pkg", c.file);
        Holders h;
        const PackageLoadResult r = LoadPackage(dir / "pkg", h.Targets());
        EXPECT_EQ(r.bFound, c.found);
        EXPECT_EQ(r.bEboot, c.eboot);
        // An EBOOT out of range also stops the PDA and PHONE, even where their own numbers are
        // good, while a bad PDA or PHONE leaves an EBOOT loaded before it in place.
        EXPECT_EQ(r.bPdaPhone, c.pdaPhone);
        // The overall result follows PDA and PHONE, so it can be FALSE although an EBOOT was
        // loaded.
        EXPECT_EQ(r.bResult, c.pdaPhone ? TRUE : FALSE);
        EXPECT_EQ(h.info.pEbootBuf != nullptr, c.eboot);
        EXPECT_EQ(h.info.pOsBuf != nullptr, c.pdaPhone);
        if (c.pdaPhone) {
            EXPECT_EQ(PhoneBytes(h.phone), f);
        }
    }
    Holders h;
    EXPECT_FALSE(LoadPackage("/nonexistent/orvane/pkg", h.Targets()).bFound);
}

TEST(Package, WriteRefusesBadInputsAndKeepsTheOldOutput) {
    TempDir dir;
    WriteFile(dir / "up", Bytes(100, 1));
    WriteFile(dir / "p.bin", Bytes(300, 3));
    WriteFile(dir / "f.bin", Bytes(200, 4));
    // These seven bytes are the witness: a writer that emptied the target before checking its
    // sources would lose them.
    WriteFile(dir / "out", Bytes(7, 7));
    // A folder given as the PDA does exist, so a check for existence alone would let it pass. The
    // output is a separate field because the last two cases vary it instead of a source.
    struct Case {
        const char* what;
        PackageSources s;
        std::string output;
    } cases[] = {
        {"missing upgrader", {dir / "none", "", dir / "p.bin", dir / "f.bin", 0, 0}, dir / "out"},
        {"missing EBOOT",
         {dir / "up", dir / "none", dir / "p.bin", dir / "f.bin", 0, 0},
         dir / "out"},
        {"PDA is a folder", {dir / "up", "", dir.Path(), dir / "f.bin", 0, 0}, dir / "out"},
        {"missing PHONE", {dir / "up", "", dir / "p.bin", dir / "none", 0, 0}, dir / "out"},
        {"no output", {dir / "up", "", dir / "p.bin", dir / "f.bin", 0, 0}, ""},
        {"output folder missing",
         {dir / "up", "", dir / "p.bin", dir / "f.bin", 0, 0},
         dir / "no/out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PackResult r = WritePackage(c.s, c.output);
        EXPECT_FALSE(r.bOk);
        EXPECT_FALSE(r.strError.empty());
        EXPECT_EQ(ReadFile(dir / "out"), Bytes(7, 7));
        // A temporary file left behind by a refused write would show up as an extra name here.
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"f.bin", "out", "p.bin", "up"}));
    }
}

// The upgrader named as the output is an input the package would replace: it
// is refused and left as it was. A release is not packed a second time.
TEST(Package, PackingInPlaceAndASecondPackageAreRefused) {
    TempDir dir;
    WriteFile(dir / "up", Bytes(100, 1));
    WriteFile(dir / "p.bin", Bytes(300, 3));
    WriteFile(dir / "f.bin", Bytes(200, 4));
    const PackageSources s{dir / "up", "", dir / "p.bin", dir / "f.bin", 0, 0};
    const PackResult inPlace = WritePackage(s, dir / "up");
    EXPECT_FALSE(inPlace.bOk);
    EXPECT_NE(inPlace.strError.find("is the upgrader file"), std::string::npos) << inPlace.strError;
    EXPECT_EQ(ReadFile(dir / "up"), Bytes(100, 1));
    ASSERT_TRUE(WritePackage(s, dir / "up2").bOk);
    EXPECT_EQ(ReadFile(dir / "up2").size(), 100u + 300 + 200 + 88);
    PackageSources again = s;
    again.upgrader = dir / "up2";
    const PackResult second = WritePackage(again, dir / "up3");
    EXPECT_FALSE(second.bOk);
    EXPECT_NE(second.strError.find("already carries a package"), std::string::npos);
    EXPECT_FALSE(Exists(dir / "up3"));
}
