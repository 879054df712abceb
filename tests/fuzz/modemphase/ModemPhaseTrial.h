#pragma once
// One modem phase (DownloadPhone, as a downloader's phone worker runs it)
// played against an AdversaryModem in virtual time, and judged by the modem.
//
// Input: an options byte (bit 0 EFS clear, bit 1 boot-loader update, bit 2 the
// user upgrader's variant, bit 3 the script with skips), a byte that sizes the CODE area (1 to 4 blocks, the
// last one whole or not), then the modem's script (AdversaryModem.h).
//
// The verdict: a failed phase is always allowed. A phase that ends completed
// must leave every area it writes equal to the image at its offset, each of
// its blocks and its erase acknowledged by the modem, and no byte at the modem
// outside a frame or a block.
#include <cstddef>
#include <string>

#include "platform/Types.h"

struct ModemPhaseVerdict {
    bool completed = false;
    bool sound = true;
    std::string why;  // what the modem holds against a completed phase
};

ModemPhaseVerdict PlayModemPhase(const BYTE* data, std::size_t size);
