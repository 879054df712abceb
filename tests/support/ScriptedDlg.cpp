/*
 * Questions with a scripted answer take it from the front of a queue, so answers are used up in
 * the order the dialog asks.
 */
#include "support/ScriptedDlg.h"

#include <algorithm>

std::optional<std::string> ScriptedDlg::OpenFileDialog(const std::string&, const std::string&) {
    if (answers.empty()) return std::nullopt;
    std::string a = answers.front();
    answers.pop_front();
    return a;
}

void ScriptedDlg::ShowMessageBox(const std::string& text, const std::string&, MsgIcon) {
    boxes.push_back(text);
}

// Noted before the real dialog acts and without comparing states, so disabling 1068 twice records
// "1068 off" twice.
void ScriptedDlg::EnableControl(int id, bool enable) {
    events.push_back(std::to_string(id) + (enable ? " on" : " off"));
    COrvaneDlg::EnableControl(id, enable);
}

bool ScriptedDlg::HasBox(const std::string& text) const {
    return std::find(boxes.begin(), boxes.end(), text) != boxes.end();
}

// Counts the question on both routes; one put for real leaves `stopAnswers` untouched.
bool ScriptedDlg::AskStopAndClose() {
    ++stopQuestions;
    if (askForReal) return COrvaneDlg::AskStopAndClose();
    if (stopAnswers.empty()) return false;
    const bool yes = stopAnswers.front();
    stopAnswers.pop_front();
    return yes;
}
