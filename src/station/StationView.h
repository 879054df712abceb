#pragma once
// The main window as its behaviour (the station) sees it. The Qt windows, the
// command-line front end and the tests implement this; the station calls it on
// the UI thread only (what workers write reaches it through the message loop).
// Controls are named by their ids in engine/Messages.h.
#include <optional>
#include <string>
#include <string_view>

#include "platform/MessageBox.h"

class IStationView {
public:
    virtual ~IStationView() = default;

    // Check boxes and buttons.
    virtual void EnableControl(int controlId, bool enable) = 0;
    virtual void SetChecked(int controlId, bool checked) = 0;
    // The tick the box shows now; a box toggles itself when clicked, then the
    // station's click handler reads it.
    virtual bool IsChecked(int controlId) = 0;

    // The information boxes 1045 (EBOOT), 1046 (PDA) and 1047 (PHONE).
    virtual void SetInfoText(int controlId, const std::string& text) = 0;

    // A plain modal box with an OK button; returns when it is closed.
    virtual void ShowMessageBox(const std::string& text, const std::string& caption,
                                MsgIcon icon) = 0;

    // Open-file dialog. `filter` has the form "Description (*.ext)|*.ext|".
    // Returns the chosen path, or nothing when cancelled.
    virtual std::optional<std::string> OpenFileDialog(const std::string& title,
                                                      const std::string& filter) = 0;

    // Status label of a slot (only slot 0 has one): background 0x00BBGGRR, and caption.
    virtual void SetSlotColour(int slot, unsigned colour) = 0;
    virtual void SetSlotCaption(int slot, const std::string& caption) = 0;

    // Log window 1004: the text starts afresh (empty text empties it), or grows by a piece.
    virtual void ReplaceLog(std::string_view text) = 0;
    virtual void AppendLog(std::string_view piece) = 0;

    // Progress bar of a slot (only slot 0 has one). An empty caption shows "<percent>%".
    virtual void SetProgressCaption(int slot, std::string_view caption) = 0;
    virtual void SetProgressPos(int slot, int percent) = 0;

    // The Warning dialog ("All Data will be deleted. ..."), modal; its result is ignored.
    virtual void ShowWarning() = 0;
    // The NAND command dialog, modal, started with `initialMask`; returns the
    // dialog's mask (unchanged when cancelled).
    virtual unsigned RunNandDialog(unsigned initialMask) = 0;
};
