#pragma once
// A whole main window (dialog, station, Qt message loop) on a virtual bus in a
// temporary directory, which is the current directory while the rig lives. The
// dialog answers file choices from a script and records its message boxes
// instead of showing them; everything else is the real window.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/VirtualBus.h"
#include "ui/OrvaneWindow.h"

class ScriptedDlg : public COrvaneDlg {
public:
    using COrvaneDlg::COrvaneDlg;

    std::optional<std::string> OpenFileDialog(const std::string&, const std::string&) override;
    void ShowMessageBox(const std::string& text, const std::string&, MsgIcon) override;
    void ShowWarning() override { ++warnings; }
    void EnableControl(int id, bool enable) override;

    bool HasBox(const std::string& text) const;

    std::deque<std::string> answers;
    std::vector<std::string> boxes;
    std::vector<std::string> events;  // "1068 off", "1050 on", ...
    int warnings = 0;
};

struct WindowRig {
    explicit WindowRig(Variant variant, IClock& clock);
    ~WindowRig();

    // Runs Qt's event loop until `done` or `ms` have passed; returns done().
    bool RunUntil(const std::function<bool()>& done, int ms = 30000);
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    void Click(int controlId);

    std::string dir, busDir;
    std::filesystem::path oldCwd;
    std::unique_ptr<VirtualBus> bus;
    ScriptedDlg* dlg = nullptr;  // owned by the window
    std::unique_ptr<COrvaneWindow> window;
};

std::string MakeTempDir();
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> Pattern(std::size_t size, unsigned seed);
