/*
 * Splits a command line into options and positional arguments, and turns option text into numbers.
 * The constructor fixes which names take a value and which are flags; Parse fills the maps that
 * Has and Value read, so it must run first. The number parsers are separate functions that return
 * false on bad text.
 */
#include "cli/CliArgs.h"

#include <cctype>
#include <charconv>
#include <system_error>

CliArgs::CliArgs(std::set<std::string> valued, std::set<std::string> flags)
    : m_valued(std::move(valued)), m_flags(std::move(flags)) {
    // Makes --help known to every command without its being listed.
    m_flags.insert("--help");
}

bool CliArgs::Parse(const std::vector<std::string>& args, std::string& error) {
    bool onlyPositional = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is positional, but "-5" is taken as an option unless it follows "--".
        if (onlyPositional || a.size() < 2 || a[0] != '-') {
            m_positional.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositional = true;
            continue;
        }
        if (a == "-h") {
            m_values["--help"] = "";
            continue;
        }
        // Only the first '=' splits, so "--a=b=c" gives --a the value "b=c".
        const std::size_t eq = a.find('=');
        const std::string name = eq == std::string::npos ? a : a.substr(0, eq);
        if (m_flags.count(name) != 0 && eq == std::string::npos) {
            m_values[name] = "";
        } else if (m_valued.count(name) != 0) {
            if (eq != std::string::npos) {
                m_values[name] = a.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken as it stands, even if it begins with '-', and the
                // increment keeps it from being parsed again.
                m_values[name] = args[++i];
            } else {
                error = "option " + name + " needs a value";
                return false;
            }
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

bool CliArgs::Has(const std::string& name) const { return m_values.count(name) != 0; }

std::string CliArgs::Value(const std::string& name, const std::string& fallback) const {
    const auto it = m_values.find(name);
    return it == m_values.end() ? fallback : it->second;
}

namespace {
// Digits of `base` only, the whole text, within long long.
bool ParseDigits(const std::string& text, int base, long long& value) {
    if (text.empty()) return false;
    // from_chars alone would accept a leading minus sign or stop at trailing text; this check
    // refuses both.
    for (char c : text) {
        if (base == 10 ? !std::isdigit(static_cast<unsigned char>(c))
                       : !std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    // Too many digits for a long long give an error here and leave the value untouched.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}
}  // namespace

bool ParseDecimal(const std::string& text, long long& value) { return ParseDigits(text, 10, value); }

bool ParsePositive(const std::string& text, long long& value) {
    // On "0" the result is false, yet the value has already been set to 0.
    return ParseDecimal(text, value) && value > 0;
}

bool ParseMask(const std::string& text, long long& value) {
    // "0x1F" gives 31. A bare "0x" falls through to decimal and fails on the x, while "010" is
    // ten, not octal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return ParseDigits(text.substr(2), 16, value);
    }
    return ParseDecimal(text, value);
}
