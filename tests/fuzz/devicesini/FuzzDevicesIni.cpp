// devices.ini on arbitrary text: a text with any error gives no model and
// says where each error is, a valid one gives models whose faces are all
// distinct, and the udev rules written for them, read back as installed rules,
// give every face the access and the ModemManager exclusion they promise.
// (Finding and reading the file is the same for any text; it is not fuzzed.)
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/DevicesIni.h"
#include "platform/UdevRules.h"

namespace {

void CheckRules(const std::vector<PhoneModel>& models) {
    const std::vector<InstalledRule> rules =
        SplitRules(kUdevRulesFileName, UdevRulesText(models));
    for (const PhoneModel& m : models) {
        for (const std::uint16_t product : {m.download, m.modem}) {
            const FaceRules tty = RulesFor(rules, m.vendor, product, "tty");
            const FaceRules usb = RulesFor(rules, m.vendor, product, "usb");
            if (!tty.seatAccess || !tty.groupAccess || !tty.modemManagerIgnores) __builtin_trap();
            if (!usb.modemManagerIgnores) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<PhoneModel> models;
    std::vector<std::string> errors;
    const bool valid = ParseDevicesIni(text, "devices.ini", models, errors);
    if (valid != errors.empty() || (!valid && !models.empty())) __builtin_trap();
    for (const std::string& e : errors) {
        if (e.rfind("devices.ini:", 0) != 0) __builtin_trap();
    }
    // Each vendor:product names one face of one model.
    std::set<std::uint32_t> faces;
    for (const PhoneModel& m : models) {
        for (const std::uint16_t product : {m.download, m.modem}) {
            if (!faces.insert(static_cast<std::uint32_t>(m.vendor) << 16 | product).second)
                __builtin_trap();
        }
    }
    CheckRules(models);

    return 0;
}
