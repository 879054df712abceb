#pragma once
// How the phone's time on one link ended.
enum class SimLinkEnd {
    Complete,    // boot loader: PDA_CMD_COMPLETE taken
    HandOver,    // boot loader: left for modem download mode
    HostClosed,  // the host closed the link
    Unplugged,   // unplug fault or Unplug()
    Woken,       // stop
    Failed,      // the link itself failed
};
