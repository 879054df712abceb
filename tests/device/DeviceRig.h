#pragma once
// What the device tests share: a testbed, a folder with the three images and a
// devices.ini naming the phone model, the virtual phone's faces as the
// testbed's USB devices (in the socket 1-1.2, with the model's ids), and the
// programs started under the testbed with no virtual bus and that devices.ini.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "phonesim/PhoneSim.h"
#include "support/ChildProcess.h"
#include "support/ImageSet.h"
#include "support/TempDir.h"
#include "support/Testbed.h"
#include "support/TestbedPhone.h"

// Bound of a whole run under the testbed; far above what one takes.
inline constexpr int DEVICE_RUN_BOUND_MS = 120000;

struct DeviceRig {
    DeviceRig();

    // The model's download interface is reached through usbfs: `linkKeys` go
    // into its section of devices.ini, and the phone's download face becomes a
    // USB device with a bulk interface (held by `kernelDriver` when named).
    void UseUsbfs(const std::string& linkKeys = "download_link = usb\n",
                  const std::string& kernelDriver = {});

    std::string Path(const std::string& name) const { return dir / name; }
    // The environment of a program under the testbed: its variables, no
    // virtual bus, the model's devices.ini, and its own runtime directory.
    ChildOptions UnderTestbed() const;
    // The virtual phone in this process, expecting the images chosen.
    PhoneSimConfig Phone(bool withEboot = true, bool withOs = true, bool withPhone = true);
    // The arguments of orvane-cli flash with the images (the PHONE image too
    // when `withPhone`), and `more`.
    std::vector<std::string> CliFlashArgs(const std::vector<std::string>& more = {},
                                          bool withPhone = true) const;
    // orvane-cli flash with those arguments, under the testbed.
    std::unique_ptr<ChildProcess> StartCliFlash(const std::vector<std::string>& more = {},
                                                bool withPhone = true);
    // Waits until a program under the testbed watches for its uevents.
    bool ProgramWatches() const;
    // What orvane-cli doctor prints under the testbed; `fileModesHold` as in ChildOptions.
    std::string Doctor(bool fileModesHold) const;

    Testbed testbed;
    TempDir dir{"orvane-device"};
    ImageSet images{20000, 300000, 0x00380000 + 4096};
    PhoneIds ids;
    std::string devicesIni = dir / "devices.ini";
    TestbedPhone phone{testbed, ids};
};
