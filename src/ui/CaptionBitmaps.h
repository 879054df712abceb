#pragma once
// The caption's bitmaps, drawn in code at their fixed sizes: the logo (21 x 21)
// and the close and minimise buttons (12 x 12 and 12 x 8 in the engineering
// downloader, 10 x 10 and 10 x 5 in the user upgrader). Also the program icons.
#include <QIcon>
#include <QPixmap>

enum class CaptionStyle { Downloader, Upgrader };

QPixmap LogoBitmap();
QPixmap CloseBitmap(CaptionStyle style);
QPixmap MinimiseBitmap(CaptionStyle style);
// Program icon: a phone with a downward arrow, in the program's caption colours.
QIcon ProgramIcon(CaptionStyle style);
QPixmap ProgramIconPixmap(CaptionStyle style, int size);
