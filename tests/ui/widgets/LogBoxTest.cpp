// Log and information boxes: pieces continue lines, CR LF ends them, and the
// log box keeps its last line in view.
#include <gtest/gtest.h>

#include <QScrollBar>

#include "ui/LogBox.h"
#include "ui/widgets/QtTestApp.h"

TEST(LogBox, PiecesContinueLinesAndTheLastLineStaysInView) {
    TestApp();
    CLogBox log(true);
    log.resize(200, 60);
    log.show();
    log.Append("[Phase 1] EBOOT ");
    log.Append("start\r");  // CR LF split across two pieces
    log.Append("\n");
    for (int i = 0; i < 50; ++i) log.Append("line\r\n");
    EXPECT_TRUE(log.Text().startsWith(QStringLiteral("[Phase 1] EBOOT start\nline\n")));
    EXPECT_EQ(log.Text().count(u'\n'), 51);
    EXPECT_GT(log.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum());

    log.SetText("");
    EXPECT_TRUE(log.Text().isEmpty());
    log.SetText("again\r\n");
    EXPECT_EQ(log.Text(), QStringLiteral("again\n"));
    EXPECT_TRUE(log.isReadOnly());
}
