/*
 * Flattens a station's current choices into one value and answers the engine's option-box queries
 * from that copy, without going back to the station.
 */
#include "station/PhoneSelection.h"

#include "station/Station.h"

PhoneSelection PhoneSelection::Of(COrvaneStation& station) {
    PhoneSelection s;
    OwnerState& state = station.State();
    s.variant = station.GetVariant();
    // The station answers for either program: the boxes, or the upgrader's flags.
    s.eboot = station.IsChecked(IDC_CHECK_EBOOT);
    s.pda = station.IsChecked(IDC_CHECK_PDA);
    s.phone = station.IsChecked(IDC_CHECK_PHONE);
    s.bootUpdate = station.IsChecked(IDC_BOOT_UPDATE);
    // Taken from the owner state, not from a box, yet Ticked answers IDC_EFS_CLEAR with it.
    s.efsClear = state.bEfsClear;
    s.nandCmd = state.bNandCmd;
    s.nandMask = state.nNandMask;
    s.hasEboot = state.bHasEboot;
    s.hasPda = state.bHasPda;
    s.hasPhone = state.bHasPhone;
    s.info = station.Info();
    // Only the address is kept, so `station` must outlive the selection.
    s.phoneFile = &station.PhoneFile();
    return s;
}

bool PhoneSelection::Ticked(int controlId) const {
    switch (controlId) {
        case IDC_CHECK_EBOOT:
            return eboot;
        case IDC_CHECK_PDA:
            return pda;
        case IDC_CHECK_PHONE:
            return phone;
        case IDC_EFS_CLEAR:
            return efsClear;
        case IDC_BOOT_UPDATE:
            return bootUpdate;
        default:
            // An id outside these five reads as unticked.
            return false;
    }
}
