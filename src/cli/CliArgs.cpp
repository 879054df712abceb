#include "cli/CliArgs.h"

CliArgs::CliArgs(std::set<std::string> valued, std::set<std::string> flags)
    : m_valued(std::move(valued)), m_flags(std::move(flags)) {
    m_flags.insert("--help");
}

bool CliArgs::Parse(const std::vector<std::string>& args, std::string& error) {
    bool onlyPositional = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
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
        const std::size_t eq = a.find('=');
        const std::string name = eq == std::string::npos ? a : a.substr(0, eq);
        if (m_flags.count(name) != 0 && eq == std::string::npos) {
            m_values[name] = "";
        } else if (m_valued.count(name) != 0) {
            if (eq != std::string::npos) {
                m_values[name] = a.substr(eq + 1);
            } else if (i + 1 < args.size()) {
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

bool ParsePositive(const std::string& text, long long& value) {
    try {
        std::size_t used = 0;
        value = std::stoll(text, &used);
        return used == text.size() && value > 0;
    } catch (...) {
        return false;
    }
}
