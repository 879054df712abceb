#pragma once
// What a USB device's descriptors (sysfs `descriptors`: the device descriptor
// and its configurations, as the device sent them) say of it that a user
// looking for a phone in download mode wants to know.
#include <string>
#include <vector>

// "vendor-specific bulk interface" when an interface is of class ff with two
// endpoints or more, "CDC-ACM function" when one is of class 02 subclass 02;
// "" otherwise. Descriptors that run past the bytes given end the walk.
std::string DownloadModeHint(const std::vector<unsigned char>& descriptors);
