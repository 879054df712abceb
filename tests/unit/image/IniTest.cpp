/*
 * Tests the ini reader: looking up text and integers by key and section, and the limits it sets.
 * Section and key names match regardless of case, the first match wins, and what is absent, be it
 * key, section or file, reads as an empty string or 0.
 */
#include "image/INI.h"

#include <gtest/gtest.h>

#include "ImageTestFiles.h"

using namespace imagetest;

TEST(Ini, ReadsValuesAsTheProfileRulesSay) {
    TempDir dir;
    const std::string longValue(300, 'v');
    WriteText(dir / "d.ini",
              "; comment line\r\n"
              "[Other]\r\n"
              "#KEY=hash\r\n"
              "FILE_DIR=other\r\n"
              "[boot_image]\r\n"
              "  file_dir = C:\\images ; kept, no inline comments  \r\n"
              "FILE_DIR=second\r\n"
              "QUOTED=\"with spaces\"\r\n"
              "SINGLE='x'\r\n"
              "HALF=\"open\r\n"
              "LONG=" +
                  longValue +
                  "\r\n"
                  "    INDENTED=not a continuation\r\n"
                  "no equals sign here\r\n"
                  "EMPTY=\r\n"
                  "FILE_NAME1:x=colon before equals\r\n"
                  "FILE_NAME2: no equals\r\n"
                  "FILE_NAME3=C:\\a:b\r\n"
                  "[BOOT_IMAGE]\r\n"
                  "LATER=in a repeated section\r\n");
    CIni ini(dir / "d.ini");
    // Asked for as BOOT_IMAGE, found under [boot_image]. The first FILE_DIR wins over the later
    // one, spaces around key and value go, and the text after ';' stays because comments are not
    // cut off inside a line.
    EXPECT_EQ(ini.GetString("FILE_DIR", "BOOT_IMAGE"), "C:\\images ; kept, no inline comments");
    EXPECT_EQ(ini.GetString("File_Dir", "other"), "other");
    EXPECT_EQ(ini.GetString("QUOTED", "BOOT_IMAGE"), "with spaces");
    EXPECT_EQ(ini.GetString("SINGLE", "BOOT_IMAGE"), "x");
    // Quotes are removed only as a pair; a lone opening one belongs to the value.
    EXPECT_EQ(ini.GetString("HALF", "BOOT_IMAGE"), "\"open");
    // Of the 300 characters 254 are returned.
    EXPECT_EQ(ini.GetString("LONG", "BOOT_IMAGE"), longValue.substr(0, 254));
    EXPECT_EQ(ini.GetString("INDENTED", "BOOT_IMAGE"), "not a continuation");
    EXPECT_EQ(ini.GetString("EMPTY", "BOOT_IMAGE"), "");
    EXPECT_EQ(ini.GetString("LATER", "BOOT_IMAGE"), "in a repeated section");
    // A key ends only at '='.
    EXPECT_EQ(ini.GetString("FILE_NAME1", "BOOT_IMAGE"), "");
    EXPECT_EQ(ini.GetString("FILE_NAME2", "BOOT_IMAGE"), "");
    EXPECT_EQ(ini.GetString("FILE_NAME3", "BOOT_IMAGE"), "C:\\a:b");
    EXPECT_EQ(ini.GetString("#key", "Other"), "hash");
    EXPECT_EQ(ini.GetString("MISSING", "BOOT_IMAGE"), "");
    EXPECT_EQ(ini.GetString("FILE_DIR", "MISSING"), "");
    EXPECT_EQ(ini.GetInt("MISSING", "BOOT_IMAGE"), 0);
}

TEST(Ini, AnOverlongLineIsCutNotSplitIntoTwo) {
    TempDir dir;
    // The tail of a line longer than the parser's buffer never becomes a key.
    const std::string head = "LONG=" + std::string(65535 - 5, 'x');
    // head is 5 + 65530 = 65535 characters, so TAIL= starts right where a reader taking 65535 at a
    // time would begin a new piece. AFTER, on the next line, must still be found.
    WriteText(dir / "l.ini", "[S]\n" + head + "TAIL=bad\nAFTER=1\n");
    CIni ini(dir / "l.ini");
    EXPECT_EQ(ini.GetString("LONG", "S"), std::string(254, 'x'));
    EXPECT_EQ(ini.GetString("TAIL", "S"), "");
    EXPECT_EQ(ini.GetInt("AFTER", "S"), 1);
}

TEST(Ini, MissingFileReadsAsEmpty) {
    TempDir dir;
    CIni ini(dir / "none.ini");
    EXPECT_EQ(ini.GetString("FILE_DIR", "BOOT_IMAGE"), "");
    EXPECT_EQ(ini.GetInt("FILE_COUNT", "BOOT_IMAGE"), 0);
}

TEST(Ini, IntegersInDecimalAndHexadecimal) {
    // Digits are read up to the first other character, so 12abc gives 12 and abc gives 0. The low
    // 32 bits are kept: 4294967297 is 2^32 + 1 and gives 1, and 0xFFFFFFFF gives -1.
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42}, {"  -7", -7}, {"+3", 3}, {"0x1000", 0x1000}, {"0X7fFf", 0x7FFF}, {"12abc", 12},
        {"abc", 0}, {"", 0},      {"0x", 0}, {"0xFFFFFFFF", -1}, {"4294967297", 1},  {"-0x10", -16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CIni::ParseInt(c.text), c.value) << c.text;
    }
    TempDir dir;
    // Quotes are taken off before the number is parsed, so COUNT gives 5.
    WriteText(dir / "n.ini", "[S]\nADDR = 0x2000\nCOUNT=\"5\"\n");
    CIni ini(dir / "n.ini");
    EXPECT_EQ(ini.GetInt("addr", "s"), 0x2000);
    EXPECT_EQ(ini.GetInt("COUNT", "S"), 5);
}
