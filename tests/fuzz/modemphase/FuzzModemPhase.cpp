// The whole modem phase against an adversary modem (ModemPhaseTrial.h): a
// phase that ends completed while the modem does not hold the image stops the
// fuzzer.
#include <cstddef>

#include "ModemPhaseTrial.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (!PlayModemPhase(data, size).sound) __builtin_trap();
    return 0;
}
