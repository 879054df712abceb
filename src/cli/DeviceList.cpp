#include "cli/DeviceList.h"

#include <algorithm>
#include <array>

#include "platform/TtyRole.h"
#include "platform/UdevTtyMapping.h"

namespace {

constexpr std::size_t kColumns = 5;
using Row = std::array<std::string, kColumns>;

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

Row RowOf(const TtyDeviceInfo& tty, const std::vector<PhoneModel>& models) {
    const std::string ids = tty.vendorId.empty() && tty.productId.empty()
                                ? "-"
                                : OrDash(tty.vendorId) + ":" + OrDash(tty.productId);
    return {tty.devnode, ids, OrDash(tty.driver), OrDash(tty.usbPath),
            DescribeRole(RoleOf(tty, models))};
}

std::string Line(const Row& row, const std::array<std::size_t, kColumns>& widths) {
    std::string line;
    for (std::size_t i = 0; i < kColumns; ++i) {
        line += row[i];
        if (i + 1 < kColumns) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    return line + "\n";
}

}  // namespace

std::string FormatTtyTable(const std::vector<TtyDeviceInfo>& ttys,
                           const std::vector<PhoneModel>& models) {
    if (ttys.empty()) return "no USB tty present\n";
    std::vector<const TtyDeviceInfo*> sorted;
    for (const TtyDeviceInfo& tty : ttys) sorted.push_back(&tty);
    std::sort(sorted.begin(), sorted.end(), [](const TtyDeviceInfo* a, const TtyDeviceInfo* b) {
        return NodeNameLess(a->devnode, b->devnode);
    });
    std::vector<Row> rows = {{"NODE", "ID", "DRIVER", "USB PATH", "ROLE"}};
    for (const TtyDeviceInfo* tty : sorted) rows.push_back(RowOf(*tty, models));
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
    const Row row = RowOf(tty, models);
    std::string line = action == "add" ? "arrived" : "removed";
    for (const std::string& cell : row) line += "  " + cell;
    return line + "\n";
}
