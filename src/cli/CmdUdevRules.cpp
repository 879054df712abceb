// orvane-cli udev-rules: the udev rules for the phone models of devices.ini,
// or for one model given by its ids.
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "devices/DevicesIni.h"
#include "setup/UdevRules.h"
#include "setup/UdevRulesInstall.h"

namespace {

constexpr char kHelp[] =
    "usage: orvane-cli udev-rules [--install]\n"
    "       orvane-cli udev-rules --vendor V --download D --modem M [--download-link L]\n"
    "\n"
    "Prints the udev rules for every phone model of devices.ini, or for the one\n"
    "model whose ids are given (four hex digits each: the vendor, the boot\n"
    "loader's download interface, the modem's download port). They give the user\n"
    "at the seat access to both of the phone's ttys (uaccess; group dialout as the\n"
    "fallback) and keep ModemManager away from them; a model whose download\n"
    "interface is reached through usbfs also gets access to that USB device's node\n"
    "(group plugdev as the fallback). Install them with\n"
    "  sudo orvane-cli udev-rules --install\n"
    "  --install      write the rules for the models of devices.ini to\n"
    "                 /etc/udev/rules.d/60-orvane.rules (through a temporary file\n"
    "                 renamed into place), make udev read them again and run them\n"
    "                 for the phones' devices; without a model nothing is written\n"
    "  --vendor V     vendor id of the phone's USB devices\n"
    "  --download D   product id of the download interface\n"
    "  --modem M      product id of the modem port\n"
    "  --download-link L  tty (the default), usb or auto, as download_link in\n"
    "                 devices.ini\n";

// Three ways through, tried in this order: --install writes the rules of the devices.ini models, a
// full set of three ids prints the rules for that one model, and no ids at all prints those of
// every model in devices.ini. The checks between them refuse incomplete or mixed options, so their
// order matters.
int Run(const std::vector<std::string>& argv, CliIo& io) {
    CliArgs args({"--vendor", "--download", "--modem", "--download-link"}, {"--install"});
    std::string error;
    if (!args.Parse(argv, error) || !args.Positional().empty()) {
        io.err << "udev-rules: " << (error.empty() ? "takes no file argument" : error) << "\n"
               << kHelp;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << kHelp;
        return CLI_OK;
    }
    // Each Has() counts as 0 or 1, so this is the number of ids given, 0 to 3. With --vendor and
    // --modem alone it is 2, which passes by the one-model branch and is refused below it.
    const int given = args.Has("--vendor") + args.Has("--download") + args.Has("--modem");
    if (args.Has("--install")) {
        if (given != 0 || args.Has("--download-link")) {
            io.err << "udev-rules: --install writes the rules of devices.ini's models; it takes "
                      "no ids\n";
            return CLI_USAGE;
        }
        ProcessCommandRunner runner;
        const RulesInstall installed =
            InstallUdevRules(HostEnv::Process(), LoadDevicesIni(HostEnv::Process()), runner);
        // Printed before the error is looked at, so what the installer had to say is shown on
        // stdout even when the install then fails with status 1.
        for (const std::string& line : installed.said) io.out << "udev-rules: " << line << "\n";
        if (!installed.error.empty()) {
            io.err << "udev-rules: " << installed.error << "\n";
            return CLI_FAILED;
        }
        return CLI_OK;
    }
    if (given == 3) {
        PhoneModel model;
        // A model built from the command line has no section in devices.ini, so it gets a fixed
        // name.
        model.section = "phone";
        std::uint16_t modem = 0;
        // The tests stop at the first id that does not parse; one message serves for all three, as
        // they share the same form.
        if (!ParseUsbId(args.Value("--vendor"), model.vendor) ||
            !ParseUsbId(args.Value("--download"), model.download) ||
            !ParseUsbId(args.Value("--modem"), modem)) {
            io.err << "udev-rules: each id is four hex digits (for example 04e8)\n";
            return CLI_USAGE;
        }
        // Without the option, model.downloadLink keeps the value that PhoneModel starts with.
        if (args.Has("--download-link") &&
            !ParseDownloadLink(args.Value("--download-link"), model.downloadLink)) {
            io.err << "udev-rules: --download-link is tty, usb or auto\n";
            return CLI_USAGE;
        }
        model.modem = modem;
        // Compared as parsed numbers, once every id is known to be readable. The two product ids
        // are what tells the phone's two interfaces apart under one vendor, so giving 6601 for
        // both is a usage error and no rule is printed.
        if (model.download == modem) {
            io.err << "udev-rules: the download interface and the modem port need different "
                      "product ids\n";
            return CLI_USAGE;
        }
        io.out << UdevRulesText({model});
        return CLI_OK;
    }
    // Three ids have returned above, so this catches one or two: a rule set is never printed from
    // a partial model.
    if (given != 0) {
        io.err << "udev-rules: give --vendor, --download and --modem together\n";
        return CLI_USAGE;
    }
    // No id was given at this point, so a link on its own has no model to apply to; it is refused
    // rather than ignored.
    if (args.Has("--download-link")) {
        io.err << "udev-rules: --download-link goes with --vendor, --download and --modem (the "
                  "models of devices.ini say their own)\n";
        return CLI_USAGE;
    }
    const DevicesIni devices = LoadDevicesIni(HostEnv::Process());
    // Tested before any output, so that on a problem stdout stays empty and a redirected rules
    // file does not receive half a result. The hint names the way that needs no devices.ini.
    if (const std::string problem = DevicesIniProblem(devices); !problem.empty()) {
        io.err << "udev-rules: " << problem
               << "\n(or give the ids: --vendor V --download D --modem M)\n";
        return CLI_FAILED;
    }
    io.out << UdevRulesText(devices.models);
    return CLI_OK;
}

}  // namespace

extern const CliCommand kCmdUdevRules = {"udev-rules", "print the udev rules of the phone models",
                                         &Run};
