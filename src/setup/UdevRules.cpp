/*
 * Writes udev rules for phone models and works out what rules already on a machine do for a given
 * pair of USB ids. UdevRulesText puts one block per model between kHeader and kFooter. The other
 * way, ReadInstalledRules finds the files and has SplitRules cut them into whole rules; GroupsOf,
 * BrlttyRulesFilesNaming and RulesFor then search that text for known pieces rather than parse it.
 * They strip blanks first, so their patterns must contain none. ReadInstalledRules returns the
 * rules sorted by file name, and RulesFor reports the first matching file in the order it is
 * given.
 */
#include "setup/UdevRules.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace {

// Where udev reads rules, in order of precedence.
constexpr const char* kRulesDirectories[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                             "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                             "/lib/udev/rules.d"};

// A rules file is a few kilobytes; reading stops here.
constexpr std::streamsize kMaxRulesBytes = 1 << 20;

// The GOTO on the last line skips every model's rules on a remove event. Its label is the one
// kFooter defines, so the two must change together.
constexpr char kHeader[] =
    "# Orvane: phones in download mode, as written by `orvane-cli udev-rules`.\n"
    "#\n"
    "# Installed as /etc/udev/rules.d/60-orvane.rules by\n"
    "#   sudo orvane-cli udev-rules --install\n"
    "# (TAG+=\"uaccess\" takes effect only in a file that sorts before\n"
    "# 73-seat-late.rules).\n"
    "#\n"
    "# TAG+=\"uaccess\" gives the user at the seat access without root; group dialout\n"
    "# and mode 0660 are the fallback where no seat manager runs. ID_MM_DEVICE_IGNORE\n"
    "# and ID_MM_PORT_IGNORE keep ModemManager from probing the phone's ports, which\n"
    "# would corrupt a transfer. A model whose download interface is reached through\n"
    "# usbfs (download_link usb or auto) gets the same access to that USB device's\n"
    "# node, with group plugdev as the fallback. GROUP= and MODE= stand in rules of\n"
    "# their own: udev drops a whole rule that names a group the machine lacks, and\n"
    "# access and the ModemManager marks must not depend on one.\n"
    "\n"
    "ACTION==\"remove\", GOTO=\"orvane_end\"\n";

constexpr char kFooter[] = "\nLABEL=\"orvane_end\"\n";

// The match of a USB device of the vendor (and product).
std::string UsbDeviceMatch(std::uint16_t vendor, std::uint16_t product) {
    return "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"" +
           UsbIdText(vendor) + "\", ATTR{idProduct}==\"" + UsbIdText(product) + "\"";
}

// The match of a USB tty of the vendor, of one product or (none) of any.
std::string TtyMatch(std::uint16_t vendor, std::optional<std::uint16_t> product) {
    // A tty has no USB ids of its own. SUBSYSTEMS and ATTRS look at its parents too, and udev
    // wants one parent that meets them all, so the ids come from the USB device above the tty.
    std::string match = "SUBSYSTEM==\"tty\", SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"" +
                        UsbIdText(vendor) + "\"";
    if (product) match += ", ATTRS{idProduct}==\"" + UsbIdText(*product) + "\"";
    return match;
}

// The fallback group's rule, apart from the rest.
std::string GroupRule(const std::string& match, const char* group) {
    return match + ", \\\n  GROUP=\"" + group + "\", MODE=\"0660\"\n";
}

// `usbfs`: the device's node is opened too, so the user gets access to it.
std::string UsbDeviceRule(std::uint16_t vendor, std::uint16_t product, bool usbfs = false) {
    const std::string match = UsbDeviceMatch(vendor, product);
    std::string text = match + ", \\\n  ENV{ID_MM_DEVICE_IGNORE}=\"1\"" +
                       (usbfs ? ", TAG+=\"uaccess\"" : "") + "\n";
    if (usbfs) text += GroupRule(match, kUsbfsGroup);
    return text;
}

std::string TtyRule(std::uint16_t vendor, std::optional<std::uint16_t> product) {
    const std::string match = TtyMatch(vendor, product);
    return match +
           ", \\\n  ENV{ID_MM_DEVICE_IGNORE}=\"1\", ENV{ID_MM_PORT_IGNORE}=\"1\", "
           "TAG+=\"uaccess\"\n" +
           GroupRule(match, kSerialGroup);
}

std::string ModelRules(const PhoneModel& model) {
    std::string text = "\n# " + model.Label();
    if (model.Label() != model.section) text += " [" + model.section + "]";
    text += ": vendor " + UsbIdText(model.vendor) + ", download interface " +
            UsbIdText(model.download) + ", modem port " +
            (model.modem ? UsbIdText(*model.modem) : std::string("not known yet")) + ".\n";
    if (!model.modem) {
        text += "# Until `modem` is in devices.ini, every tty of the vendor gets the modem\n"
                "# port's rule; run `orvane-cli udev-rules --install` again once it is.\n";
    }
    if (model.downloadLink != DownloadLinkKind::Tty) {
        text += std::string("# Its download interface is reached through usbfs (download_link ") +
                DownloadLinkName(model.downloadLink) + ").\n";
    }
    text += UsbDeviceRule(model.vendor, model.download,
                          model.downloadLink != DownloadLinkKind::Tty);
    // `usbfs` stays false here: the modem port is used as a tty, so no access rule is written for
    // its USB node.
    if (model.modem) text += UsbDeviceRule(model.vendor, *model.modem);
    text += TtyRule(model.vendor, model.download);
    // Until its ids are known, every tty of the vendor may be the modem port.
    text += TtyRule(model.vendor, model.modem);
    return text;
}

// Lets a pattern match however the rule is spaced: GROUP = "dialout" becomes GROUP="dialout".
// Blanks inside quotes go too, so use the result for comparing only.
std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ' && c != '\t') out += c;
    }
    return out;
}

// The id a rule matches under one of `keys` (ATTRS{idVendor}== and the like).
bool MatchesId(const std::string& rule, std::initializer_list<const char*> keys, std::uint16_t id) {
    // Looks at every place a key occurs, since the first may hold another id. Four digits are read
    // and the closing quote must follow: for id 1234, =="1234" matches and =="12345" does not.
    for (const char* key : keys) {
        const std::string prefix = std::string(key) + "==\"";
        for (std::size_t at = rule.find(prefix); at != std::string::npos;
             at = rule.find(prefix, at + 1)) {
            std::uint16_t value = 0;
            if (ParseUsbId(rule.substr(at + prefix.size(), 4), value) && value == id &&
                rule.compare(at + prefix.size() + 4, 1, "\"") == 0) {
                return true;
            }
        }
    }
    return false;
}

bool Has(const std::string& rule, const char* part) { return rule.find(part) != std::string::npos; }

// Gives bare names in the order readdir finds them; the map in ReadInstalledRules does the
// sorting. A folder that cannot be opened counts as empty.
std::vector<std::string> RulesFiles(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".rules") == 0) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

// The buffer starts at full size and shrinks to what was read. A file that cannot be opened gives
// a count of 0 and so an empty text.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(kMaxRulesBytes), '\0');
    in.read(text.data(), kMaxRulesBytes);
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return text;
}

}  // namespace

std::string UdevRulesText(const std::vector<PhoneModel>& models) {
    std::string text = kHeader;
    for (const PhoneModel& model : models) text += ModelRules(model);
    return text + kFooter;
}

std::vector<InstalledRule> SplitRules(const std::string& file, const std::string& text) {
    std::vector<InstalledRule> rules;
    std::istringstream in(text);
    std::string line, rule;
    while (std::getline(in, line)) {
        // The carriage return goes first, or the backslash before it would not be seen as the
        // line's last character.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // This comes before the backslash test, so between rules a comment that ends in a
        // backslash does not swallow the line after it.
        if (rule.empty() && line.find_first_not_of(" \t") != std::string::npos &&
            line[line.find_first_not_of(" \t")] == '#') {
            continue;
        }
        if (!line.empty() && line.back() == '\\') {
            rule += line.substr(0, line.size() - 1);
            continue;
        }
        // Ends the rule, whether this is its only line or the last of several; blank lines leave
        // nothing to keep.
        rule += line;
        if (rule.find_first_not_of(" \t") != std::string::npos) {
            rules.push_back({file, rule});
        }
        rule.clear();
    }
    if (!rule.empty()) rules.push_back({file, rule});
    return rules;
}

std::vector<InstalledRule> ReadInstalledRules(const HostEnv& env) {
    // By file name: the first directory that has a name is the one udev reads.
    std::map<std::string, std::string> files;
    for (const char* directory : kRulesDirectories) {
        const std::string path = env.Path(directory);
        // emplace keeps an entry that is there, so the order of kRulesDirectories decides between
        // files of one name. An empty file in /etc thus hides the rules of its namesake in
        // /usr/lib.
        for (const std::string& name : RulesFiles(path)) files.emplace(name, path + "/" + name);
    }
    std::vector<InstalledRule> rules;
    // The map goes by file name whatever the directory, so 60-a.rules from /usr/lib comes before
    // 73-b.rules from /etc.
    for (const auto& [name, path] : files) {
        std::vector<InstalledRule> part = SplitRules(name, ReadText(path));
        rules.insert(rules.end(), part.begin(), part.end());
    }
    return rules;
}

std::vector<std::string> GroupsOf(const InstalledRule& rule) {
    std::vector<std::string> groups;
    const std::string text = WithoutBlanks(rule.text);
    // With the quote right after the sign, GROUP=="x", a comparison, is not taken for an
    // assignment.
    for (const char* key : {"GROUP=\"", "GROUP:=\""}) {
        const std::string prefix = key;
        for (std::size_t at = text.find(prefix); at != std::string::npos;
             at = text.find(prefix, at + 1)) {
            const std::size_t start = at + prefix.size();
            const std::size_t end = text.find('"', start);
            if (end != std::string::npos) groups.push_back(text.substr(start, end - start));
        }
    }
    return groups;
}

std::vector<InstalledRule> WithoutRulesOfMissingGroups(
    const std::vector<InstalledRule>& rules,
    const std::function<bool(const std::string& group)>& groupExists) {
    std::vector<InstalledRule> kept;
    for (const InstalledRule& rule : rules) {
        const std::vector<std::string> groups = GroupsOf(rule);
        // A rule without a group passes, as all_of is true for an empty list; with several groups
        // each must exist.
        if (std::all_of(groups.begin(), groups.end(), groupExists)) kept.push_back(rule);
    }
    return kept;
}

std::vector<std::string> BrlttyRulesFilesNaming(const std::vector<InstalledRule>& rules,
                                                std::uint16_t vendor, std::uint16_t product) {
    char productText[16];
    // Vendor 0a12 and product 0001 give a12/1/. The last slash keeps product 1 from matching
    // a12/12/, and byProduct has no closing quote because the version or a * follows.
    std::snprintf(productText, sizeof productText, "%x/%x/", static_cast<unsigned>(vendor),
                  static_cast<unsigned>(product));
    const std::string byProduct = "ENV{PRODUCT}==\"" + std::string(productText);
    std::vector<std::string> files;
    for (const InstalledRule& installed : rules) {
        if (installed.file.find("brltty") == std::string::npos) continue;
        const std::string rule = WithoutBlanks(installed.text);
        const bool named =
            Has(rule, byProduct.c_str()) ||
            (MatchesId(rule, {"ATTRS{idVendor}", "ATTR{idVendor}", "ENV{ID_VENDOR_ID}"}, vendor) &&
             MatchesId(rule, {"ATTRS{idProduct}", "ATTR{idProduct}", "ENV{ID_MODEL_ID}"}, product));
        // Comparing with the last entry is enough to avoid repeats as long as the rules of one
        // file stand together, as ReadInstalledRules returns them.
        if (named && (files.empty() || files.back() != installed.file)) {
            files.push_back(installed.file);
        }
    }
    return files;
}

FaceRules RulesFor(const std::vector<InstalledRule>& rules, std::uint16_t vendor,
                   std::uint16_t product, const char* subsystem) {
    // The flags add up over the matching rules, so access may come from one file and the
    // ModemManager mark from another.
    FaceRules face;
    const std::string onlyFor =
        subsystem != nullptr ? "SUBSYSTEM==\"" + std::string(subsystem) + "\"" : std::string();
    for (const InstalledRule& installed : rules) {
        const std::string rule = WithoutBlanks(installed.text);
        if (!onlyFor.empty() && !Has(rule, onlyFor.c_str())) continue;
        // A rule that names no product matches every product of the vendor, as udev reads it.
        const std::initializer_list<const char*> productKeys = {
            "ATTRS{idProduct}==", "ATTR{idProduct}==", "ENV{ID_MODEL_ID}=="};
        const bool anyProduct = std::none_of(productKeys.begin(), productKeys.end(),
                                             [&](const char* key) { return Has(rule, key); });
        if (!MatchesId(rule, {"ATTRS{idVendor}", "ATTR{idVendor}", "ENV{ID_VENDOR_ID}"}, vendor) ||
            (!anyProduct && !MatchesId(rule, {"ATTRS{idProduct}", "ATTR{idProduct}",
                                              "ENV{ID_MODEL_ID}"},
                                       product))) {
            continue;
        }
        if (face.file.empty()) face.file = installed.file;
        if (Has(rule, "TAG+=\"uaccess\"")) {
            // Names compare byte by byte: 60-orvane.rules sorts before 73-seat-late.rules,
            // 99-x.rules after it. A rule in 73-seat-late.rules itself counts as late.
            if (installed.file < kSeatLateRules) {
                face.seatAccess = true;
            } else {
                face.lateUaccess = true;
            }
        }
        if (Has(rule, "GROUP=\"") || Has(rule, "GROUP:=\"") || Has(rule, "MODE=\"") ||
            Has(rule, "MODE:=\"")) {
            face.groupAccess = true;
        }
        if (Has(rule, "ENV{ID_MM_DEVICE_IGNORE}=\"1\"") ||
            Has(rule, "ENV{ID_MM_PORT_IGNORE}=\"1\"")) {
            face.modemManagerIgnores = true;
        }
    }
    // One early enough file gives the access, so a late one no longer matters. Done after the
    // loop, so the order of the rules has no effect on it.
    if (face.seatAccess) face.lateUaccess = false;
    return face;
}
