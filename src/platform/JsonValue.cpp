/*
 * Reads one JSON text into a JsonValue tree by recursive descent, and looks members up in the
 * result. ParseJson builds a Parser for the text and runs Document, where Value picks a reader by
 * the next character, and Object and Array call back into Value for what they hold. The readers
 * share one position, one nesting depth and the first error message, and a reader that returns
 * false ends the whole parse. ParseJsonLines runs that parse line by line and sorts the results
 * into objects and rejected lines.
 */
#include "platform/JsonValue.h"

#include <cstdlib>

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

namespace {

// Arrays and objects nest at most this deep: a file of brackets must not run
// the reader out of stack (the lines it reads nest two levels).
constexpr int kMaxDepth = 64;

// Holds a view of the text, not a copy, so the text must outlive the parser. m_pos only moves
// forward and never passes the end of the text, which keeps the substr calls below from throwing.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    std::optional<JsonValue> Document(std::string* error) {
        JsonValue value;
        Blanks();
        // The blanks after the value are skipped only when Value succeeded; after a failure m_pos
        // stays where the reader stopped and becomes the position in the error. Text left over
        // sets no message of its own, so `1 2` gives "trailing text at 2".
        const bool ok = Value(value) && (Blanks(), m_pos == m_text.size());
        if (!ok) {
            if (error)
                *error =
                    (m_error.empty() ? "trailing text" : m_error) + " at " + std::to_string(m_pos);
            return std::nullopt;
        }
        return value;
    }

private:
    bool Fail(const char* why) {
        // The first message is kept. The result is false in every case, so that a reader can fail
        // in one statement.
        if (m_error.empty()) m_error = why;
        return false;
    }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    // The '\0' given at the end matches none of the characters the readers test for, so a text cut
    // short falls into their ordinary error paths.
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
    void Blanks() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
            ++m_pos;
    }
    bool Literal(std::string_view word) {
        if (m_text.substr(m_pos, word.size()) != word) return Fail("unknown literal");
        m_pos += word.size();
        return true;
    }

    bool Value(JsonValue& v) {
        switch (Peek()) {
            case '{':
            case '[': {
                // Counts the containers open at this point, not those read so far: 64 may be open
                // at once, and the next one inside them fails.
                if (m_depth >= kMaxDepth) return Fail("nested too deep");
                ++m_depth;
                const bool ok = Peek() == '{' ? Object(v) : Array(v);
                --m_depth;
                return ok;
            }
            case '"':
                v.type = JsonValue::Type::String;
                return String(v.string);
            case 't':
                v.type = JsonValue::Type::Bool;
                v.boolean = true;
                return Literal("true");
            case 'f':
                v.type = JsonValue::Type::Bool;
                // boolean is still false from its default, because each reader is handed a freshly
                // made JsonValue. For the same reason null needs no type set.
                return Literal("false");
            case 'n':
                return Literal("null");
            default:
                return Number(v);
        }
    }

    bool Object(JsonValue& v) {
        v.type = JsonValue::Type::Object;
        ++m_pos;
        Blanks();
        if (Peek() == '}') {
            ++m_pos;
            return true;
        }
        for (;;) {
            Blanks();
            // Also reached after a comma, so a trailing comma as in {"a":1,} is refused here.
            if (Peek() != '"') return Fail("member name expected");
            std::string key;
            if (!String(key)) return false;
            Blanks();
            if (Peek() != ':') return Fail("':' expected");
            ++m_pos;
            Blanks();
            JsonValue member;
            if (!Value(member)) return false;
            // A repeated name is stored again, not replaced: Has and operator[] then find the
            // first one, while Keys lists both.
            v.members.emplace_back(std::move(key), std::move(member));
            Blanks();
            if (Peek() == ',') {
                ++m_pos;
                continue;
            }
            if (Peek() == '}') {
                ++m_pos;
                return true;
            }
            return Fail("',' or '}' expected");
        }
    }

    bool Array(JsonValue& v) {
        v.type = JsonValue::Type::Array;
        ++m_pos;
        Blanks();
        if (Peek() == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            Blanks();
            JsonValue item;
            // A value must follow each comma, so [1,] fails in here with "value expected".
            if (!Value(item)) return false;
            v.array.push_back(std::move(item));
            Blanks();
            if (Peek() == ',') {
                ++m_pos;
                continue;
            }
            if (Peek() == ']') {
                ++m_pos;
                return true;
            }
            return Fail("',' or ']' expected");
        }
    }

    bool Hex4(unsigned& unit) {
        if (m_pos + 4 > m_text.size()) return Fail("short \\u escape");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos++];
            // Moves the earlier digits up by four bits to make room: 20ac grows as 0x2, 0x20,
            // 0x20a, 0x20ac.
            unit <<= 4;
            if (c >= '0' && c <= '9') {
                unit |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                unit |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                unit |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return Fail("bad hex digit");
            }
        }
        return true;
    }

    // Writes the shortest UTF-8 form of a code point: 0x20AC lies below 0x10000 and gives the
    // three bytes E2 82 AC. Surrogates do not arrive here, since String joins or refuses them
    // first.
    static void PutUtf8(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool String(std::string& out) {
        ++m_pos;  // the opening quote
        for (;;) {
            if (AtEnd()) return Fail("unterminated string");
            // Unsigned, so that the bytes of a UTF-8 sequence, 0x80 and above, do not turn
            // negative and get taken for control characters below. They are copied as they stand.
            const auto c = static_cast<unsigned char>(m_text[m_pos++]);
            if (c == '"') return true;
            if (c < 0x20) return Fail("control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (AtEnd()) return Fail("unterminated escape");
            const char e = m_text[m_pos++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned unit = 0;
                    if (!Hex4(unit)) return false;
                    char32_t cp = unit;
                    // The second half of a pair is consumed together with the first one below, so
                    // a low surrogate met here has no partner.
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return Fail("lone low surrogate");
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        unsigned low = 0;
                        if (m_text.substr(m_pos, 2) != "\\u") return Fail("lone high surrogate");
                        m_pos += 2;
                        if (!Hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return Fail("bad low surrogate");
                        cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    PutUtf8(out, cp);
                    break;
                }
                default:
                    return Fail("unknown escape");
            }
        }
    }

    bool Number(JsonValue& v) {
        const std::size_t start = m_pos;
        auto digits = [&] {
            const std::size_t from = m_pos;
            while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++m_pos;
            return m_pos > from;
        };
        if (Peek() == '-') ++m_pos;
        // A leading zero stands alone: for the text 01 the number ends after the 0, and Document
        // reports the 1 as trailing text.
        if (Peek() == '0') {
            ++m_pos;
        } else if (!digits()) {
            return Fail("value expected");
        }
        if (Peek() == '.') {
            ++m_pos;
            if (!digits()) return Fail("digits expected after '.'");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++m_pos;
            if (Peek() == '+' || Peek() == '-') ++m_pos;
            if (!digits()) return Fail("digits expected in the exponent");
        }
        v.type = JsonValue::Type::Number;
        // strtod needs a terminated string, which a view is not, hence the copy. The grammar was
        // checked above, so other forms strtod accepts, such as inf or hexadecimal, do not reach
        // it.
        v.number = std::strtod(std::string(m_text.substr(start, m_pos - start)).c_str(), nullptr);
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::string m_error;
    int m_depth = 0;
};

// Stands for every missing member, so that lookups chain: v["a"]["b"] is a null value when there
// is no a.
const JsonValue kNull;

}  // namespace

bool JsonValue::Has(std::string_view key) const {
    for (const auto& [name, value] : members)
        if (name == key) return true;
    return false;
}

// Searches members alone, so a value that is not an object gives kNull as well. A reference to a
// found member points into this value and must not be used after it is gone or its members change.
const JsonValue& JsonValue::operator[](std::string_view key) const {
    for (const auto& [name, value] : members)
        if (name == key) return value;
    return kNull;
}

std::vector<std::string> JsonValue::Keys() const {
    std::vector<std::string> keys;
    for (const auto& [name, value] : members) keys.push_back(name);
    return keys;
}

std::optional<JsonValue> ParseJson(std::string_view text, std::string* error) {
    return Parser(text).Document(error);
}

JsonLines ParseJsonLines(std::string_view text) {
    JsonLines lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A newline at the very end leaves nothing to read and adds no line. An empty line in
        // between is parsed, and is listed in notObjects with "value expected at 0".
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::string error;
        const std::optional<JsonValue> value = ParseJson(line, &error);
        if (value && value->type == JsonValue::Type::Object) {
            lines.objects.push_back(*value);
        } else {
            // A successful parse leaves error empty, so a line such as [1] gets its reason here.
            if (value) error = "not an object";
            lines.notObjects.push_back("(" + error + "): " + std::string(line));
        }
    }
    return lines;
}
