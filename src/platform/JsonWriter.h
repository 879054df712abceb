#pragma once
// A small JSON writer for the JSON lines and the results file: one object,
// written member by member, on one line, its strings written by JsonString.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/JsonString.h"

// A moment in UTC, ISO 8601 to the millisecond: "2025-03-01T09:30:00.250Z".
std::string IsoUtc(std::chrono::system_clock::time_point when);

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
