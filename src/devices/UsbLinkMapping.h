#pragma once
// Which USB devices are download interfaces reached through usbfs, kept apart
// from libudev so that it can be checked without a udev daemon:
//  - a device with the vendor and download ids of a model whose download_link
//    is usb is one;
//  - so is one of a model whose download_link is auto, while no tty of that
//    device's download interface (by its number) is present: a tty, when there
//    is one, is that model's download interface instead;
//  - every other device is left alone here (ttys have their own mapping).
// Arrivals and removals of these devices become notifications of device
// type 5, as those of download ttys do.
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "devices/DeviceBus.h"
#include "devices/PhoneModel.h"
#include "devices/UsbDeviceInfo.h"
#include "devices/UsbLinkSettings.h"
#include "devices/UsbTty.h"

class UsbLinkMapping {
public:
    explicit UsbLinkMapping(std::vector<PhoneModel> models = {});

    // Whether any model may be reached through usbfs (else nothing here is needed).
    bool Used() const;
    // The model whose download interface `device` is by its ids, when that
    // model is reached through usbfs (download_link usb or auto); else null.
    const PhoneModel* ModelOf(const UsbDeviceInfo& device) const;
    // Whether `device` is a download interface reached through usbfs now, with `ttys` present.
    bool IsInterface(const UsbDeviceInfo& device, const std::vector<TtyDeviceInfo>& ttys) const;
    // The usbfs nodes of the present download interfaces, in node order.
    std::vector<std::string> InterfaceNodes(const std::vector<UsbDeviceInfo>& present,
                                            const std::vector<TtyDeviceInfo>& ttys) const;
    // The settings to open `node` with, when it is such an interface now.
    std::optional<UsbLinkSettings> SettingsOf(const std::string& node,
                                              const std::vector<UsbDeviceInfo>& present,
                                              const std::vector<TtyDeviceInfo>& ttys) const;

    // The USB port path of `node`'s phone when it is such an interface now, else "".
    std::string UsbPathOf(const std::string& node, const std::vector<UsbDeviceInfo>& present,
                          const std::vector<TtyDeviceInfo>& ttys) const;

    // The interfaces present when watching starts: their removals are told.
    void TakePresent(const std::vector<UsbDeviceInfo>& present,
                     const std::vector<TtyDeviceInfo>& ttys);
    // The notification for a udev event ("add", "remove"; others give none),
    // with the device's USB port path. A removal is told for a device whose
    // arrival was (or that was present).
    std::optional<DeviceChange> OnEvent(const std::string& action, const UsbDeviceInfo& device,
                                        const std::vector<TtyDeviceInfo>& ttys);

    // Removals for the interfaces told that a tty of theirs, arrived since,
    // has overtaken (an auto model's kernel driver made its tty after the USB
    // device's arrival): one phone is one download interface.
    std::vector<DeviceChange> TakeOvertaken(const std::vector<TtyDeviceInfo>& ttys);

    const std::vector<PhoneModel>& Models() const { return m_models; }

private:
    std::vector<PhoneModel> m_models;
    // The devices whose arrival was told (or that were present at the start), by node.
    std::map<std::string, UsbDeviceInfo> m_told;
};

// Whether `tty` is the tty of `device`'s interface number `interfaceNumber`:
// the tty of that interface or of another of the same USB function (interface
// association, CDC-ACM pair); a tty whose interface number is unknown counts
// as any.
bool IsTtyOfInterface(const TtyDeviceInfo& tty, const UsbDeviceInfo& device, int interfaceNumber);
