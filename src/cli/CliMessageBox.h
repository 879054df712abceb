#pragma once
// Message boxes of the image tools on a terminal: kept in order, then printed
// to stdout or stderr once the command knows whether it succeeded.
#include <ostream>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

class CCliMessageBox : public IMessageBox {
public:
    void Show(const std::string& text, const std::string&, MsgIcon) override {
        m_texts.push_back(text);
    }
    void Flush(std::ostream& os) {
        for (const std::string& t : m_texts) os << t << "\n";
        m_texts.clear();
    }

private:
    std::vector<std::string> m_texts;
};

// The last line a failed image tool writes to stderr: its output was not
// written, so that no script takes a file already there, from an earlier run,
// for this run's result.
inline std::string NotWrittenLine(const std::string& command, const std::string& output) {
    if (output.empty()) return command + ": no output file is named; nothing was written\n";
    return command + ": " + output +
           " was not written; a file already there is from before this run\n";
}
