// The controls on a Linux desktop: texts readable on the fixed colours in light
// and dark palettes, information boxes that keep the file name in view, a log
// that scrolls sideways and saves itself, and the folder each kind of image
// was last chosen from.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include "engine/Messages.h"
#include "ui/ColorRef.h"
#include "ui/ColorStaticST.h"
#include "ui/Contrast.h"
#include "ui/ImageFolders.h"
#include "ui/LogBox.h"
#include "ui/OrvaneDlg.h"
#include "ui/TextProgressCtrl.h"
#include "ui/widgets/QtTestApp.h"

namespace {
QPalette Dark() {
    QPalette p;
    const QColor grey(53, 53, 53), light(230, 230, 230);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::ToolTipBase})
        p.setColor(role, grey);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                      QPalette::ToolTipText})
        p.setColor(role, light);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    return p;
}
}  // namespace

TEST(Contrast, RatiosAndTheChoiceOfText) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(255, 255, 0), Qt::white), 1.07, 0.01);
    // The described colour stays where it reads; otherwise black or white.
    EXPECT_EQ(ReadableOn(QColor(0, 50, 0), Qt::white), QColor(0, 50, 0));
    EXPECT_EQ(ReadableOn(Qt::white, QColor(255, 255, 0)), QColor(Qt::black));
    EXPECT_EQ(ReadableOn(QColor(0, 50, 0), QColor(20, 20, 60)), QColor(Qt::white));
}

// Every slot colour and both parts of the progress bar read at 4.5:1 or better,
// in the platform's palette and in a dark one, also after the palette changes.
TEST(Contrast, SlotLabelAndProgressTextReadInLightAndDarkPalettes) {
    TestApp();
    for (const bool dark : {false, true}) {
        COrvaneDlg dlg(Variant::Downloader);
        if (dark) dlg.setPalette(Dark());
        dlg.OnInitDialog();
        for (unsigned colour : {SLOT_YELLOW, SLOT_LIGHT_BLUE, SLOT_GREEN, SLOT_RED}) {
            dlg.SetSlotColour(0, colour);
            EXPECT_GE(ContrastRatio(dlg.SlotLabel()->GetTextColor(), FromColorRef(colour)), 4.5)
                << dark << " " << std::hex << colour;
        }
        const CTextProgressCtrl& bar = *dlg.Progress();
        EXPECT_GE(ContrastRatio(bar.GetTextOnBarColor(), bar.GetBarColor()), 4.5) << dark;
        EXPECT_GE(ContrastRatio(bar.GetTextOnBgColor(), bar.GetBgColor()), 4.5) << dark;
        EXPECT_EQ(bar.GetBgColor(), QColor(255, 255, 255));
    }
    // A theme switched while the window is open.
    COrvaneDlg dlg(Variant::Downloader);
    dlg.OnInitDialog();
    QPalette p = dlg.palette();
    p.setColor(QPalette::Highlight, QColor(10, 30, 10));
    p.setColor(QPalette::ToolTipText, QColor(250, 250, 250));
    dlg.setPalette(p);
    EXPECT_EQ(dlg.Progress()->GetBarColor(), QColor(10, 30, 10));
    EXPECT_GE(ContrastRatio(dlg.Progress()->GetTextOnBarColor(), QColor(10, 30, 10)), 4.5);
    EXPECT_GE(ContrastRatio(dlg.SlotLabel()->GetTextColor(), QColor(255, 255, 0)), 4.5);
}

TEST(LogBox, InformationBoxCutsLongLinesInTheMiddleAndShowsTheWholeAsTooltip) {
    TestApp();
    CLogBox info(false);
    info.resize(160, 60);
    info.show();
    const QString path =
        QStringLiteral("/home/operator/firmware/releases/2026-12/ktr-z35/images/pda_os_image.bin");
    info.SetText(("[Binary File]\r\n" + path + "\r\nsize:10 bytes\r\n").toStdString());
    const QStringList shown = info.ShownText().split(u'\n');
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown[0], QStringLiteral("[Binary File]"));
    EXPECT_NE(shown[1], path);
    EXPECT_TRUE(shown[1].contains(QChar(0x2026))) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("/home"))) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].endsWith(QStringLiteral(".bin"))) << shown[1].toStdString();
    EXPECT_EQ(shown[2], QStringLiteral("size:10 bytes"));
    EXPECT_TRUE(info.toolTip().contains(path));
    EXPECT_TRUE(info.Text().contains(path)) << "the whole text is kept";

    // Wider, the whole path fits again.
    info.resize(2000, 60);
    EXPECT_EQ(info.ShownText().split(u'\n').value(1), path);
}

TEST(LogBox, LogScrollsSidewaysAndSavesWhatItShows) {
    TestApp();
    CLogBox log(true);
    log.resize(160, 60);
    log.show();
    log.Append("short\r\n");
    EXPECT_EQ(log.horizontalScrollBar()->maximum(), 0);
    log.Append(std::string(300, 'x') + "\r\n");
    EXPECT_GT(log.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(log.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    ASSERT_TRUE(log.SaveTo(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("short\n") + QByteArray(300, 'x') + "\n");
    EXPECT_FALSE(log.SaveTo(dir.filePath(QStringLiteral("missing/log.txt"))));
}

TEST(ImageFolders, EachKindStartsWhereItsLastFileCameFrom) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config/orvane/folders.ini"));
    QDir(dir.path()).mkpath(QStringLiteral("images/eboot"));
    QDir(dir.path()).mkpath(QStringLiteral("images/pda"));
    {
        CImageFolders folders(config);
        EXPECT_EQ(folders.Folder(QStringLiteral("Eboot ROM Image")), QString());
        folders.Remember(QStringLiteral("Eboot ROM Image"), dir.filePath(QStringLiteral("images/eboot/e.nb0")));
        folders.Remember(QStringLiteral("PDA ROM Image"), dir.filePath(QStringLiteral("images/pda/p.bin")));
    }
    CImageFolders again(config);  // read back, as the next start does
    EXPECT_EQ(again.Folder(QStringLiteral("Eboot ROM Image")), dir.filePath(QStringLiteral("images/eboot")));
    EXPECT_EQ(again.Folder(QStringLiteral("PDA ROM Image")), dir.filePath(QStringLiteral("images/pda")));
    EXPECT_EQ(again.Folder(QStringLiteral("Phone Binary")), QString());
    // A folder that has gone is not offered.
    QDir(dir.filePath(QStringLiteral("images/pda"))).removeRecursively();
    EXPECT_EQ(again.Folder(QStringLiteral("PDA ROM Image")), QString());
}
