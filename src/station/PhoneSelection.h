#pragma once
// What every phone of a multi-phone station is written with: the images and
// options chosen in a station (COrvaneStation, through the same handlers the
// window and `orvane-cli flash` use), taken once before the first phone
// arrives. The image buffers stay in that station, which outlives the phones,
// and nothing changes them while phones are written.
#include "engine/DownloadOwner.h"
#include "image/DownloadInfo.h"

class CDloadFile;
class COrvaneStation;

struct PhoneSelection {
    Variant variant = Variant::Downloader;
    // What is written, and the options, as the engine reads them.
    bool eboot = false, pda = false, phone = false;
    bool efsClear = false, bootUpdate = false;
    bool nandCmd = false;
    unsigned nandMask = 0;
    // The user upgrader's package: which images it has.
    bool hasEboot = false, hasPda = false, hasPhone = false;
    DownloadInfo info;
    CDloadFile* phoneFile = nullptr;

    // The selection of `station` now.
    static PhoneSelection Of(COrvaneStation& station);
    bool AnyImage() const { return eboot || pda || phone; }
    // The tick of an option box as the engineering downloader's engine reads it.
    bool Ticked(int controlId) const;
};
