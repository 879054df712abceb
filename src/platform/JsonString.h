#pragma once
// Text as a JSON string. The text is taken as UTF-8 and written as ASCII:
// '"', '\\' and control characters are escaped, every other character beyond
// ASCII is written as \uXXXX (a surrogate pair above U+FFFF), and a byte that
// is not part of well-formed UTF-8 becomes U+FFFD, so that any text (a log
// line, a file name) gives valid JSON.
#include <string>
#include <string_view>

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);
