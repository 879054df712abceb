// Writes a PDA image of 64 MB (or the size given in MB) through the engineering
// downloader's window to the virtual phone and reports how the window kept up:
// the longest pause of its event loop next to the interval of a 10 ms timer
// (their ratio), the most items that ever waited in its message loop, and how
// often the progress bar was painted.
//   orvane-ui-responsiveness [MB]
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/VirtualBus.h"
#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "support/BusDirs.h"
#include "support/Files.h"
#include "support/Pattern.h"
#include "support/QtOperator.h"
#include "support/ScriptedDlg.h"
#include "support/TempDir.h"
#include "ui/OrvaneWindow.h"
#include "ui/TextProgressCtrl.h"

namespace {
constexpr int kTickMs = 10;           // the timer whose lateness shows a busy UI thread
constexpr int kBoundMs = 10 * 60000;  // a broken build must not hang the measurement

struct PaintCounter : QObject {
    long paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};
}  // namespace

int main(int argc, char** argv) {
    const long mb = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 64;
    QApplication app(argc, argv);
    const TempDir temp("orvane-resp");
    const std::string& dir = temp.Path();
    if (dir.empty()) return 1;
    const std::string bus = dir + "/bus";
    if (!CreateBusDirs(bus)) return 1;
    const auto oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    const std::vector<BYTE> os = Pattern(static_cast<std::size_t>(mb) * 1024 * 1024, 7);
    if (!WriteBytes(dir + "/p.bin", os)) return 1;

    int rc = 0;
    {
        VirtualBus vbus(bus);
        auto owned = std::make_unique<ScriptedDlg>(Variant::Downloader);
        ScriptedDlg& dlg = *owned;
        COrvaneWindow window(Variant::Downloader, vbus, SteadyClock::Instance(), std::move(owned));
        window.Start();
        dlg.show();
        PaintCounter counter;
        dlg.Progress()->installEventFilter(&counter);
        dlg.answers = {dir + "/p.bin"};
        ClickButton(dlg, IDC_PDA_BUTTON);
        if (!dlg.IsChecked(IDC_CHECK_PDA)) ClickButton(dlg, IDC_CHECK_PDA);

        PhoneSimConfig cfg;
        cfg.busDir = bus;
        cfg.osImage = ImageRef::FromBytes(os);
        PhoneSim phone(cfg);
        if (!phone.Start()) return 1;

        QElapsedTimer total;
        total.start();
        // Every wait shares the one bound of the whole measurement.
        auto runUntil = [&](const std::function<bool()>& done) {
            return RunQtUntil(done,
                              static_cast<int>(std::max<qint64>(0, kBoundMs - total.elapsed())));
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
        ClickButton(dlg, IDC_START_DOWNLOAD);
        sinceTick.start();
        tick.start(kTickMs);
        const bool done = runUntil([&] { return dlg.HasBox("Download completed!!"); });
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
    return rc;
}
