// Writes a PDA image of 64 MB (or the size given in MB) through the engineering
// downloader's window to the virtual phone and reports how the window kept up:
// the longest pause of its event loop next to the interval of a 10 ms timer
// (their ratio), the most items that ever waited in its message loop, and how
// often the progress bar was painted.
//   orvane-ui-responsiveness [MB]
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "platform/VirtualBus.h"
#include "ui/OrvaneWindow.h"
#include "ui/TextProgressCtrl.h"

namespace {
constexpr int kTickMs = 10;           // the timer whose lateness shows a busy UI thread
constexpr int kBoundMs = 10 * 60000;  // a broken build must not hang the measurement

class QuietDlg : public COrvaneDlg {
public:
    using COrvaneDlg::COrvaneDlg;
    std::optional<std::string> OpenFileDialog(const std::string&, const std::string&) override {
        if (answers.empty()) return std::nullopt;
        std::string a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowMessageBox(const std::string& text, const std::string&, MsgIcon) override {
        last = text;
    }
    std::deque<std::string> answers;
    std::string last;
};

struct PaintCounter : QObject {
    long paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void Click(COrvaneDlg& dlg, int id) {
    if (auto* b = dynamic_cast<QAbstractButton*>(dlg.Control(id))) b->click();
}
}  // namespace

int main(int argc, char** argv) {
    const long mb = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 64;
    QApplication app(argc, argv);
    std::string dir = (std::filesystem::temp_directory_path() / "orvane-resp-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return 1;
    const std::string bus = dir + "/bus";
    std::filesystem::create_directories(bus + "/interfaces/" + GUID_PDA_DOWNLOAD);
    std::filesystem::create_directories(bus + "/ports");
    const auto oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    std::vector<BYTE> os(static_cast<std::size_t>(mb) * 1024 * 1024);
    unsigned x = 7;
    for (auto& b : os) b = static_cast<BYTE>((x = x * 1103515245u + 12345u) >> 16);
    std::ofstream(dir + "/p.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(os.data()), static_cast<std::streamsize>(os.size()));

    int rc = 0;
    {
        VirtualBus vbus(bus);
        auto owned = std::make_unique<QuietDlg>(Variant::Downloader);
        QuietDlg& dlg = *owned;
        COrvaneWindow window(Variant::Downloader, vbus, SteadyClock::Instance(), std::move(owned));
        window.Start();
        dlg.show();
        PaintCounter counter;
        dlg.Progress()->installEventFilter(&counter);
        dlg.answers = {dir + "/p.bin"};
        Click(dlg, IDC_PDA_BUTTON);
        if (!dlg.IsChecked(IDC_CHECK_PDA)) Click(dlg, IDC_CHECK_PDA);

        PhoneSimConfig cfg;
        cfg.busDir = bus;
        cfg.osImage = ImageRef::FromBytes(os);
        PhoneSim phone(cfg);
        if (!phone.Start()) return 1;

        QElapsedTimer total;
        total.start();
        auto runUntil = [&](const std::function<bool()>& done) {
            while (!done() && total.elapsed() < kBoundMs)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        };
        if (!runUntil([&] { return dlg.Control(IDC_START_DOWNLOAD)->isEnabled(); })) return 1;

        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        std::size_t mostWaiting = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
            mostWaiting = std::max(mostWaiting, window.Loop().Waiting());
        });
        QElapsedTimer transfer;
        transfer.start();
        Click(dlg, IDC_START_DOWNLOAD);
        sinceTick.start();
        tick.start(kTickMs);
        const bool done = runUntil([&] { return dlg.last == "Download completed!!"; });
        tick.stop();
        const double seconds = static_cast<double>(transfer.elapsed()) / 1000.0;
        std::printf("PDA image               %ld MB\n", mb);
        std::printf("run ended               %s (%s)\n", done ? "completed" : "NOT completed",
                    dlg.Progress()->GetWindowText().toStdString().c_str());
        std::printf("transfer time           %.1f s (%.1f MB/s)\n", seconds,
                    static_cast<double>(mb) / seconds);
        std::printf("longest event-loop gap  %lld ms = %.1f x the %d ms timer\n",
                    static_cast<long long>(longestGap), static_cast<double>(longestGap) / kTickMs,
                    kTickMs);
        std::printf("most items waiting      %zu\n", mostWaiting);
        std::printf("progress bar paints     %ld\n", counter.paints);
        rc = done ? 0 : 1;
        dlg.close();
        runUntil([&] { return phone.Wait(0); });
    }
    std::filesystem::current_path(oldCwd);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
