#pragma once
// Reader of one profile file (an INI file of [section] headers and key=value
// lines), with the rules the description files are written for: section and
// key names compared without case, the first matching key wins, no inline
// comments, no continuation lines, surrounding quotes removed from values,
// values cut to 254 characters. A missing file, section or key reads as "" or 0;
// so does a path that names no regular file (a directory, a FIFO, a device).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class CIni {
public:
    explicit CIni(std::string path);

    // The value, or "" when missing; cut to kMaxValue characters.
    std::string GetString(const std::string& key, const std::string& section);
    // The value as a signed 32-bit number, or 0 when missing or not a number.
    // Decimal, or hexadecimal after "0x"; a sign may lead; reading stops at the
    // first character that is not a digit.
    int GetInt(const std::string& key, const std::string& section);
    // The value read as GetInt reads it but without the 32-bit wrap, for a
    // field that checks its own range: false when it is beyond 64 bits.
    bool GetNumber(const std::string& key, const std::string& section, long long& value);

    // The keys of `section` and their values, in the order of the file; a key
    // given twice keeps its first value. Values as GetString gives them.
    std::vector<std::pair<std::string, std::string>> GetSection(const std::string& section);

    const std::string& GetFileName() const { return m_strFileName; }
    // True when the file held more keys and values than the reader keeps
    // (kMaxKept): it stopped there, and what it holds is not the whole file.
    bool IsCut();

    // What the reader keeps of one file at most: the bytes of the section
    // names, keys and values of its entries, each entry counted kEntryCost
    // more for its own upkeep. A description file holds a few hundred keys;
    // a far larger file is no description, and reading all of it could take
    // gigabytes.
    static constexpr std::size_t kMaxKept = 1u << 20;
    static constexpr std::size_t kEntryCost = 64;

    static constexpr std::size_t kMaxValue = 254;  // the profile reader's 255-byte buffer
    // The integer reading of a profile value (see GetInt).
    static int ParseInt(const std::string& text);
    // The same reading without the wrap; false when the number is beyond 64 bits.
    static bool ParseNumber(const std::string& text, long long& value);

private:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    static int OnEntry(void* user, const char* section, const char* name, const char* value);
    static char* ReadLine(char* str, int num, void* user);
    void Parse();
    const Entry* Find(const std::string& key, const std::string& section);

    std::string m_strFileName;
    bool m_bParsed = false;
    bool m_bCut = false;
    std::size_t m_nKept = 0;
    std::FILE* m_pFile = nullptr;  // while parsing
    std::vector<Entry> m_entries;
};
