/*
 * Shows the station's view as a text stream in which log text and one progress line share the
 * output. m_progressShown and m_logMidLine record what the cursor stands on: text output first
 * clears a progress line drawn in place, and progress is held back while a log line is unfinished.
 * Control states and texts are kept in maps, and dialogs are answered from values set beforehand.
 */
#include "cli/TerminalView.h"

#include "engine/Messages.h"

namespace {
constexpr char WARNING_TEXT[] = "All Data will be deleted. ESN, AKEY,Cal Data,etc..";
}  // namespace

CTerminalView::CTerminalView(std::ostream& out, bool inPlace) : m_out(out), m_inPlace(inPlace) {}

void CTerminalView::EnableControl(int controlId, bool enable) {
    // Stored before the callback runs, so that a watcher calling Enabled sees the new state.
    m_enabled[controlId] = enable;
    if (onEnable) onEnable(controlId, enable);
}

void CTerminalView::SetChecked(int controlId, bool checked) { m_checked[controlId] = checked; }

bool CTerminalView::IsChecked(int controlId) {
    // A control never set counts as unchecked; find, unlike operator[], adds no entry for it.
    auto it = m_checked.find(controlId);
    return it != m_checked.end() && it->second;
}

void CTerminalView::SetInfoText(int controlId, const std::string& text) {
    m_info[controlId] = text;
}

void CTerminalView::ShowMessageBox(const std::string& text, const std::string&, MsgIcon) {
    ClearProgressLine();
    m_out << text << "\n" << std::flush;
}

std::optional<std::string> CTerminalView::OpenFileDialog(const std::string&, const std::string&) {
    auto answer = std::move(m_fileAnswer);
    // The answer serves one dialog. A moved-from optional still holds a value, so without the
    // reset the next dialog would get a leftover string instead of none.
    m_fileAnswer.reset();
    return answer;
}

void CTerminalView::SetSlotColour(int, unsigned) {}
void CTerminalView::SetSlotCaption(int, const std::string&) {}

void CTerminalView::ReplaceLog(std::string_view text) {
    // A log that starts afresh: on a terminal the earlier lines simply stay above.
    if (m_logMidLine && !text.empty()) PrintLogText("\n");
    PrintLogText(text);
}

void CTerminalView::AppendLog(std::string_view piece) { PrintLogText(piece); }

void CTerminalView::PrintLogText(std::string_view text) {
    if (text.empty()) return;
    ClearProgressLine();
    std::string plain;
    plain.reserve(text.size());
    for (char c : text) {
        // A carriage return would send the cursor back to the start of the line, and later text
        // would overwrite it.
        if (c != '\r') plain += c;
    }
    m_out << plain;
    m_logMidLine = !plain.empty() && plain.back() != '\n';
    if (!m_logMidLine) DrawProgress();
    m_out << std::flush;
}

// Only stored; it appears when the progress is next drawn. All slots share this one caption.
void CTerminalView::SetProgressCaption(int, std::string_view caption) { m_caption.assign(caption); }

void CTerminalView::SetProgressPos(int, int percent) {
    m_percent = percent;
    DrawProgress();
    m_out << std::flush;
}

void CTerminalView::DrawProgress() {
    // Drawing now would overwrite the unfinished log line; PrintLogText draws the progress once
    // that line ends.
    if (m_logMidLine) return;
    const std::string line = m_caption.empty() ? std::to_string(m_percent) + "%" : m_caption;
    if (m_inPlace) {
        // Back to the first column, then erase to the end of the line, so that a shorter text
        // leaves no remains of a longer one.
        m_out << "\r\033[K" << line;
        m_progressShown = true;
    } else {
        // In a pipe or a file one line per tenth of a stage is enough for a
        // reader (not one per percent): a line when the stage's words change
        // or the percentage enters another tenth.
        std::string stage;
        // Without digits, "Phase 2 45%" and "Phase 2 46%" are the same stage, so a step within one
        // tenth prints nothing.
        for (char c : line) {
            if (c < '0' || c > '9') stage += c;
        }
        // 45 and 49 both give 4; 50 gives 5 and prints a new line.
        const int tenth = m_percent / 10;
        if (stage != m_lastStage || tenth != m_lastTenth) m_out << line << "\n";
        m_lastStage = stage;
        m_lastTenth = tenth;
    }
}

void CTerminalView::ClearProgressLine() {
    if (m_progressShown) {
        m_out << "\r\033[K";
        m_progressShown = false;
    }
}

// Unlike ClearProgressLine, this leaves the last progress on screen and moves below it.
void CTerminalView::Finish() {
    if (m_progressShown) {
        m_out << "\n";
        m_progressShown = false;
    }
    if (m_logMidLine) {
        m_out << "\n";
        m_logMidLine = false;
    }
    m_out << std::flush;
}

void CTerminalView::Note(const std::string& line) {
    ClearProgressLine();
    // Ends an unfinished log line first, which also lets DrawProgress show the progress again
    // below the note.
    if (m_logMidLine) {
        m_out << "\n";
        m_logMidLine = false;
    }
    m_out << line << "\n";
    DrawProgress();
    m_out << std::flush;
}

void CTerminalView::ShowWarning() {
    ClearProgressLine();
    m_out << WARNING_TEXT << "\n";
}

// Answers at once with the mask set beforehand; the initial mask is ignored.
unsigned CTerminalView::RunNandDialog(unsigned) { return m_nandMask; }

bool CTerminalView::Enabled(int controlId) const {
    auto it = m_enabled.find(controlId);
    return it != m_enabled.end() && it->second;
}

std::string CTerminalView::InfoText(int controlId) const {
    auto it = m_info.find(controlId);
    return it == m_info.end() ? std::string() : it->second;
}
