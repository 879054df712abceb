#include "cli/Json.h"

void JsonObject::Key(std::string_view key) {
    // The body starts as "{", so a size above 1 means a member is already there and a comma is
    // due.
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

// The text goes in unquoted and unchecked, so it must be one complete JSON value or the whole line
// becomes invalid.
JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
    Key(key);
    m_body += json;
    return *this;
}
