#include "ui/InfoArguments.h"

#include <cstring>
#include <ostream>

#include "OrvaneVersion.h"

namespace {

const char* ProgramName(Variant variant) {
    return variant == Variant::Downloader ? "orvane" : "ktr-z35q-upgrader";
}

void PrintHelp(Variant variant, std::ostream& out) {
    out << "usage: " << ProgramName(variant) << " [--bus DIR]\n";
    if (variant == Variant::Downloader) {
        out << "       orvane --station [--bus DIR] [--fleet URL] [--station-id ID]\n"
               "                        [--start [--eboot F.nb0] [--pda F.bin]\n"
               "                        [--phone F.bin | --image F.img] [--efs-clear]\n"
               "                        [--boot-update] [--nand-mask N]]\n";
    }
    out << "\n";
    if (variant == Variant::Downloader) {
        out << "The engineering downloader: choose the EBOOT, PDA and PHONE images (or a\n"
               "one-file merged image), connect the phone in its download mode and press\n"
               "Start Download.\n";
    } else {
        out << "The user upgrader: writes the images carried at the end of this program\n"
               "file into the phone (a release made by 'orvane-cli pack').\n";
    }
    if (variant == Variant::Downloader) {
        out << "\n"
               "  --station      the station window: up to eight phones written at once, each\n"
               "                 on a row of its own; Start arms it, Stop lets the phones in\n"
               "                 flight finish. Results in results.jsonl, each phone's log in\n"
               "                 logs/ of the state folder; bench labels from ports.ini in\n"
               "                 the configuration folder ($XDG_CONFIG_HOME/orvane)\n"
               "  --start        (with --station) arm the station at once with the images\n"
               "                 and options given as `orvane-cli flash` takes them; SIGTERM\n"
               "                 then lets the phones in flight finish and closes the window\n"
               "  --fleet URL    (with --station) forward every record of results.jsonl to a\n"
               "                 PostgreSQL database (postgresql://host[:port]/database;\n"
               "                 credentials from the URL, PGPASSFILE or the service file);\n"
               "                 the results file is kept as the outbox, no phone waits for\n"
               "                 the database; at the close what is left is sent within 5 s\n"
               "  --station-id ID  (with --station) the station's id on every record (1 to 64\n"
               "                 printable characters, no blank or '/'; default the host name)\n";
    }
    out << "\n"
           "  --bus DIR      use the virtual device bus in DIR (else ORVANE_BUS, else udev)\n"
           "  --from-menu    work in the state folder ($XDG_STATE_HOME/orvane), as the menu\n"
           "                 entry starts it, instead of the current folder\n"
           "  -h, --help     this text\n"
           "  -V, --version  the program's name and version\n"
           "\n"
           "See " << ProgramName(variant) << "(1).\n";
}

}  // namespace

std::optional<int> AnswerInfoArguments(Variant variant, int argc, char** argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // The word after --bus (or an image option) is its value, whatever it is called.
        if (std::strcmp(arg, "--bus") == 0 || std::strcmp(arg, "--eboot") == 0 ||
            std::strcmp(arg, "--pda") == 0 || std::strcmp(arg, "--phone") == 0 ||
            std::strcmp(arg, "--image") == 0 || std::strcmp(arg, "--nand-mask") == 0 ||
            std::strcmp(arg, "--fleet") == 0 || std::strcmp(arg, "--station-id") == 0) {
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
