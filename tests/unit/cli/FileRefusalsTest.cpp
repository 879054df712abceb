// What the file commands refuse, and that a refusal leaves the user's files as
// they were: an output that is one of the inputs, an extraction that cannot
// finish, description numbers that do not fit their field or a description
// too large to be one, a PHONE image above its limit on every path that
// carries one, and what is not a regular file. Large files are sparse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "cli/Cli.h"
#include "image/FileIo.h"
#include "image/OneFileImage.h"
#include "image/Package.h"
#include "unit/cli/CliFixture.h"
#include "unit/image/ImageTestFiles.h"

using namespace imagetest;

namespace {

// One test lays out its input files, then drives the commands through a single table of cases in
// one shared directory. The small inputs' bytes and the directory's listing are recorded once,
// after the last input is made and before the first case runs. After each case they are compared
// again, so a case that changes an input also fails the cases behind it. The large inputs give
// sizes that must be judged from a header, a trailer or the file's length, with almost nothing
// written to disk.
constexpr unsigned long long kPhoneTooLarge = 20000001;
// The ull suffix matters: 5 shifted left by 30 is 5368709120, which an int or a 32-bit unsigned
// cannot hold. That also puts the size past what a 32-bit length can carry.
constexpr unsigned long long kFiveGiB = 5ull << 30;

// WriteFile makes an empty file and truncate extends it with a hole that reads as zeros. An ASSERT
// in a helper returns from the helper alone, so the calling test goes on after a failure here.
void Sparse(const std::string& path, unsigned long long size) {
    WriteFile(path, {});
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

// A merged image whose header promises a PHONE image above the limit, with
// the bytes really there (sparse).
void MergedImageWithLargePhone(const std::string& path) {
    // The two bytes behind the header are the EBOOT and PDA images, one byte each as the size
    // table says. The PHONE image starts after them, so the final length is the header, 2 and
    // 20000001 bytes.
    std::vector<unsigned char> header(ONEFILE_HEADER_SIZE + 2, 0);
    std::memcpy(header.data(), ONEFILE_MODEL, sizeof ONEFILE_MODEL - 1);
    const char* names[3] = {"big-e.nb0", "big-p.bin", "big-m.bin"};
    const unsigned long long sizes[3] = {1, 1, kPhoneTooLarge};
    for (int i = 0; i < 3; ++i) {
        PutLe32(header.data() + ONEFILE_SIZE_OFFSET[i], static_cast<DWORD>(sizes[i]));
        // The names are copied without a terminator; the zero-filled vector supplies the zero
        // bytes after them.
        std::memcpy(header.data() + ONEFILE_NAME_OFFSET[i], names[i], std::strlen(names[i]));
    }
    WriteFile(path, header);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(header.size() + kPhoneTooLarge)), 0);
}

// An upgrader whose package carries a PHONE image above the limit (sparse).
void PackageWithLargePhone(const std::string& path) {
    // The regions touch: the PDA image is bytes 100 to 109, the PHONE image starts at 110, and the
    // trailer follows it at 110 + 20000001 = 20000111.
    PackageTrailer t;
    t.dwMagic = PACKAGE_MAGIC;
    t.dwPdaOffset = 100;
    t.dwPdaSize = 10;
    t.dwPhoneOffset = 110;
    t.dwPhoneSize = static_cast<DWORD>(kPhoneTooLarge);
    const unsigned long long length = 110 + kPhoneTooLarge + PACKAGE_TRAILER_SIZE;
    Sparse(path, length);
    BYTE raw[PACKAGE_TRAILER_SIZE];
    SerializePackageTrailer(t, raw);
    // Mode r+b writes into the file as it stands. Mode wb would cut it to nothing and lose the
    // length that Sparse gave it.
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(length - PACKAGE_TRAILER_SIZE), SEEK_SET);
    std::fwrite(raw, 1, sizeof raw, f);
    std::fclose(f);
}

// Both numbers are passed as text so that values too wide for 32 bits reach the command unchanged.
std::string StovraIni(const std::string& count, const std::string& addr) {
    return "[BOOT_IMAGE]\nFILE_COUNT=" + count +
           "\nFILE_DIR=.\nFILE_NAME1=p.bin\nFILE_ADDR1=" + addr +
           "\nFILE_NAME2=p.bin\nFILE_ADDR2=0x2000\nFILE_END_ADDRESS=0x3000\n" +
           "OUTPUT_FILE=store.bin\n";
}

}  // namespace

TEST_F(Cli, FileCommandsRefuseWhatWouldLoseOrMisreadAFile) {
    WriteFile("up", Bytes(100, 1));
    WriteFile("p.bin", Bytes(20, 2));
    WriteFile("f.bin", Bytes(3000, 3));
    std::filesystem::create_symlink("p.bin", "link.bin");
    Sparse("big.bin", kPhoneTooLarge);
    Sparse("huge.bin", kFiveGiB);
    MergedImageWithLargePhone("big.img");
    PackageWithLargePhone("bigrel");
    // Opening a FIFO for reading blocks until a writer comes, and there is none here, so a command
    // that simply opened it would hang instead of failing.
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    std::filesystem::create_directories("bus");

    // A merged image whose PDA image has the name of a file of the user's.
    std::filesystem::create_directory("src");
    WriteFile("src/e.nb0", Bytes(10, 4));
    WriteFile("src/user.bin", Bytes(5000, 5));
    WriteFile("src/f.bin", Bytes(30, 6));
    WriteText("make.ini",
              "[ONEFILE_IMAGE]\nFILE_DIR=src\nEBOOT_NAME=e.nb0\nPDA_NAME=user.bin\n"
              "PHONE_NAME=f.bin\nOUTPUT_FILE=user.img\n");
    ASSERT_EQ(Run({"onefile", "make", "--ini", "make.ini"}).rc, CLI_OK);
    // This 50-byte file shares its name with the 5000-byte PDA image inside user.img, so opening
    // that image in this directory would extract over it.
    WriteFile("user.bin", Bytes(50, 7));

    // In 32 bits 4294967297 would wrap to 1 and 0x100001000 to 0x1000, both acceptable values, so
    // the refusal has to come before any narrowing.
    WriteText("count.ini", StovraIni("4294967297", "0x1000"));
    WriteText("addr.ini", StovraIni("2", "0x100001000"));
    std::string many = "[BOOT_IMAGE]\n";
    for (int i = 0; i < 20000; ++i) many += "KEY" + std::to_string(i) + "=value\n";
    // The 13 characters dropped are the section line and its line end, which keeps the filler keys
    // and the real ones in one section.
    WriteText("many.ini", many + StovraIni("1", "0x1000").substr(13));
    WriteText("bigphone.ini",
              "[ONEFILE_IMAGE]\nFILE_DIR=.\nEBOOT_NAME=up\nPDA_NAME=p.bin\nPHONE_NAME=big.bin\n"
              "OUTPUT_FILE=made.img\n");

    const std::vector<std::string> pack = {"pack", "--upgrader", "up", "--pda", "p.bin"};
    // The base arguments are taken by value, so one case's additions do not reach the next.
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
        a.insert(a.end(), more);
        return a;
    };
    const std::vector<std::string> flash = {"flash", "--bus", "bus", "--timeout", "5"};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int rc;
        std::string said;  // on stdout or stderr
        // Zero means no limit. With 1000 bytes the 10-byte EBOOT image of user.img still fits and
        // its 5000-byte PDA image does not, so the extraction fails at user.bin.
        rlim_t writeLimit;
    } cases[] = {
        {"pack onto its PHONE input", with(pack, {"--phone", "f.bin", "-o", "f.bin"}), CLI_FAILED,
         "the output f.bin is the PHONE file f.bin", 0},
        {"pack onto a link to its PDA input", with(pack, {"--phone", "f.bin", "-o", "link.bin"}),
         CLI_FAILED, "the output link.bin is the PDA file p.bin", 0},
        {"open on a full disk",
         {"onefile", "open", "user.img"},
         CLI_FAILED,
         "OpenOneFileImage Error -11: user.bin: File too large",
         1000},
        {"count that wraps",
         {"stovra", "--ini", "count.ini"},
         CLI_FAILED,
         "FILE_COUNT 4294967297 is outside 0 to 100",
         0},
        {"address that wraps",
         {"stovra", "--ini", "addr.ini"},
         CLI_FAILED,
         "FILE_ADDR1 0x100001000 is outside 0 to 4294967295",
         0},
        {"description past the bound",
         {"stovra", "--ini", "many.ini"},
         CLI_FAILED,
         "holds more than the 1048576 bytes of keys and values a description may hold",
         0},
        {"flash --image", with(flash, {"--image", "big.img"}), CLI_FAILED,
         "big.img: its PHONE image: 20000001 bytes; a PHONE image must be at most 20000000", 0},
        {"flash --upgrader", with(flash, {"--upgrader", "bigrel"}), CLI_FAILED,
         "no usable image package in bigrel: its PHONE image: 20000001 bytes", 0},
        {"onefile make",
         {"onefile", "make", "--ini", "bigphone.ini"},
         CLI_FAILED,
         "MakeOneFile Error -36",
         0},
        {"pack", with(pack, {"--phone", "big.bin", "-o", "rel"}), CLI_FAILED,
         "the PHONE file big.bin: 20000001 bytes; a PHONE image must be at most 20000000", 0},
        {"flash --phone of 5 GiB", with(flash, {"--phone", "huge.bin"}), CLI_FAILED,
         "refused: 5368709120 bytes; a PHONE image must be at most 20000000 bytes", 0},
        {"info of 5 GiB",
         {"info", "huge.bin"},
         CLI_OK,
         "huge.bin: plain image, 5368709120 bytes",
         0},
        {"info of a FIFO", {"info", "fifo"}, CLI_FAILED, "info: fifo is not a regular file", 0},
        {"info of /dev/zero", {"info", "/dev/zero"}, CLI_FAILED, "is not a regular file", 0},
        {"info of /dev/null", {"info", "/dev/null"}, CLI_FAILED, "is not a regular file", 0},
    };
    // The sparse files are left out, as comparing them would read gigabytes into memory.
    const std::vector<std::string> kept = {"up", "p.bin", "f.bin", "user.bin", "user.img"};
    std::map<std::string, std::vector<unsigned char>> before;
    for (const std::string& file : kept) before[file] = ReadFile(file);
    const std::vector<std::string> listing = m_dir.List();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = c.writeLimit == 0
                              ? Run(c.args)
                              : WithFileSizeLimit(c.writeLimit, [&] { return Run(c.args); });
        EXPECT_EQ(o.rc, c.rc) << o.out << o.err;
        EXPECT_TRUE(Contains(o.out + o.err, c.said)) << o.out << o.err;
        for (const std::string& file : kept) EXPECT_EQ(ReadFile(file), before[file]) << file;
        // Reading through the link would show p.bin's bytes either way; this catches an output
        // renamed over the link, which would leave a regular file in its place.
        EXPECT_TRUE(std::filesystem::is_symlink("link.bin"));
        // Nothing written, extracted or left half-made; the EBOOT image of the
        // open that failed later is the only file it may add.
        std::vector<std::string> now = m_dir.List();
        // Once extracted, the file stays for the cases that follow, so it is dropped from the
        // listing in every round; erasing a name that is absent does nothing.
        std::erase(now, "e.nb0");
        EXPECT_EQ(now, listing);
    }
}
