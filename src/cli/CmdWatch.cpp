// orvane-cli watch: prints the device-change notifications as they come.
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "devices/DeviceBusChoice.h"
#include "platform/PollMessageLoop.h"

namespace {

constexpr char kHelp[] =
    "usage: orvane-cli watch [--bus DIR] [--count N] [--timeout S]\n"
    "\n"
    "Prints each device arrival and removal: the event type (32768 arrival,\n"
    "32772 removal), the kind (interface or port) and the port's name.\n"
    "  --bus DIR    use the virtual device bus in DIR (else ORVANE_BUS, else udev)\n"
    "  --count N    end after N notifications\n"
    "  --timeout S  end after S seconds\n"
    "Ends on Ctrl-C otherwise.\n";

int Run(const std::vector<std::string>& argv, CliIo& io) {
    CliArgs args({"--bus", "--count", "--timeout"}, {});
    std::string error;
    if (!args.Parse(argv, error) || !args.Positional().empty()) {
        io.err << "watch: " << (error.empty() ? "takes no file argument" : error) << "\n" << kHelp;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << kHelp;
        return CLI_OK;
    }
    // -1 stands for an option that was not given, and is handed to WatchUntilInterrupted as it is.
    long long count = -1, timeoutS = -1;
    if ((args.Has("--count") && !ParsePositive(args.Value("--count"), count)) ||
        (args.Has("--timeout") && !ParsePositive(args.Value("--timeout"), timeoutS))) {
        io.err << "watch: --count and --timeout want a positive number\n";
        return CLI_USAGE;
    }
    auto bus = MakeDeviceBus(args.Value("--bus"));
    // Watching must have started before the bus's descriptor is given to the loop below; when it
    // cannot start, the command ends with status 1 instead of waiting for changes.
    if (!bus->StartWatching()) {
        io.err << "watch: cannot watch the device bus\n";
        return CLI_FAILED;
    }
    PollMessageLoop loop;
    // Counts notifications, not wake-ups of the loop: one wake-up that takes three changes from
    // the bus adds three.
    long long seen = 0;
    // The handler uses `bus` by reference; `bus` is declared before `loop` and so outlives it.
    // Nothing is printed until WatchUntilInterrupted is given the loop.
    loop.Watch(bus->PollFd(), [&] {
        for (const DeviceChange& c : bus->TakeChanges()) {
            // One line per change, such as "32768 arrival interface"; the port name is added only
            // for a port. Every event type other than an arrival is shown as a removal. The flush
            // after each line lets a reader on a pipe see it at once.
            io.out << c.nEventType << " "
                   << (c.nEventType == DBT_DEVICEARRIVAL ? "arrival" : "removal") << " "
                   << (c.dwDeviceType == DBT_DEVTYP_PORT ? "port " + c.strPortName
                                                         : std::string("interface"))
                   << "\n"
                   << std::flush;
            ++seen;
        }
    });
    WatchUntilInterrupted(loop, seen, count, timeoutS);
    return CLI_OK;
}

}  // namespace

extern const CliCommand kCmdWatch = {"watch", "print device arrivals and removals", &Run};
