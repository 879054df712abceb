#pragma once
// The modem's flash areas as the modem download phase walks them, and their names.
#include <vector>

#include "platform/Types.h"

// Area types (nType).
enum PhoneAreaType : int {
    AREA_CODE = 0,
    AREA_BOOT = 1,
    AREA_PBL = 2,
    AREA_QCSBLHD = 3,
    AREA_QCSBL = 4,
    AREA_OEMSBL = 5,
    AREA_SECDLOAD = 6,
    AREA_BIB = 7,
    AREA_EFS = 8,
};

// dwWriteLen of an area written from its start to the end of the image.
inline constexpr DWORD AREA_TO_IMAGE_END = 0xFFFFFFFF;
// Start of the CODE area; a PHONE image must be larger than this.
inline constexpr DWORD CODE_AREA_START = 0x00380000;

struct PHONE_REGION {
    int nType = AREA_CODE;
    DWORD dwStart = 0;     // modem address and file offset of the first byte
    DWORD dwAreaSize = 0;  // not read by the phase
    DWORD dwWriteLen = 0;  // bytes to write; AREA_TO_IMAGE_END: to the end of the image
    DWORD dwParam = 0;     // ms the erase reply may take
};

struct PHONE_PARAM {
    int nNumRegions = 0;
    std::vector<PHONE_REGION> pRegions;
};

// The table the phase rebuilds at its start: EFS and CODE, then the five boot
// areas when the modem boot loader is updated too.
PHONE_PARAM BuildPhoneParam(bool bBootUpdate);

// "CODE area", "BOOT area", … for erase messages; unknown types read as CODE.
const char* AreaLongName(int nType);
// "Main"/"CODE" (by variant), "BOOT", … for progress texts.
const char* AreaShortName(int nType, bool bUpgrader);
