// The window while it waits on a phone: its messages, user input included, go
// on being dispatched, and the controls whose handlers must not run meanwhile
// (Start, ALL RESET) are disabled until the wait is over.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>

#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "support/ScopedEnv.h"
#include "ui/LogBox.h"
#include "ui/window/WindowRig.h"

namespace {
bool Enabled(WindowRig& rig, int id) { return rig.dlg->Control(id)->isEnabled(); }
bool Logged(WindowRig& rig, const char* text) {
    return rig.dlg->LogBox()->toPlainText().contains(QString::fromUtf8(text));
}

// A click as the window system delivers it: press and release queued to the widget.
void PostClick(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(
            widget, new QMouseEvent(type, at, global, Qt::LeftButton,
                                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                    Qt::NoModifier));
    }
}

// What the window showed while the hello was awaited.
struct DuringTheWait {
    bool seen = false;
    bool startEnabled = true, allResetEnabled = true;
    bool clickTaken = false;  // the box's click was handled before the wait ended
};
}  // namespace

// A phone whose interface opens but which sends no hello (one whose hello went
// to another program): while the window waits for it, a click on a box is
// taken, Start and ALL RESET are disabled, and afterwards both are as before.
TEST(WindowWait, InputDispatchedWhileTheHelloIsAwaited) {
    const ScopedEnv bound("ORVANE_READ_LIMIT_MS", "3000");
    WindowRig rig(Variant::Downloader, SteadyClock::Instance());
    rig.window->Start();
    rig.dlg->show();
    rig.Click(IDC_ALL_RESET);  // enables Start
    ASSERT_TRUE(Enabled(rig, IDC_START_DOWNLOAD));
    auto* box = static_cast<QAbstractButton*>(rig.dlg->Control(IDC_BOOT_UPDATE));
    ASSERT_FALSE(box->isChecked());

    DuringTheWait during;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool waiting =
            Logged(rig, "[-] Read Wait. = [0]") && !Logged(rig, "[-] Read Done. = [0]");
        if (!waiting) return;
        if (!during.seen) {
            during.seen = true;
            during.startEnabled = Enabled(rig, IDC_START_DOWNLOAD);
            during.allResetEnabled = Enabled(rig, IDC_ALL_RESET);
            PostClick(box);
        } else if (box->isChecked()) {
            during.clickTaken = true;
        }
    });
    watch.start(20);

    PhoneSimConfig cfg;
    cfg.busDir = rig.busDir;
    cfg.faults.silentFrom = FaultPoint{SimStep::Hello, 0, 1};
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();
    ASSERT_TRUE(rig.RunUntil(
        [&] { return Logged(rig, "[-] Wrong Response From Device. DEV=[0]"); }, 20000));
    watch.stop();

    EXPECT_TRUE(during.seen) << "the window stood still during the read";
    EXPECT_FALSE(during.startEnabled);
    EXPECT_FALSE(during.allResetEnabled);
    EXPECT_TRUE(during.clickTaken);
    EXPECT_TRUE(Enabled(rig, IDC_START_DOWNLOAD));
    EXPECT_TRUE(Enabled(rig, IDC_ALL_RESET));
}
