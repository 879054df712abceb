#pragma once
// Modal message boxes as the program's own code raises them. The windows show
// them with QMessageBox, the CLI prints them to stderr, tests record them.
#include <string>

enum class MsgIcon { None, Information, Exclamation, Error };

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // A plain box with one OK button. `text` and `caption` are shown as they stand.
    virtual void Show(const std::string& text, const std::string& caption, MsgIcon icon) = 0;
};
