/*
 * Checks the udev rules generated for phone models by reading them back the way udev would.
 * UdevRulesText makes the text, SplitRules cuts it into rules, and RulesFor collects what those
 * rules give one vendor and product pair, so most tests assert the effect on a device and not the
 * wording. The same reading is applied to rules whose groups are missing, to the packaged template
 * and to a fake machine's several rules folders.
 */
#include "setup/UdevRules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/FakeHost.h"

namespace {

// A plain tty model: tests that need another download link, or no modem id, change the returned
// copy.
PhoneModel Model(const std::string& section, std::uint16_t vendor, std::uint16_t download,
                 std::uint16_t modem) {
    PhoneModel model;
    model.section = section;
    model.vendor = vendor;
    model.download = download;
    model.modem = modem;
    return model;
}

// The vendors and products all differ, so a pair taken from both models belongs to neither and can
// be used as a stranger.
const std::vector<PhoneModel> kModels = {Model("a", 0x04e8, 0x1234, 0x5678),
                                         Model("b", 0x1111, 0x2222, 0x3333)};

// The lines that are rules: no comments, no blank lines.
std::vector<std::string> RuleLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Only a # in the first column makes a line a comment here; an indented one would be kept
        // as a rule.
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

TEST(UdevRules, EachFaceOfEachModelGetsSeatAccessDialoutAndModemManagerKeptAway) {
    const std::string text = UdevRulesText(kModels);
    // The file name goes in with the text because each rule remembers its file, which RulesFor
    // reports back in `file`.
    const std::vector<InstalledRule> rules = SplitRules(kUdevRulesFileName, text);
    for (const PhoneModel& model : kModels) {
        // The modem id is optional, and reading it with * is right only because both models in
        // kModels have one.
        for (const std::uint16_t product : {model.download, *model.modem}) {
            SCOPED_TRACE(UsbIdText(model.vendor) + ":" + UsbIdText(product));
            const FaceRules face = RulesFor(rules, model.vendor, product);
            EXPECT_TRUE(face.seatAccess);
            EXPECT_TRUE(face.groupAccess);
            EXPECT_FALSE(face.lateUaccess);
            EXPECT_TRUE(face.modemManagerIgnores);
            EXPECT_EQ(face.file, kUdevRulesFileName);
        }
    }
    // The vendor of model "a" with the download id of model "b". Rules that tested the two ids
    // apart from each other would let this pair through.
    const FaceRules stranger = RulesFor(rules, 0x04e8, 0x2222);
    EXPECT_FALSE(stranger.Access() || stranger.modemManagerIgnores) << "ids are paired by model";

    // Every line the generated file holds is a rule udev reads: removals skip it,
    // the usb devices are marked for ModemManager, the ttys get access.
    const std::vector<std::string> lines = RuleLines(text);
    ASSERT_FALSE(lines.empty());
    // The first rule jumps to the label on the last line when a device is removed, so any rule
    // added to the generator has to stand between the two.
    EXPECT_EQ(lines.front(), "ACTION==\"remove\", GOTO=\"orvane_end\"");
    EXPECT_EQ(lines.back(), "LABEL=\"orvane_end\"");
    // Rules files are read in name order, and a uaccess tag set after the seat rules has no
    // effect, so the generated file's name must sort before theirs.
    EXPECT_LT(std::string(kUdevRulesFileName), std::string(kSeatLateRules));
    EXPECT_EQ(RuleLines(UdevRulesText({})).size(), 2u) << "no model: no rule but the frame";
}

// udev 258 and later drop a whole rule that names a group the machine lacks:
// read so, the rules still give every face uaccess and the ModemManager marks.
TEST(UdevRules, WithoutTheirGroupsTheRulesStillGiveSeatAccessAndKeepModemManagerAway) {
    std::vector<PhoneModel> models = kModels;
    // Auto adds rules for the download USB device, which bring in a second group; the other model
    // loses its modem id to cover rules made without one.
    models[0].downloadLink = DownloadLinkKind::Auto;
    models[1].modem.reset();
    const std::vector<InstalledRule> all =
        SplitRules(kUdevRulesFileName, UdevRulesText(models));
    // The predicate answers whether a group exists. Saying no to every name is the harshest case:
    // each rule that sets a group goes.
    const std::vector<InstalledRule> read =
        WithoutRulesOfMissingGroups(all, [](const std::string&) { return false; });
    ASSERT_LT(read.size(), all.size()) << "the group rules are dropped";
    for (const InstalledRule& rule : read) EXPECT_TRUE(GroupsOf(rule).empty()) << rule.text;
    // Product 4444 is in no model. It is covered because model "b" now has no modem id, so its
    // vendor's ttys are matched whatever their product.
    const struct {
        std::uint16_t vendor, product;
        const char* subsystem;
    } faces[] = {{0x04e8, 0x1234, "tty"}, {0x04e8, 0x5678, "tty"}, {0x04e8, 0x1234, "usb"},
                 {0x1111, 0x2222, "tty"}, {0x1111, 0x4444, "tty"}};
    for (const auto& face : faces) {
        SCOPED_TRACE(UsbIdText(face.vendor) + ":" + UsbIdText(face.product) + " " +
                     face.subsystem);
        const FaceRules found = RulesFor(read, face.vendor, face.product, face.subsystem);
        EXPECT_TRUE(found.seatAccess);
        EXPECT_TRUE(found.modemManagerIgnores);
        EXPECT_FALSE(found.groupAccess);
        // The same face read from the full set has group access, so the loss above comes from the
        // dropped rules and not from the generator.
        EXPECT_TRUE(RulesFor(all, face.vendor, face.product, face.subsystem).groupAccess)
            << "where the groups exist they are the fallback";
    }

    // The older layout, group and access in one rule, loses both.
    const std::vector<InstalledRule> older = SplitRules(
        kUdevRulesFileName,
        "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"04e8\", ATTRS{idProduct}==\"1234\", "
        "ENV{ID_MM_DEVICE_IGNORE}=\"1\", TAG+=\"uaccess\", GROUP=\"dialout\"\n");
    // Here a single rule carries the group, the uaccess tag and the ModemManager mark, so dropping
    // it for its missing group takes all three.
    EXPECT_EQ(GroupsOf(older.front()), std::vector<std::string>{"dialout"});
    const FaceRules lost = RulesFor(
        WithoutRulesOfMissingGroups(older, [](const std::string&) { return false; }), 0x04e8,
        0x1234);
    EXPECT_FALSE(lost.Access() || lost.modemManagerIgnores);
}

// A model reached through usbfs (usb or auto) also gets access to its download
// USB device's node; a tty model's USB devices only keep ModemManager away.
TEST(UdevRules, AModelReachedThroughUsbfsGetsAccessToItsDownloadUsbDevice) {
    for (const DownloadLinkKind link :
         {DownloadLinkKind::Tty, DownloadLinkKind::Usb, DownloadLinkKind::Auto}) {
        SCOPED_TRACE(DownloadLinkName(link));
        PhoneModel model = Model("a", 0x04e8, 0x1234, 0x5678);
        model.downloadLink = link;
        const std::string text = UdevRulesText({model});
        const std::vector<InstalledRule> rules = SplitRules(kUdevRulesFileName, text);
        const FaceRules download = RulesFor(rules, 0x04e8, 0x1234, "usb");
        // Usb and Auto both go through usbfs, so the expectations below flip together for these
        // two and stay off for Tty.
        const bool usbfs = link != DownloadLinkKind::Tty;
        EXPECT_EQ(download.seatAccess, usbfs);
        EXPECT_EQ(download.groupAccess, usbfs);
        EXPECT_TRUE(download.modemManagerIgnores);
        // The plugdev group belongs to the USB node's rules, so a tty model's text must not
        // mention it at all.
        EXPECT_EQ(text.find("GROUP=\"plugdev\"") != std::string::npos, usbfs);
        EXPECT_FALSE(RulesFor(rules, 0x04e8, 0x5678, "usb").Access())
            << "the modem port is a tty";
        // The tty rules stay whichever link is chosen: usbfs access comes in addition to them.
        EXPECT_TRUE(RulesFor(rules, 0x04e8, 0x1234, "tty").Access());
        EXPECT_TRUE(RulesFor(rules, 0x04e8, 0x5678, "tty").Access());
    }
}

TEST(UdevRules, ThePackagedTemplateHoldsTheRulesThatAreGeneratedWithPlaceholders) {
    // The path of the template comes from a macro, and a missing file stops the test here with
    // that path in the message.
    std::ifstream in(ORVANE_RULES_TEMPLATE);
    ASSERT_TRUE(in) << ORVANE_RULES_TEMPLATE;
    std::stringstream templ;
    templ << in.rdbuf();

    std::string generated = UdevRulesText({Model("phone", 0x1111, 0x2222, 0x3333)});
    for (const auto& [id, placeholder] :
         {std::pair{"1111", "VVVV"}, std::pair{"2222", "DDDD"}, std::pair{"3333", "MMMM"}}) {
        // Replaces each occurrence of the id. The loop ends because no placeholder contains an id,
        // and the fixed length of 4 fits as ids and placeholders are all four characters long.
        for (std::size_t at; (at = generated.find(id)) != std::string::npos;) {
            generated.replace(at, 4, placeholder);
        }
    }
    // Only rule lines are compared, so the comments of the template and of the generated text may
    // differ.
    EXPECT_EQ(RuleLines(templ.str()), RuleLines(generated));
}

TEST(UdevRules, InstalledRulesAreReadAsUdevReadsThem) {
    FakeHost host;
    // The packaged template (placeholders) is masked by the generated file in /etc.
    std::ifstream in(ORVANE_RULES_TEMPLATE);
    std::stringstream templ;
    templ << in.rdbuf();
    host.Write("/usr/lib/udev/rules.d/60-orvane.rules", templ.str());
    // The template alone gives nothing: its placeholders equal no real id.
    EXPECT_FALSE(RulesFor(ReadInstalledRules(host.Env()), 0x04e8, 0x1234).Access());
    host.Write("/etc/udev/rules.d/60-orvane.rules", UdevRulesText({kModels[0]}));

    // A site's own: spaces around the operators, the properties udev sets, a
    // continuation; uaccess alone in a file read after the seat rules does nothing.
    host.Write("/usr/lib/udev/rules.d/50-site.rules",
               "# site\n"
               "SUBSYSTEM == \"tty\", ENV{ID_VENDOR_ID} == \"1111\", \\\n"
               "  ENV{ID_MODEL_ID}==\"2222\", GROUP = \"plugdev\"\n");
    host.Write("/run/udev/rules.d/80-late.rules",
               "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"1111\", ATTRS{idProduct}==\"3333\", "
               "TAG+=\"uaccess\"\n");
    // Its one rule would match 1111:3333, so if the ending were ignored, the check on that pair
    // below would find group access.
    host.Write("/etc/udev/rules.d/not-rules.txt",
               "ATTRS{idVendor}==\"1111\", ATTRS{idProduct}==\"3333\", GROUP=\"x\"\n");

    const std::vector<InstalledRule> rules = ReadInstalledRules(host.Env());
    const FaceRules download = RulesFor(rules, 0x04e8, 0x1234);
    EXPECT_TRUE(download.seatAccess);
    // Both folders hold a file of this name. The model's id is found, so the one from /etc was
    // read in place of the template.
    EXPECT_EQ(download.file, "60-orvane.rules");

    // This match needs all the variations at once: spaces around ==, ENV properties in place of
    // ATTRS, and the backslash joining two lines into one rule.
    const FaceRules site = RulesFor(rules, 0x1111, 0x2222);
    EXPECT_TRUE(site.groupAccess);
    EXPECT_FALSE(site.seatAccess);
    EXPECT_FALSE(site.modemManagerIgnores);
    EXPECT_EQ(site.file, "50-site.rules");

    const FaceRules late = RulesFor(rules, 0x1111, 0x3333);
    EXPECT_TRUE(late.lateUaccess);
    EXPECT_FALSE(late.Access()) << "only *.rules files count, and late uaccess gives nothing";

    // 1111 occurs in the site's rules and 1234 in the generated ones, but no single rule has both.
    EXPECT_FALSE(RulesFor(rules, 0x1111, 0x1234).Access()) << "the ids of one rule go together";
}

}  // namespace
