// The OS-image phase over the two download links, side by side on the same
// virtual phone in a device testbed: through usbfs (libusb, against the
// testbed's emulated usbfs node) and through the interface's tty (the
// testbed's pseudo-terminal). The engine, the images and the phone are the
// same; only the link differs. Alternate rounds, the best of each counts; the
// ratio usb / tty is printed for information. Both links run under the
// testbed's preload library, whose ioctl handling every usbfs request goes
// through: the usbfs side carries that cost, which a real kernel has not.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "devices/UdevBus.h"
#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "support/EngineWindow.h"
#include "support/Pattern.h"
#include "support/Testbed.h"
#include "support/TestbedPhone.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr int RUN_BOUND_MS = 600000;
constexpr int ROUNDS = 5;

PhoneModel Model(DownloadLinkKind link) {
    PhoneModel model;
    model.section = "bench-phone";
    model.vendor = 0x04e8;
    model.download = 0x1234;
    model.modem = 0x1235;
    model.downloadLink = link;
    return model;
}

// One OS phase of `os` over the link `link`; its time in seconds, or a negative
// number when the run failed.
double OsPhase(Testbed& testbed, DownloadLinkKind link, const std::vector<BYTE>& os, int round) {
    TestbedPhone phone(testbed, PhoneIds{}, "1-" + std::to_string(2 + round));
    if (link == DownloadLinkKind::Usb) phone.DownloadThroughUsbfs();
    UdevBus bus({Model(link)});
    FakeClock clock;  // the stagger and poll pauses are not what is measured
    EngineWindow window("", EngineWindow::Options{&clock, RUN_BOUND_MS, false, &bus});
    window.Select(false, true, false);
    window.SetOs(os);
    PhoneSimConfig cfg;
    cfg.plug = &phone;
    cfg.completeLingerMs = 100;
    cfg.osImage = ImageRef::FromBytes(os);
    PhoneSim sim(cfg);
    if (!sim.Start() || !window.Run([&] { return window.m_usbOpen.load(); })) return -1;
    const auto t0 = Steady::now();
    window.m_dl->StartDownload(0);
    if (!window.Run([&] { return window.m_finished > 0; })) return -1;
    const double elapsed = std::chrono::duration<double>(Steady::now() - t0).count();
    window.WorkerEnds();
    if (!sim.Wait(30000) || !sim.Report().Passed()) {
        std::fprintf(stderr, "%s run: %s\n", DownloadLinkName(link),
                     sim.Report().Summary().c_str());
        return -1;
    }
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (!RunUnderTestbedPreload(argv)) return 1;
    // The OS image may be made smaller for a quick look: usblink_bench [OS MB]
    const std::size_t osMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    Testbed testbed;
    if (!testbed.Error().empty()) {
        std::fprintf(stderr, "testbed: %s\n", testbed.Error().c_str());
        return 1;
    }
    const std::vector<BYTE> os = Pattern(osMb << 20, 5);
    double usb = 1e9, tty = 1e9;
    for (int round = 0; round < ROUNDS; ++round) {
        const double u = OsPhase(testbed, DownloadLinkKind::Usb, os, 2 * round);
        const double t = OsPhase(testbed, DownloadLinkKind::Tty, os, 2 * round + 1);
        std::printf("  OS round %d: usb link %.3f s  tty link %.3f s\n", round, u, t);
        if (u < 0 || t < 0) {
            std::printf("OS phase: run failed\n");
            return 1;
        }
        usb = std::min(usb, u);
        tty = std::min(tty, t);
    }
    std::printf(
        "OS phase %zu MB over the two links, best of %d: usb link %.3f s  tty link %.3f s  ratio "
        "usb/tty %.3f  (informational)\n",
        osMb, ROUNDS, usb, tty, usb / tty);
    return 0;
}
