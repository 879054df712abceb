#pragma once
// The view of the station window's selection (the COrvaneStation that holds
// the images and options of Steps 1 and 2): the dialog's controls, except that
// the slot labels and progress bars belong to the eight rows and the Start
// button to the station window, and that file choices, the NAND mask and the
// warning can be answered from the command line (`--station --start`).
#include <deque>
#include <optional>
#include <string>

#include "station/StationView.h"

class CSelectionView final : public IStationView {
public:
    explicit CSelectionView(IStationView& dlg) : m_dlg(dlg) {}

    // The next file choice is `path`, given without a dialog.
    void AnswerFile(std::string path) { m_fileAnswer = std::move(path); }
    // The next NAND dialog answers `mask` without being shown.
    void AnswerNand(unsigned mask) { m_nandAnswer = mask; }
    // While answered, the warning and message boxes are not shown; the texts
    // of the boxes are kept in `boxes`.
    void SetAnswered(bool answered) { m_bAnswered = answered; }
    std::deque<std::string> boxes;

    void EnableControl(int controlId, bool enable) override;
    void SetChecked(int controlId, bool checked) override { m_dlg.SetChecked(controlId, checked); }
    bool IsChecked(int controlId) override { return m_dlg.IsChecked(controlId); }
    void SetInfoText(int controlId, const std::string& text) override {
        m_dlg.SetInfoText(controlId, text);
    }
    void ShowMessageBox(const std::string& text, const std::string& caption, MsgIcon icon) override;
    std::optional<std::string> OpenFileDialog(const std::string& title,
                                              const std::string& filter) override;
    void SetSlotColour(int, unsigned) override {}
    void SetSlotCaption(int, const std::string&) override {}
    void ReplaceLog(std::string_view text) override { m_dlg.ReplaceLog(text); }
    void AppendLog(std::string_view piece) override { m_dlg.AppendLog(piece); }
    void SetProgressCaption(int, std::string_view) override {}
    void SetProgressPos(int, int) override {}
    void ShowWarning() override;
    unsigned RunNandDialog(unsigned initialMask) override;

private:
    IStationView& m_dlg;
    std::optional<std::string> m_fileAnswer;
    std::optional<unsigned> m_nandAnswer;
    bool m_bAnswered = false;
};
