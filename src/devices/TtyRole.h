#pragma once
// What a tty is to Orvane: a phone model's download interface, its modem port,
// or something else, which is never opened.
//  - a tty whose USB device has a model's vendor and download ids, or whose
//    ORVANE_INTERFACE_CLASS property equals the class GUID (upper case, with
//    braces), is a download interface;
//  - a tty whose USB device has a model's vendor and modem ids is a modem port.
#include <string>
#include <vector>

#include "devices/DeviceBus.h"
#include "devices/PhoneModel.h"
#include "devices/UsbTty.h"

enum class TtyRoleKind { Other, Download, Modem };

struct TtyRole {
    TtyRoleKind kind = TtyRoleKind::Other;
    // The model whose ids matched (points into the models given); null for a
    // download interface known only by its class property, and for others.
    const PhoneModel* model = nullptr;
};

TtyRole RoleOf(const TtyDeviceInfo& device, const std::vector<PhoneModel>& models,
               const std::string& classGuid = GUID_PDA_DOWNLOAD);

// "download interface of model X", "modem port of model X", "other", ...
std::string DescribeRole(const TtyRole& role);
