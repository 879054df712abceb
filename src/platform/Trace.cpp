/*
 * Formats messages to stderr behind a switch; Trace packs its arguments for TraceV.
 */
#include "platform/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool TraceEnabled() {
    // Evaluated once, on the first call, so changing the variable later has no effect.
    static const bool enabled = [] {
        const char* value = std::getenv("ORVANE_DEBUG");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void TraceV(const char* format, va_list args) {
    if (!TraceEnabled()) return;
    std::vfprintf(stderr, format, args);
}

void Trace(const char* format, ...) {
    if (!TraceEnabled()) return;
    va_list args;
    va_start(args, format);
    TraceV(format, args);
    va_end(args);
}
