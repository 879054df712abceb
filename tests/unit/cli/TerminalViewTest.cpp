// The terminal's progress line: redrawn in place on a terminal, without ever
// cutting into a log line; printed as plain lines, once per change, otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "cli/TerminalView.h"

namespace {

// A run as the station drives the view: captions, positions, whole and split
// log lines, a message box, and the end.
std::string Drive(bool inPlace) {
    std::ostringstream out;
    CTerminalView view(out, inPlace);
    view.SetProgressPos(0, 0);
    view.SetProgressCaption(0, "[Phase 2] Downloading : 010 %");
    view.SetProgressPos(0, 10);
    view.AppendLog("[Phase 2] Data download ready.\r\n");
    view.SetProgressPos(0, 10);
    view.AppendLog("half");
    view.SetProgressCaption(0, "[Phase 2] Downloading : 020 %");
    view.SetProgressPos(0, 20);  // not drawn into the unfinished log line
    view.AppendLog(" line\r\n");
    view.ShowMessageBox("Download completed!!", "", MsgIcon::Information);
    view.Finish();
    return out.str();
}

}  // namespace

TEST(TerminalView, InPlaceRedrawsOneLineBelowTheLog) {
    const std::string clear = "\r\033[K";
    EXPECT_EQ(Drive(true), clear + "0%" + clear + "[Phase 2] Downloading : 010 %" +  //
                               clear + "[Phase 2] Data download ready.\n" + clear +
                               "[Phase 2] Downloading : 010 %" + clear +
                               "[Phase 2] Downloading : 010 %" + clear + "half line\n" + clear +
                               "[Phase 2] Downloading : 020 %" + clear + "Download completed!!\n");
}

TEST(TerminalView, PlainPrintsEachNewProgressLineOnce) {
    EXPECT_EQ(Drive(false),
              "0%\n[Phase 2] Downloading : 010 %\n[Phase 2] Data download ready.\nhalf line\n"
              "[Phase 2] Downloading : 020 %\nDownload completed!!\n");
}

// In a pipe a phase's progress is a line per tenth, not one per percent; a new
// stage (other words in its caption) starts its own lines.
TEST(TerminalView, PlainProgressIsOneLinePerTenth) {
    std::ostringstream out;
    CTerminalView view(out, false);
    for (const std::string stage : {"[Phase 2] Downloading : ", "[Phase 3] Area "}) {
        for (int percent = 0; percent <= 100; ++percent) {
            char number[8];
            std::snprintf(number, sizeof number, "%03d", percent);
            view.SetProgressCaption(0, stage + number + " %");
            view.SetProgressPos(0, percent);
        }
    }
    view.Finish();
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 22) << text;
    EXPECT_NE(text.find("[Phase 2] Downloading : 100 %\n[Phase 3] Area 000 %\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[Phase 3] Area 090 %\n[Phase 3] Area 100 %\n"), std::string::npos) << text;
}
