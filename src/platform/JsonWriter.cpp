/*
 * Builds a JSON object as text in m_body, which starts as "{": an Add method has Key write
 * separator and name, then appends the value. Str() closes a copy, so members can still follow; a
 * key added twice is written twice.
 */
#include "platform/JsonWriter.h"

#include <time.h>

#include <cstdio>

std::string IsoUtc(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Seconds and fraction come from one count: 1500 gives second 1 and ".500".
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    const time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[80];  // room for any year the fields can hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

void JsonObject::Key(std::string_view key) {
    // Longer than the opening brace means a member is there already.
    if (m_body.size() > 1) m_body += ',';
    m_body += JsonString(key);
    m_body += ':';
}

JsonObject& JsonObject::AddString(std::string_view key, std::string_view text) {
    Key(key);
    m_body += JsonString(text);
    return *this;
}

JsonObject& JsonObject::AddNumber(std::string_view key, std::int64_t number) {
    Key(key);
    m_body += std::to_string(number);
    return *this;
}

JsonObject& JsonObject::AddBool(std::string_view key, bool value) {
    Key(key);
    m_body += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::AddNull(std::string_view key) {
    Key(key);
    m_body += "null";
    return *this;
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
    Key(key);
    // Appended unescaped and unchecked, so the caller must pass valid JSON.
    m_body += json;
    return *this;
}
