// orvane-cli pack: appends the images and their trailer to a user upgrader.
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/ReleaseDesktopEntry.h"
#include "image/Package.h"

namespace {

constexpr char kHelp[] =
    "usage: orvane-cli pack --upgrader BIN [--eboot F.nb0] --pda F.bin --phone F.bin\n"
    "                       [--boot-update] [--efs-clear] [--desktop] -o OUT\n"
    "\n"
    "Writes OUT: the upgrader program followed by the EBOOT (optional), PDA and\n"
    "PHONE images and the 88-byte package trailer that the upgrader reads at\n"
    "start-up. --boot-update and --efs-clear set the phone options it applies.\n"
    "OUT may not be one of the inputs (nor a link to one); a PHONE image of more\n"
    "than 20000000 bytes is refused.\n"
    "--desktop also writes OUT.desktop and OUT.svg beside it: a menu entry that\n"
    "starts the release, and its icon (copy the entry into\n"
    "~/.local/share/applications/ to offer the release from the menu).\n";

int Run(const std::vector<std::string>& argv, CliIo& io) {
    // -o and --output are stored as two separate options, so the code below has to look at both.
    CliArgs args({"--upgrader", "--eboot", "--pda", "--phone", "-o", "--output"},
                 {"--boot-update", "--efs-clear", "--desktop"});
    std::string error;
    if (!args.Parse(argv, error)) {
        io.err << "pack: " << error << "\n" << kHelp;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << kHelp;
        return CLI_OK;
    }
    // The inner Value is the fallback, so -o wins when both are given: "-o a --output b" writes a.
    // With neither, output is empty and the check below refuses the command.
    const std::string output = args.Value("-o", args.Value("--output"));
    // --eboot is not tested here because a package may go without one.
    if (!args.Positional().empty() || !args.Has("--upgrader") || !args.Has("--pda") ||
        !args.Has("--phone") || output.empty()) {
        io.err << "pack: --upgrader, --pda, --phone and -o are needed\n" << kHelp;
        return CLI_USAGE;
    }
    PackageSources s;
    s.upgrader = args.Value("--upgrader");
    // An absent --eboot leaves this path empty; the other three options have been checked to be
    // present.
    s.eboot = args.Value("--eboot");
    s.pda = args.Value("--pda");
    s.phone = args.Value("--phone");
    // The flags become the numbers 1 and 0 that the trailer holds and the summary line prints
    // back.
    s.dwBootUpdate = args.Has("--boot-update") ? 1 : 0;
    s.dwEfsClear = args.Has("--efs-clear") ? 1 : 0;
    const PackResult r = WritePackage(s, output);
    // A failed package ends the command here, so no menu entry is written for a release that was
    // not made.
    if (!r.bOk) {
        io.err << "pack: " << r.strError << "\n";
        return CLI_FAILED;
    }
    // The summary is taken from the trailer that WritePackage returns, not from the command line,
    // so its offsets and sizes are those of the package just built.
    const PackageTrailer& t = r.trailer;
    io.out << "wrote " << output << ": EBOOT " << t.dwEbootSize << " bytes at " << t.dwEbootOffset
           << ", PDA " << t.dwPdaSize << " bytes at " << t.dwPdaOffset << ", PHONE "
           << t.dwPhoneSize << " bytes at " << t.dwPhoneOffset << ", boot update " << t.dwBootUpdate
           << ", EFS clear " << t.dwEfsClear << "\n";
    // This comes after the package because the entry starts OUT. If it fails, the status is
    // CLI_FAILED although OUT has been written and its "wrote" line printed, so a script cannot
    // read that status as proof that there is no package.
    if (args.Has("--desktop")) {
        ReleaseDesktopFiles files;
        if (!WriteReleaseDesktopFiles(output, files, error)) {
            io.err << "pack: --desktop: " << error << "\n";
            return CLI_FAILED;
        }
        io.out << "wrote " << files.entry << " and " << files.icon << "\n";
    }
    return CLI_OK;
}

}  // namespace

extern const CliCommand kCmdPack = {"pack", "build a user upgrader that carries its images", &Run};
