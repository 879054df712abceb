// devices.ini on arbitrary text: a text with any error gives no model and
// says where each error is, a valid one gives models whose faces are all
// distinct, and the udev rules written for them, read back as installed rules,
// give every face the access and the ModemManager exclusion they promise.
// (Finding and reading the file is the same for any text; it is not fuzzed.)
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "devices/DevicesIni.h"
#include "setup/UdevRules.h"

namespace {

// The products of a model's known faces: the download face, and the modem's
// when devices.ini gives it.
std::vector<std::uint16_t> KnownProducts(const PhoneModel& m) {
    std::vector<std::uint16_t> products{m.download};
    if (m.modem) products.push_back(*m.modem);
    return products;
}

// A product of the vendor that is none of the model's known faces: until the
// modem's ids are known, any tty of the vendor may be its modem port.
std::uint16_t OtherProduct(const PhoneModel& m) {
    std::uint16_t product = static_cast<std::uint16_t>(m.download + 1);
    while (m.modem && product == *m.modem) ++product;
    return product;
}

void CheckRules(const std::vector<PhoneModel>& models) {
    const std::vector<InstalledRule> rules =
        SplitRules(kUdevRulesFileName, UdevRulesText(models));
    for (const PhoneModel& m : models) {
        for (const std::uint16_t product : KnownProducts(m)) {
            const FaceRules tty = RulesFor(rules, m.vendor, product, "tty");
            const FaceRules usb = RulesFor(rules, m.vendor, product, "usb");
            if (!tty.seatAccess || !tty.groupAccess || !tty.modemManagerIgnores) __builtin_trap();
            if (!usb.modemManagerIgnores) __builtin_trap();
        }
        if (!m.modem) {
            const FaceRules tty = RulesFor(rules, m.vendor, OtherProduct(m), "tty");
            if (!tty.seatAccess || !tty.modemManagerIgnores) __builtin_trap();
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
        for (const std::uint16_t product : KnownProducts(m)) {
            if (!faces.insert(static_cast<std::uint32_t>(m.vendor) << 16 | product).second)
                __builtin_trap();
        }
    }
    CheckRules(models);

    return 0;
}
