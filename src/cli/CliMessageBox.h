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
