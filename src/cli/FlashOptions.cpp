#include "cli/FlashOptions.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "cli/TerminalView.h"
#include "engine/PhoneParam.h"
#include "platform/ReadableFile.h"
#include "phonelink/DloadFile.h"
#include "station/Station.h"

const std::set<std::string> kFlashValuedOptions = {"--bus",   "--eboot",     "--pda",     "--phone",
                                                   "--image", "--nand-mask", "--upgrader"};
const std::set<std::string> kFlashFlagOptions = {"--efs-clear", "--boot-update"};

const char kFlashOptionsHelp[] =
    "  --bus DIR        use the virtual device bus in DIR (else ORVANE_BUS, else udev)\n"
    "  --eboot/--pda/--phone FILE   the images, checked as the window checks them\n"
    "  --image F.img    a one-file merged image instead (unpacked into the current directory)\n"
    "  --efs-clear      phone initialisation (EFS clear)\n"
    "  --boot-update    phone boot-loader update\n"
    "  --nand-mask N    NAND commands with this mask (0x... accepted)\n"
    "  --upgrader FILE  behave as the user upgrader with the package at the end of FILE\n";

namespace {

// Why the selected PHONE image cannot be written, or "" when it can.
std::string PhoneImageProblem(COrvaneStation& station) {
    // A PHONE image that is not selected is no problem, whatever its size.
    if (!station.IsChecked(IDC_CHECK_PHONE)) return {};
    const DWORD size = station.PhoneFile().GetSize();
    // The bound is strict: an image of exactly CODE_AREA_START bytes has nothing in the CODE area
    // and is refused.
    if (size > CODE_AREA_START) return {};
    char text[96];
    std::snprintf(text, sizeof text, "%u bytes; a PHONE image must be larger than %u bytes",
                  static_cast<unsigned>(size), static_cast<unsigned>(CODE_AREA_START));
    return text;
}

}  // namespace

// `options` is written only after the last check has passed, so a CLI_USAGE return leaves the
// caller's values untouched. Each conflict is tested separately to give its own message, and the
// first one found is the only one reported.
int CheckFlashOptions(const CliArgs& args, const std::string& command, const char* help,
                      FlashOptions& options, CliIo& io) {
    const bool upgrader = args.Has("--upgrader");
    const bool anyImage =
        args.Has("--eboot") || args.Has("--pda") || args.Has("--phone") || args.Has("--image");
    if (args.Has("--phone") && args.Has("--image")) {
        io.err << command << ": --phone and --image exclude each other\n";
        return CLI_USAGE;
    }
    if (args.Has("--image") && (args.Has("--eboot") || args.Has("--pda"))) {
        io.err << command << ": --image carries all three images; leave out --eboot and --pda\n";
        return CLI_USAGE;
    }
    if (upgrader && (anyImage || args.Has("--efs-clear") || args.Has("--boot-update") ||
                     args.Has("--nand-mask"))) {
        io.err << command << ": the upgrader's package carries its images and options\n";
        return CLI_USAGE;
    }
    if (!upgrader && !anyImage) {
        io.err << command << ": no image given\n" << help;
        return CLI_USAGE;
    }
    long long nandMask = 0;
    // The mask is looked at only when the option is there, and its range only when ParseMask
    // succeeded. 0x7FFF (bits 0 to 14) passes and 0x8000 is refused. Without the option the mask
    // stays 0.
    if (args.Has("--nand-mask") &&
        (!ParseMask(args.Value("--nand-mask"), nandMask) || nandMask < 0 || nandMask > 0x7FFF)) {
        io.err << command << ": --nand-mask wants a 15-bit mask (0..0x7FFF)\n";
        return CLI_USAGE;
    }
    options.upgrader = upgrader;
    options.nandMask = nandMask;
    return CLI_OK;
}

std::string UnreadableImageFile(const CliArgs& args) {
    // This order, not that of the command line, decides which of several unreadable files is
    // reported.
    for (const char* option : {"--eboot", "--pda", "--phone", "--image", "--upgrader"}) {
        if (!args.Has(option)) continue;
        const std::string path = args.Value(option);
        const int fd = OpenRegularToRead(path);
        // The open is only a probe; the descriptor is closed at once, and the handlers are given
        // the path later.
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        // Said as the image buttons say it. OpenRegularToRead refuses anything
        // but a regular file with EINVAL.
        const std::string why = errno == EINVAL ? std::string("not a regular file")
                                                : std::string("cannot open: ") + std::strerror(errno);
        // Adding 2 skips the leading dashes: "--pda" gives "pda image F refused", while
        // "--upgrader" gives "upgrader F refused" without the word "image".
        const std::string what = std::string(option + 2) +
                                 (std::strcmp(option, "--upgrader") == 0 ? " " : " image ");
        return what + path + " refused: " + why;
    }
    return {};
}

// The command's images and options as the buttons and boxes take them; the
// reason of a refusal, or "" when everything was taken.
std::string ChooseFlashImages(const CliArgs& args, bool upgrader, COrvaneStation& station,
                              CTerminalView& view, long long nandMask) {
    if (std::string unreadable = UnreadableImageFile(args); !unreadable.empty()) return unreadable;
    if (upgrader && !station.IsImageOpened())
        return "no usable image package in " + args.Value("--upgrader") +
               (station.LastRefusal().empty() ? "" : ": " + station.LastRefusal());
    auto refusal = [](const std::string& what, const std::string& reason) {
        return what + " refused" + (reason.empty() ? "" : ": " + reason);
    };
    const std::pair<const char*, std::pair<void (COrvaneStation::*)(), int>> buttons[] = {
        {"--eboot", {&COrvaneStation::OnEbootImage, IDC_CHECK_EBOOT}},
        {"--pda", {&COrvaneStation::OnPdaImage, IDC_CHECK_PDA}},
        {"--phone", {&COrvaneStation::OnPhoneImage, IDC_CHECK_PHONE}},
    };
    for (const auto& [option, button] : buttons) {
        if (!args.Has(option)) continue;
        view.SetFileAnswer(args.Value(option));
        (station.*button.first)();
        if (!view.IsChecked(button.second))
            return refusal(std::string(option + 2) + " image " + args.Value(option),
                           station.LastRefusal());
    }
    if (args.Has("--image")) {
        view.SetFileAnswer(args.Value("--image"));
        station.OnOneFileImgOpen();
        if (!station.IsImageOpened())
            return refusal("merged image " + args.Value("--image"), station.LastRefusal());
    }
    if (!upgrader && !station.IsImageOpened()) return "no image could be opened";
    // The modem phase refuses a PHONE image that ends before the CODE area; that
    // is said now, before anything is written into the phone.
    if (const std::string problem = PhoneImageProblem(station); !problem.empty())
        return refusal("PHONE image", problem);
    // Options, as the boxes set them.
    if (args.Has("--efs-clear")) {
        view.SetChecked(IDC_EFS_CLEAR, true);
        station.OnCheckBoxClicked(IDC_EFS_CLEAR);
    }
    if (args.Has("--boot-update")) {
        view.SetChecked(IDC_BOOT_UPDATE, true);
        station.OnCheckBoxClicked(IDC_BOOT_UPDATE);
    }
    if (args.Has("--nand-mask")) {
        view.SetNandMask(static_cast<unsigned>(nandMask));
        station.OnNandCheck();
    }
    return {};
}
