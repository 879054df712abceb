#include "ui/SelectionCommands.h"

#include "engine/Messages.h"
#include "station/Station.h"

bool IsSelectionCommand(int id) {
    switch (id) {
        case IDC_EBOOT_BUTTON:
        case IDC_PDA_BUTTON:
        case IDC_PHONE_BUTTON:
        case IDC_NAND_CHECK:
        case IDC_ONEFILE_MERGY:
        case IDC_STOVRA_MERGY:
        case IDC_ALL_RESET:
        case IDC_ONEFILE_OPEN:
        case IDC_CHECK_EBOOT:
        case IDC_CHECK_PDA:
        case IDC_CHECK_PHONE:
        case IDC_EFS_CLEAR:
        case IDC_BOOT_UPDATE:
            return true;
        default:
            return false;
    }
}

bool RouteSelectionCommand(COrvaneStation& s, int id) {
    switch (id) {
        case IDC_EBOOT_BUTTON:
            s.OnEbootImage();
            return true;
        case IDC_PDA_BUTTON:
            s.OnPdaImage();
            return true;
        case IDC_PHONE_BUTTON:
            s.OnPhoneImage();
            return true;
        case IDC_NAND_CHECK:
            s.OnNandCheck();
            return true;
        case IDC_ONEFILE_MERGY:
            s.OnOneFileMergy();
            return true;
        case IDC_STOVRA_MERGY:
            s.OnStovraMergy();
            return true;
        case IDC_ALL_RESET:
            s.OnAllReset();
            return true;
        case IDC_ONEFILE_OPEN:
            s.OnOneFileImgOpen();
            return true;
        case IDC_CHECK_EBOOT:
        case IDC_CHECK_PDA:
        case IDC_CHECK_PHONE:
        case IDC_EFS_CLEAR:
        case IDC_BOOT_UPDATE:
            s.OnCheckBoxClicked(id);
            return true;
        default:
            return false;
    }
}
