#pragma once
// The virtual phone's faces as USB devices of a device testbed: plugging a face
// in adds a USB device with the phone's ids for that face (the download or the
// modem product id), its interface and its tty, all in the phone's socket;
// unplugging removes them. Give it to the phone as its plug (in this process,
// or through a PlugServer to the orvane-phonesim program).
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "phonesim/PhoneSimConfig.h"
#include "support/Testbed.h"

// A phone model's USB ids, four hex digits each.
struct PhoneIds {
    std::string vendor = "04e8";
    std::string download = "1234";
    std::string modem = "1235";
};

class TestbedPhone final : public ISimPlug {
public:
    TestbedPhone(Testbed& testbed, PhoneIds ids, std::string usbPath = "1-1.2")
        : m_testbed(testbed), m_ids(std::move(ids)), m_usbPath(std::move(usbPath)) {}

    // More udev properties of a face's tty.
    void SetProperties(SimFace face, std::vector<std::pair<std::string, std::string>> properties);

    // The face's tty appears; returns a copy of its master that the caller owns.
    int Plug(SimFace face, std::string& error) override;
    void Unplug(SimFace face) override;

    // The /dev node of the face's present tty, or "" when it is not plugged in.
    std::string Node(SimFace face) const;
    // The faces plugged in so far, in order ("download", "modem", ...).
    std::vector<std::string> Plugged() const;

private:
    Testbed& m_testbed;
    const PhoneIds m_ids;
    const std::string m_usbPath;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_properties[2];
    std::optional<UsbTty> m_present[2];
    std::vector<std::string> m_plugged;
};
