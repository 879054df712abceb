#pragma once
// The main window on a terminal, for `orvane-cli flash`: log pieces as they
// come, one progress line (redrawn in place on a terminal; otherwise a plain
// line per tenth of a stage), message boxes as lines, file dialogs answered from the command
// line, check boxes and buttons kept as state the command can watch.
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "station/StationView.h"

class CTerminalView final : public IStationView {
public:
    CTerminalView(std::ostream& out, bool inPlace);

    void EnableControl(int controlId, bool enable) override;
    void SetChecked(int controlId, bool checked) override;
    bool IsChecked(int controlId) override;
    void SetInfoText(int controlId, const std::string& text) override;
    void ShowMessageBox(const std::string& text, const std::string& caption, MsgIcon icon) override;
    std::optional<std::string> OpenFileDialog(const std::string& title,
                                              const std::string& filter) override;
    void SetSlotColour(int slot, unsigned colour) override;
    void SetSlotCaption(int slot, const std::string& caption) override;
    void ReplaceLog(std::string_view text) override;
    void AppendLog(std::string_view piece) override;
    void SetProgressCaption(int slot, std::string_view caption) override;
    void SetProgressPos(int slot, int percent) override;
    void ShowWarning() override;
    unsigned RunNandDialog(unsigned initialMask) override;

    // What the command line answers.
    void SetFileAnswer(std::string path) { m_fileAnswer = std::move(path); }
    void SetNandMask(unsigned mask) { m_nandMask = mask; }
    // The command's watcher (called on the UI thread, after the view has changed).
    std::function<void(int controlId, bool enable)> onEnable;

    bool Enabled(int controlId) const;
    std::string InfoText(int controlId) const;
    // A line of the command's own, on a line of its own.
    void Note(const std::string& line);
    // Ends the progress line so that what follows starts on a line of its own.
    void Finish();

private:
    void ClearProgressLine();
    void DrawProgress();
    void PrintLogText(std::string_view text);

    std::ostream& m_out;
    bool m_inPlace;
    std::map<int, bool> m_enabled, m_checked;
    std::map<int, std::string> m_info;
    std::optional<std::string> m_fileAnswer;
    unsigned m_nandMask = 0;
    std::string m_caption;
    int m_percent = 0;
    bool m_progressShown = false;  // the in-place progress line is on screen
    std::string m_lastStage;       // the last plain progress line without its digits
    int m_lastTenth = -1;          // and the tenth of the percentage it showed
    bool m_logMidLine = false;     // the log's last piece did not end its line
};
