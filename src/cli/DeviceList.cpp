/*
 * Turns ttys and USB devices into six text cells each and prints them as an aligned table or as
 * single arrival and removal lines. Both ways go through the RowOf overloads, so a device reads
 * the same in the table and in a change line. Only the table measures and pads its cells, as a
 * change line has no neighbours to align with. No state is kept between calls: roles and links are
 * worked out anew from the models and ttys passed in.
 */
#include "cli/DeviceList.h"

#include <algorithm>
#include <array>

#include "devices/FaceLinks.h"
#include "devices/TtyRole.h"
#include "devices/UdevTtyMapping.h"

namespace {

constexpr std::size_t kColumns = 6;
using Row = std::array<std::string, kColumns>;

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// With both parts empty the cell is a single "-"; with one missing the colon stays, so vendor
// "1234" without a product gives "1234:-".
std::string Ids(const std::string& vendor, const std::string& product) {
    return vendor.empty() && product.empty() ? "-" : OrDash(vendor) + ":" + OrDash(product);
}

Row RowOf(const TtyDeviceInfo& tty, const std::vector<PhoneModel>& models) {
    return {tty.devnode,         Ids(tty.vendorId, tty.productId),  OrDash(tty.driver),
            OrDash(tty.usbPath), DescribeRole(RoleOf(tty, models)), LinkOfTty(tty, models)};
}

// The role, and for a device of no model its name and whether it may be a
// phone in download mode: the user tells the phone from the mouse by them.
std::string UsbDeviceRole(const UsbDeviceInfo& device, const std::vector<PhoneModel>& models) {
    const TtyRole role = RoleOfUsbDevice(device, models);
    std::string text = DescribeRole(role);
    if (role.kind != TtyRoleKind::Other) return text;
    std::string name = device.manufacturer;
    // The space goes in only between two present parts: "A" and "B" give "A B", while a product
    // alone starts without a blank.
    if (!device.product.empty()) name += (name.empty() ? "" : " ") + device.product;
    if (!name.empty()) text += ": \"" + name + "\"";
    if (!device.downloadHint.empty()) {
        text += ", may be a phone in download mode (" + device.downloadHint + ")";
    }
    return text;
}

Row RowOf(const UsbDeviceInfo& device, const std::vector<TtyDeviceInfo>& ttys,
          const std::vector<PhoneModel>& models) {
    return {device.devnode,
            Ids(device.vendorId, device.productId),
            OrDash(device.drivers),
            OrDash(device.usbPath),
            UsbDeviceRole(device, models),
            LinkOfUsbDevice(device, ttys, models)};
}

std::string Line(const Row& row, const std::array<std::size_t, kColumns>& widths) {
    std::string line;
    for (std::size_t i = 0; i < kColumns; ++i) {
        line += row[i];
        // Two blanks follow the widest cell: at width 12 a 4-byte cell gets 10. The widths must
        // come from the same rows, since a cell more than two bytes over its width would wrap the
        // unsigned count to a huge one. The last column gets no padding.
        if (i + 1 < kColumns) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    return line + "\n";
}

std::string ChangeLine(const std::string& action, const Row& row) {
    // Every action other than "add" reads as a removal.
    std::string line = action == "add" ? "arrived" : "removed";
    for (const std::string& cell : row) line += "  " + cell;
    return line + "\n";
}

template <class T>
std::vector<const T*> InNodeOrder(const std::vector<T>& items) {
    // The result points into the caller's vector, so it holds only while `items` lives and is not
    // resized.
    std::vector<const T*> sorted;
    for (const T& item : items) sorted.push_back(&item);
    std::sort(sorted.begin(), sorted.end(),
              [](const T* a, const T* b) { return NodeNameLess(a->devnode, b->devnode); });
    return sorted;
}

}  // namespace

std::string FormatDeviceTable(const std::vector<TtyDeviceInfo>& ttys,
                              const std::vector<UsbDeviceInfo>& usbDevices,
                              const std::vector<PhoneModel>& models) {
    std::vector<Row> rows = {{"NODE", "ID", "DRIVER", "USB PATH", "ROLE", "LINK"}};
    for (const TtyDeviceInfo* tty : InNodeOrder(ttys)) rows.push_back(RowOf(*tty, models));
    for (const UsbDeviceInfo* device : InNodeOrder(usbDevices)) {
        // A device with a tty already has its row from the loop above; listing it here too would
        // show it twice.
        if (device->IsHub() || HasTty(*device, ttys)) continue;
        rows.push_back(RowOf(*device, ttys, models));
    }
    // One row means the header alone.
    if (rows.size() == 1) return "no USB tty or USB device present\n";
    // The header row is measured too, so a column is never narrower than its title.
    std::array<std::size_t, kColumns> widths{};
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < kColumns; ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::string table;
    for (const Row& row : rows) table += Line(row, widths);
    return table;
}

std::string FormatTtyChange(const std::string& action, const TtyDeviceInfo& tty,
                            const std::vector<PhoneModel>& models) {
    return ChangeLine(action, RowOf(tty, models));
}

std::string FormatUsbChange(const std::string& action, const UsbDeviceInfo& device,
                            const std::vector<TtyDeviceInfo>& ttys,
                            const std::vector<PhoneModel>& models) {
    return ChangeLine(action, RowOf(device, ttys, models));
}
