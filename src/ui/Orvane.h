#pragma once
// The application object of both programs: ends an older copy that is idle
// (and leaves one that writes a phone), holds this copy's instance lock, runs
// the main window modally with its station, and returns the process's exit
// code when the window has closed.
#include "engine/DownloadOwner.h"

// Window title a program searches for when it starts: the engineering
// downloader its own, the user upgrader one that differs from its own, so that
// two upgraders run side by side.
const char* SearchTitle(Variant variant);
const char* OwnTitle(Variant variant);

// The option of the desktop entries' Exec line: the program works in its state
// folder ($XDG_STATE_HOME/orvane, ~/.local/state/orvane) instead of the current
// folder, which a menu start sets to $HOME.
inline constexpr char kFromMenuOption[] = "--from-menu";

int OrvaneMain(Variant variant, int argc, char** argv);
