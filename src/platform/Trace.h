#pragma once
// Developer trace: printf-style lines on stderr, only when ORVANE_DEBUG=1.
// Never shown to the operator otherwise.
#include <cstdarg>

bool TraceEnabled();
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceV(const char* format, va_list args);
