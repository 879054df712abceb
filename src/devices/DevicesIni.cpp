#include "devices/DevicesIni.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

namespace {

// A devices.ini holds a few short sections; a larger file is not one, and is
// refused before it is read.
constexpr long long kMaxFileBytes = 1 << 20;

// The keys a model section may hold; the last four are the download link's.
constexpr const char* kKnownKeys[] = {"name",          "vendor",    "download", "modem",
                                      "download_link", "interface", "detach",   "zlp",
                                      "modem_interface"};

// '\r' is in the set because std::getline removes only '\n': a file with CRLF line ends would
// otherwise keep it in its values.
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char can hold.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Takes off one matching pair of quotes. A lone quote or a mixed pair stays as text, and blanks
// inside the quotes survive because the caller trims before this, not after.
std::string Unquote(const std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Compares exactly, so `key` must already be lower case, as ReadLine makes it.
bool IsKnownKey(const std::string& key) {
    return std::any_of(std::begin(kKnownKeys), std::end(kKnownKeys),
                       [&](const char* known) { return key == known; });
}

std::string KnownKeyList() {
    std::string list;
    for (const char* key : kKnownKeys) list += (list.empty() ? "" : ", ") + std::string(key);
    return list;
}

// One section as written: its keys with the lines they are on.
struct Section {
    std::string name;
    int line = 0;
    struct Value {
        std::string text;
        int line = 0;
    };
    // By lower-case key. Only known keys get in, and the first value of a repeated key stays.
    std::map<std::string, Value> values;
};

// Parses one text per object: sections, claimed ids, models and errors pile up in the members and
// are not reset between calls of Read.
class Parser {
public:
    explicit Parser(std::string origin) : m_origin(std::move(origin)) {}

    void Read(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        int line = 0;
        while (std::getline(in, raw)) {
            ++line;
            // A UTF-8 byte order mark would hide the '[' or comment sign that must be the line's
            // first character.
            if (line == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
            ReadLine(Trim(raw), line);
        }
        // Models wait until the last line is read, because a section's keys are complete only when
        // the next header or the end of the text is reached.
        for (const Section& section : m_sections) MakeModel(section);
    }

    const std::vector<PhoneModel>& Models() const { return m_models; }
    // In the order of their lines.
    std::vector<std::string> Errors() const {
        std::vector<std::pair<int, std::string>> sorted = m_errors;
        // Errors of the model pass come after those of the line pass, so they need sorting to
        // follow the file. A stable sort keeps several errors of one line in the order they were
        // found.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> errors;
        for (auto& [line, text] : sorted) errors.push_back(std::move(text));
        return errors;
    }

private:
    void Error(int line, const std::string& section, const std::string& what) {
        std::string text = m_origin + ":" + std::to_string(line) + ": ";
        if (!section.empty()) text += "[" + section + "] ";
        m_errors.emplace_back(line, text + what);
    }

    void ReadLine(const std::string& line, int number) {
        // Only a whole line can be a comment: a ';' or '#' after a value belongs to the value.
        if (line.empty() || line[0] == ';' || line[0] == '#') return;
        if (line[0] == '[') {
            ReadHeader(line, number);
            return;
        }
        // The first '=' splits the line, so `name = A=B` gives the key "name" and the value "A=B".
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            Error(number, "", "\"" + line + "\" is neither a [section] nor a key = value line");
            return;
        }
        const std::string key = Lower(Trim(line.substr(0, equals)));
        const std::string value = Unquote(Trim(line.substr(equals + 1)));
        if (m_current == nullptr) {
            // A broken header already said what is wrong; its keys go with it.
            if (!m_inBrokenSection) Error(number, "", "\"" + key + "\" is outside any section");
            return;
        }
        if (key.empty()) {
            Error(number, m_current->name, "a line with no key before '='");
        } else if (!IsKnownKey(key)) {
            Error(number, m_current->name,
                  "unknown key \"" + key + "\" (known: " + KnownKeyList() + ")");
        } else if (auto it = m_current->values.find(key); it != m_current->values.end()) {
            Error(number, m_current->name,
                  key + " is given twice (first on line " + std::to_string(it->second.line) + ")");
        } else {
            m_current->values[key] = {value, number};
        }
    }

    void ReadHeader(const std::string& line, int number) {
        // The state is set to broken first, so each early return below leaves it that way and the
        // keys that follow are dropped without an error of their own.
        m_current = nullptr;
        m_inBrokenSection = true;
        const std::size_t close = line.find(']');
        if (close == std::string::npos) {
            Error(number, "", "section header \"" + line + "\" has no closing ']'");
            return;
        }
        // The line is already trimmed, so the first ']' has to be its last character; even a
        // comment after the header is refused.
        if (close + 1 != line.size()) {
            Error(number, "",
                  "text after the section header \"" + line.substr(0, close + 1) + "\"");
            return;
        }
        const std::string name = Trim(line.substr(1, close - 1));
        if (name.empty()) {
            Error(number, "", "a section with no name");
            return;
        }
        for (const Section& other : m_sections) {
            if (Lower(other.name) == Lower(name)) {
                Error(number, name,
                      "the section is given twice (first on line " + std::to_string(other.line) +
                          ")");
                return;
            }
        }
        m_sections.push_back(Section{name, number, {}});
        // Points into the vector, where a later push_back may move the sections. It stays valid
        // because ReadHeader, the only place that adds one, clears it first and sets it again
        // afterwards.
        m_current = &m_sections.back();
        m_inBrokenSection = false;
    }

    // The id under `key`, or nothing with the error said.
    std::optional<std::uint16_t> Id(const Section& section, const char* key) {
        const auto it = section.values.find(key);
        if (it == section.values.end()) {
            // A missing key has no line of its own, so the error names the section's header; a
            // malformed value is reported at its own line.
            Error(section.line, section.name,
                  std::string(key) + " is missing (four hex digits, for example 04e8)");
            return std::nullopt;
        }
        std::uint16_t id = 0;
        if (!ParseUsbId(it->second.text, id)) {
            Error(it->second.line, section.name,
                  std::string(key) + ": \"" + it->second.text +
                      "\" is not four hex digits (for example 04e8)");
            return std::nullopt;
        }
        return id;
    }

    // Each vendor:product names one face of one model, or the role of a tty
    // with those ids would be ambiguous.
    bool ClaimIds(const PhoneModel& model, std::uint16_t product, const char* face,
                  const Section& section) {
        // Vendor in the high half, product in the low half: 04e8 and 1234 give 0x04e81234.
        const std::uint32_t ids = (static_cast<std::uint32_t>(model.vendor) << 16) | product;
        const std::string owner = "the " + std::string(face) + " of [" + section.name + "]";
        // emplace keeps an existing entry, so on a clash it->second still names the first owner
        // for the message.
        const auto [it, fresh] = m_faces.emplace(ids, owner);
        if (fresh) return true;
        // `face` is also the key the id was written under. The lookup with at() relies on the
        // caller claiming only ids that were read from that section.
        Error(section.values.at(face).line, section.name,
              UsbIdText(model.vendor) + ":" + UsbIdText(product) + " is already " + it->second);
        return false;
    }

    void MakeModel(const Section& section) {
        PhoneModel model;
        model.section = section.name;
        model.line = section.line;
        const auto vendor = Id(section, "vendor");
        const auto download = Id(section, "download");
        // Without `modem` the modem port is found by the phone's USB path.
        const bool modemGiven = section.values.count("modem") != 0;
        // The 0 only lets the check below pass when `modem` is absent; it is not stored, and
        // model.modem stays empty.
        const auto modem = modemGiven ? Id(section, "modem") : std::optional<std::uint16_t>(0);
        const bool linkRead = ReadLinkSettings(section, model);
        // Tested only after the ids and link settings have all been read, so one parse reports the
        // errors of each.
        if (!vendor || !download || !modem || !linkRead) return;
        model.vendor = *vendor;
        model.download = *download;
        if (modemGiven) model.modem = *modem;
        // Needs model.vendor set above. A section whose download and modem ids are equal is
        // refused here too, since the second claim meets the first.
        if (!ClaimIds(model, model.download, "download", section) ||
            (model.modem && !ClaimIds(model, *model.modem, "modem", section))) {
            return;
        }
        if (const auto it = section.values.find("name"); it != section.values.end()) {
            model.name = it->second.text;
        }
        m_models.push_back(std::move(model));
    }

    // download_link, interface, detach and zlp, each checked; false with the
    // errors said when any is wrong.
    bool ReadLinkSettings(const Section& section, PhoneModel& model) {
        // Only ever goes from true to false, so a later good value can't hide an earlier bad one.
        // Keys that are not given leave the defaults of PhoneModel.
        bool ok = true;
        if (const Section::Value* value = Find(section, "download_link")) {
            if (!ParseDownloadLink(value->text, model.downloadLink)) {
                ok = Wrong(section, *value, "download_link", "is not tty, usb or auto");
            }
        }
        if (const Section::Value* value = Find(section, "interface")) {
            if (!ParseInterfaceNumber(value->text, model.usb.interfaceNumber)) {
                ok = Wrong(section, *value, "interface", "is not an interface number (0 to 255)");
            }
        }
        if (const Section::Value* value = Find(section, "modem_interface")) {
            int number = 0;
            if (ParseInterfaceNumber(value->text, number)) {
                model.modemInterface = number;
            } else {
                ok = Wrong(section, *value, "modem_interface",
                           "is not an interface number (0 to 255)");
            }
        }
        // `flag` is a reference into model.usb, so assigning to it in the loop sets the model's
        // own field.
        const struct {
            const char* key;
            bool& flag;
        } flags[] = {{"detach", model.usb.detach}, {"zlp", model.usb.zlp}};
        for (const auto& [key, flag] : flags) {
            const Section::Value* value = Find(section, key);
            if (value == nullptr) continue;
            const std::string word = Lower(value->text);
            if (word == "yes" || word == "no") {
                flag = word == "yes";
            } else {
                ok = Wrong(section, *value, key, "is not yes or no");
            }
        }
        return ok;
    }

    static const Section::Value* Find(const Section& section, const char* key) {
        const auto it = section.values.find(key);
        return it != section.values.end() ? &it->second : nullptr;
    }

    // Says that `key`'s value is wrong, and how; always false.
    bool Wrong(const Section& section, const Section::Value& value, const char* key,
               const char* how) {
        Error(value.line, section.name,
              std::string(key) + ": \"" + value.text + "\" " + how);
        return false;
    }

    // A bInterfaceNumber: a decimal number from 0 to 255.
    static bool ParseInterfaceNumber(const std::string& text, int& number) {
        // The limit of three characters keeps the sum at 999 or less, so it can't overflow. "007"
        // gives 7, while "0007" is refused for its length and "256" by the range check. `number`
        // is written only on success.
        if (text.empty() || text.size() > 3) return false;
        int value = 0;
        for (const char c : text) {
            if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        number = value;
        return true;
    }

    std::string m_origin;
    std::vector<Section> m_sections;
    // Null before the first header and after a broken one; m_inBrokenSection tells the two cases
    // apart.
    Section* m_current = nullptr;
    bool m_inBrokenSection = false;
    std::map<std::uint32_t, std::string> m_faces;
    std::vector<PhoneModel> m_models;
    std::vector<std::pair<int, std::string>> m_errors;
};

// True for anything at the path, a directory included; ReadFile is what insists on a regular file.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The whole file, or an error.
bool ReadFile(const std::string& path, std::string& text, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": does not exist";
        return false;
    }
    // Checked before opening, since opening a FIFO could block and the size of a special file says
    // nothing about its content.
    if (!S_ISREG(st.st_mode)) {
        error = path + ": is not a regular file";
        return false;
    }
    if (st.st_size > kMaxFileBytes) {
        error = path + ": larger than " + std::to_string(kMaxFileBytes) +
                " bytes, which no devices.ini is";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    // Read at most the bound, whatever the file grew to since stat.
    text.assign(static_cast<std::size_t>(kMaxFileBytes) + 1, '\0');
    // The buffer is one byte longer than the bound, so filling it proves the file too large. A
    // shorter file sets the stream's fail bit, which is expected: gcount() tells how much arrived.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > static_cast<std::size_t>(kMaxFileBytes)) {
        error = path + ": larger than " + std::to_string(kMaxFileBytes) +
                " bytes, which no devices.ini is";
        return false;
    }
    return true;
}

}  // namespace

// Errors are appended to what `errors` already holds, while `models` is replaced. A text without
// sections is valid and gives an empty list.
bool ParseDevicesIni(const std::string& text, const std::string& origin,
                     std::vector<PhoneModel>& models, std::vector<std::string>& errors) {
    Parser parser(origin);
    parser.Read(text);
    std::vector<std::string> found = parser.Errors();
    if (!found.empty()) {
        errors.insert(errors.end(), found.begin(), found.end());
        return false;
    }
    models = parser.Models();
    return true;
}

std::vector<std::string> DevicesIniCandidates(const HostEnv& env) {
    const std::string chosen = env.Var("ORVANE_DEVICES");
    if (!chosen.empty()) return {chosen};
    std::vector<std::string> candidates;
    const std::string config = env.Var("XDG_CONFIG_HOME");
    const std::string home = env.Var("HOME");
    if (!config.empty()) {
        candidates.push_back(config + "/orvane/devices.ini");
    } else if (!home.empty()) {
        candidates.push_back(home + "/.config/orvane/devices.ini");
    }
    // Under sudo the variables are root's: the invoking user's file comes next.
    const std::string sudoUser = env.Var("SUDO_USER");
    if (env.IsRoot() && !sudoUser.empty() && sudoUser != "root") {
        const std::string userHome = env.HomeOf(sudoUser);
        const std::string file = userHome + "/.config/orvane/devices.ini";
        // Without a home the path would begin at "/.config", so it is left out. The search for a
        // duplicate covers a sudo that kept the user's HOME.
        if (!userHome.empty() &&
            std::find(candidates.begin(), candidates.end(), file) == candidates.end()) {
            candidates.push_back(file);
        }
    }
    candidates.push_back(env.Path("/etc/orvane/devices.ini"));
    return candidates;
}

DevicesIni LoadDevicesIni(const HostEnv& env) {
    DevicesIni result;
    result.searched = DevicesIniCandidates(env);
    const bool chosen = !env.Var("ORVANE_DEVICES").empty();
    for (const std::string& candidate : result.searched) {
        // The file ORVANE_DEVICES names is the one to read, there or not.
        if (chosen || Exists(candidate)) {
            result.path = candidate;
            break;
        }
    }
    if (!result.Found()) return result;
    std::string text, error;
    if (!ReadFile(result.path, text, error)) {
        result.errors.push_back(chosen ? "ORVANE_DEVICES names " + error : error);
        return result;
    }
    // The return value isn't needed: a failure shows in result.errors, and result.models then
    // stays empty.
    ParseDevicesIni(text, result.path, result.models, result.errors);
    return result;
}

std::string DevicesIniProblem(const DevicesIni& devices, const std::string& idsShownBy) {
    if (!devices.Found()) {
        std::string places;
        for (const std::string& place : devices.searched) {
            places += (places.empty() ? "" : ", ") + place;
        }
        return "no devices.ini (looked for " + places +
               "): no phone is known by its USB ids; " + idsShownBy + " shows the ids of a "
               "phone in download mode";
    }
    if (!devices.errors.empty()) {
        std::string text = "devices.ini is not used: ";
        for (std::size_t i = 0; i < devices.errors.size(); ++i) {
            text += (i > 0 ? "; " : "") + devices.errors[i];
        }
        return text;
    }
    if (devices.models.empty()) return devices.path + " describes no phone model";
    return {};
}
