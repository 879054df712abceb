#pragma once
// The main dialog with a test (or a script) in the operator's chair: file
// choices are answered from a list, message boxes and the warning are recorded
// instead of shown, the question before closing during a run is answered
// from a list, and every enabling of a control is noted; everything else
// is the real dialog.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/OrvaneDlg.h"

class ScriptedDlg : public COrvaneDlg {
public:
    using COrvaneDlg::COrvaneDlg;

    std::optional<std::string> OpenFileDialog(const std::string&, const std::string&) override;
    void ShowMessageBox(const std::string& text, const std::string&, MsgIcon) override;
    void ShowWarning() override { ++warnings; }
    void EnableControl(int id, bool enable) override;
    // "Stop and close?" is answered from `stopAnswers` (none left: No, the
    // default), or with `askForReal` put as the real dialog puts it (a box of
    // its own that the operator, or the run's end, answers).
    bool AskStopAndClose() override;

    bool HasBox(const std::string& text) const;

    std::deque<std::string> answers;  // the next file choices; none left: cancelled
    std::vector<std::string> boxes;
    std::vector<std::string> events;  // "1068 off", "1050 on", ...
    int warnings = 0;
    std::deque<bool> stopAnswers;
    bool askForReal = false;
    int stopQuestions = 0;
};
