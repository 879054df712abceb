#include "ui/window/WindowRig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <fstream>

#include "ui/widgets/QtTestApp.h"

std::optional<std::string> ScriptedDlg::OpenFileDialog(const std::string&, const std::string&) {
    if (answers.empty()) return std::nullopt;
    std::string a = answers.front();
    answers.pop_front();
    return a;
}

void ScriptedDlg::ShowMessageBox(const std::string& text, const std::string&, MsgIcon) {
    boxes.push_back(text);
}

void ScriptedDlg::EnableControl(int id, bool enable) {
    events.push_back(std::to_string(id) + (enable ? " on" : " off"));
    COrvaneDlg::EnableControl(id, enable);
}

bool ScriptedDlg::HasBox(const std::string& text) const {
    for (const auto& b : boxes)
        if (b == text) return true;
    return false;
}

std::string MakeTempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "orvane-ui-XXXXXX").string();
    char* made = mkdtemp(templ.data());
    return made ? std::string(made) : std::string();
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> Pattern(std::size_t size, unsigned seed) {
    std::vector<unsigned char> bytes(size);
    unsigned x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}

WindowRig::WindowRig(Variant variant, IClock& clock)
    : dir(MakeTempDir()), busDir(dir + "/bus"), oldCwd(std::filesystem::current_path()) {
    TestApp();
    std::filesystem::create_directories(busDir + "/interfaces/" + GUID_PDA_DOWNLOAD);
    std::filesystem::create_directories(busDir + "/ports");
    std::filesystem::current_path(dir);
    bus = std::make_unique<VirtualBus>(busDir);
    auto scripted = std::make_unique<ScriptedDlg>(variant);
    dlg = scripted.get();
    window = std::make_unique<COrvaneWindow>(variant, *bus, clock, std::move(scripted));
}

WindowRig::~WindowRig() {
    window.reset();
    bus.reset();
    std::filesystem::current_path(oldCwd);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

bool WindowRig::RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void WindowRig::Click(int controlId) {
    auto* b = dynamic_cast<QAbstractButton*>(dlg->Control(controlId));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled()) << controlId;
    b->click();
}
