#include "ui/Orvane.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cstring>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/DeviceBusChoice.h"
#include "platform/InstanceLock.h"
#include "station/Station.h"
#include "ui/DialogTemplates.h"
#include "ui/OrvaneDlg.h"
#include "ui/QtMessageLoop.h"

namespace {
// Where a click on a control of dialog 102 goes in the station.
void RouteCommand(COrvaneStation& station, int id) {
    switch (id) {
        case IDC_EBOOT_BUTTON:
            station.OnEbootImage();
            break;
        case IDC_PDA_BUTTON:
            station.OnPdaImage();
            break;
        case IDC_PHONE_BUTTON:
            station.OnPhoneImage();
            break;
        case IDC_NAND_CHECK:
            station.OnNandCheck();
            break;
        case IDC_ONEFILE_MERGY:
            station.OnOneFileMergy();
            break;
        case IDC_STOVRA_MERGY:
            station.OnStovraMergy();
            break;
        case IDC_ALL_RESET:
            station.OnAllReset();
            break;
        case IDC_START_DOWNLOAD:
            station.OnStartDownload();
            break;
        case IDC_ONEFILE_OPEN:
            station.OnOneFileImgOpen();
            break;
        case IDC_START_SELECTED:
            station.OnStartSelected();
            break;
        case IDC_CHECK_EBOOT:
        case IDC_CHECK_PDA:
        case IDC_CHECK_PHONE:
        case IDC_EFS_CLEAR:
        case IDC_BOOT_UPDATE:
            station.OnCheckBoxClicked(id);
            break;
        default:
            break;
    }
}

// The bus directory of "--bus DIR" or "--bus=DIR", or "".
std::string BusArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bus") == 0 && i + 1 < argc) return argv[i + 1];
        if (std::strncmp(argv[i], "--bus=", 6) == 0) return argv[i] + 6;
    }
    return {};
}
}  // namespace

const char* SearchTitle(Variant variant) {
    return variant == Variant::Downloader ? kDownloaderSearchTitle : kUpgraderSearchTitle;
}

const char* OwnTitle(Variant variant) {
    return variant == Variant::Downloader ? DownloaderDialog().title : UpgraderDialog().title;
}

int OrvaneMain(Variant variant, int argc, char** argv) {
    // The newest copy wins: an older copy showing the searched title is ended
    // before this one shows any window. Then this copy takes its own title's lock.
    EndOlderCopy(SearchTitle(variant));
    InstanceLock lock;
    lock.Hold(OwnTitle(variant));

    const std::string busDir = BusArgument(argc, argv);
    QApplication app(argc, argv);
    std::unique_ptr<IDeviceBus> bus = MakeDeviceBus(busDir);

    QtMessageLoop loop;
    COrvaneDlg dlg(variant);
    COrvaneStation station(variant, dlg, loop, *bus, SteadyClock::Instance());

    dlg.OnInitDialog();
    station.OnInitDialog();

    std::unique_ptr<QSocketNotifier> busNotifier;
    if (bus->PollFd() >= 0) {
        busNotifier = std::make_unique<QSocketNotifier>(bus->PollFd(), QSocketNotifier::Read);
        QObject::connect(busNotifier.get(), &QSocketNotifier::activated, &dlg,
                         [&station] { station.OnBusReadable(); });
    }

    dlg.SetCommandRoute([&station](int id) { RouteCommand(station, id); });
    dlg.SetCloseRoute([&station, &busNotifier](CloseReason reason) {
        if (reason == CloseReason::CloseRequest) station.OnClose();
        station.DestroyWindow();
        busNotifier.reset();
        station.OnDestroy();
    });

    dlg.exec();
    return 0;
}
