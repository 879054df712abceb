#include "ledger/FleetForwarder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "image/FileIo.h"
#include "ledger/ResultRows.h"
#include "image/ReplacingFile.h"

namespace {

constexpr std::size_t kReadPiece = 1 << 16;
// A ledger line is far shorter; a longer one is skipped, not held.
constexpr std::size_t kMaxRecord = 1 << 16;

}  // namespace

CFleetForwarder::CFleetForwarder(std::unique_ptr<IFleetSink> sink, std::string ledgerPath)
    : m_sink(std::move(sink)), m_ledgerPath(std::move(ledgerPath)) {}

CFleetForwarder::~CFleetForwarder() { Finish(0); }

std::string CFleetForwarder::OffsetPath(const std::string& ledgerPath) {
    return ledgerPath + ".fleet";
}

void CFleetForwarder::Start() {
    if (m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_unsent = Read(LoadOffset()).unsent;
    }
    m_thread = std::thread([this] { Run(); });
}

void CFleetForwarder::Poke() {
    std::lock_guard lock(m_mutex);
    m_poked = true;
    m_wake.notify_all();
}

void CFleetForwarder::Finish(int boundMs) {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
        m_wake.notify_all();
    }
    // The thread ends by itself when nothing is left or the store is lost;
    // else at the bound.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_until(lock, until, [this] { return m_finishNow; });
        m_finishNow = true;
        m_wake.notify_all();
    }
    m_thread.join();
}

std::uint64_t CFleetForwarder::Unsent() const {
    std::lock_guard lock(m_mutex);
    return m_unsent;
}

std::vector<std::string> CFleetForwarder::TakeNews() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> news;
    news.swap(m_news);
    return news;
}

void CFleetForwarder::Say(std::string text) {
    std::lock_guard lock(m_mutex);
    m_news.push_back(std::move(text));
}

void CFleetForwarder::Wait(int ms) {
    std::unique_lock lock(m_mutex);
    const bool finishing = m_finishing;
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this, finishing] {
        return m_poked || m_finishing != finishing || m_finishNow;
    });
    m_poked = false;
}

std::uint64_t CFleetForwarder::LoadOffset() const {
    CFd fd = OpenRegularForRead(OffsetPath(m_ledgerPath));
    if (!fd.IsOpen()) return 0;
    char text[32] = {};
    const ssize_t got = ::read(fd.Get(), text, sizeof text - 1);
    if (got <= 0) return 0;
    char* end = nullptr;
    const unsigned long long offset = std::strtoull(text, &end, 10);
    // An offset past the ledger's end is another file's (the ledger was
    // replaced): everything is sent again, which the store keeps once.
    struct stat ledger {};
    if (end == text || ::stat(m_ledgerPath.c_str(), &ledger) != 0 ||
        offset > static_cast<unsigned long long>(ledger.st_size)) {
        return 0;
    }
    return offset;
}

void CFleetForwarder::SaveOffset(std::uint64_t offset) const {
    // Not synced: an offset lost to a crash only sends records again, which
    // the store keeps once.
    const std::string text = std::to_string(offset) + "\n";
    CReplacingFile file;
    if (!file.Create(OffsetPath(m_ledgerPath), 0644)) return;
    if (WriteFull(file.Get(), text.data(), text.size()) != text.size()) return;
    file.Commit();
}

CFleetForwarder::Batch CFleetForwarder::Read(std::uint64_t offset) const {
    Batch batch;
    batch.endOffset = offset;
    CFd fd = OpenRegularForRead(m_ledgerPath);
    if (!fd.IsOpen() || ::lseek(fd.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) return batch;
    std::string line;
    bool overlong = false;
    std::uint64_t at = offset;
    std::vector<char> piece(kReadPiece);
    for (;;) {
        const ssize_t got = ::read(fd.Get(), piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = piece[static_cast<std::size_t>(i)];
            ++at;
            if (c != '\n') {
                if (!overlong) line += c;
                if (line.size() > kMaxRecord) {
                    overlong = true;
                    line.clear();
                }
                continue;
            }
            // A whole line: a record with a run id is forwarded; any other
            // (an older station's line, a line torn by a crash) is passed over.
            ResultRow row;
            const bool record = !overlong && ParseLedgerLine(line, row) && !row.runId.empty();
            if (record) ++batch.unsent;
            if (batch.records.size() < BATCH) {
                if (record) batch.records.push_back(line);
                batch.endOffset = at;
            }
            line.clear();
            overlong = false;
        }
    }
    // A last line without its line end is still being written: left for later.
    return batch;
}

bool CFleetForwarder::Send(const Batch& batch) {
    std::string error;
    FleetStore stored = m_sink->Store(batch.records, error);
    if (stored == FleetStore::Refused) {
        for (const std::string& record : batch.records) {
            stored = m_sink->Store({record}, error);
            if (stored == FleetStore::Unreachable) break;
            if (stored == FleetStore::Refused) {
                Say("fleet: the database refused a record (" + error + "); it stays in " +
                    m_ledgerPath + " alone");
            }
        }
    }
    if (stored == FleetStore::Unreachable) {
        if (!m_lost) {
            m_lost = true;
            Say("fleet: cannot store records (" + error + "); they are kept in " + m_ledgerPath +
                " and sent when the database is back");
        }
        return false;
    }
    return true;
}

void CFleetForwarder::Run() {
    std::uint64_t offset = LoadOffset();
    for (;;) {
        bool finishing = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_finishNow) break;
            finishing = m_finishing;
        }
        const Batch batch = Read(offset);
        {
            std::lock_guard lock(m_mutex);
            m_unsent = batch.unsent;
        }
        if (batch.endOffset == offset) {
            if (finishing) break;  // all sent
            Wait(RETRY_MS);
            continue;
        }
        std::string error;
        if (!m_sink->Connected() && !m_sink->Connect(error)) {
            if (!m_lost) {
                m_lost = true;
                Say("fleet: cannot reach the database (" + error + "); records are kept in " +
                    m_ledgerPath + " and sent when it is back");
            }
            Wait(finishing ? FINISH_RETRY_MS : RETRY_MS);
            continue;
        }
        if (!Send(batch)) {
            Wait(finishing ? FINISH_RETRY_MS : RETRY_MS);
            continue;
        }
        if (m_lost) {
            m_lost = false;
            Say("fleet: the database is reached again; the records kept are being sent");
        }
        offset = batch.endOffset;
        SaveOffset(offset);
        std::lock_guard lock(m_mutex);
        m_unsent = batch.unsent - batch.records.size();
    }
    m_sink->Disconnect();
    std::lock_guard lock(m_mutex);
    m_finishNow = true;
    m_wake.notify_all();
}
