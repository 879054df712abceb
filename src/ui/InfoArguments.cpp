/*
 * Scans the command line for a help or version request, prints the answer to the given stream and
 * returns exit status 0. Words it does not know are passed over without complaint, and an empty
 * result tells the caller to carry on.
 */
#include "ui/InfoArguments.h"

#include <cstring>
#include <ostream>

#include "OrvaneVersion.h"

namespace {

const char* ProgramName(Variant variant) {
    return variant == Variant::Downloader ? "orvane" : "ktr-z35q-upgrader";
}

void PrintHelp(Variant variant, std::ostream& out) {
    out << "usage: " << ProgramName(variant) << " [--bus DIR]\n\n";
    if (variant == Variant::Downloader) {
        out << "The engineering downloader: choose the EBOOT, PDA and PHONE images (or a\n"
               "one-file merged image), connect the phone in its download mode and press\n"
               "Start Download.\n";
    } else {
        out << "The user upgrader: writes the images carried at the end of this program\n"
               "file into the phone (a release made by 'orvane-cli pack').\n";
    }
    out << "\n"
           "  --bus DIR      use the virtual device bus in DIR (else ORVANE_BUS, else udev)\n"
           "  -h, --help     this text\n"
           "  -V, --version  the program's name and version\n"
           "\n"
           "See " << ProgramName(variant) << "(1).\n";
}

}  // namespace

std::optional<int> AnswerInfoArguments(Variant variant, int argc, char** argv, std::ostream& out) {
    // Starts after the program's own name. The first request found wins, so "-V --help" prints
    // just the version.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // The word after --bus is its directory, whatever it is called.
        if (std::strcmp(arg, "--bus") == 0) {
            // In "--bus --help" the second word is a directory, so no help is printed. A trailing
            // --bus moves i past the end, which simply ends the loop.
            ++i;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            PrintHelp(variant, out);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
            out << ProgramName(variant) << " " << ORVANE_VERSION << "\n";
            return 0;
        }
    }
    return std::nullopt;
}
