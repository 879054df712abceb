#pragma once
// The arguments that only ask about a window program: --help (-h) and
// --version (-V). They are answered on stdout before anything else happens:
// no instance lock is looked at or taken, and no display, window or device bus
// is opened.
#include <iosfwd>
#include <optional>

#include "engine/DownloadOwner.h"

// The program's exit status when the command line asks for help or the
// version; nothing when the window is to start.
std::optional<int> AnswerInfoArguments(Variant variant, int argc, char** argv, std::ostream& out);
