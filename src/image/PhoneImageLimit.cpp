#include "image/PhoneImageLimit.h"

std::string PhoneTooLargeText(unsigned long long size) {
    return std::to_string(size) + " bytes; a PHONE image must be at most " +
           std::to_string(PHONE_SIZE_LIMIT) + " bytes";
}
