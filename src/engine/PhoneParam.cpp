/*
 * Builds the table of flash areas for one modem download and turns area types into text for
 * messages. DownloadPhone builds the table anew for each run and walks it in order, so the order
 * of entries here is the order on the wire. The name functions read only their arguments and
 * return string literals, which callers need not free.
 */
#include "engine/PhoneParam.h"

PHONE_PARAM BuildPhoneParam(bool bBootUpdate) {
    PHONE_PARAM param;
    // The start also serves as the offset into the image, so it must be a multiple of
    // DLOAD_BLOCK_DATA. EFS has write length 0 because the phase clears it and writes no blocks
    // there.
    param.pRegions = {
        {AREA_EFS, 0x01700000, 0x06900000, 0, 60000},
        {AREA_CODE, CODE_AREA_START, 0x01500000, AREA_TO_IMAGE_END, 100000},
    };
    if (bBootUpdate) {
        param.pRegions.push_back({AREA_BOOT, 0x00000000, 0x4000, 0x4000, 200000});
        param.pRegions.push_back({AREA_QCSBLHD, 0x00004000, 0x4000, 0x4000, 20000});
        param.pRegions.push_back({AREA_QCSBL, 0x00040000, 0x10000, 0x10000, 20000});
        param.pRegions.push_back({AREA_OEMSBL, 0x00100000, 0x30000, 0x30000, 20000});
        param.pRegions.push_back({AREA_SECDLOAD, 0x00280000, 0x40000, 0x40000, 20000});
    }
    // Counted after the boot areas are added: 2 without them, 7 with them.
    param.nNumRegions = static_cast<int>(param.pRegions.size());
    return param;
}

const char* AreaLongName(int nType) {
    switch (nType) {
        case AREA_BOOT:
            return "BOOT area";
        case AREA_PBL:
            return "PBL area";
        case AREA_QCSBLHD:
            return "QCSBLHD area";
        case AREA_QCSBL:
            return "QCSBL area";
        case AREA_OEMSBL:
            return "OEMSBL area";
        case AREA_SECDLOAD:
            return "SECDLOAD area";
        case AREA_BIB:
            return "BIB area";
        case AREA_EFS:
            return "EFS area";
        default:
            return "CODE area";
    }
}

const char* AreaShortName(int nType, bool bUpgrader) {
    switch (nType) {
        case AREA_BOOT:
            return "BOOT";
        case AREA_PBL:
            return "PBL";
        case AREA_QCSBLHD:
            return "QCSBLHD";
        case AREA_QCSBL:
            return "QCSBL";
        case AREA_OEMSBL:
            return "OEMSBL";
        case AREA_SECDLOAD:
            return "SECDLOAD";
        case AREA_BIB:
            return "BIB";
        case AREA_EFS:
            return "EFS";
        default:
            return bUpgrader ? "CODE" : "Main";
    }
}
