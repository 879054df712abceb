/*
 * Runs the virtual phone as a command line program. Arguments are parsed into a PhoneSimConfig, a
 * phone is started from it, and the main thread then alternates between asking whether the phone
 * has finished and waiting briefly for a stop signal. Once the phone is stopped, its reports are
 * printed and folded into the exit status. The order matters: signals are blocked before the phone
 * starts, and the socket plug is created before the phone whose configuration points to it.
 * Parsing stops at the first bad option and leaves its message in a string that must be empty at
 * the start.
 */
#include "phonesim/SimProgram.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <fcntl.h>

#include "OrvaneVersion.h"
#include "devices/VirtualBus.h"
#include "phonesim/PhoneSim.h"
#include "phonesim/SocketPlug.h"

namespace {

// How often the program looks at its phone while it waits for a signal.
constexpr unsigned kSignalPollMs = 100;
// How long a stop on a signal may take before the program gives up on it.
constexpr unsigned kStopBoundMs = 5000;

// Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, while "010" is octal and
// gives 8. The whole text must be used up, so "12ms" is refused. A leading minus is refused
// because strtoul would accept "-1" and wrap it to the largest unsigned long.
std::optional<unsigned long> Number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so a leftover value would
    // make a good number look bad.
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || text[0] == '-') return std::nullopt;
    return v;
}

// Empty pieces are kept, so "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
// The result therefore has at least one element, which lets callers read parts[0] without a check.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find(sep, start);
        // When no separator is left, `pos` is npos and the length is larger than what remains;
        // substr then cuts it to the end of the text.
        parts.push_back(text.substr(start, pos - start));
        if (pos == std::string::npos) return parts;
        start = pos + 1;
    }
}

// STEP[:N[:COUNT]]
bool ParsePoint(const std::string& text, FaultPoint& point, std::string& error) {
    // "block:3:2" sets step Block, n 3 and count 2, which covers the answers 3 and 4 of that kind.
    // Parts left out keep what `point` already holds, for a fresh FaultPoint n 0 and count 1.
    const std::vector<std::string> parts = Split(text, ':');
    const std::optional<SimStep> step = SimStepFromName(parts[0]);
    if (!step || parts.size() > 3) {
        error = "bad step '" + text + "' (STEP[:N[:COUNT]], see --help)";
        return false;
    }
    point.step = *step;
    if (parts.size() > 1) {
        const auto n = Number(parts[1]);
        // The comma expression sets the message and returns false in one statement; the same form
        // is used throughout the option parser.
        if (!n) return error = "bad number in '" + text + "'", false;
        point.n = static_cast<unsigned>(*n);
    }
    if (parts.size() > 2) {
        const auto c = Number(parts[2]);
        // A count of zero would cover no answer at all, so it is refused rather than taken as a
        // fault that cannot occur.
        if (!c || *c == 0) return error = "bad count in '" + text + "'", false;
        point.count = static_cast<unsigned>(*c);
    }
    return true;
}

// Returns whether the text was understood; the answer itself goes to `value`, which is left alone
// when the text is not one of the six accepted words.
bool YesNo(const std::string& text, bool& value) {
    if (text == "yes" || text == "1" || text == "on") return value = true, true;
    if (text == "no" || text == "0" || text == "off") return value = false, true;
    return false;
}

}  // namespace

// Defaults in this text are typed by hand and repeat initial values in PhoneSimConfig, such as the
// port delay of 200 and the two wake-up jumps. Changing one there means changing it here, and a
// new option needs both a line here and a branch in the parser.
void PrintPhoneSimHelp(std::ostream& out) {
    out << "Usage: orvane-phonesim --bus DIR [options]\n"
           "       orvane-phonesim --plug-fd N [options]\n"
           "A virtual phone on the virtual device bus DIR: a boot loader on a download\n"
           "interface, then the modem download agent on a COM port. It checks what it\n"
           "receives, prints one summary line per run and writes a JSON report.\n"
           "\n"
           "Where it appears:\n"
           "  --bus DIR               bus directory (default: $ORVANE_BUS)\n"
           "  --plug-fd N             instead of a bus: the faces are plugged in by the\n"
           "                          process at the other end of the inherited local\n"
           "                          socket N, which hands over each face's tty (its\n"
           "                          pseudo-terminal's master side)\n"
           "  --index N               interface entry number (default 0)\n"
           "  --com N                 COM port number in modem mode (default 3)\n"
           "  --usb-path P            USB port path of the phone's socket (such as 1-1.2),\n"
           "                          written beside both entries as usbpath/interfaces/\n"
           "                          {GUID}/<n> and usbpath/ports/COM<n> (default: none)\n"
           "  --start boot|modem      appear as boot loader (default) or as COM port\n"
           "  --runs N                phones served one after the other (0: until a signal)\n"
           "  --once                  the same as --runs 1 (the default)\n"
           "  --arrival-delay MS      before the entry appears (default 0)\n"
           "  --port-delay MS         from the hand-over to the COM port (default 200)\n"
           "What it expects (checked when given):\n"
           "  --eboot FILE  --os FILE  --phone FILE\n"
           "  --nand-mask N           NAND command mask of the EBOOT begin packet\n"
           "  --boot-update yes|no    boot areas expected after CODE\n"
           "  --efs-clear yes|no      EFS clear command expected\n"
           "How it answers:\n"
           "  --os-requests N,N,...   bytes per OS request, the last repeats (default 65536)\n"
           "  --eboot-busy N          busy statuses before 15 after the EBOOT end\n"
           "  --os-busy N             busy statuses before 18 after the OS image\n"
           "  --next-after-eboot auto|os|phone\n"
           "  --reply framed|ok|7f|plain   form of the modem's ACK (default framed)\n"
           "  --nak-code N            modem NAK code (default 0x03)\n"
           "  --wake-jumps N          first jumps taken as wake-up, unanswered (default 2)\n"
           "  --reply-latency MS      every reply leaves MS after its frame, in order, while\n"
           "                          the agent goes on reading; an erase, EFS clear or\n"
           "                          block written while a reply is still on its way is a\n"
           "                          violation in the report (default 0)\n"
           "Faults (STEP: hello eboot-ready eboot-request eboot-final eboot-written\n"
           "  os-request os-ack os-done next-image phone-mode jump efs-clear erase block;\n"
           "  N counts that kind of answer from 0 within a run):\n"
           "  --hello-code N          hello status code (10 is right)\n"
           "  --silent-from STEP[:N]  answer nothing from that answer on\n"
           "  --unplug-at STEP[:N]    unplug instead of that answer\n"
           "  --nak STEP[:N[:COUNT]]  NAK those modem answers (repeatable)\n"
           "  --split-requests B[:K]  the first K OS requests (default 1) first come as B bytes\n"
           "  --type2-requests K      the first K OS requests follow a request of type 2\n"
           "  --slow MS               hold every answer back MS\n"
           "Outputs:\n"
           "  --report FILE           JSON report (default: none)\n"
           "  --wire-log FILE         every packet of both directions in hex\n"
           "  --help                  this text\n"
           "  --version               the program's name and version\n";
}

// Returns true when the arguments were accepted or help or version was asked for, false with
// `error` set otherwise. Options are applied as they are read, so after a failure `cfg` may hold
// the earlier ones. A repeated option replaces its former value, except --nak, which adds another
// point. `plugFd` and `version` may be null.
bool ParsePhoneSimArgs(const std::vector<std::string>& args, PhoneSimConfig& cfg, bool& help,
                       std::string& error, int* plugFd, bool* version) {
    help = false;
    if (version != nullptr) *version = false;
    int plug = -1;
    // Read before the arguments so that a --bus option overrides the environment.
    if (const char* bus = std::getenv("ORVANE_BUS")) cfg.busDir = bus;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (opt == "--help" || opt == "-h") {
            // Returning at once means later arguments are not looked at, and neither is the demand
            // for a bus or plug made at the end.
            help = true;
            return true;
        }
        if (opt == "--version" || opt == "-V") {
            if (version != nullptr) *version = true;
            // A caller that passed no `version` pointer gets the help flag instead, so the request
            // still leads to some output.
            help = version == nullptr;
            return true;
        }
        // Handled ahead of the value check below, since this option takes no value and may stand
        // last.
        if (opt == "--once") {
            cfg.runs = 1;
            continue;
        }
        // From here on each option needs a value. A last argument starting with "--" is reported
        // as lacking one, before its name is looked up; anything else is called an unknown
        // argument.
        if (i + 1 >= args.size()) {
            error = opt.rfind("--", 0) == 0 ? opt + " needs a value" : "unknown argument " + opt;
            return false;
        }
        // Advancing `i` here consumes the value, so the loop's own increment lands on the next
        // option. The value is taken as it stands, even if it begins with "--".
        const std::string& v = args[++i];
        // Tried for each value, including file names and words; an empty result matters only in
        // the branches that ask for a number.
        const std::optional<unsigned long> num = Number(v);
        // Returns true only while `error` is still empty, so it relies on the caller handing in an
        // empty string. `max` is inclusive, and a true result also guarantees that `num` holds a
        // value and may be dereferenced.
        auto needNumber = [&](unsigned long max) {
            if (!num || *num > max) error = "bad value for " + opt + ": " + v;
            return error.empty();
        };
        std::string fileError;
        if (opt == "--bus") {
            cfg.busDir = v;
        } else if (opt == "--plug-fd") {
            // The range test comes first, so `num` is not dereferenced when empty and the cast to
            // int fits. F_GETFD fails on a number that is not an open descriptor, which catches a
            // wrong one here rather than at the first use of the socket.
            if (!needNumber(1000000) || ::fcntl(static_cast<int>(*num), F_GETFD) < 0) {
                return error = "bad value for --plug-fd: " + v + " (not an open descriptor)", false;
            }
            plug = static_cast<int>(*num);
        } else if (opt == "--index") {
            if (!needNumber(1000000)) return false;
            cfg.interfaceIndex = static_cast<unsigned>(*num);
        } else if (opt == "--com") {
            // Port numbers run from 1 to 255; needNumber only has an upper limit, so zero is
            // tested separately.
            if (!needNumber(255) || *num == 0) return error = "bad value for --com: " + v, false;
            cfg.comPort = static_cast<int>(*num);
        } else if (opt == "--usb-path") {
            // Only what a host takes back from the path file.
            if (!IsVirtualUsbPath(v)) {
                return error = "bad value for --usb-path: " + v + " (visible characters, at most " +
                               std::to_string(VIRTUAL_USB_PATH_MAX) + ")",
                       false;
            }
            cfg.usbPath = v;
        } else if (opt == "--start") {
            if (v == "boot") {
                cfg.startIn = StartMode::BootLoader;
            } else if (v == "modem") {
                cfg.startIn = StartMode::Modem;
            } else {
                return error = "bad value for --start: " + v, false;
            }
        } else if (opt == "--runs") {
            if (!needNumber(1000000)) return false;
            cfg.runs = static_cast<unsigned>(*num);
        } else if (opt == "--arrival-delay" || opt == "--port-delay" || opt == "--slow" ||
                   opt == "--reply-latency") {
            // The four delays share one limit, 600000 ms or ten minutes. The conditional below
            // yields the chosen field itself, so the assignment goes straight into it; its last
            // arm stands for --reply-latency, and an option added to this condition needs an arm
            // of its own.
            if (!needNumber(600000)) return false;
            (opt == "--arrival-delay" ? cfg.arrivalDelayMs
             : opt == "--port-delay"  ? cfg.portDelayMs
             : opt == "--slow"        ? cfg.faults.slowReplyMs
                                      : cfg.replyLatencyMs) = static_cast<unsigned>(*num);
        } else if (opt == "--eboot" || opt == "--os" || opt == "--phone") {
            ImageRef ref = ImageRef::FromFile(v, &fileError);
            // An empty image in the configuration means "do not check", so accepting one here
            // would silently drop the check the user asked for.
            if (ref.Empty()) return error = fileError, false;
            (opt == "--eboot" ? cfg.ebootImage
             : opt == "--os"  ? cfg.osImage
                              : cfg.phoneImage) = ref;
        } else if (opt == "--nand-mask") {
            if (!needNumber(0xFFFFFFFFul)) return false;
            // Storing any value, zero included, switches the expectation on; without the option
            // the optional stays unset and the mask is not checked.
            cfg.expectNandMask = static_cast<DWORD>(*num);
        } else if (opt == "--boot-update" || opt == "--efs-clear") {
            bool b = false;
            // "no" is an expectation too: it sets the optional to false, which differs from
            // leaving the option out.
            if (!YesNo(v, b)) return error = "bad value for " + opt + ": " + v, false;
            (opt == "--boot-update" ? cfg.expectBootUpdate : cfg.expectEfsClear) = b;
        } else if (opt == "--os-requests") {
            // Cleared first so that a repeated option replaces the list instead of extending it.
            // "4096,65536" asks for 4096 bytes once and then 65536 for each later request.
            cfg.osRequestSizes.clear();
            for (const std::string& part : Split(v, ',')) {
                const auto n = Number(part);
                if (!n || *n > 0xFFFFFFFFul)
                    return error = "bad value for --os-requests: " + v, false;
                cfg.osRequestSizes.push_back(static_cast<DWORD>(*n));
            }
        } else if (opt == "--eboot-busy" || opt == "--os-busy" || opt == "--wake-jumps" ||
                   opt == "--type2-requests") {
            if (!needNumber(100000)) return false;
            (opt == "--eboot-busy"   ? cfg.ebootBusyPolls
             : opt == "--os-busy"    ? cfg.osBusyPolls
             : opt == "--wake-jumps" ? cfg.wakeJumps
                                     : cfg.faults.type2Requests) = static_cast<unsigned>(*num);
        } else if (opt == "--next-after-eboot") {
            if (v == "auto") {
                cfg.nextAfterEboot = NextAfterEboot::Auto;
            } else if (v == "os") {
                cfg.nextAfterEboot = NextAfterEboot::Os;
            } else if (v == "phone") {
                cfg.nextAfterEboot = NextAfterEboot::Phone;
            } else {
                return error = "bad value for --next-after-eboot: " + v, false;
            }
        } else if (opt == "--reply") {
            if (v == "framed") {
                cfg.replyForm = ReplyForm::Framed;
            } else if (v == "ok") {
                cfg.replyForm = ReplyForm::Ok;
            } else if (v == "7f") {
                cfg.replyForm = ReplyForm::AltStart;
            } else if (v == "plain") {
                cfg.replyForm = ReplyForm::Plain;
            } else {
                return error = "bad value for --reply: " + v, false;
            }
        } else if (opt == "--nak-code" || opt == "--hello-code") {
            if (!needNumber(255)) return false;
            (opt == "--nak-code" ? cfg.nakCode : cfg.faults.helloCode) = static_cast<BYTE>(*num);
        } else if (opt == "--silent-from" || opt == "--unplug-at" || opt == "--nak") {
            FaultPoint p;
            // ParsePoint has already written the message, so there is nothing to add on failure.
            if (!ParsePoint(v, p, error)) return false;
            if (opt == "--silent-from") {
                cfg.faults.silentFrom = p;
            } else if (opt == "--unplug-at") {
                cfg.faults.unplugAt = p;
            } else {
                cfg.faults.nakAt.push_back(p);
            }
        } else if (opt == "--split-requests") {
            const std::vector<std::string> parts = Split(v, ':');
            const auto b = Number(parts[0]);
            // "8:3" cuts the first three requests to 8 bytes, and "8" alone cuts only the first.
            // The spelled-out optional gives both arms of the conditional the same type.
            const auto k = parts.size() > 1 ? Number(parts[1]) : std::optional<unsigned long>(1);
            // A full OS request has 16 bytes, so 15 is the longest piece that is still incomplete,
            // and zero would mean no splitting.
            if (!b || *b < 1 || *b > 15 || !k || parts.size() > 2) {
                return error = "bad value for --split-requests: " + v + " (1-15 bytes)", false;
            }
            cfg.faults.splitRequestBytes = static_cast<unsigned>(*b);
            cfg.faults.splitRequests = static_cast<unsigned>(*k);
        } else if (opt == "--report") {
            cfg.reportPath = v;
        } else if (opt == "--wire-log") {
            cfg.wireLogPath = v;
        } else {
            error = "unknown option " + opt;
            return false;
        }
    }
    // Written only after all arguments were read, so the caller's value is untouched on an error,
    // help or version.
    if (plugFd != nullptr) *plugFd = plug;
    // One place to appear is enough. With both given, the plug is used instead of the bus
    // directory.
    if (cfg.busDir.empty() && plug < 0) {
        error = "no bus directory: give --bus DIR or set ORVANE_BUS";
        return false;
    }
    return true;
}

// Exit status 0 means that no judged run failed, or that help or version was printed; 1 means a
// run failed; 2 means bad arguments or a phone that did not start.
int PhoneSimMain(int argc, char** argv) {
    PhoneSimConfig cfg;
    bool help = false;
    std::string error;
    int plugFd = -1;
    bool version = false;
    if (!ParsePhoneSimArgs(std::vector<std::string>(argv + 1, argv + argc), cfg, help, error,
                           &plugFd, &version)) {
        std::cerr << "orvane-phonesim: " << error << "\n(--help lists the options)\n";
        return 2;
    }
    if (version) {
        std::cout << "orvane-phonesim " << ORVANE_VERSION << "\n";
        return 0;
    }
    if (help) {
        PrintPhoneSimHelp(std::cout);
        return 0;
    }
    // The signals are taken by the main thread only (sigtimedwait below).
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Blocking must come before Start(): new threads inherit the mask, so none of the phone's can
    // be picked for these signals. sigtimedwait also needs them blocked, as otherwise their
    // default action would end the process before any report was printed.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Declared before `phone` and so destroyed after it, which keeps the pointer in the
    // configuration valid for the phone's whole life.
    std::optional<SocketPlug> plug;
    if (plugFd >= 0) {
        ::fcntl(plugFd, F_SETFD, FD_CLOEXEC);
        // emplace returns a reference to the object inside the optional, so the address stays good
        // as long as `plug` is not reset or filled again.
        cfg.plug = &plug.emplace(plugFd);
    }
    PhoneSim phone(cfg);
    if (!phone.Start()) {
        std::cerr << "orvane-phonesim: " << phone.Error() << "\n";
        return 2;
    }
    // 100 ms becomes 100000000 ns. The nanosecond field must stay below one second, so a poll time
    // of 1000 ms or more would need the seconds field as well.
    const timespec tick{0, static_cast<long>(kSignalPollMs) * 1000000L};
    // Wait(0) only asks whether the phone is done, and the pause is in sigtimedwait. A timeout or
    // an interruption returns -1 and leads back to the question, so a finished phone is noticed
    // within about one tick and a signal without delay.
    while (!phone.Wait(0)) {
        const int sig = sigtimedwait(&signals, nullptr, &tick);
        if (sig > 0) {
            std::cerr << "orvane-phonesim: signal " << sig << ", stopping\n";
            phone.Stop(kStopBoundMs);
            break;
        }
    }
    // Both ways out of the loop pass through here before the reports are read; after a signal this
    // is the second call.
    phone.Stop(kStopBoundMs);
    // Every run a host began is judged; a phone stopped while it waited for
    // a host that never came has nothing to judge, and failed nothing.
    bool passed = true;
    for (const PhoneSimReport& r : phone.Reports()) {
        // Such a run is left out of the verdict: its checks could only fail for want of a host,
        // and stopping an idle phone should give exit status 0.
        if (r.StoppedUnbegun()) {
            std::cout << "orvane-phonesim: run " << r.run + 1
                      << ": stopped while waiting for a host\n";
            continue;
        }
        std::cout << "orvane-phonesim: " << r.Summary() << "\n";
        // Once false, `passed` stays false, yet the loop goes on so that the remaining runs are
        // still printed.
        passed = passed && r.Passed();
    }
    if (!cfg.reportPath.empty()) std::cout << "orvane-phonesim: report " << cfg.reportPath << "\n";
    return passed ? 0 : 1;
}
