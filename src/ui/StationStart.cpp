#include "ui/StationStart.h"

#include "engine/Messages.h"
#include "ledger/StationFleet.h"
#include "station/Station.h"
#include "ui/SelectionView.h"

namespace {
// The NAND commands' mask is 15 bits wide.
constexpr unsigned long kMaxNandMask = 0x7FFF;

bool ParseMask(const std::string& text, unsigned& mask) {
    if (text.empty() || text.size() > 8) return false;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value == 0 || value > kMaxNandMask) return false;
    mask = static_cast<unsigned>(value);
    return true;
}
}  // namespace

bool StationStartArgs::Parse(const std::vector<std::string>& args, std::string& error) {
    const std::pair<const char*, std::string StationStartArgs::*> files[] = {
        {"--eboot", &StationStartArgs::eboot},
        {"--pda", &StationStartArgs::pda},
        {"--phone", &StationStartArgs::phone},
        {"--image", &StationStartArgs::image},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--station") {
            station = true;
            continue;
        }
        if (a == "--start") {
            start = true;
            continue;
        }
        if (a == "--efs-clear") {
            efsClear = true;
            continue;
        }
        if (a == "--boot-update") {
            bootUpdate = true;
            continue;
        }
        bool taken = false;
        for (const auto& [option, member] : files) {
            if (a != option) continue;
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = std::string(option) + " wants a file";
                return false;
            }
            this->*member = args[++i];
            taken = true;
        }
        if (taken) continue;
        if (a == "--fleet" || a == "--station-id") {
            // Said without the value: a URL may hold a password.
            const std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
            const std::string wrong = a == "--fleet" ? CStationFleet::UrlError(value)
                                                     : CStationFleet::StationIdError(value);
            if (!wrong.empty()) {
                error = wrong;
                return false;
            }
            (a == "--fleet" ? fleet : stationId) = value;
            ++i;
            continue;
        }
        if (a == "--nand-mask") {
            unsigned mask = 0;
            if (i + 1 >= args.size() || !ParseMask(args[i + 1], mask)) {
                error = "--nand-mask wants a number from 1 to 32767";
                return false;
            }
            nandMask = mask;
            ++i;
        }
    }
    if (!phone.empty() && !image.empty()) {
        error = "--phone and --image cannot be given together";
        return false;
    }
    if (AnyImage() && !start) {
        error = "images on the command line go with --station --start";
        return false;
    }
    if ((!fleet.empty() || !stationId.empty()) && !station) {
        error = "--fleet and --station-id go with --station";
        return false;
    }
    if (start && !station) {
        error = "--start goes with --station";
        return false;
    }
    if (start && !AnyImage()) {
        error = "--start wants an image (--eboot, --pda, --phone or --image)";
        return false;
    }
    return true;
}

std::string ChooseStartImages(const StationStartArgs& args, COrvaneStation& selection,
                              CSelectionView& view) {
    view.SetAnswered(true);
    auto refusal = [&](const std::string& what) {
        view.SetAnswered(false);
        const std::string reason = selection.LastRefusal();
        return what + " refused" + (reason.empty() ? "" : ": " + reason);
    };
    const struct {
        const std::string& path;
        void (COrvaneStation::*handler)();
        int check;
        const char* name;
    } buttons[] = {
        {args.eboot, &COrvaneStation::OnEbootImage, IDC_CHECK_EBOOT, "eboot"},
        {args.pda, &COrvaneStation::OnPdaImage, IDC_CHECK_PDA, "pda"},
        {args.phone, &COrvaneStation::OnPhoneImage, IDC_CHECK_PHONE, "phone"},
    };
    for (const auto& b : buttons) {
        if (b.path.empty()) continue;
        view.AnswerFile(b.path);
        (selection.*b.handler)();
        if (!view.IsChecked(b.check)) return refusal(std::string(b.name) + " image " + b.path);
    }
    if (!args.image.empty()) {
        view.AnswerFile(args.image);
        selection.OnOneFileImgOpen();
        if (!selection.IsImageOpened()) return refusal("merged image " + args.image);
    }
    if (!selection.IsImageOpened()) {
        view.SetAnswered(false);
        return "no image could be opened";
    }
    if (args.efsClear) {
        view.SetChecked(IDC_EFS_CLEAR, true);
        selection.OnCheckBoxClicked(IDC_EFS_CLEAR);
    }
    if (args.bootUpdate) {
        view.SetChecked(IDC_BOOT_UPDATE, true);
        selection.OnCheckBoxClicked(IDC_BOOT_UPDATE);
    }
    if (args.nandMask) {
        view.AnswerNand(*args.nandMask);
        selection.OnNandCheck();
    }
    view.SetAnswered(false);
    return {};
}
