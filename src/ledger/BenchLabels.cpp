#include "ledger/BenchLabels.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devices/VirtualBus.h"
#include "image/INI.h"
#include "platform/ReadableFile.h"

namespace {

constexpr char kSection[] = "ports";

// Printable text without control characters (a label is shown on terminals and
// written into file names and CSV rows).
bool IsLabel(const std::string& text) {
    if (text.empty() || text.size() > CBenchLabels::MAX_LABEL) return false;
    for (const char c : text) {
        if (c < ' ' || c > '~') return false;
    }
    return true;
}

}  // namespace

bool CBenchLabels::Load(const std::string& path, std::string& error) {
    // The INI reader reads a missing file as an empty one: here that is an error.
    const int fd = OpenRegularToRead(path);
    if (fd < 0) {
        error = path + ": " + (errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return false;
    }
    ::close(fd);
    CIni ini(path);
    const auto entries = ini.GetSection(kSection);
    if (entries.empty()) {
        error = path + ": no socket in its [ports] section (lines such as \"1-1.2 = A1\")";
        return false;
    }
    if (entries.size() > MAX_SOCKETS) {
        error = path + ": more than " + std::to_string(MAX_SOCKETS) + " sockets in [ports]";
        return false;
    }
    std::map<std::string, std::string> labels;
    for (const auto& [usbPath, label] : entries) {
        if (!IsVirtualUsbPath(usbPath)) {
            error = path + ": [ports] " + usbPath + ": not a USB path";
            return false;
        }
        if (!IsLabel(label)) {
            error = path + ": [ports] " + usbPath + ": the label must be 1 to " +
                    std::to_string(MAX_LABEL) + " printable ASCII characters";
            return false;
        }
        labels[usbPath] = label;
    }
    m_labels = std::move(labels);
    return true;
}

std::string CBenchLabels::LabelOf(const std::string& usbPath) const {
    const auto it = m_labels.find(usbPath);
    return it == m_labels.end() ? usbPath : it->second;
}
