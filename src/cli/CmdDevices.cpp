// orvane-cli devices: the USB ttys present, and the USB devices that have no
// tty, with their ids, what they are to Orvane and the link it uses; --watch
// follows them as they come and go.
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/DeviceList.h"
#include "cli/Interrupt.h"
#include "devices/DevicesIni.h"
#include "devices/UdevTtyMapping.h"
#include "devices/UdevTtys.h"
#include "devices/UdevUsbDevices.h"
#include "platform/PollMessageLoop.h"

namespace {

constexpr char kHelp[] =
    "usage: orvane-cli devices [--watch [--count N] [--timeout S]]\n"
    "\n"
    "Lists every USB tty present, then every USB device that has no tty (hubs\n"
    "aside): its node, vendor:product, driver, USB path, role (download interface\n"
    "of model X, modem port of model X, other) and the link Orvane uses for it\n"
    "(tty; usb: through usbfs; \"tty (none present)\": no kernel driver made one),\n"
    "by the phone models of devices.ini. With the phone connected in its download\n"
    "mode, this shows the ids to write into devices.ini, and whether its download\n"
    "interface has a tty (else set download_link = usb); after the boot loader\n"
    "hands over, the same shows the modem port's ids.\n"
    "  --watch      then print each tty and each USB device as it comes and goes\n"
    "               (a USB device of no model with its name, and marked when it\n"
    "               may be a phone in download mode), until Ctrl-C\n"
    "  --count N    with --watch: end after N arrivals and removals\n"
    "  --timeout S  with --watch: end after S seconds\n";

int Run(const std::vector<std::string>& argv, CliIo& io) {
    CliArgs args({"--count", "--timeout"}, {"--watch"});
    std::string error;
    if (!args.Parse(argv, error) || !args.Positional().empty()) {
        io.err << "devices: " << (error.empty() ? "takes no file argument" : error) << "\n"
               << kHelp;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << kHelp;
        return CLI_OK;
    }
    long long count = -1, timeoutS = -1;
    if ((args.Has("--count") || args.Has("--timeout")) && !args.Has("--watch")) {
        io.err << "devices: --count and --timeout go with --watch\n";
        return CLI_USAGE;
    }
    if ((args.Has("--count") && !ParsePositive(args.Value("--count"), count)) ||
        (args.Has("--timeout") && !ParsePositive(args.Value("--timeout"), timeoutS))) {
        io.err << "devices: --count and --timeout want a positive number\n";
        return CLI_USAGE;
    }

    // The roles need the models; a wrong or missing file still lets the ids be read.
    const DevicesIni devices = LoadDevicesIni(HostEnv::Process());
    if (const std::string problem = DevicesIniProblem(devices, "the list below");
        !problem.empty()) {
        io.err << "devices: " << problem << "\n";
    }
    UdevTtys udev;
    UdevUsbDevices usb;
    if (!udev.Usable() || !usb.Usable()) {
        io.err << "devices: udev cannot be reached\n";
        return CLI_FAILED;
    }
    if (!args.Has("--watch")) {
        io.out << FormatDeviceTable(udev.Present(), usb.Present(true), devices.models);
        return CLI_OK;
    }

    if (!udev.StartWatching() || !usb.StartWatching()) {
        io.err << "devices: cannot watch udev's ttys and USB devices\n";
        return CLI_FAILED;
    }
    io.out << FormatDeviceTable(udev.Present(), usb.Present(true), devices.models) << std::flush;
    PollMessageLoop loop;
    long long seen = 0;
    // A model without a modem id: the tty that arrives on its phone's path
    // after the hand-over is its modem port, said with the ids to add.
    UdevTtyMapping handOver(devices.models);
    handOver.SawDownloadFaces(udev.Present());
    for (const UsbDeviceInfo& device : usb.Present(true)) {
        handOver.SawDownloadFace(device.usbPath, device.vendorId, device.productId);
    }
    loop.Watch(udev.PollFd(), [&] {
        for (const UdevTtyEvent& event : udev.TakeEvents()) {
            handOver.OnEvent(event.action, event.device);
            io.out << FormatTtyChange(event.action, event.device, devices.models);
            for (const std::string& note : handOver.TakeNotes()) io.out << note << "\n";
            io.out << std::flush;
            ++seen;
        }
    });
    // Every USB device, with its name: the user tells the phone by it.
    loop.Watch(usb.PollFd(), [&] {
        for (const UdevUsbEvent& event : usb.TakeEvents()) {
            const std::vector<TtyDeviceInfo> ttys = udev.Present();
            if (event.action == "add") {
                handOver.SawDownloadFace(event.device.usbPath, event.device.vendorId,
                                         event.device.productId);
            }
            io.out << FormatUsbChange(event.action, event.device, ttys, devices.models)
                   << std::flush;
            ++seen;
        }
    });
    WatchUntilInterrupted(loop, seen, count, timeoutS);
    return CLI_OK;
}

}  // namespace

extern const CliCommand kCmdDevices = {
    "devices", "list USB ttys and devices with their ids, roles and links", &Run};
