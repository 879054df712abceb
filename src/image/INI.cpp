#include "image/INI.h"

#include <ini.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/ReadableFile.h"

namespace {

// Line buffer of the parser. A longer line is cut to it (and its rest dropped,
// never read as a line of its own); values are cut far below it anyway.
constexpr int kMaxLine = 1 << 16;

// The parser's settings are process-wide; they are set once, before any parse.
void ConfigureParser() {
    static std::once_flag once;
    std::call_once(once, [] {
        ini_allow_multiline = false;
        ini_allow_inline_comments = false;
        ini_allow_no_value = false;
        ini_stop_on_first_error = false;
        ini_use_stack = false;
        ini_allow_realloc = false;
        ini_initial_alloc = kMaxLine;
        ini_max_line = kMaxLine;
        static char startComments[] = ";";
        ini_start_comment_prefixes = startComments;
    });
}

// The parser also takes "name: value" lines; in a profile file a key ends only
// at '=', so such a line names a key with ':' in it (or, without '=', no key).
// The keys looked up never hold ':', so the line is handed on empty.
void DropColonKey(char* line) {
    const char* start = line + std::strspn(line, " \t");
    if (*start == '[' || *start == ';') return;
    const char* colon = std::strchr(start, ':');
    const char* equals = std::strchr(start, '=');
    if (colon != nullptr && (equals == nullptr || colon < equals)) std::strcpy(line, "\n");
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string Unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// A value as the profile reader returns it: unquoted, cut to its buffer.
std::string ProfileValue(const std::string& raw) {
    std::string value = Unquote(raw);
    if (value.size() > CIni::kMaxValue) value.resize(CIni::kMaxValue);
    return value;
}

}  // namespace

CIni::CIni(std::string path) : m_strFileName(std::move(path)) {}

// fgets for the parser, except that a line longer than the buffer is cut:
// what does not fit is skipped up to the line's end. Once the reader holds
// all it keeps, the file ends there.
char* CIni::ReadLine(char* str, int num, void* user) {
    auto* self = static_cast<CIni*>(user);
    std::FILE* file = self->m_pFile;
    if (self->m_bCut || num < 2) return nullptr;
    int used = 0;
    int c = std::getc(file);
    if (c == EOF) return nullptr;
    for (; c != EOF; c = std::getc(file)) {
        if (used < num - 2) str[used++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (used > 0 && str[used - 1] != '\n') str[used++] = '\n';
    str[used] = '\0';
    DropColonKey(str);
    return str;
}

int CIni::OnEntry(void* user, const char* section, const char* name, const char* value) {
    auto* self = static_cast<CIni*>(user);
    Entry e{section ? section : "", name ? name : "", value ? value : ""};
    const std::size_t cost = e.section.size() + e.key.size() + e.value.size() + kEntryCost;
    if (self->m_nKept + cost > kMaxKept) {
        self->m_bCut = true;
        return 0;
    }
    self->m_nKept += cost;
    self->m_entries.push_back(std::move(e));
    return 1;
}

void CIni::Parse() {
    if (m_bParsed) return;
    m_bParsed = true;
    ConfigureParser();
    // Only a regular file is read: a FIFO could keep the reader waiting and a
    // device such as /dev/zero never ends. Anything else reads as a missing file.
    const int fd = OpenRegularToRead(m_strFileName);
    if (fd < 0) return;
    FILE* file = ::fdopen(fd, "r");
    if (file == nullptr) {
        ::close(fd);
        return;
    }
    m_pFile = file;
    ini_parse_stream(&CIni::ReadLine, this, &CIni::OnEntry, this);
    m_pFile = nullptr;
    std::fclose(file);
}

const CIni::Entry* CIni::Find(const std::string& key, const std::string& section) {
    Parse();
    for (const Entry& e : m_entries) {
        if (SameName(e.section, section) && SameName(e.key, key)) return &e;
    }
    return nullptr;
}

std::string CIni::GetString(const std::string& key, const std::string& section) {
    const Entry* e = Find(key, section);
    if (e == nullptr) return {};
    return ProfileValue(e->value);
}

std::vector<std::pair<std::string, std::string>> CIni::GetSection(const std::string& section) {
    Parse();
    std::vector<std::pair<std::string, std::string>> entries;
    std::set<std::string> seen;  // keys in lower case
    for (const Entry& e : m_entries) {
        if (!SameName(e.section, section)) continue;
        std::string folded = e.key;
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!seen.insert(folded).second) continue;
        entries.emplace_back(e.key, ProfileValue(e.value));
    }
    return entries;
}

int CIni::GetInt(const std::string& key, const std::string& section) {
    return ParseInt(GetString(key, section));
}

bool CIni::GetNumber(const std::string& key, const std::string& section, long long& value) {
    return ParseNumber(GetString(key, section), value);
}

bool CIni::IsCut() {
    Parse();
    return m_bCut;
}

namespace {

// The profile reading of a number: spaces, a sign, "0x" for hexadecimal, then
// digits up to the first character that is none. `magnitude` is reduced
// modulo 2^64; `overflow` says whether it had to be.
struct ReadNumber {
    bool negative = false;
    std::uint64_t magnitude = 0;
    bool overflow = false;
};

ReadNumber ReadDigits(const std::string& text) {
    ReadNumber n;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) n.negative = text[i++] == '-';
    unsigned base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        unsigned digit;
        if (std::isdigit(c)) {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(c)) {
            digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
        } else {
            break;
        }
        if (n.magnitude > (UINT64_MAX - digit) / base) n.overflow = true;
        n.magnitude = n.magnitude * base + digit;
    }
    return n;
}

}  // namespace

int CIni::ParseInt(const std::string& text) {
    // 32-bit arithmetic: a value beyond the range wraps, as the numbers are
    // flash addresses and sizes of a 32-bit layout.
    const ReadNumber n = ReadDigits(text);
    auto value = static_cast<std::uint32_t>(n.magnitude);
    if (n.negative) value = 0u - value;
    return static_cast<int>(value);
}

bool CIni::ParseNumber(const std::string& text, long long& value) {
    const ReadNumber n = ReadDigits(text);
    constexpr std::uint64_t kLargest = static_cast<std::uint64_t>(INT64_MAX);
    if (n.overflow || n.magnitude > kLargest + (n.negative ? 1 : 0)) return false;
    value =
        n.negative ? static_cast<long long>(0 - n.magnitude) : static_cast<long long>(n.magnitude);
    return true;
}
