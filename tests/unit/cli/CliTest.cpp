#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "cli/CliArgs.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "image/FileIo.h"
#include "image/Package.h"
#include "unit/image/ImageTestFiles.h"

using namespace imagetest;

namespace {

struct Outcome {
    int rc;
    std::string out, err;
};

// Each test runs in its own temporary directory as the current directory:
// the commands read their description files and unpack images there.
class Cli : public testing::Test {
protected:
    void SetUp() override {
        m_old = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.Path());
    }
    void TearDown() override { std::filesystem::current_path(m_old); }

    Outcome Run(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        CliIo io{out, err};
        const int rc = RunCli(args, io);
        return {rc, out.str(), err.str()};
    }
    std::string Here(const std::string& name) const { return m_dir / name; }

    TempDir m_dir;
    std::filesystem::path m_old;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(Cli, HelpListsEveryCommandAndEachCommandHasHelp) {
    const Outcome all = Run({"--help"});
    EXPECT_EQ(all.rc, CLI_OK);
    ASSERT_FALSE(Commands().empty());
    for (const CliCommand* c : Commands()) {
        SCOPED_TRACE(c->name);
        EXPECT_TRUE(Contains(all.out, std::string("  ") + c->name));
        EXPECT_EQ(FindCommand(c->name), c);
        const Outcome help = Run({c->name, "--help"});
        EXPECT_EQ(help.rc, CLI_OK);
        EXPECT_TRUE(Contains(help.out, std::string("usage: orvane-cli ") + c->name));
        EXPECT_TRUE(help.err.empty());
    }
}

TEST_F(Cli, WrongCommandLinesAreUsageErrorsOnStderr) {
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"nosuch"},
        {"onefile"},
        {"onefile", "open"},
        {"onefile", "make", "extra"},
        {"onefile", "make", "--ini"},
        {"stovra", "--bogus"},
        {"stovra", "file"},
        {"pack", "--pda", "p", "--phone", "f", "-o", "out"},
        {"pack", "--upgrader", "u", "--pda", "p", "--phone", "f"},
        {"info"},
        {"info", "a", "b"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(testing::PrintToString(line));
        const Outcome o = Run(line);
        EXPECT_EQ(o.rc, CLI_USAGE);
        EXPECT_TRUE(o.out.empty());
        EXPECT_FALSE(o.err.empty());
    }
}

TEST_F(Cli, OneFileMakeOpenAndInfo) {
    std::filesystem::create_directory("in");
    WriteFile("in/e.nb0", Bytes(3, 1));
    WriteFile("in/p.bin", Bytes(5, 2));
    WriteFile("in/f.bin", Bytes(7, 3));
    WriteText("OneImgMergy.ini",
              "[ONEFILE_IMAGE]\nFILE_COUNT=3\nFILE_DIR=in\nEBOOT_NAME=e.nb0\nPDA_NAME=p.bin\n"
              "PHONE_NAME=f.bin\nOUTPUT_FILE=out.img\n");
    const Outcome make = Run({"onefile", "make"});
    EXPECT_EQ(make.rc, CLI_OK);
    EXPECT_EQ(make.out, "Make OneFileMergy Success !\n");
    EXPECT_EQ(ReadFile("out.img").size(), 827u);

    const Outcome info = Run({"info", "out.img"});
    EXPECT_EQ(info.rc, CLI_OK);
    EXPECT_TRUE(Contains(info.out, "out.img: one-file merged image"));
    EXPECT_TRUE(Contains(info.out, "szPdaName      \"p.bin\""));
    EXPECT_TRUE(Contains(info.out, "images end at  827\n"));

    std::filesystem::remove_all("in");
    const Outcome open = Run({"onefile", "open", "out.img"});
    EXPECT_EQ(open.rc, CLI_OK);
    EXPECT_EQ(open.out,
              "[Eboot Binary File]\r\ne.nb0\r\n[Pda Binary File]\r\np.bin\r\n"
              "[Phone Binary File]\r\nf.bin\r\n");
    EXPECT_EQ(ReadFile("e.nb0"), Bytes(3, 1));
    EXPECT_EQ(ReadFile("p.bin"), Bytes(5, 2));
    EXPECT_EQ(ReadFile("f.bin"), Bytes(7, 3));
}

TEST_F(Cli, OneFileFailuresReportTheirCode) {
    const Outcome noIni = Run({"onefile", "make", "--ini", "missing.ini"});
    EXPECT_EQ(noIni.rc, CLI_FAILED);
    EXPECT_EQ(noIni.err, "MakeOneFile Error -1\n");

    WriteText("bad.img", std::string(900, 'x'));
    const Outcome bad = Run({"onefile", "open", "bad.img"});
    EXPECT_EQ(bad.rc, CLI_FAILED);
    EXPECT_EQ(bad.err, "This file is Unsupported format !!\n");

    WriteText("short.img", "QM5 KTR-Z35Q");
    const Outcome cut = Run({"onefile", "open", "short.img"});
    EXPECT_EQ(cut.rc, CLI_FAILED);
    EXPECT_EQ(cut.err, "OpenOneFileImage Error -3\n");
    EXPECT_TRUE(cut.out.empty());
}

TEST_F(Cli, StovraMergesOrSaysWhyNot) {
    WriteFile("a.bin", Bytes(10, 1));
    WriteText("Stovra.ini",
              "[BOOT_IMAGE]\nFILE_COUNT=1\nFILE_DIR=.\nFILE_NAME1=a.bin\nFILE_ADDR1=0x100\n"
              "FILE_OFFSET1=0\nFILE_END_ADDRESS=0x120\nOUTPUT_FILE=store.bin\n");
    const Outcome ok = Run({"stovra"});
    EXPECT_EQ(ok.rc, CLI_OK);
    EXPECT_EQ(ok.out, "Stovra Merge에 성공하였습니다. - store.bin!!\n");
    EXPECT_EQ(ReadFile("store.bin").size(), 32u);

    WriteText("other.ini",
              "[BOOT_IMAGE]\nFILE_COUNT=1\nFILE_DIR=.\nFILE_NAME1=gone.bin\nFILE_ADDR1=0\n"
              "FILE_END_ADDRESS=16\nOUTPUT_FILE=other.bin\n");
    const Outcome missing = Run({"stovra", "--ini", "other.ini"});
    EXPECT_EQ(missing.rc, CLI_FAILED);
    EXPECT_EQ(missing.err, "Couldn't Open the File ./gone.bin!!\n");
    EXPECT_FALSE(Exists("other.bin"));
}

TEST_F(Cli, PackThenInfoAndPlainFiles) {
    WriteFile("up", Bytes(100, 1));
    WriteFile("e.nb0", Bytes(10, 2));
    WriteFile("p.bin", Bytes(20, 3));
    WriteFile("f.bin", Bytes(30, 4));
    const Outcome pack = Run({"pack", "--upgrader", "up", "--eboot", "e.nb0", "--pda", "p.bin",
                              "--phone", "f.bin", "--efs-clear", "-o", "release"});
    ASSERT_EQ(pack.rc, CLI_OK) << pack.err;
    EXPECT_EQ(ReadFile("release").size(), 100u + 10 + 20 + 30 + 88);
    CFd fd = OpenForRead("release");
    PackageTrailer t;
    ASSERT_TRUE(ReadPackageTrailer(fd.Get(), t));
    EXPECT_EQ(t.dwEfsClear, 1u);
    EXPECT_EQ(t.dwBootUpdate, 0u);
    EXPECT_EQ(t.dwEbootOffset, 100u);

    const Outcome info = Run({"info", "release"});
    EXPECT_EQ(info.rc, CLI_OK);
    EXPECT_TRUE(Contains(info.out, "release: packaged upgrader (trailer \"IDMQ\" at offset 160)"));
    EXPECT_TRUE(Contains(info.out, "dwEfsClear     1\n"));

    const Outcome again =
        Run({"pack", "--upgrader", "release", "--pda", "p.bin", "--phone", "f.bin", "-o", "twice"});
    EXPECT_EQ(again.rc, CLI_FAILED);
    EXPECT_TRUE(Contains(again.err, "already carries a package"));

    const Outcome plain = Run({"info", "p.bin"});
    EXPECT_EQ(plain.rc, CLI_OK);
    EXPECT_EQ(plain.out, "p.bin: plain image, 20 bytes\n");
    const Outcome none = Run({"info", "none"});
    EXPECT_EQ(none.rc, CLI_FAILED);
    EXPECT_EQ(none.err, "info: cannot read none\n");
}

// Numbers on the command line are decimal: a leading zero is no octal, and
// only a mask takes hexadecimal, written with 0x.
TEST(CliNumbers, DecimalEverywhereHexOnlyForMasks) {
    struct Case {
        const char* text;
        bool decimal;
        long long decimalValue;
        bool mask;
        long long maskValue;
    };
    const Case cases[] = {
        {"10", true, 10, true, 10},
        {"010", true, 10, true, 10},
        {"0x10", false, 0, true, 16},
        {"0X7fff", false, 0, true, 0x7FFF},
        {"0x", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"+3", false, 0, false, 0},
        {"-3", false, 0, false, 0},
        {" 3", false, 0, false, 0},
        {"3s", false, 0, false, 0},
        {"1e3", false, 0, false, 0},
        {"99999999999999999999", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        long long value = -1;
        EXPECT_EQ(ParseDecimal(c.text, value), c.decimal);
        if (c.decimal) EXPECT_EQ(value, c.decimalValue);
        EXPECT_EQ(ParseMask(c.text, value), c.mask);
        if (c.mask) EXPECT_EQ(value, c.maskValue);
    }
    long long value = 0;
    EXPECT_FALSE(ParsePositive("0", value));
    EXPECT_TRUE(ParsePositive("007", value));
    EXPECT_EQ(value, 7);
}
