#include "devices/DevicesIni.h"

#include <gtest/gtest.h>

#include "support/FakeHost.h"

namespace {

// Mixes what a hand-edited file may hold: a UTF-8 byte order mark, one CRLF line among LF lines,
// both comment signs, a quoted value, a key in capitals and blanks around key and value. The
// second section gives only the ids, so its other fields show the defaults.
constexpr char kTwoModels[] =
    "\xEF\xBB\xBF; phones of the bench\r\n"
    "# a comment of the other kind\n"
    "[ktr-z35]\n"
    "Name = \"KTR-Z35 (bench)\"\n"
    "VENDOR = 04E8\n"
    "download=1234\n"
    "  modem =  5678  \n"
    "download_link = auto\n"
    "interface = 1\n"
    "detach = yes\n"
    "zlp = no\n"
    "\n"
    "[second]\n"
    "vendor = 1111\n"
    "download = 2222\n"
    "modem = 3333\n";

TEST(DevicesIni, ReadsEveryModelWithItsIdsAndLinkSettings) {
    std::vector<PhoneModel> models;
    std::vector<std::string> errors;
    ASSERT_TRUE(ParseDevicesIni(kTwoModels, "devices.ini", models, errors));
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(models.size(), 2u);

    const PhoneModel& first = models[0];
    EXPECT_EQ(first.section, "ktr-z35");
    EXPECT_EQ(first.name, "KTR-Z35 (bench)");
    EXPECT_EQ(first.Label(), "KTR-Z35 (bench)");
    EXPECT_EQ(first.vendor, 0x04e8);
    EXPECT_EQ(first.download, 0x1234);
    EXPECT_EQ(first.modem, 0x5678);
    EXPECT_EQ(first.line, 3);
    EXPECT_EQ(first.downloadLink, DownloadLinkKind::Auto);
    EXPECT_EQ(first.usb, (UsbLinkSettings{1, true, false}));

    const PhoneModel& second = models[1];
    EXPECT_EQ(second.Label(), "second") << "without a name the section names the model";
    // Each id prints as four digits, so the joined text compares all three at once. The modem is
    // optional and is dereferenced here, which needs the section to have given one.
    EXPECT_EQ(UsbIdText(second.vendor) + UsbIdText(second.download) + UsbIdText(*second.modem),
              "111122223333");
    EXPECT_EQ(second.downloadLink, DownloadLinkKind::Tty) << "tty unless the model says otherwise";
    EXPECT_EQ(second.usb, UsbLinkSettings{}) << "interface 0, no detach, no zero-length packet";
}

// Each link key's values as written, either case, and what they give.
TEST(DevicesIni, AModelWithoutModemIsValidAndItsModemIsFoundByPath) {
    std::vector<PhoneModel> models;
    std::vector<std::string> errors;
    ASSERT_TRUE(ParseDevicesIni("[p]\nvendor = 04e8\ndownload = 1234\n", "f", models, errors))
        << errors.front();
    ASSERT_EQ(models.size(), 1u);
    // An absent modem is an empty optional, not id 0, so callers can tell "not given" from a
    // value.
    EXPECT_FALSE(models[0].modem);
    EXPECT_FALSE(models[0].modemInterface);
    // Both vectors are used again on purpose: models already holds the model of the first parse,
    // and finding interface 2 at index 0 shows that a successful parse replaces the old content
    // instead of appending to it.
    ASSERT_TRUE(ParseDevicesIni("[p]\nvendor=04e8\ndownload=1234\nmodem_interface=2\n", "f",
                                models, errors));
    EXPECT_EQ(models[0].modemInterface, 2);
    EXPECT_FALSE(ParseDevicesIni("[p]\nvendor=04e8\ndownload=1234\nmodem_interface=x\n", "f",
                                 models, errors));
    EXPECT_FALSE(ParseDevicesIni("[p]\nvendor = 04e8\ndownload = 1234\nmodem =\n", "f", models,
                                 errors))
        << "a `modem` given empty is wrong, not absent";
}

TEST(DevicesIni, LinkKeysTakeTheirWordsInEitherCase) {
    // A complete section without link keys. Each case appends its own keys, so a failure can only
    // come from those.
    const std::string ids = "[a]\nvendor=04e8\ndownload=1234\nmodem=5678\n";
    struct Case {
        std::string keys;
        DownloadLinkKind link;
        // In the order interface, detach, zlp; an empty pair of braces stands for the defaults 0,
        // false, false.
        UsbLinkSettings usb;
    } cases[] = {
        {"download_link=tty\n", DownloadLinkKind::Tty, {}},
        {"download_link=USB\n", DownloadLinkKind::Usb, {}},
        {"download_link=Auto\ninterface=255\n", DownloadLinkKind::Auto, {255, false, false}},
        {"download_link=usb\ninterface=007\ndetach=YES\nzlp=yes\n", DownloadLinkKind::Usb,
         {7, true, true}},
        {"download_link=usb\ndetach=no\nzlp=No\n", DownloadLinkKind::Usb, {0, false, false}},
    };
    // Interface numbers are read as decimal with leading zeros allowed, so 007 gives 7, and 255 is
    // the highest accepted. The words usb, auto, yes and no match in either case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::vector<PhoneModel> models;
        std::vector<std::string> errors;
        ASSERT_TRUE(ParseDevicesIni(ids + c.keys, "f", models, errors))
            << ::testing::PrintToString(errors);
        ASSERT_EQ(models.size(), 1u);
        EXPECT_EQ(models[0].downloadLink, c.link);
        EXPECT_EQ(models[0].usb, c.usb);
    }
}

TEST(DevicesIni, EachErrorSaysWhereAndWhat) {
    const std::string ids = "vendor=04e8\ndownload=1234\nmodem=5678\n";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"vendor=04e8\n", "f:1: \"vendor\" is outside any section"},
        {"[a]\nvendor=04e8\nmodem=1234\n",
         "f:1: [a] download is missing (four hex digits, for example 04e8)"},
        {"[a]\nvendor=4e8\ndownload=1234\nmodem=5678\n",
         "f:2: [a] vendor: \"4e8\" is not four hex digits (for example 04e8)"},
        {"[a]\nvendor=0x04e8\ndownload=1234\nmodem=5678\n",
         "f:2: [a] vendor: \"0x04e8\" is not four hex digits (for example 04e8)"},
        {"[a]\nvendor=04e8\ndownload=12g4\nmodem=5678\n",
         "f:3: [a] download: \"12g4\" is not four hex digits (for example 04e8)"},
        {"[a]\nvendor=04e8\ndownload=\nmodem=5678\n",
         "f:3: [a] download: \"\" is not four hex digits (for example 04e8)"},
        {"[a\n" + ids, "f:1: section header \"[a\" has no closing ']'"},
        {"[a] b\n" + ids, "f:1: text after the section header \"[a]\""},
        {"[ ]\n" + ids, "f:1: a section with no name"},
        {"[a]\n" + ids + "[A]\n" + ids, "f:5: [A] the section is given twice (first on line 1)"},
        {"[a]\n" + ids + "vendr=04e8\n",
         "f:5: [a] unknown key \"vendr\" (known: name, vendor, download, modem, download_link, "
         "interface, detach, zlp, modem_interface)"},
        {"[a]\n" + ids + "Modem=5679\n", "f:5: [a] modem is given twice (first on line 4)"},
        {"[a]\n" + ids + "modem 5679\n",
         "f:5: \"modem 5679\" is neither a [section] nor a key = value line"},
        {"[a]\n" + ids + "= 5679\n", "f:5: [a] a line with no key before '='"},
        {"[a]\nvendor=04e8\ndownload=1234\nmodem=1234\n",
         "f:4: [a] 04e8:1234 is already the download of [a]"},
        {"[a]\n" + ids + "[b]\nvendor=04E8\ndownload=5678\nmodem=9999\n",
         "f:7: [b] 04e8:5678 is already the modem of [a]"},
        {"[a]\n" + ids + "download_link=serial\n",
         "f:5: [a] download_link: \"serial\" is not tty, usb or auto"},
        {"[a]\n" + ids + "download_link=\n",
         "f:5: [a] download_link: \"\" is not tty, usb or auto"},
        {"[a]\n" + ids + "interface=256\n",
         "f:5: [a] interface: \"256\" is not an interface number (0 to 255)"},
        {"[a]\n" + ids + "interface=-1\n",
         "f:5: [a] interface: \"-1\" is not an interface number (0 to 255)"},
        {"[a]\n" + ids + "interface=0x01\n",
         "f:5: [a] interface: \"0x01\" is not an interface number (0 to 255)"},
        {"[a]\n" + ids + "interface=\n",
         "f:5: [a] interface: \"\" is not an interface number (0 to 255)"},
        {"[a]\n" + ids + "detach=1\n", "f:5: [a] detach: \"1\" is not yes or no"},
        {"[a]\n" + ids + "zlp=true\n", "f:5: [a] zlp: \"true\" is not yes or no"},
    };
    // A missing key is reported on the line of its section header, a wrong value on its own line.
    // Section names and keys clash regardless of case, as [a] with [A] and modem with Modem, while
    // the message quotes the section as written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<PhoneModel> models;
        std::vector<std::string> errors;
        EXPECT_FALSE(ParseDevicesIni(c.text, "f", models, errors));
        // Exactly one error also means no follow-up errors: the keys after a broken header are not
        // reported as outside any section, and a repeated section does not add a clash for each of
        // its ids.
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        EXPECT_EQ(errors[0], c.error);
    }
}

TEST(DevicesIni, AFileWithAnyErrorGivesNoModelAndListsEveryErrorInLineOrder) {
    const std::string text =
        "[good]\nvendor=04e8\ndownload=1234\nmodem=5678\n"
        "[bad]\nvendor=1111\nmodem=2222\n"
        "stray line\n";
    // A model from an earlier load sits in the output vector, so the test can see that a failed
    // parse leaves the vector as it was, without even the model of the faultless [good] section.
    PhoneModel kept;
    kept.section = "from before";
    std::vector<PhoneModel> models = {kept};
    std::vector<std::string> errors;
    EXPECT_FALSE(ParseDevicesIni(text, "f", models, errors));
    ASSERT_EQ(models.size(), 1u) << "nothing is half-applied";
    EXPECT_EQ(models[0].section, "from before");
    const std::vector<std::string> expected = {
        "f:5: [bad] download is missing (four hex digits, for example 04e8)",
        "f:8: \"stray line\" is neither a [section] nor a key = value line"};
    EXPECT_EQ(errors, expected);
}

TEST(DevicesIni, EmptyTextIsValidWithNoModel) {
    std::vector<PhoneModel> models;
    std::vector<std::string> errors;
    EXPECT_TRUE(ParseDevicesIni("; nothing yet\n", "f", models, errors));
    EXPECT_TRUE(models.empty());
}

// The smallest text with all three ids; the lookup tests write it wherever the content must be
// valid and only the path matters.
constexpr char kOneModel[] = "[m]\nvendor=04e8\ndownload=1234\nmodem=5678\n";

// Files are added from the lowest rank to the highest and none is taken away, so each new winner
// has to beat those already there.
TEST(DevicesIniLookup, OrvaneDevicesThenConfigHomeThenEtc) {
    FakeHost host;
    host.vars["HOME"] = host.Path("/home/ann");
    const std::string etc = host.Write("/etc/orvane/devices.ini", kOneModel);

    DevicesIni found = LoadDevicesIni(host.Env());
    EXPECT_EQ(found.path, etc);
    // The candidates in the order they are tried, including the one under the home directory that
    // does not exist yet.
    const std::vector<std::string> searched = {host.Path("/home/ann/.config/orvane/devices.ini"),
                                               etc};
    EXPECT_EQ(found.searched, searched) << "~/.config while XDG_CONFIG_HOME is unset";
    EXPECT_TRUE(found.Valid());
    ASSERT_EQ(found.models.size(), 1u);

    const std::string home = host.Write("/home/ann/.config/orvane/devices.ini", kOneModel);
    EXPECT_EQ(LoadDevicesIni(host.Env()).path, home);

    host.vars["XDG_CONFIG_HOME"] = host.Path("/xdg");
    // The file under ~/.config still exists at this point. Setting XDG_CONFIG_HOME replaces that
    // place rather than adding one before it, so the search goes on to /etc.
    EXPECT_EQ(LoadDevicesIni(host.Env()).path, etc) << "the home default is not looked at";
    const std::string xdg = host.Write("/xdg/orvane/devices.ini", kOneModel);
    EXPECT_EQ(LoadDevicesIni(host.Env()).path, xdg);

    const std::string chosen = host.Write("/chosen.ini", kOneModel);
    host.vars["ORVANE_DEVICES"] = chosen;
    found = LoadDevicesIni(host.Env());
    EXPECT_EQ(found.path, chosen);
    // A file named by the variable ends the search: the other places are not even listed.
    EXPECT_EQ(found.searched, std::vector<std::string>{chosen});
}

TEST(DevicesIniLookup, AMissingFileNamedByOrvaneDevicesIsAnErrorNotAFallThrough) {
    FakeHost host;
    // A valid file waits in /etc, so a fall-through would show up as a loaded model.
    host.Write("/etc/orvane/devices.ini", kOneModel);
    host.vars["ORVANE_DEVICES"] = host.Path("/nowhere.ini");
    const DevicesIni found = LoadDevicesIni(host.Env());
    // Found() is true although the file does not exist: being named is enough, and the error list
    // then says why nothing was loaded.
    EXPECT_TRUE(found.Found());
    EXPECT_FALSE(found.Valid());
    EXPECT_TRUE(found.models.empty());
    ASSERT_EQ(found.errors.size(), 1u);
    EXPECT_EQ(found.errors[0],
              "ORVANE_DEVICES names " + host.Path("/nowhere.ini") + ": does not exist");
}

TEST(DevicesIniLookup, WhatIsWrongInOneLine) {
    FakeHost host;
    DevicesIni none = LoadDevicesIni(host.Env());
    EXPECT_FALSE(none.Found());
    EXPECT_NE(DevicesIniProblem(none).find("no devices.ini (looked for " +
                                           host.Path("/etc/orvane/devices.ini") + ")"),
              std::string::npos)
        << DevicesIniProblem(none);
    EXPECT_NE(DevicesIniProblem(none, "the list below").find("; the list below shows the ids"),
              std::string::npos)
        << "`orvane-cli devices` does not send the user to itself";

    const std::string path = host.Write("/etc/orvane/devices.ini", "[m]\nvendor=04e8\n");
    const std::string problem = DevicesIniProblem(LoadDevicesIni(host.Env()));
    EXPECT_EQ(problem.rfind("devices.ini is not used: " + path + ":1: [m] download is missing", 0),
              0u)
        << problem;

    host.Write("/etc/orvane/devices.ini", "; no model yet\n");
    EXPECT_EQ(DevicesIniProblem(LoadDevicesIni(host.Env())), path + " describes no phone model");

    host.Write("/etc/orvane/devices.ini", kOneModel);
    EXPECT_EQ(DevicesIniProblem(LoadDevicesIni(host.Env())), "");
}

TEST(DevicesIniLookup, AFileFarLargerThanAnyDevicesIniIsRefusedUnread) {
    FakeHost host;
    // The padding is 2 << 20 = 2097152 semicolons after the last newline, which the parser would
    // take for one long comment. The content would be valid, so only the size can cause the
    // refusal.
    const std::string path =
        host.Write("/etc/orvane/devices.ini", kOneModel + std::string(2 << 20, ';'));
    const DevicesIni found = LoadDevicesIni(host.Env());
    ASSERT_EQ(found.errors.size(), 1u);
    // Checks just the start of the message, so the limit can change without touching this test.
    EXPECT_NE(found.errors[0].find(path + ": larger than"), std::string::npos);
    EXPECT_TRUE(found.models.empty());
}

TEST(UsbId, FourHexDigitsExactly) {
    std::uint16_t id = 0;
    EXPECT_TRUE(ParseUsbId("04e8", id));
    EXPECT_EQ(id, 0x04e8);
    EXPECT_TRUE(ParseUsbId("FFFF", id));
    EXPECT_EQ(id, 0xffff);
    // Four of these are four characters long, so checking the length alone would let them through.
    // A plain strtoul in base 16 would also accept "0x4e" and "-4e8" whole.
    for (const char* bad : {"", "4e8", "04e80", "0x4e", "04 8", "-4e8", "04e+"}) {
        EXPECT_FALSE(ParseUsbId(bad, id)) << bad;
    }
    // Pads with a zero to four digits, so the text can be parsed back by ParseUsbId.
    EXPECT_EQ(UsbIdText(0x4e8), "04e8");
}

}  // namespace
