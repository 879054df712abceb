#pragma once
// The watching commands' wait for Ctrl-C or SIGTERM (CInterruptWatch).
#include "platform/InterruptWatch.h"

class PollMessageLoop;

// The watching commands' loop: runs `loop` until Ctrl-C, until `seen` reaches
// `count` (when count > 0) or for `timeoutS` seconds (when timeoutS > 0).
void WatchUntilInterrupted(PollMessageLoop& loop, const long long& seen, long long count,
                           long long timeoutS);
