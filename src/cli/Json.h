#pragma once
// A small JSON writer for the command line's JSON lines: one object, written
// member by member, on one line. Strings are taken as UTF-8 and written as
// ASCII: '"', '\\' and control characters are escaped, every other character
// beyond ASCII is written as \uXXXX (a surrogate pair above U+FFFF), and a byte
// that is not part of well-formed UTF-8 becomes U+FFFD, so that any text (a
// log line, a file name) gives valid JSON.
#include <cstdint>
#include <string>
#include <string_view>

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

class JsonObject {
public:
    JsonObject& AddString(std::string_view key, std::string_view text);
    JsonObject& AddNumber(std::string_view key, std::int64_t number);
    JsonObject& AddBool(std::string_view key, bool value);
    JsonObject& AddNull(std::string_view key);
    // A value already written as JSON (an object or an array).
    JsonObject& AddRaw(std::string_view key, std::string_view json);
    // The object: "{...}".
    std::string Str() const { return m_body + "}"; }

private:
    void Key(std::string_view key);
    std::string m_body = "{";
};
