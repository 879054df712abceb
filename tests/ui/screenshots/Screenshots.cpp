// Drives both windows through their main states with the virtual phone and
// saves each state as a PNG: orvane-screenshots OUTPUT_DIR
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/Package.h"
#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "platform/VirtualBus.h"
#include "ui/CDialogNandSelect.h"
#include "ui/ColorStaticST.h"
#include "ui/InfoDialogs.h"
#include "ui/LogBox.h"
#include "ui/OrvaneWindow.h"
#include "ui/TextProgressCtrl.h"

namespace {
// Bound of each wait for a state, so that a broken build never hangs the script.
constexpr int kStateBoundMs = 60000;

std::string g_out;
int g_failures = 0;

// Answers file choices from a list and keeps message boxes instead of showing them.
class ShotDlg : public COrvaneDlg {
public:
    using COrvaneDlg::COrvaneDlg;
    std::optional<std::string> OpenFileDialog(const std::string&, const std::string&) override {
        if (answers.empty()) return std::nullopt;
        std::string a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowMessageBox(const std::string& text, const std::string&, MsgIcon) override {
        boxes.push_back(text);
    }
    void ShowWarning() override {}
    bool HasBox(const std::string& t) const {
        for (const auto& b : boxes)
            if (b == t) return true;
        return false;
    }
    std::deque<std::string> answers;
    std::vector<std::string> boxes;
};

std::vector<BYTE> Pattern(std::size_t size, unsigned seed) {
    std::vector<BYTE> bytes(size);
    unsigned x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<BYTE>(x >> 16);
    }
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

bool RunUntil(const std::function<bool()>& done, int ms = kStateBoundMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void Save(QWidget& w, const std::string& name) {
    QApplication::processEvents();
    const std::string path = g_out + "/" + name + ".png";
    if (!w.grab().save(QString::fromStdString(path))) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        ++g_failures;
        return;
    }
    std::printf("%s\n", path.c_str());
}

void Expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "state not reached: %s\n", what);
        ++g_failures;
    }
}

void Click(ShotDlg& dlg, int id) {
    if (auto* b = dynamic_cast<QAbstractButton*>(dlg.Control(id))) b->click();
}

struct Images {
    std::vector<BYTE> eboot = Pattern(300 * 1024, 1);
    std::vector<BYTE> os = Pattern(8 * 1024 * 1024, 2);
    std::vector<BYTE> phone = Pattern(0x00380000 + 1024 * 1024, 3);
};

// A window on its own bus in its own directory (the current directory meanwhile).
struct Scene {
    std::string dir, bus;
    std::unique_ptr<VirtualBus> vbus;
    ShotDlg* dlg = nullptr;
    std::unique_ptr<COrvaneWindow> window;

    Scene(Variant variant, const std::string& root, const std::string& name,
          const std::string& package = "/proc/self/exe") {
        dir = root + "/" + name;
        bus = dir + "/bus";
        std::filesystem::create_directories(bus + "/interfaces/" + GUID_PDA_DOWNLOAD);
        std::filesystem::create_directories(bus + "/ports");
        std::filesystem::current_path(dir);
        vbus = std::make_unique<VirtualBus>(bus);
        auto d = std::make_unique<ShotDlg>(variant);
        dlg = d.get();
        window =
            std::make_unique<COrvaneWindow>(variant, *vbus, SteadyClock::Instance(), std::move(d));
        window->Start(package);
        dlg->show();
        QApplication::processEvents();
    }
    PhoneSimConfig Phone(const Images& img) const {
        PhoneSimConfig cfg;
        cfg.busDir = bus;
        cfg.comPort = 4;
        cfg.ebootImage = ImageRef::FromBytes(img.eboot);
        cfg.osImage = ImageRef::FromBytes(img.os);
        cfg.phoneImage = ImageRef::FromBytes(img.phone);
        return cfg;
    }
    bool Enabled(int id) const { return dlg->Control(id)->isEnabled(); }
    void SelectAll(const Images& img) {
        WriteBytes(dir + "/EBOOT.nb0", img.eboot);
        WriteBytes(dir + "/PDA.bin", img.os);
        WriteBytes(dir + "/PHONE.bin", img.phone);
        dlg->answers = {dir + "/EBOOT.nb0", dir + "/PDA.bin", dir + "/PHONE.bin"};
        Click(*dlg, IDC_EBOOT_BUTTON);
        Click(*dlg, IDC_PDA_BUTTON);
        Click(*dlg, IDC_PHONE_BUTTON);
        for (int id : {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE})
            if (!dlg->IsChecked(id)) Click(*dlg, id);
    }
};

bool Downloading(const Scene& s) {
    const int pos = s.dlg->Progress()->GetPos();
    return pos >= 30 && pos < 90 && !s.dlg->Progress()->GetWindowText().isEmpty();
}

void Downloader(const std::string& root) {
    const Images img;
    Scene s(Variant::Downloader, root, "downloader");
    Save(*s.dlg, "downloader-1-idle");

    s.SelectAll(img);
    PhoneSim phone(s.Phone(img));
    Expect(phone.Start(), "phone started");
    Expect(RunUntil([&] { return s.Enabled(IDC_START_DOWNLOAD); }), "phone ready");
    Save(*s.dlg, "downloader-2-phone-ready");

    Click(*s.dlg, IDC_START_DOWNLOAD);
    Expect(RunUntil([&] { return Downloading(s); }), "downloading");
    Save(*s.dlg, "downloader-3-downloading");

    Expect(RunUntil([&] { return s.dlg->HasBox("Download completed!!"); }, 3 * kStateBoundMs),
           "completed");
    RunUntil([&] { return phone.Wait(0); }, 10000);
    Save(*s.dlg, "downloader-4-completed");
    s.dlg->close();
}

void DownloaderFailed(const std::string& root) {
    const Images img;
    Scene s(Variant::Downloader, root, "downloader-failed");
    s.SelectAll(img);
    PhoneSimConfig cfg = s.Phone(img);
    cfg.faults.silentFrom = FaultPoint{SimStep::OsRequest, 20, 1};
    PhoneSim phone(cfg);
    Expect(phone.Start(), "phone started");
    Expect(RunUntil([&] { return s.Enabled(IDC_START_DOWNLOAD); }), "phone ready");
    Click(*s.dlg, IDC_START_DOWNLOAD);
    Expect(RunUntil([&] { return s.dlg->SlotLabel()->GetBkColor() == QColor(255, 0, 0); }),
           "failed");
    RunUntil([&] { return false; }, 300);
    Save(*s.dlg, "downloader-5-failed");
    s.dlg->close();
}

void Dialogs(const std::string& root) {
    Scene s(Variant::Downloader, root, "dialogs");
    CCDialogNandSelect nand(s.dlg);
    nand.m_nCommandMask = 0x0005;
    nand.OnInitDialog();
    nand.show();
    Save(nand, "dialog-nand-select");
    CWarningDlg warning(s.dlg);
    warning.show();
    Save(warning, "dialog-warning");
    CAboutDlg about(s.dlg);
    about.show();
    Save(about, "dialog-about");
    s.dlg->close();
}

void Upgrader(const std::string& root) {
    const Images img;
    const std::string dir = root + "/package";
    std::filesystem::create_directories(dir);
    WriteBytes(dir + "/stub", Pattern(4096, 9));
    WriteBytes(dir + "/e.nb0", img.eboot);
    WriteBytes(dir + "/p.bin", img.os);
    WriteBytes(dir + "/m.bin", img.phone);
    PackageSources src;
    src.upgrader = dir + "/stub";
    src.eboot = dir + "/e.nb0";
    src.pda = dir + "/p.bin";
    src.phone = dir + "/m.bin";
    const PackResult packed = WritePackage(src, dir + "/upgrader");
    Expect(packed.bOk, "package written");

    Scene s(Variant::Upgrader, root, "upgrader", dir + "/upgrader");
    Save(*s.dlg, "upgrader-1-connect");
    PhoneSim phone(s.Phone(img));
    Expect(phone.Start(), "phone started");
    Expect(RunUntil([&] { return s.Enabled(IDC_START_DOWNLOAD); }), "phone ready");
    Save(*s.dlg, "upgrader-2-ready");
    Click(*s.dlg, IDC_START_DOWNLOAD);
    Expect(RunUntil([&] { return Downloading(s); }), "downloading");
    Save(*s.dlg, "upgrader-3-downloading");
    Expect(RunUntil([&] { return s.dlg->HasBox("Download completed!!"); }, 3 * kStateBoundMs),
           "completed");
    RunUntil([&] { return phone.Wait(0); }, 10000);
    Save(*s.dlg, "upgrader-4-completed");
    s.dlg->close();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane-screenshots OUTPUT_DIR\n");
        return 2;
    }
    g_out = std::filesystem::absolute(argv[1]).string();
    std::filesystem::create_directories(g_out);
    QApplication app(argc, argv);
    // The failed state comes from a phone that falls silent: give up on it after 3 s.
    setenv("ORVANE_READ_LIMIT_MS", "3000", 1);

    std::string templ = (std::filesystem::temp_directory_path() / "orvane-shots-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return 1;
    const auto oldCwd = std::filesystem::current_path();
    Downloader(templ);
    DownloaderFailed(templ);
    Dialogs(templ);
    Upgrader(templ);
    std::filesystem::current_path(oldCwd);
    std::error_code ec;
    std::filesystem::remove_all(templ, ec);
    return g_failures == 0 ? 0 : 1;
}
