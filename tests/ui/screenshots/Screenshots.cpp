// Drives both windows (and the station window) through their main states with the virtual phone and
// saves each state as a PNG: orvane-screenshots OUTPUT_DIR. The windows are
// drawn twice: in the platform's palette, then in a dark one ("dark-*.png").
#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/VirtualBus.h"
#include "image/Package.h"
#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "support/BusDirs.h"
#include "support/Files.h"
#include "support/ImageSet.h"
#include "support/Pattern.h"
#include "support/QtOperator.h"
#include "support/ScriptedDlg.h"
#include "support/TempDir.h"
#include "ui/CDialogNandSelect.h"
#include "ui/ColorStaticST.h"
#include "ui/InfoDialogs.h"
#include "ui/LogBox.h"
#include "ui/OrvaneWindow.h"
#include "ui/StationLayout.h"
#include "ui/StationWindow.h"
#include "ui/TextProgressCtrl.h"

namespace {
// Bound of each wait for a state, so that a broken build never hangs the script.
constexpr int kStateBoundMs = 60000;

// Absolute, because each scene changes the current directory and a relative path would then lead
// into the scene's own folder.
std::string g_out;
std::string g_prefix;  // "dark-" while the dark palette is on
// Counts pictures not written and states not reached. Neither ends the run, so later pictures are
// still attempted; main turns the count into the exit status.
int g_failures = 0;

bool RunUntil(const std::function<bool()>& done, int ms = kStateBoundMs) {
    return RunQtUntil(done, ms);
}

// Pending events run first so that queued updates reach the widgets before the grab. They may also
// carry a run a little past the state that was waited for.
void Save(QWidget& w, const std::string& name) {
    QApplication::processEvents();
    const std::string path = g_out + "/" + g_prefix + name + ".png";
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

// The third value comes to 0x00480000.
struct Images : ImageSet {
    Images() : ImageSet(300 * 1024, 8 * 1024 * 1024, 0x00380000 + 1024 * 1024) {}
};

// A window on its own bus in its own directory (the current directory meanwhile).
struct Scene {
    std::string dir, bus;
    std::unique_ptr<VirtualBus> vbus;
    // Not owned here: the dialog is handed to the window, so this pointer is good only while the
    // window keeps it.
    ScriptedDlg* dlg = nullptr;
    // Declared after vbus so that it is destroyed first; the window is built on that bus.
    std::unique_ptr<COrvaneWindow> window;

    Scene(Variant variant, const std::string& root, const std::string& name,
          const std::string& package = "/proc/self/exe") {
        dir = root + "/" + name;
        bus = dir + "/bus";
        CreateBusDirs(bus);
        // Throws if the folder is missing, so it has to come after CreateBusDirs, which makes bus
        // inside dir.
        std::filesystem::current_path(dir);
        vbus = std::make_unique<VirtualBus>(bus);
        auto d = std::make_unique<ScriptedDlg>(variant);
        // Taken before the move below, which leaves d empty.
        dlg = d.get();
        window =
            std::make_unique<COrvaneWindow>(variant, *vbus, SteadyClock::Instance(), std::move(d));
        window->Start(package);
        dlg->show();
        QApplication::processEvents();
    }
    PhoneSimConfig Phone(const Images& img) const {
        PhoneSimConfig cfg = img.Phone(bus);
        cfg.comPort = 4;
        return cfg;
    }
    bool Enabled(int id) const { return dlg->Control(id)->isEnabled(); }
    // Writes the three images into the scene's folder and chooses them through the dialog as an
    // operator would. The scripted answers stand in the order of the button presses, so a change
    // to one order needs the same change to the other.
    void SelectAll(const Images& img) {
        WriteBytes(dir + "/EBOOT.nb0", img.eboot);
        WriteBytes(dir + "/PDA.bin", img.os);
        WriteBytes(dir + "/PHONE.bin", img.phone);
        dlg->answers = {dir + "/EBOOT.nb0", dir + "/PDA.bin", dir + "/PHONE.bin"};
        ClickButton(*dlg, IDC_EBOOT_BUTTON);
        ClickButton(*dlg, IDC_PDA_BUTTON);
        ClickButton(*dlg, IDC_PHONE_BUTTON);
        // A click toggles the box, so one that is already ticked must be left alone.
        for (int id : {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE})
            if (!dlg->IsChecked(id)) ClickButton(*dlg, id);
    }
};

// True in the middle of a run: positions 30 to 89 count, 90 no longer does, and the bar must carry
// a caption. A run that jumped across that span between two polls would be missed, and the wait
// would last to its bound.
bool Downloading(const Scene& s) {
    const int pos = s.dlg->Progress()->GetPos();
    return pos >= 30 && pos < 90 && !s.dlg->Progress()->GetWindowText().isEmpty();
}

// Plugs in a phone that expects the images, presses Start and saves the window
// ready (as `ready`), then as <prefix>-3-downloading and <prefix>-4-completed.
void FlashAndSave(Scene& s, const Images& img, const std::string& ready,
                  const std::string& prefix) {
    PhoneSim phone(s.Phone(img));
    Expect(phone.Start(), "phone started");
    Expect(RunUntil([&] { return s.Enabled(IDC_START_DOWNLOAD); }), "phone ready");
    Save(*s.dlg, ready);

    ClickButton(*s.dlg, IDC_START_DOWNLOAD);
    Expect(RunUntil([&] { return Downloading(s); }), "downloading");
    Save(*s.dlg, prefix + "-3-downloading");

    // The whole write has to fit in here, hence three times the usual bound, 180 s.
    Expect(RunUntil([&] { return s.dlg->HasBox("Download completed!!"); }, 3 * kStateBoundMs),
           "completed");
    // Gives the phone up to 10 s to end by itself while the window goes on handling events. The
    // result is ignored: the picture is taken either way.
    RunUntil([&] { return phone.Wait(0); }, 10000);
    Save(*s.dlg, prefix + "-4-completed");
}

void Downloader(const std::string& root) {
    const Images img;
    Scene s(Variant::Downloader, root, "downloader");
    Save(*s.dlg, "downloader-1-idle");
    s.SelectAll(img);
    FlashAndSave(s, img, "downloader-2-phone-ready", "downloader");
    s.dlg->close();
}

void DownloaderFailed(const std::string& root) {
    const Images img;
    Scene s(Variant::Downloader, root, "downloader-failed");
    s.SelectAll(img);
    PhoneSimConfig cfg = s.Phone(img);
    // Must be set before the PhoneSim is built from cfg. The window then gives up after the read
    // limit that main puts in the environment, well inside the 60 s bound of the wait below.
    cfg.faults.silentFrom = FaultPoint{SimStep::OsRequest, 20, 1};
    PhoneSim phone(cfg);
    Expect(phone.Start(), "phone started");
    Expect(RunUntil([&] { return s.Enabled(IDC_START_DOWNLOAD); }), "phone ready");
    ClickButton(*s.dlg, IDC_START_DOWNLOAD);
    // The failure is recognised by the slot label's background turning pure red, so another
    // failure colour would make this wait run out.
    Expect(RunUntil([&] { return s.dlg->SlotLabel()->GetBkColor() == QColor(255, 0, 0); }),
           "failed");
    // The condition is never true, so this simply runs events for 300 ms before the picture. Its
    // false result is expected and not counted as a failure.
    RunUntil([&] { return false; }, 300);
    Save(*s.dlg, "downloader-5-failed");
    s.dlg->close();
}

// The dialogs are opened with show(), which returns at once, so each can be grabbed in turn. Being
// declared after the scene, they are destroyed before the dialog they were given.
void Dialogs(const std::string& root) {
    Scene s(Variant::Downloader, root, "dialogs");
    CCDialogNandSelect nand(s.dlg);
    // Set before OnInitDialog is called by hand. 0x0005 has bits 0 and 2 set.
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

// Packs a patterned stub and the images into one file and starts the window on that package. No
// images are chosen in the dialog, unlike in Downloader.
void Upgrader(const std::string& root) {
    const Images img;
    const std::string dir = root + "/package";
    std::filesystem::create_directories(dir);
    WriteBytes(dir + "/stub", Pattern(4096, 9));
    Expect(img.WriteTo(dir), "images written");
    const PackResult packed = WritePackage(ImageSet::PackageIn(dir, "stub"), dir + "/upgrader");
    Expect(packed.bOk, "package written");

    Scene s(Variant::Upgrader, root, "upgrader", dir + "/upgrader");
    Save(*s.dlg, "upgrader-1-connect");
    FlashAndSave(s, img, "upgrader-2-ready", "upgrader");
    s.dlg->close();
}
// The station window with eight phones: in flight, then after the shift (one
// refused a block, one fell silent, the station stopped), with bench labels.
void Station(const std::string& root) {
    const Images img;
    const std::string dir = root + "/station";
    const std::string bus = dir + "/bus";
    CreateBusDirs(bus);
    std::filesystem::current_path(dir);
    WriteBytes(dir + "/EBOOT.nb0", img.eboot);
    WriteBytes(dir + "/PDA.bin", img.os);
    WriteBytes(dir + "/PHONE.bin", img.phone);
    // Gives each USB path a bench label, from "1-1.1 = A1" upwards. The paths must match the
    // usbPath given to the phones below.
    std::string ports = "[ports]\n";
    for (int i = 1; i <= MAX_SLOTS; ++i)
        ports += "1-1." + std::to_string(i) + " = A" + std::to_string(i) + "\n";
    WriteBytes(dir + "/ports.ini", std::vector<unsigned char>(ports.begin(), ports.end()));
    VirtualBus vbus(bus);
    auto d = std::make_unique<ScriptedDlg>(Variant::Downloader, StationDialog());
    ScriptedDlg* dlg = d.get();
    COrvaneStationWindow window(vbus, SteadyClock::Instance(), std::move(d));
    window.SetStateFolder(dir + "/state");
    window.SetPortsFile(dir + "/ports.ini");
    window.Start();
    dlg->show();
    dlg->answers = {dir + "/EBOOT.nb0", dir + "/PDA.bin", dir + "/PHONE.bin"};
    ClickButton(*dlg, IDC_EBOOT_BUTTON);
    ClickButton(*dlg, IDC_PDA_BUTTON);
    ClickButton(*dlg, IDC_PHONE_BUTTON);
    // Pressed before any phone exists; the phones that arrive later are taken without another
    // click.
    ClickButton(*dlg, IDC_START_DOWNLOAD);
    std::vector<std::unique_ptr<PhoneSim>> phones;
    for (unsigned i = 0; i < MAX_SLOTS; ++i) {
        PhoneSimConfig cfg = img.Phone(bus);
        // Each phone needs its own interface, port and path. For i = 7 that is interface 7, COM
        // port 10, path 1-1.8 (label A8) and arrival after 1050 ms.
        cfg.interfaceIndex = i;
        cfg.comPort = static_cast<int>(3 + i);
        cfg.usbPath = "1-1." + std::to_string(i + 1);
        cfg.arrivalDelayMs = 150 * i;  // staggered, so that the rows show different phases
        if (i == 2) cfg.faults.nakAt = {{SimStep::Block, 3}};
        if (i == 5) cfg.faults.silentFrom = FaultPoint{SimStep::OsRequest, 20, 1};
        // Held by pointer, so that a growing vector does not move a phone that has been started.
        phones.push_back(std::make_unique<PhoneSim>(cfg));
        Expect(phones.back()->Start(), "station phone started");
    }
    // All must be in flight at the same moment, so the first phone must still be busy when the
    // last one arrives.
    Expect(RunUntil([&] { return window.InFlight() == MAX_SLOTS; }), "eight phones in flight");
    RunUntil([&] { return false; }, 400);
    Save(*dlg, "station-1-in-flight");
    // Zero in flight would also hold before any phone had come, so the list of phones must be full
    // as well.
    Expect(RunUntil([&] { return window.InFlight() == 0 && window.Phones().size() == MAX_SLOTS; },
                    3 * kStateBoundMs),
           "station's phones ended");
    ClickButton(*dlg, IDC_START_DOWNLOAD);  // Stop: the shift is over
    Expect(RunUntil([&] { return !window.Armed(); }), "station stopped");
    // The same index as the phone that was told to refuse a block.
    window.SelectRow(2);
    Save(*dlg, "station-2-after-shift");
    for (auto& phone : phones) phone->Stop();
    dlg->close();
}

// A dark palette as desktop themes give one: light text on dark grey, a blue highlight.
QPalette DarkPalette() {
    const QColor window(53, 53, 53), base(42, 42, 42), text(230, 230, 230);
    // Made from the button and window colours, so that the shades frames are
    // drawn with (light, midlight, mid, dark, shadow) are dark ones too.
    QPalette p(window, window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    // The calls above set a role for all colour groups at once, so the disabled greys must come
    // after them or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    return p;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane-screenshots OUTPUT_DIR\n");
        return 2;
    }
    // Resolved before any scene changes the directory: "shots" given in /work stays /work/shots.
    g_out = std::filesystem::absolute(argv[1]).string();
    std::filesystem::create_directories(g_out);
    QApplication app(argc, argv);
    // The failed state comes from a phone that falls silent: give up on it after 3 s.
    setenv("ORVANE_READ_LIMIT_MS", "3000", 1);

    const TempDir temp("orvane-shots");
    // With an empty root the scenes would build their folders directly under "/".
    if (temp.Path().empty()) return 1;
    const auto oldCwd = std::filesystem::current_path();
    Downloader(temp.Path());
    DownloaderFailed(temp.Path());
    Dialogs(temp.Path());
    Upgrader(temp.Path());
    Station(temp.Path());

    // The same windows under a dark desktop theme.
    const std::string dark = temp.Path() + "/dark";
    // A root of its own, because the dark scenes reuse the folder names of the light ones and
    // should not find their files.
    std::filesystem::create_directories(dark);
    // Fusion draws its controls from the application palette, which a platform's own style may not
    // fully follow.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(DarkPalette());
    // Without the prefix the dark pictures would overwrite the light ones. Dialogs is not repeated
    // below, so its three pictures exist in the light palette only.
    g_prefix = "dark-";
    Downloader(dark);
    DownloaderFailed(dark);
    Upgrader(dark);
    Station(dark);
    // Leaves the temporary folder before temp is destroyed at the end of main.
    std::filesystem::current_path(oldCwd);
    return g_failures == 0 ? 0 : 1;
}
