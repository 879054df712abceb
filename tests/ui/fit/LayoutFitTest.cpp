// Every window and dialog, under the fonts and resolution the test is started
// with: each caption fits its control, group titles sit on their frames, the
// controls of a group stay inside its frame lines, the information boxes show
// all their lines, and dialogs open over their window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/Messages.h"
#include "ui/CDialogNandSelect.h"
#include "ui/ColorStaticST.h"
#include "ui/DialogPlacement.h"
#include "ui/DialogUnits.h"
#include "ui/GroupFrame.h"
#include "ui/InfoDialogs.h"
#include "ui/LogBox.h"
#include "ui/OrvaneDlg.h"
#include "ui/TextFit.h"

namespace {
// The application of these tests: the platform given by the run (the offscreen
// one with a screen of the resolution under test), offscreen by default.
// It goes before the program's end, as every window test's does, so that what
// the fonts' library holds for it is given back before leaks are looked for.
int g_argc = 1;
char g_arg0[] = "ui_layout_fit";
char* g_argv[] = {g_arg0, nullptr};
std::unique_ptr<QApplication> g_app;

QApplication& TestApp() {
    if (!g_app) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        g_app = std::make_unique<QApplication>(g_argc, g_argv);
    }
    return *g_app;
}

class QtEnvironment : public ::testing::Environment {
public:
    void TearDown() override { g_app.reset(); }
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QString Describe(const QWidget* w) {
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) text = g->title();
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
        .arg(QString::fromLatin1(w->metaObject()->className()), text)
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height());
}

// The direct children of `area` as laid out, checked against each other.
void CheckArea(const QWidget& area) {
    const QRect bounds(QPoint(0, 0), area.size());
    std::vector<const CGroupFrame*> groups;
    std::vector<const QWidget*> controls;
    for (const QWidget* w : area.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisibleTo(&area) || w->isWindow()) continue;
        if (auto* g = dynamic_cast<const CGroupFrame*>(w))
            groups.push_back(g);
        else
            controls.push_back(w);
    }
    for (const QWidget* w : area.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisibleTo(&area) || w->isWindow()) continue;
        SCOPED_TRACE(Describe(w).toStdString());
        EXPECT_TRUE(bounds.contains(w->geometry()));
        EXPECT_TRUE(TextFits(*w));
    }
    for (const CGroupFrame* g : groups) {
        SCOPED_TRACE(Describe(g).toStdString());
        const QRect title = g->TitleRect();
        if (!title.isEmpty()) {
            // The title is inside the box and its frame's top line runs through it.
            EXPECT_TRUE(g->rect().contains(title));
            EXPECT_GT(g->FrameRect().top(), title.top());
            EXPECT_LT(g->FrameRect().top(), title.bottom());
        }
        const QRect inner = g->InnerRect().translated(g->pos());
        for (const QWidget* w : controls) {
            if (!g->geometry().contains(w->geometry().center())) continue;
            SCOPED_TRACE(Describe(w).toStdString());
            // Below the top line and above the bottom one; a control as wide as
            // the box (the log) covers the side lines by design.
            EXPECT_GE(w->geometry().top(), inner.top());
            EXPECT_LE(w->geometry().bottom(), inner.bottom());
            if (w->width() < g->width()) {
                EXPECT_GE(w->geometry().left(), inner.left());
                EXPECT_LE(w->geometry().right(), inner.right());
            }
        }
    }
}

TEST(LayoutFit, TheDialogFontIsTheOneThisRunAsksFor) {
    TestApp();
    const QFontInfo info(DialogFont());
    // Qt draws a resolution above 96 dpi by scaling: the font's pixels on the
    // screen are 9 points at the resolution under test.
    if (const char* dpi = std::getenv("ORVANE_FIT_DPI")) {
        const double scale = QGuiApplication::primaryScreen()->devicePixelRatio();
        EXPECT_EQ(std::lround(info.pixelSize() * scale), std::lround(9.0 * std::atoi(dpi) / 72.0));
    }
    if (const char* family = std::getenv("ORVANE_FIT_FAMILY")) {
        EXPECT_TRUE(info.family().contains(QString::fromUtf8(family)))
            << info.family().toStdString();
    }
}

TEST(LayoutFit, MainWindowsFitTheirText) {
    TestApp();
    for (Variant variant : {Variant::Downloader, Variant::Upgrader}) {
        SCOPED_TRACE(variant == Variant::Downloader ? "downloader" : "upgrader");
        COrvaneDlg dlg(variant);
        dlg.OnInitDialog();
        dlg.show();
        CheckArea(*dlg.Client());
    }
}

TEST(LayoutFit, DialogsFitTheirText) {
    TestApp();
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<CCDialogNandSelect>());
    dialogs.push_back(std::make_unique<CWarningDlg>());
    dialogs.push_back(std::make_unique<CAboutDlg>());
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d->windowTitle().toStdString());
        d->show();
        CheckArea(*d);
    }
}

TEST(LayoutFit, SlotLabelTextIsCentredBothWays) {
    TestApp();
    COrvaneDlg dlg(Variant::Downloader);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.SlotLabel()->alignment(), Qt::AlignCenter);
}

TEST(LayoutFit, ImageBoxesShowEveryLineOfTheirInformation) {
    TestApp();
    COrvaneDlg dlg(Variant::Downloader);
    dlg.OnInitDialog();
    dlg.show();
    const std::string info =
        "[Binary File]\r\n/home/user/images/PDA.bin\r\nsize:8388608 bytes\r\n"
        "updated:27/01/04-18:57:17\r\n";
    for (int id : {IDC_EBOOT_INFO, IDC_PDA_INFO, IDC_PHONE_INFO}) {
        SCOPED_TRACE(id);
        dlg.SetInfoText(id, info);
        auto* box = static_cast<CLogBox*>(dlg.Control(id));
        QApplication::processEvents();
        EXPECT_EQ(box->verticalScrollBar()->maximum(), 0);
        for (const char* line : {"[Binary File]", "size:8388608 bytes", "updated:27/01/04-18:57:17"})
            EXPECT_TRUE(box->toPlainText().contains(QString::fromUtf8(line))) << line;
    }
}

TEST(LayoutFit, DialogsOpenOverTheMiddleOfTheirWindow) {
    TestApp();
    QWidget window;
    window.setGeometry(300, 200, 400, 300);
    window.show();
    QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("text"),
                    QMessageBox::Ok, &window);
    CentreOnWindow(box, &window);
    EXPECT_LE((box.frameGeometry().center() - window.frameGeometry().center()).manhattanLength(), 2);

    // A window at the screen's edge: the dialog stays on the screen.
    const QRect area = window.screen()->availableGeometry();
    window.move(area.right() - 100, area.bottom() - 50);
    CentreOnWindow(box, &window);
    EXPECT_TRUE(area.contains(box.frameGeometry()));
}

TEST(LayoutFit, TheWindowsMessageBoxOpensOverIt) {
    TestApp();
    COrvaneDlg dlg(Variant::Downloader);
    dlg.OnInitDialog();
    dlg.move(250, 120);
    dlg.show();
    QPoint seen;
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            seen = box->frameGeometry().center();
            box->close();
        }
    });
    dlg.ShowMessageBox("Download completed!!", "", MsgIcon::Information);
    // Within a few pixels: the box settles its size while it opens.
    EXPECT_LE((seen - dlg.frameGeometry().center()).manhattanLength(), 8);
}
}  // namespace
