#include "ui/Orvane.h"

#include <unistd.h>

#include <QApplication>
#include <csignal>
#include <QGuiApplication>
#include <QMessageBox>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "devices/DesktopRunGuard.h"
#include "devices/DeviceBusChoice.h"
#include "platform/Clock.h"
#include "platform/HostEnv.h"
#include "platform/InstanceLock.h"
#include "platform/UserFolders.h"
#include "setup/StartupNotices.h"
#include "ui/DialogTemplates.h"
#include "ui/InfoArguments.h"
#include "ui/OrvaneWindow.h"
#include "ui/StationLayout.h"
#include "ui/StationWindow.h"

namespace {
// Said by a copy that finds another one writing a phone, before it ends.
const char kOtherCopyWritingText[] =
    "A download is running in the other window, which has been brought to the front. "
    "Start the program again once it has ended.";

// The bus directory of "--bus DIR" or "--bus=DIR", or "".
std::string BusArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bus") == 0 && i + 1 < argc) return argv[i + 1];
        if (std::strncmp(argv[i], "--bus=", 6) == 0) return argv[i] + 6;
    }
    return {};
}

bool HasArgument(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

// A start from the menu works in the state folder, made if needed, so that the
// device log, extracted images and description files never land in $HOME.
// Returns what went wrong ("" when the folder is the working folder now).
std::string EnterStateFolder() {
    const std::string folder = StateFolder(HostEnv::Process());
    std::string error;
    if (!MakeFolder(folder, error)) return error;
    if (::chdir(folder.c_str()) != 0) return "cannot enter " + folder + ": " + std::strerror(errno);
    return {};
}

// Tells the user that the other copy writes a phone: on stderr, and in a box
// where a user can see one (a platform that draws nowhere would wait for ever).
int RefuseBesideWritingCopy(const char* title, int argc, char** argv) {
    std::fprintf(stderr, "%s\n", kOtherCopyWritingText);
    QApplication app(argc, argv);
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        QMessageBox::information(nullptr, QString::fromUtf8(title),
                                 QString::fromUtf8(kOtherCopyWritingText));
    }
    return 1;
}

// The notices of a start: the state folder of a menu start, what keeps the
// program from seeing phones.
std::vector<std::string> StartNotices(int argc, char** argv, const std::string& busDir) {
    std::vector<std::string> notices;
    if (HasArgument(argc, argv, kFromMenuOption)) {
        if (const std::string error = EnterStateFolder(); !error.empty()) {
            notices.push_back("files are written in the current folder: " + error);
        }
    }
    for (std::string& notice : StartupNotices(HostEnv::Process(), busDir)) {
        notices.push_back(std::move(notice));
    }
    return notices;
}

// `orvane --station`: the station window. It ends an idle single window or an
// idle station window first (both would take the same phones); one that is
// writing is left to finish, and this copy does not start.
int StationMain(int argc, char** argv) {
    StationStartArgs start;
    std::string error;
    if (!start.Parse(std::vector<std::string>(argv + 1, argv + argc), error)) {
        std::fprintf(stderr, "orvane: %s (see orvane --help)\n", error.c_str());
        return 2;
    }
    for (const char* title : {kStationTitle, kDownloaderSearchTitle}) {
        if (EndOlderCopy(title) == OlderCopy::Writing) return RefuseBesideWritingCopy(kStationTitle, argc, argv);
    }
    InstanceLock lock;
    lock.Hold(kStationTitle);
    const std::string busDir = BusArgument(argc, argv);
    std::vector<std::string> notices = StartNotices(argc, argv, busDir);

    QApplication app(argc, argv);
    COrvaneStationWindow* shown = nullptr;
    std::unique_ptr<IDeviceBus> bus = MakeDeviceBus(busDir, [&](const std::string& note) {
        if (shown) {
            shown->Note(note);
        } else {
            notices.push_back(note);
        }
    });
    COrvaneStationWindow window(*bus, SteadyClock::Instance());
    window.SetRunGuard(MakeDesktopRunGuard(ChosenBusDirectory(busDir).empty()));
    window.SetInstanceLock(&lock);
    window.SetStateFolder(StateFolder(HostEnv::Process()));
    window.SetFleet(start.fleet);
    window.SetStationId(start.stationId);
    if (const std::string config = ConfigFolder(HostEnv::Process()); !config.empty())
        window.SetPortsFile(config + "/ports.ini");
    window.SetStartNotices(std::move(notices));
    window.DrainOnSignals();
    shown = &window;
    window.Start(start);
    window.Exec();
    return 0;
}
}  // namespace

const char* SearchTitle(Variant variant) {
    return variant == Variant::Downloader ? kDownloaderSearchTitle : kUpgraderSearchTitle;
}

const char* OwnTitle(Variant variant) {
    return variant == Variant::Downloader ? DownloaderDialog().title : UpgraderDialog().title;
}

int OrvaneMain(Variant variant, int argc, char** argv) {
    // --help and --version are answered before any other copy is looked at.
    if (const auto answered = AnswerInfoArguments(variant, argc, argv, std::cout)) return *answered;
    // A closed pipe or socket fails its write; it never ends a phone's run.
    std::signal(SIGPIPE, SIG_IGN);
    // The newest copy wins over an idle one, which is ended before this one
    // shows any window; a copy writing a phone is left to finish. Then this
    // copy takes its own title's lock.
    if (variant == Variant::Downloader && HasArgument(argc, argv, "--station")) {
        return StationMain(argc, argv);
    }
    // The engineering downloader's single window ends an idle station window
    // too, as the station window ends it: both would take the same phones.
    std::vector<const char*> olderTitles = {SearchTitle(variant)};
    if (variant == Variant::Downloader) olderTitles.push_back(kStationTitle);
    for (const char* title : olderTitles) {
        if (EndOlderCopy(title) == OlderCopy::Writing) {
            return RefuseBesideWritingCopy(OwnTitle(variant), argc, argv);
        }
    }
    InstanceLock lock;
    lock.Hold(OwnTitle(variant));

    const std::string busDir = BusArgument(argc, argv);
    std::vector<std::string> notices = StartNotices(argc, argv, busDir);

    QApplication app(argc, argv);
    // What the bus says for the user (the file the phone models came from, a
    // modem port found by its USB path) goes into the window's log; before the
    // window is there, with the start-up notices.
    COrvaneWindow* shown = nullptr;
    std::unique_ptr<IDeviceBus> bus = MakeDeviceBus(busDir, [&](const std::string& note) {
        if (shown) {
            shown->Note(note);
        } else {
            notices.push_back(note);
        }
    });

    COrvaneWindow window(variant, *bus, SteadyClock::Instance());
    window.Station().SetRunGuard(MakeDesktopRunGuard(ChosenBusDirectory(busDir).empty()));
    window.SetInstanceLock(&lock);
    window.SetStartNotices(std::move(notices));
    shown = &window;
    window.Start();
    window.Exec();
    return 0;
}
