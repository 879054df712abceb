#pragma once
// Dialog 102 of both programs with widgets: the controls of its layout, the
// slot label and progress bar, the log window, and the station view that the
// main window's behaviour drives. It holds no program logic: clicks and the
// three ways of closing are handed to the routes the program sets.
#include <functional>

#include <QMessageBox>
#include <QPointer>
#include <map>

#include "engine/DownloadOwner.h"
#include "station/StationView.h"
#include "ui/DialogBuilder.h"
#include "ui/DialogTemplates.h"
#include "ui/DrawH2Dlg.h"

class CColorStaticST;
class CLogBox;
class CTextProgressCtrl;

// How the dialog was asked to end.
enum class CloseReason {
    CaptionClose,  // the caption's close button: OK handling
    Escape,        // Esc: cancel handling
    CloseRequest   // the window manager's close command
};

class COrvaneDlg : public CDrawH2Dlg, public IStationView {
public:
    explicit COrvaneDlg(Variant variant, QWidget* parent = nullptr);
    // The dialog with another layout of the same controls (the station window's).
    COrvaneDlg(Variant variant, const DialogSpec& layout, QWidget* parent = nullptr);
    ~COrvaneDlg() override;

    // Caption bitmaps and colours, the minimise button, the icon, the progress
    // bar's and slot label's colours.
    void OnInitDialog() override;

    // A click on a push button or check box (after the box has toggled itself).
    void SetCommandRoute(std::function<void(int controlId)> route) {
        m_commandRoute = std::move(route);
    }
    // The dialog is ending: called once, before it closes, whichever way it ends.
    void SetCloseRoute(std::function<void(CloseReason)> route) { m_closeRoute = std::move(route); }
    // Whether a phone is being written: then every way of closing asks first.
    void SetWritingQuery(std::function<bool()> query) { m_writingQuery = std::move(query); }

    Variant GetVariant() const { return m_variant; }
    QWidget* Control(int controlId) const;
    const BuiltDialog& Layout() const { return m_built; }
    CTextProgressCtrl* Progress() const { return m_pProgress; }
    CColorStaticST* SlotLabel() const { return m_pSlotLabel; }
    CLogBox* LogBox() const { return m_pLog; }

    // IStationView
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

    // The About box, from the caption's menu.
    void ShowAbout();
    // "A phone is being written. Stop and close?"; true for Yes (No is the default).
    virtual bool AskStopAndClose();
    // Closes an open "Stop and close?" question as answered No: the run it
    // asked about has ended on its own.
    void DropStopQuestion();
    // Shows the window, raised above the others, and asks for the user's attention.
    void BringToFront();
    // A progress bar set up as the dialog's own: caption shown, white unfilled
    // part, range 0 to 100 at 0; and its text colours readable on the palette.
    static void SetUpProgress(CTextProgressCtrl& bar);
    void ApplyReadableColours(CTextProgressCtrl& bar) const;

protected:
    void OnCaptionClose() override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // False when a phone is being written and the user chose not to stop.
    bool MayEnd();
    void End(CloseReason reason);
    // The texts on the slot label and the progress bar, readable on their fixed colours.
    void ApplyReadableColours();

    Variant m_variant;
    BuiltDialog m_built;
    CTextProgressCtrl* m_pProgress = nullptr;
    CColorStaticST* m_pSlotLabel = nullptr;
    CLogBox* m_pLog = nullptr;
    std::function<void(int)> m_commandRoute;
    std::function<void(CloseReason)> m_closeRoute;
    std::function<bool()> m_writingQuery;
    QPointer<QMessageBox> m_pStopQuestion;
    bool m_bEnding = false;
};
