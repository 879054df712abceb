#include "ui/Orvane.h"

#include <QApplication>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/DeviceBusChoice.h"
#include "platform/InstanceLock.h"
#include "ui/DialogTemplates.h"
#include "ui/InfoArguments.h"
#include "ui/OrvaneWindow.h"

namespace {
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
    // --help and --version are answered before any other copy is looked at.
    if (const auto answered = AnswerInfoArguments(variant, argc, argv, std::cout)) return *answered;
    // A closed pipe or socket fails its write; it never ends a phone's run.
    std::signal(SIGPIPE, SIG_IGN);
    // The newest copy wins: an older copy showing the searched title is ended
    // before this one shows any window. Then this copy takes its own title's lock.
    EndOlderCopy(SearchTitle(variant));
    InstanceLock lock;
    lock.Hold(OwnTitle(variant));

    const std::string busDir = BusArgument(argc, argv);
    QApplication app(argc, argv);
    std::unique_ptr<IDeviceBus> bus = MakeDeviceBus(busDir);

    COrvaneWindow window(variant, *bus, SteadyClock::Instance());
    window.Start();
    window.Exec();
    return 0;
}
