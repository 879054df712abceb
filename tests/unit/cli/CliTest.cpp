#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "OrvaneVersion.h"
#include "cli/Cli.h"
#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/ReleaseDesktopEntry.h"
#include "image/FileIo.h"
#include "image/Package.h"
#include "unit/cli/CliFixture.h"
#include "unit/image/ImageTestFiles.h"

using namespace imagetest;

TEST_F(Cli, HelpListsEveryCommandAndEachCommandHasHelp) {
    const Outcome all = Run({"--help"});
    EXPECT_EQ(all.rc, CLI_OK);
    // Without this an empty command table would let the loop below pass with nothing checked.
    ASSERT_FALSE(Commands().empty());
    for (const CliCommand* c : Commands()) {
        SCOPED_TRACE(c->name);
        // The two leading spaces tie the match to an indented entry of the command list, so a
        // mention of the name inside a sentence is less likely to satisfy it.
        EXPECT_TRUE(Contains(all.out, std::string("  ") + c->name));
        // Compares pointers: the lookup must return this very table entry. Two commands with the
        // same name would fail here, since one name can lead to only one of them.
        EXPECT_EQ(FindCommand(c->name), c);
        const Outcome help = Run({c->name, "--help"});
        EXPECT_EQ(help.rc, CLI_OK);
        EXPECT_TRUE(Contains(help.out, std::string("usage: orvane-cli ") + c->name));
        EXPECT_TRUE(help.err.empty());
    }
}

TEST_F(Cli, VersionIsTheProjects) {
    for (const char* option : {"--version", "-V"}) {
        const Outcome o = Run({option});
        EXPECT_EQ(o.rc, CLI_OK);
        EXPECT_EQ(o.out, std::string("orvane-cli ") + ORVANE_VERSION + "\n");
        EXPECT_TRUE(o.err.empty());
    }
}

TEST_F(Cli, WrongCommandLinesAreUsageErrorsOnStderr) {
    // Covers no command, an unknown command, a missing, extra or unfinished argument, an unknown
    // option, and pack without its upgrader or without its output. The file names in these lines
    // don't exist; the mistake must be reported as wrong usage and not as a failed read.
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
    // The three images have different lengths, 3, 5 and 7 bytes, so a mixed-up order or a wrong
    // offset shows when they are read back.
    WriteFile("in/e.nb0", Bytes(3, 1));
    WriteFile("in/p.bin", Bytes(5, 2));
    WriteFile("in/f.bin", Bytes(7, 3));
    WriteText("OneImgMergy.ini",
              "[ONEFILE_IMAGE]\nFILE_COUNT=3\nFILE_DIR=in\nEBOOT_NAME=e.nb0\nPDA_NAME=p.bin\n"
              "PHONE_NAME=f.bin\nOUTPUT_FILE=out.img\n");
    // With no --ini, make takes OneImgMergy.ini from the current directory, which is why the
    // description file is written under exactly that name.
    const Outcome make = Run({"onefile", "make"});
    EXPECT_EQ(make.rc, CLI_OK);
    EXPECT_EQ(make.out, "Make OneFileMergy Success !\n");
    // The 812-byte header plus 3 + 5 + 7 image bytes gives 827, the same end that info reports
    // below.
    EXPECT_EQ(ReadFile("out.img").size(), 827u);

    const Outcome info = Run({"info", "out.img"});
    EXPECT_EQ(info.rc, CLI_OK);
    EXPECT_TRUE(Contains(info.out, "out.img: one-file merged image"));
    EXPECT_TRUE(Contains(info.out, "szPdaName      \"p.bin\""));
    EXPECT_TRUE(Contains(info.out, "images end at  827\n"));

    // With the sources gone, the files compared at the end can come only from out.img. They are
    // unpacked into the current directory, not into the FILE_DIR of the description.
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
    // A missing description file gives two lines: the numeric code, then a sentence saying that
    // nothing was written, as no output name could be read.
    const Outcome noIni = Run({"onefile", "make", "--ini", "missing.ini"});
    EXPECT_EQ(noIni.rc, CLI_FAILED);
    EXPECT_EQ(noIni.err,
              "MakeOneFile Error -1\nonefile make: no output file is named; nothing was written\n");

    // At 900 bytes the file is longer than the 812-byte header, so it gets past the length check
    // and is refused for its content. The 12-byte short.img below stops at the length check
    // instead, with a different message.
    WriteText("bad.img", std::string(900, 'x'));
    const Outcome bad = Run({"onefile", "open", "bad.img"});
    EXPECT_EQ(bad.rc, CLI_FAILED);
    EXPECT_EQ(bad.err, "This file is Unsupported format !!\n");

    // Every other failure says its code, then which file and why.
    WriteText("short.img", "QM5 KTR-Z35Q");
    // A directory under an image's name can't be read as one; the expected text shows it is told
    // apart from a path that doesn't exist, though both carry code -1.
    std::filesystem::create_directory("folder.img");
    const struct {
        const char* file;
        const char* err;
    } failures[] = {
        {"short.img",
         "OpenOneFileImage Error -3: short.img: 12 bytes, shorter than the 812-byte header\n"},
        {"/nonexistent/a.img",
         "OpenOneFileImage Error -1: /nonexistent/a.img: No such file or directory\n"},
        {"folder.img", "OpenOneFileImage Error -1: folder.img: not a regular file\n"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.file);
        const Outcome o = Run({"onefile", "open", f.file});
        EXPECT_EQ(o.rc, CLI_FAILED);
        EXPECT_EQ(o.err, f.err);
        EXPECT_TRUE(o.out.empty());
    }
}

TEST_F(Cli, OneFileOpenNamesTheImageItCouldNotExtract) {
    std::filesystem::create_directory("in");
    WriteFile("in/e.nb0", Bytes(3, 1));
    WriteFile("in/p.bin", Bytes(5, 2));
    WriteFile("in/f.bin", Bytes(7, 3));
    WriteText("OneImgMergy.ini",
              "[ONEFILE_IMAGE]\nFILE_DIR=in\nEBOOT_NAME=e.nb0\nPDA_NAME=p.bin\n"
              "PHONE_NAME=f.bin\nOUTPUT_FILE=out.img\n");
    ASSERT_EQ(Run({"onefile", "make"}).rc, CLI_OK);
    // A folder where the PDA image is to be written.
    std::filesystem::create_directories("p.bin/inside");
    const Outcome o = Run({"onefile", "open", "out.img"});
    EXPECT_EQ(o.rc, CLI_FAILED);
    EXPECT_EQ(o.err, "OpenOneFileImage Error -10: p.bin: Is a directory\n");

    // A header that promises more than the file holds says so.
    std::filesystem::resize_file("out.img", 818);
    // The blocking folder has to go first, or the run could still fail for the earlier reason and
    // hide the length check.
    std::filesystem::remove_all("p.bin");
    const Outcome cut = Run({"onefile", "open", "out.img"});
    EXPECT_EQ(cut.rc, CLI_FAILED);
    EXPECT_EQ(cut.err,
              "OpenOneFileImage Error -7: out.img: the header promises 5 PDA bytes, more than "
              "the file holds\n");
}

TEST(DesktopExecArgument, QuotesWhatTheEntryFormatReserves) {
    // A blank forces quotes around the whole path, while a percent sign is only doubled. A dollar
    // sign goes through two layers: $ becomes \$ for the quotes, then \\$ for the string value. A
    // line break can't be expressed, so the result is empty, as it is for an empty path.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/rel/z35q", "/opt/rel/z35q"},
        {"/home/a b/z35q", "\"/home/a b/z35q\""},
        // Inside quotes ", `, $ and \ take a backslash; the string value then
        // doubles every backslash.
        {"/r/a$b", "\"/r/a\\\\$b\""},
        {"/r/a\"b", "\"/r/a\\\\\"b\""},
        {"/r/50%", "/r/50%%"},
        {"/r/a\nb", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DesktopExecArgument(c.path), c.exec);
    }
}

TEST_F(Cli, PackDesktopWritesAnEntryAndIconBesideTheRelease) {
    WriteFile("up", Bytes(100, 1));
    WriteFile("p.bin", Bytes(20, 3));
    WriteFile("f.bin", Bytes(30, 4));
    const Outcome pack = Run({"pack", "--upgrader", "up", "--pda", "p.bin", "--phone", "f.bin",
                              "--desktop", "-o", "z35q"});
    ASSERT_EQ(pack.rc, CLI_OK) << pack.err;
    // The entry holds absolute paths, so the expected text is built from the resolved path; a
    // symbolic link in the temporary directory's path would otherwise make the two differ.
    const std::string release = std::filesystem::canonical("z35q");
    const std::string entry = ReadText("z35q.desktop");
    // The line breaks on both sides pin the key to the start of a line and the value to its end,
    // so neither a longer key nor trailing text can match.
    EXPECT_TRUE(Contains(entry, "\nExec=" + release + " --from-menu\n")) << entry;
    EXPECT_TRUE(Contains(entry, "\nIcon=" + release + ".svg\n")) << entry;
    EXPECT_TRUE(Contains(entry, "\nName=Image Rom Update (z35q)\n")) << entry;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the file begins with the tag.
    EXPECT_EQ(ReadText("z35q.svg").rfind("<svg", 0), 0u);
    EXPECT_TRUE(Contains(pack.out, "wrote " + release + ".desktop and " + release + ".svg\n"));

    // Without --desktop nothing is written beside the release.
    ASSERT_EQ(Run({"pack", "--upgrader", "up", "--pda", "p.bin", "--phone", "f.bin", "-o", "bare"})
                  .rc,
              CLI_OK);
    EXPECT_FALSE(Exists("bare.desktop"));
    EXPECT_FALSE(Exists("bare.svg"));
}

TEST_F(Cli, StovraMergesOrSaysWhyNot) {
    WriteFile("a.bin", Bytes(10, 1));
    WriteText("Stovra.ini",
              "[BOOT_IMAGE]\nFILE_COUNT=1\nFILE_DIR=.\nFILE_NAME1=a.bin\nFILE_ADDR1=0x100\n"
              "FILE_OFFSET1=0\nFILE_END_ADDRESS=0x120\nOUTPUT_FILE=store.bin\n");
    const Outcome ok = Run({"stovra"});
    EXPECT_EQ(ok.rc, CLI_OK);
    EXPECT_EQ(ok.out, "Stovra Merge에 성공하였습니다. - store.bin!!\n");
    // The output spans the addresses from 0x100 up to the end address 0x120, which is 32 bytes,
    // although a.bin supplies only 10 of them.
    EXPECT_EQ(ReadFile("store.bin").size(), 32u);

    WriteText("other.ini",
              "[BOOT_IMAGE]\nFILE_COUNT=1\nFILE_DIR=.\nFILE_NAME1=gone.bin\nFILE_ADDR1=0\n"
              "FILE_END_ADDRESS=16\nOUTPUT_FILE=other.bin\n");
    const Outcome missing = Run({"stovra", "--ini", "other.ini"});
    EXPECT_EQ(missing.rc, CLI_FAILED);
    EXPECT_EQ(missing.err,
              "Couldn't Open the File ./gone.bin!!\n"
              "stovra: other.bin was not written; a file already there is from before this run\n");
    EXPECT_FALSE(Exists("other.bin"));
}

// A failed merge leaves an earlier merge's output in place; its exit status and
// the last line of its stderr say that this run wrote nothing, and the help says so.
TEST_F(Cli, AFailedMergeSaysItsOutputIsNotThisRuns) {
    WriteFile("a.bin", Bytes(10, 1));
    WriteText("Stovra.ini",
              "[BOOT_IMAGE]\nFILE_COUNT=1\nFILE_DIR=.\nFILE_NAME1=a.bin\nFILE_ADDR1=0\n"
              "FILE_END_ADDRESS=16\nOUTPUT_FILE=store.bin\n");
    ASSERT_EQ(Run({"stovra"}).rc, CLI_OK);
    // Kept in memory so that the file can be compared byte for byte after the failed run; a
    // truncated or partly rewritten output would differ.
    const auto earlier = ReadFile("store.bin");
    std::filesystem::remove("a.bin");
    const Outcome failed = Run({"stovra"});
    EXPECT_EQ(failed.rc, CLI_FAILED);
    EXPECT_TRUE(failed.out.empty());
    EXPECT_EQ(failed.err,
              "Couldn't Open the File ./a.bin!!\n"
              "stovra: store.bin was not written; a file already there is from before this run\n");
    EXPECT_EQ(ReadFile("store.bin"), earlier);

    const Outcome help = Run({"stovra", "--help"});
    EXPECT_FALSE(Contains(help.out, "leaves no output file"));
    EXPECT_TRUE(Contains(help.out, "is left as it was"));
    EXPECT_TRUE(Contains(help.out, "exits with status 1"));
}

TEST_F(Cli, PackThenInfoAndPlainFiles) {
    WriteFile("up", Bytes(100, 1));
    WriteFile("e.nb0", Bytes(10, 2));
    WriteFile("p.bin", Bytes(20, 3));
    WriteFile("f.bin", Bytes(30, 4));
    const Outcome pack = Run({"pack", "--upgrader", "up", "--eboot", "e.nb0", "--pda", "p.bin",
                              "--phone", "f.bin", "--efs-clear", "-o", "release"});
    ASSERT_EQ(pack.rc, CLI_OK) << pack.err;
    // The upgrader comes first, then the three images, then an 88-byte trailer: 100 + 10 + 20 + 30
    // + 88 = 248. The images therefore end at 160, the trailer offset that info prints, and the
    // EBOOT image starts at 100.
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

    // The release made above is itself an upgrader with a package at its end. Using it as input
    // again must be refused, not given a second trailer.
    const Outcome again =
        Run({"pack", "--upgrader", "release", "--pda", "p.bin", "--phone", "f.bin", "-o", "twice"});
    EXPECT_EQ(again.rc, CLI_FAILED);
    EXPECT_TRUE(Contains(again.err, "already carries a package"));

    // A file with no known structure is no error for info; it is described by its size alone. Only
    // a file that can't be read gives a failure status.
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
    // The two parsers differ only on the 0x forms: 010 is ten for both, 0x10 is 16 as a mask and
    // refused as a decimal. A bare 0x has no digits, and signs, blanks and trailing letters are
    // refused by both. The last text has 20 digits and exceeds a long long, so it must be refused,
    // not wrapped.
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
        // The value is compared only after a successful parse; what a refused text leaves in it is
        // not tested.
        if (c.decimal) {
            EXPECT_EQ(value, c.decimalValue);
        }
        EXPECT_EQ(ParseMask(c.text, value), c.mask);
        if (c.mask) {
            EXPECT_EQ(value, c.maskValue);
        }
    }
    long long value = 0;
    // Zero is a valid decimal but not a positive number; leading zeros before another digit stay
    // harmless.
    EXPECT_FALSE(ParsePositive("0", value));
    EXPECT_TRUE(ParsePositive("007", value));
    EXPECT_EQ(value, 7);
}
