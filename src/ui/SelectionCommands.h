#pragma once
// The clicks of Steps 1 and 2 (image buttons, option boxes, NAND commands,
// merges, one-file image, ALL RESET) handed to the station's handlers: the
// same in the single window and the station window.
class COrvaneStation;

// Whether `controlId` is one of those controls.
bool IsSelectionCommand(int controlId);
// Hands the click of `controlId` to its handler; false when it is none of them.
bool RouteSelectionCommand(COrvaneStation& station, int controlId);
