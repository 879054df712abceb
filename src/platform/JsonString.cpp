#include "platform/JsonString.h"

#include <cstdio>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendEscape(std::string& out, unsigned unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
    out += buffer;
}

void AppendCodePoint(std::string& out, char32_t cp) {
    if (cp >= 0x10000) {
        const char32_t v = cp - 0x10000;
        AppendEscape(out, 0xD800 + static_cast<unsigned>(v >> 10));
        AppendEscape(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else {
        AppendEscape(out, static_cast<unsigned>(cp));
    }
}

// Decodes the UTF-8 sequence at text[i] (a lead byte of 0x80 or more); returns
// its code point and sets `length`, or U+FFFD with length 1 for a byte that
// does not start a well-formed sequence (overlong forms, surrogates and values
// above U+10FFFF included).
char32_t DecodeAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    length = 1;
    std::size_t count = 0;  // continuation bytes
    char32_t cp = 0;
    char32_t min = 0;  // the smallest code point of that length: shorter is overlong
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return kReplacement;
    }
    if (i + count >= text.size()) return kReplacement;  // cut short
    for (std::size_t k = 1; k <= count; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    length = count + 1;
    return cp;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t length = 1;
            AppendCodePoint(out, DecodeAt(text, i, length));
            i += length;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    AppendEscape(out, c);
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}
