#pragma once
// `orvane --station --start`: the images and options given on the command
// line (--eboot, --pda, --phone, --image, --efs-clear, --boot-update,
// --nand-mask, as `orvane-cli flash` takes them), chosen through the
// selection's handlers as an operator chooses them in Steps 1 and 2; and
// what `orvane --station` takes as the terminal station does (--fleet URL,
// --station-id ID).
#include <optional>
#include <string>
#include <vector>

class COrvaneStation;
class CSelectionView;

struct StationStartArgs {
    bool station = false;  // --station
    bool start = false;    // --start
    std::string eboot, pda, phone, image;
    bool efsClear = false, bootUpdate = false;
    std::optional<unsigned> nandMask;
    std::string fleet;      // --fleet URL: checked, never said
    std::string stationId;  // --station-id ID

    // The arguments of the program (argv[1..]); false with `error` for one
    // that is wrong. Arguments of others (--bus DIR, --from-menu, Qt's) are
    // left alone.
    bool Parse(const std::vector<std::string>& args, std::string& error);
    bool AnyImage() const { return !eboot.empty() || !pda.empty() || !phone.empty() || !image.empty(); }
};

// Chooses the images and options of `args` in `selection` (whose view is
// `view`); the reason of a refusal, or "" when everything was taken.
std::string ChooseStartImages(const StationStartArgs& args, COrvaneStation& selection,
                              CSelectionView& view);
