#pragma once
// The largest PHONE image the programs take, on every path that carries one:
// a PHONE image chosen by itself, unpacked from a merged image or a package,
// and the images a merged image or a package is built from.
#include <string>

inline constexpr unsigned long long PHONE_SIZE_LIMIT = 20000000;

inline bool PhoneImageFits(unsigned long long size) { return size <= PHONE_SIZE_LIMIT; }

// "N bytes; a PHONE image must be at most 20000000 bytes".
std::string PhoneTooLargeText(unsigned long long size);
