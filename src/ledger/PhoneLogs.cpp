#include "ledger/PhoneLogs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "ledger/BenchLabels.h"
#include "ledger/RunIdentity.h"
#include "platform/JsonWriter.h"

namespace {

// Numbered variants tried when a name is taken (a file of an earlier command
// made in the same millisecond).
constexpr int kNameVariants = 10;

// A label or time as part of a file name: characters other than letters,
// digits, '.' and '-' become '_' (a label may hold '/' or blanks).
std::string NamePart(const std::string& text) {
    std::string part;
    for (const char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-';
        part += keep ? c : '_';
    }
    return part;
}

}  // namespace

CPhoneLogs::CPhoneLogs(const CBenchLabels& labels, std::uint64_t startMs,
                       std::chrono::system_clock::time_point startTime)
    : m_labels(labels), m_startMs(startMs), m_startTime(startTime) {}

bool CPhoneLogs::Open(const std::string& dir, std::string& error) {
    if (dir.empty()) {
        error = "no directory named";
        return false;
    }
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "not a directory";
        return false;
    }
    m_dir = dir;
    return true;
}

std::string CPhoneLogs::FileName(const StationPhone& phone) const {
    const std::uint64_t since = phone.arrivalMs > m_startMs ? phone.arrivalMs - m_startMs : 0;
    std::string time = IsoUtc(m_startTime + std::chrono::milliseconds(since));
    for (char& c : time) {
        if (c == ':') c = '-';
    }
    const std::string label = m_labels.LabelOf(phone.usbPath);
    const std::string runId = m_identity ? m_identity->Of(phone.number) : std::string();
    return "phone-" + std::to_string(phone.number) + "_" +
           (label.empty() ? std::string("-") : NamePart(label)) + "_" + time +
           (runId.empty() ? std::string() : "_" + runId) + ".log";
}

CFd CPhoneLogs::Create(const StationPhone& phone) const {
    const std::string name = m_dir + "/" + FileName(phone);
    CFd fd = CreateNewForWrite(name);
    for (int n = 2; !fd.IsOpen() && errno == EEXIST && n <= kNameVariants; ++n) {
        fd = CreateNewForWrite(name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".log");
    }
    return fd;
}

bool CPhoneLogs::Note(const RunEvent& event, const std::vector<StationPhone>& phones) {
    if (event.phone <= 0 || static_cast<std::size_t>(event.phone) > phones.size()) return true;
    const StationPhone& phone = phones[static_cast<std::size_t>(event.phone - 1)];
    bool ok = true;
    if (event.kind == RunEventKind::Log && !event.text.empty()) {
        auto [it, made] = m_open.try_emplace(event.phone);
        Log& log = it->second;
        if (made) {
            log.fd = Create(phone);
            log.failed = !log.fd.IsOpen();
            ok = !log.failed;
        }
        if (!log.failed &&
            WriteFull(log.fd.Get(), event.text.data(), event.text.size()) != event.text.size()) {
            log.failed = true;
            ok = false;
        }
    }
    if (event.kind == RunEventKind::End) m_open.erase(event.phone);
    return ok;
}
