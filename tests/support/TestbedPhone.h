#pragma once
// The virtual phone's faces as USB devices of a device testbed: plugging a face
// in adds a USB device with the phone's ids for that face (the download or the
// modem product id), its interface and its tty, all in the phone's socket;
// unplugging removes them. The download face may instead be a USB device with
// a bulk interface and no tty, driven through usbfs: the phone's boot loader
// then speaks through a UsbfsStream, unchanged. Give it to the phone as its
// plug (in this process, or through a PlugServer to the orvane-phonesim
// program).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "phonesim/PhoneSimConfig.h"
#include "support/BulkUsbDevice.h"
#include "support/Testbed.h"
#include "support/UsbfsStream.h"

// A phone model's USB ids, four hex digits each, and the serial number of a
// phone's USB device (none when empty).
struct PhoneIds {
    std::string vendor = "04e8";
    std::string download = "1234";
    std::string modem = "1235";
    std::string serial;
};

class TestbedPhone final : public ISimPlug {
public:
    TestbedPhone(Testbed& testbed, PhoneIds ids, std::string usbPath = "1-1.2")
        : m_testbed(testbed), m_ids(std::move(ids)), m_usbPath(std::move(usbPath)) {}

    // More udev properties of a face's tty.
    void SetProperties(SimFace face, std::vector<std::pair<std::string, std::string>> properties);
    // From the next plugging on, the download face is a USB device with a bulk
    // interface (reached through usbfs), its interface held by `kernelDriver`
    // when one is named.
    void DownloadThroughUsbfs(std::string kernelDriver = {});
    // The usbfs side of the download face while it is plugged in that way, or null.
    UsbfsDevice* DownloadUsbfs() const;

    // The face's tty appears; returns a copy of its master that the caller owns.
    int Plug(SimFace face, std::string& error) override;
    void Unplug(SimFace face) override;

    // The /dev node of the face's present tty, or "" when it is not plugged in.
    std::string Node(SimFace face) const;
    // The faces plugged in so far, in order ("download", "modem", ...).
    std::vector<std::string> Plugged() const;

private:
    // The download face through usbfs while it is plugged in.
    struct UsbfsFace {
        BulkUsbDevice usb;
        UsbfsDevice* device = nullptr;  // the testbed's
        std::unique_ptr<UsbfsStream> stream;
    };
    int PlugUsbfs(std::string& error);

    Testbed& m_testbed;
    const PhoneIds m_ids;
    const std::string m_usbPath;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_properties[2];
    std::optional<UsbTty> m_present[2];
    std::optional<std::string> m_usbfsDriver;  // set: the download face goes through usbfs
    std::optional<UsbfsFace> m_usbfs;
    std::vector<std::string> m_plugged;
};
