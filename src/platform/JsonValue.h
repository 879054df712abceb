#pragma once
// JSON as the command line's results reader and the tests read JSON lines: a
// strict parser of one text (objects, arrays, strings with every escape,
// numbers, true, false, null; nesting bounded), written apart from the JSON
// writer so that each checks the other.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;  // UTF-8
    std::vector<JsonValue> array;
    std::vector<std::pair<std::string, JsonValue>> members;  // in their order

    // Defined where JsonValue is complete: the members' pair holds a
    // JsonValue, and some compilers check it whole at the class's end.
    JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();

    bool IsNull() const { return type == Type::Null; }
    bool Has(std::string_view key) const;
    // The member's value; a null value when there is none.
    const JsonValue& operator[](std::string_view key) const;
    // The member names, in order.
    std::vector<std::string> Keys() const;
};

// The value of `text`, or nothing (and `error` says why) when `text` is not
// exactly one JSON value, surrounding blanks aside.
std::optional<JsonValue> ParseJson(std::string_view text, std::string* error = nullptr);

// JSON lines: each line of `text` read as one JSON object.
struct JsonLines {
    std::vector<JsonValue> objects;       // the lines that are objects, in order
    std::vector<std::string> notObjects;  // the others, each with why: "(why): line"
};
JsonLines ParseJsonLines(std::string_view text);
