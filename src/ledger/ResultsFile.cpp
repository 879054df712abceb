#include "ledger/ResultsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ledger/BenchLabels.h"
#include "ledger/RunIdentity.h"
#include "platform/JsonWriter.h"
#include "platform/WritableFile.h"
#include "station/SocketWatch.h"

namespace {

void AddTextOrNull(JsonObject& line, std::string_view key, const std::string& text) {
    if (text.empty()) {
        line.AddNull(key);
    } else {
        line.AddString(key, text);
    }
}

std::string DirOf(const std::string& path) {
    const std::size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

// Makes a new file's name itself survive a power cut: its directory is synced.
void SyncDirOf(const std::string& path) {
    const int dir = ::open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

}  // namespace

CResultsFile::CResultsFile(std::vector<ImageDigest> images, ResultOptions options,
                           const CBenchLabels& labels, std::uint64_t startMs,
                           std::chrono::system_clock::time_point startTime)
    : m_images(std::move(images)),
      m_options(options),
      m_labels(labels),
      m_startMs(startMs),
      m_startTime(startTime) {}

bool CResultsFile::Open(const std::string& path, const std::vector<std::string>& inputs,
                        std::string& error) {
    struct stat before {};
    const bool existed = ::stat(path.c_str(), &before) == 0;
    CFd fd(OpenToAppend(path));
    if (!fd.IsOpen()) {
        error = errno == EINVAL || errno == ENXIO ? "not a regular file" : std::strerror(errno);
        return false;
    }
    for (const std::string& input : inputs) {
        if (IsSameFile(input, fd.Get())) {
            error = "it is " + input + ", an input of the command";
            return false;
        }
    }
    // One station a file: two would interleave lines with equal phone
    // numbers. The lock goes with the descriptor, whatever ends the station.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "another station is writing it" : std::strerror(errno);
        return false;
    }
    if (!existed) SyncDirOf(path);
    m_fd = std::move(fd);
    m_appender = CLineAppender(m_fd.Get());
    return true;
}

long long CResultsFile::FreeBytes() const {
    struct statvfs disk {};
    if (!m_fd.IsOpen() || ::fstatvfs(m_fd.Get(), &disk) != 0) return -1;
    return static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize);
}

std::string CResultsFile::Iso(std::uint64_t ms) const {
    const std::uint64_t since = ms > m_startMs ? ms - m_startMs : 0;
    return IsoUtc(m_startTime + std::chrono::milliseconds(since));
}

std::string CResultsFile::ImagesJson() const {
    std::string images = "[";
    for (const ImageDigest& image : m_images) {
        if (images.size() > 1) images += ',';
        JsonObject item;
        item.AddString("image", image.image);
        item.AddNumber("bytes", static_cast<std::int64_t>(image.bytes));
        item.AddString("sha256", image.sha256);
        images += item.Str();
    }
    return images + ']';
}

std::string CResultsFile::OptionsJson() const {
    JsonObject options;
    options.AddBool("efs_clear", m_options.efsClear);
    options.AddBool("boot_update", m_options.bootUpdate);
    if (m_options.nandCmd) {
        options.AddNumber("nand_mask", m_options.nandMask);
    } else {
        options.AddNull("nand_mask");
    }
    options.AddBool("upgrader", m_options.upgrader);
    return options.Str();
}

void CResultsFile::AddIdentity(JsonObject& line, const char* record, int number) const {
    if (!m_identity) return;
    line.AddString("record", record);
    AddTextOrNull(line, "run_id", m_identity->Of(number));
    line.AddString("station", m_identity->StationId());
}

void CResultsFile::AddSocket(JsonObject& line, const StationPhone& phone) const {
    line.AddNumber("phone", phone.number);
    AddTextOrNull(line, "usb_path", phone.usbPath);
    AddTextOrNull(line, "label", m_labels.LabelOf(phone.usbPath));
    AddTextOrNull(line, "usb_serial", phone.usbSerial);
    line.AddNumber("slot", phone.slot);
}

std::string CResultsFile::BeginLine(const StationPhone& phone) const {
    JsonObject line;
    AddIdentity(line, "begin", phone.number);
    AddSocket(line, phone);
    line.AddRaw("images", ImagesJson());
    line.AddRaw("options", OptionsJson());
    line.AddString("time", Iso(phone.arrivalMs));
    return line.Str();
}

bool CResultsFile::Begin(const StationPhone& phone) {
    if (!m_fd.IsOpen()) return true;
    return m_appender.Append(BeginLine(phone));
}

bool CResultsFile::NoteUnfinished(const std::string& runId, std::uint64_t ms) {
    if (!m_fd.IsOpen()) return true;
    JsonObject line;
    line.AddString("record", "unfinished");
    line.AddString("run_id", runId);
    line.AddString("station", m_identity ? m_identity->StationId() : std::string());
    line.AddString("time", Iso(ms));
    return m_appender.Append(line.Str());
}

std::string CResultsFile::Line(const StationPhone& phone, RunPhase phase) const {
    JsonObject line;
    AddIdentity(line, "end", phone.number);
    AddSocket(line, phone);
    if (phone.comPort > 0) {
        line.AddNumber("com_port", phone.comPort);
    } else {
        line.AddNull("com_port");
    }
    line.AddRaw("images", ImagesJson());
    line.AddRaw("options", OptionsJson());
    line.AddString("outcome", OutcomeName(phone.outcome));
    line.AddString("cause", CauseName(phone.cause));
    if (phase == RunPhase::None) {
        line.AddNull("phase");
    } else {
        line.AddNumber("phase", static_cast<int>(phase));
    }
    line.AddString("text", phone.text);
    line.AddString("start", Iso(phone.arrivalMs));
    line.AddString("end", Iso(phone.endMs));
    line.AddNumber("duration_ms", static_cast<std::int64_t>(phone.DurationMs()));
    AddTextOrNull(line, "cause_side", SideName(SideOf(phone.cause)));
    line.AddNumber("socket_failures", phone.socketInARow);
    line.AddBool("socket_suspect", phone.socketSuspect);
    return line.Str();
}

bool CResultsFile::Note(const RunEvent& event, const std::vector<StationPhone>& phones) {
    if (event.kind != RunEventKind::End || event.phone <= 0 ||
        static_cast<std::size_t>(event.phone) > phones.size() || !m_fd.IsOpen()) {
        return true;
    }
    return m_appender.Append(Line(phones[static_cast<std::size_t>(event.phone - 1)], event.phase));
}
