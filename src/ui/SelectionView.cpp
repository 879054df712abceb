#include "ui/SelectionView.h"

#include "engine/Messages.h"

void CSelectionView::EnableControl(int controlId, bool enable) {
    // The station window arms and stops with the Start button itself.
    if (controlId == IDC_START_DOWNLOAD) return;
    m_dlg.EnableControl(controlId, enable);
}

void CSelectionView::ShowMessageBox(const std::string& text, const std::string& caption,
                                    MsgIcon icon) {
    if (m_bAnswered) {
        boxes.push_back(text);
        return;
    }
    m_dlg.ShowMessageBox(text, caption, icon);
}

std::optional<std::string> CSelectionView::OpenFileDialog(const std::string& title,
                                                          const std::string& filter) {
    if (m_fileAnswer) {
        std::optional<std::string> answer = std::move(m_fileAnswer);
        m_fileAnswer.reset();
        return answer;
    }
    return m_dlg.OpenFileDialog(title, filter);
}

void CSelectionView::ShowWarning() {
    if (!m_bAnswered) m_dlg.ShowWarning();
}

unsigned CSelectionView::RunNandDialog(unsigned initialMask) {
    if (m_nandAnswer) {
        const unsigned mask = *m_nandAnswer;
        m_nandAnswer.reset();
        return mask;
    }
    return m_dlg.RunNandDialog(initialMask);
}
