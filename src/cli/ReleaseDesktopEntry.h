#pragma once
// A desktop entry and an icon that offer a packaged user upgrader (a release
// made by `orvane-cli pack`) from the desktop's menu: "<release>.desktop" and
// "<release>.svg" beside the release, naming both by their absolute paths.
#include <string>

// The Exec key's form of one program path: quoted when it holds a character
// the desktop entry format reserves, with '%' doubled and backslashes escaped
// for the string value. Empty for a path no entry can hold (a control
// character in it).
std::string DesktopExecArgument(const std::string& path);

// The entry's text for the release at `releasePath` with the icon at
// `iconPath` (both absolute).
std::string ReleaseDesktopEntry(const std::string& releasePath, const std::string& iconPath);

struct ReleaseDesktopFiles {
    std::string entry;  // the desktop entry written
    std::string icon;   // the icon written
};

// Writes both files beside `release` (an existing file). False with `error`
// naming the file and why; a file already there is replaced whole.
bool WriteReleaseDesktopFiles(const std::string& release, ReleaseDesktopFiles& written,
                              std::string& error);
