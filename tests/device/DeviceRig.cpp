/*
 * Prepares the files, environment and arguments with which the device tests run orvane-cli against
 * a virtual phone. The constructor writes the images and a devices.ini; UseUsbfs, called before a
 * program or phone starts, rewrites that model and changes the phone to match. Every program
 * started here gets its environment from UnderTestbed, so it reads the same devices.ini.
 */
#include "device/DeviceRig.h"

#include "support/Files.h"
#include "support/WaitFor.h"

namespace {

// `more` lands inside the model's section, so it must hold whole lines of keys.
bool WriteModel(const std::string& path, const PhoneIds& ids, const std::string& more) {
    const std::string ini = "[test-phone]\nname = Test Phone\nvendor = " + ids.vendor +
                            "\ndownload = " + ids.download + "\nmodem = " + ids.modem + "\n" + more;
    return WriteBytes(path, {ini.begin(), ini.end()});
}

}  // namespace

DeviceRig::DeviceRig() {
    // EXPECT rather than ASSERT, as gtest's fatal checks return and cannot be used in a
    // constructor.
    EXPECT_EQ(testbed.Error(), "");
    EXPECT_TRUE(images.WriteTo(dir.Path()));
    EXPECT_TRUE(WriteModel(devicesIni, ids, ""));
}

void DeviceRig::UseUsbfs(const std::string& linkKeys, const std::string& kernelDriver) {
    EXPECT_TRUE(WriteModel(devicesIni, ids, linkKeys));
    phone.DownloadThroughUsbfs(kernelDriver);
}

ChildOptions DeviceRig::UnderTestbed() const {
    ChildOptions options;
    options.setEnv = testbed.ProgramEnvironment();
    options.setEnv.push_back("XDG_RUNTIME_DIR=" + dir.Path());
    options.setEnv.push_back("ORVANE_DEVICES=" + devicesIni);
    options.unsetEnv = {"ORVANE_BUS"};
    options.cwd = dir.Path();
    return options;
}

PhoneSimConfig DeviceRig::Phone(bool withEboot, bool withOs, bool withPhone) {
    PhoneSimConfig cfg = images.Phone("", withEboot, withOs, withPhone);
    // The configuration points at the rig's own phone, so the rig must outlive a PhoneSim built
    // from it.
    cfg.plug = &phone;
    return cfg;
}

std::vector<std::string> DeviceRig::CliFlashArgs(const std::vector<std::string>& more,
                                                 bool withPhone) const {
    // The command stays first, where a caller may replace it; the timeout is in seconds, 120000 /
    // 1000 = 120.
    std::vector<std::string> args = {"flash",
                                     "--eboot",
                                     Path("e.nb0"),
                                     "--pda",
                                     Path("p.bin"),
                                     "--timeout",
                                     std::to_string(DEVICE_RUN_BOUND_MS / 1000)};
    if (withPhone) args.insert(args.end(), {"--phone", Path("m.bin")});
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::unique_ptr<ChildProcess> DeviceRig::StartCliFlash(const std::vector<std::string>& more,
                                                       bool withPhone) {
    return std::make_unique<ChildProcess>(ORVANE_CLI_EXE, CliFlashArgs(more, withPhone),
                                          UnderTestbed());
}

bool DeviceRig::ProgramWatches() const {
    return WaitFor([&] { return testbed.Listeners() > 0; });
}

std::string DeviceRig::Doctor(bool fileModesHold) const {
    ChildOptions options = UnderTestbed();
    options.fileModesHold = fileModesHold;
    ChildProcess run(ORVANE_CLI_EXE, {"doctor"}, options);
    // Only the ending is checked, not the status, since doctor also exits with 1 when it reports a
    // failed check.
    EXPECT_TRUE(run.Wait(DEVICE_RUN_BOUND_MS).has_value());
    return run.Out();
}
