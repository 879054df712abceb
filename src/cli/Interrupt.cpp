#include "cli/Interrupt.h"

#include "platform/PollMessageLoop.h"

void WatchUntilInterrupted(PollMessageLoop& loop, const long long& seen, long long count,
                           long long timeoutS) {
    CInterruptWatch interrupt;
    // The callback is empty because the wake-up alone matters: the condition below is then tested
    // again.
    if (interrupt.Fd() >= 0) loop.Watch(interrupt.Fd(), [] {});
    loop.RunUntil([&] { return interrupt.Interrupted() || (count > 0 && seen >= count); },
                  timeoutS > 0 ? static_cast<int>(timeoutS * 1000) : -1);
}
