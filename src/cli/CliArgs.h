#pragma once
// A small command-line reader: options that take a value ("--ini FILE" or
// "--ini=FILE"), flags ("--efs-clear") and positional words. "--help" is
// always known.
#include <map>
#include <set>
#include <string>
#include <vector>

class CliArgs {
public:
    CliArgs(std::set<std::string> valued, std::set<std::string> flags);

    // False with `error` set for an unknown option or a missing value.
    bool Parse(const std::vector<std::string>& args, std::string& error);

    bool Has(const std::string& name) const;
    std::string Value(const std::string& name, const std::string& fallback = "") const;
    const std::vector<std::string>& Positional() const { return m_positional; }
    bool Help() const { return Has("--help"); }

private:
    std::set<std::string> m_valued;
    std::set<std::string> m_flags;
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_positional;
};

// Numbers on the command line are decimal: "010" is ten, never eight. Only
// digits are taken (no sign, no spaces); false for anything else or for a
// number beyond long long.
bool ParseDecimal(const std::string& text, long long& value);
// A whole positive decimal number ("--count 3"); false for anything else.
bool ParsePositive(const std::string& text, long long& value);
// A bit mask: decimal, or hexadecimal written with "0x" ("0x7FFF").
bool ParseMask(const std::string& text, long long& value);
