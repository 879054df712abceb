// orvane-cli onefile: writes a one-file merged image from its description, or
// unpacks one into the current directory as the main window's reader does.
#include <cstdio>
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "image/BufBin.h"
#include "image/DescriptionFiles.h"
#include "image/OneFileImage.h"
#include "phonelink/DloadFile.h"

namespace {

// Run parses the options and hands over to Make or Open by the first positional word. Make reads
// the description and passes its fields to MakeOneFile; Open has OpenOneFileImage fill objects
// that live only for the call, then prints the resulting texts. Both turn the library's result
// code into an exit status, with the reason for a failure on stderr.
constexpr char kHelp[] =
    "usage: orvane-cli onefile make [--ini OneImgMergy.ini]\n"
    "       orvane-cli onefile open FILE.img\n"
    "\n"
    "make  writes the merged image named by OUTPUT_FILE of the description\n"
    "      (section ONEFILE_IMAGE: FILE_DIR, EBOOT_NAME, PDA_NAME, PHONE_NAME),\n"
    "      under a temporary name renamed onto OUTPUT_FILE only when complete.\n"
    "      A failed make writes nothing (a file already at OUTPUT_FILE is left as\n"
    "      it was), exits with status 1 and says so on stderr.\n"
    "open  checks the model tag, writes the three images into the current\n"
    "      directory under their header names and prints what was loaded.\n";

int Make(const std::vector<std::string>& words, const CliArgs& args, CliIo& io) {
    // The word "make" is itself counted, so one word means no file argument was given.
    if (words.size() != 1) {
        io.err << "onefile make: takes no file argument\n" << kHelp;
        return CLI_USAGE;
    }
    const OneFileDescription d = ReadOneFileDescription(args.Value("--ini", kOneImgMergyIni));
    if (!d.strError.empty()) {
        // The output name may still be empty here; NotWrittenLine words that case differently.
        io.err << d.strError << "\n" << NotWrittenLine("onefile make", d.strOutputFile);
        return CLI_FAILED;
    }
    const int rc =
        MakeOneFile(d.strOutputFile, d.strFileDir, d.strEbootName, d.strPdaName, d.strPhoneName);
    if (rc != ONEFILE_OK) {
        // sizeof counts the format text with its terminator, and 16 more bytes leave room for the
        // digits of rc (at most 11 characters for a 32-bit int). This needs the message to be an
        // array or literal; for a pointer, sizeof would give the pointer's size.
        char text[sizeof ONEFILE_MSG_MAKE_ERROR + 16];
        std::snprintf(text, sizeof text, ONEFILE_MSG_MAKE_ERROR, rc);
        io.err << text << "\n" << NotWrittenLine("onefile make", d.strOutputFile);
        return CLI_FAILED;
    }
    io.out << ONEFILE_MSG_MADE << "\n";
    return CLI_OK;
}

int Open(const std::vector<std::string>& words, CliIo& io) {
    if (words.size() != 2) {
        io.err << "onefile open: needs one merged image file\n" << kHelp;
        return CLI_USAGE;
    }
    // Declared before phone, which is given its address, so it is destroyed after it. Its texts
    // are printed only on failure, ahead of the reason; on success they are dropped.
    CCliMessageBox box;
    CBufBin eboot, pda;
    CDloadFile phone(&box);
    DownloadInfo info;
    const OneFileOpenResult r = OpenOneFileImage(words[1], {eboot, pda, phone, info});
    if (r.nResult != ONEFILE_OK) {
        box.Flush(io.err);
        if (r.nResult == ONEFILE_OPEN_ERR_UNSUPPORTED) {
            io.err << ONEFILE_MSG_UNSUPPORTED << "\n";
        } else {
            io.err << OneFileOpenFailureText(r) << "\n";
        }
        return CLI_FAILED;
    }
    io.out << r.strEbootInfo << r.strPdaInfo << r.strPhoneInfo;
    return CLI_OK;
}

int Run(const std::vector<std::string>& argv, CliIo& io) {
    CliArgs args({"--ini"}, {});
    std::string error;
    if (!args.Parse(argv, error)) {
        io.err << "onefile: " << error << "\n" << kHelp;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << kHelp;
        return CLI_OK;
    }
    const auto& words = args.Positional();
    if (!words.empty() && words[0] == "make") return Make(words, args, io);
    // --ini belongs to make alone: "open" with it falls through to the usage error, as do an
    // unknown word and an empty command line.
    if (!words.empty() && words[0] == "open" && !args.Has("--ini")) return Open(words, io);
    io.err << "onefile: expected 'make' or 'open FILE.img'\n" << kHelp;
    return CLI_USAGE;
}

}  // namespace

extern const CliCommand kCmdOneFile = {"onefile", "write or unpack a one-file merged image (.img)",
                                       &Run};
