#include "phonelink/WinRs232c.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/ComNames.h"
#include "platform/Trace.h"
#include "platform/Tty.h"
#include "setup/TtyOpenFailure.h"

namespace {

// How the platform's open would have read: the handle value (all ones when the
// open failed) and the last error.
constexpr unsigned kInvalidHandle = 0xFFFFFFFFu;

int ErrorCode(TtyOpenResult result) {
    switch (result) {
        case TtyOpenResult::Ok:
            return SERIAL_ERROR_SUCCESS;
        case TtyOpenResult::Missing:
            return SERIAL_ERROR_FILE_NOT_FOUND;
        case TtyOpenResult::Busy:
            return SERIAL_ERROR_SHARING_VIOLATION;
        case TtyOpenResult::Failed:
            break;
    }
    return SERIAL_ERROR_GEN_FAILURE;
}

unsigned HandleValue(const Tty& tty, TtyOpenResult result) {
    if (result != TtyOpenResult::Ok) return kInvalidHandle;
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&tty));
}

// The one line framing the port speaks: 8 data bits, no parity, one stop bit.
bool IsEightNoneOne(BYTE parity, BYTE dataBits, BYTE stopBits) {
    const bool noParity = parity == 'N' || parity == 'n' || parity == 0;
    return noParity && dataBits == 8 && stopBits == 0;
}

}  // namespace

CWinRs232cSync::CWinRs232cSync(IDeviceBus& bus, IClock& clock) : m_bus(bus), m_clock(clock) {}

CWinRs232cSync::~CWinRs232cSync() { Close(); }

BOOL CWinRs232cSync::Init() {
    std::lock_guard lock(m_mutex);
    if (!m_pReadBuf) m_pReadBuf = std::shared_ptr<BYTE[]>(new BYTE[SERIAL_READ_BUF_SIZE]());
    return TRUE;
}

BOOL CWinRs232cSync::Open(const std::string& name, DWORD baud, BYTE parity, BYTE dataBits,
                          BYTE stopBits) {
    // A port left open by an Open that failed while setting it up is released
    // first: the exclusive open below would otherwise refuse our own holder.
    std::shared_ptr<IByteLink> earlier;
    {
        std::lock_guard lock(m_mutex);
        earlier = std::move(m_Handle);
    }
    if (earlier) earlier->Close();

    const int number = ParseComName(name);
    const std::string path = number != 0 ? m_bus.PortPath(number) : std::string();
    auto tty = std::make_shared<Tty>();
    auto attempt = [&] { return path.empty() ? TtyOpenResult::Missing : tty->Open(path); };

    TtyOpenResult result = attempt();
    Trace("SUCCESS! CreateFile() COM<%s>= m_Handle : %x  ERROR CODE : %d\n", name.c_str(),
          HandleValue(*tty, result), ErrorCode(result));
    if (result == TtyOpenResult::Busy) {
        // The holder may be just letting go: one more try.
        result = attempt();
        Trace("RETRY CreateFile() COM<%s>= m_Handle : %x  ERROR CODE : %d\n", name.c_str(),
              HandleValue(*tty, result), ErrorCode(result));
    }
    {
        std::lock_guard lock(m_mutex);
        m_openFailedPath = path;
        // A node that is not there is a port not there: nothing more to say.
        const bool refused = result == TtyOpenResult::Busy || result == TtyOpenResult::Failed;
        m_openError = refused ? tty->OpenError() : 0;
        if (result != TtyOpenResult::Ok) return FALSE;
        m_Handle = tty;
    }
    if (!tty->Purge()) return FALSE;
    if (!IsEightNoneOne(parity, dataBits, stopBits) || !tty->SetLine(baud)) return FALSE;
    m_clock.Sleep(SERIAL_OPEN_SETTLE_MS);
    return TRUE;
}

void CWinRs232cSync::UseLink(std::shared_ptr<IByteLink> link) {
    Init();
    std::shared_ptr<IByteLink> earlier;
    {
        std::lock_guard lock(m_mutex);
        earlier = std::exchange(m_Handle, std::move(link));
        m_openFailedPath.clear();
        m_openError = 0;
    }
    if (earlier) earlier->Close();
}

BOOL CWinRs232cSync::Close() {
    std::shared_ptr<IByteLink> link;
    {
        std::lock_guard lock(m_mutex);
        if (!m_Handle) return FALSE;
        link = std::move(m_Handle);
        m_pReadBuf.reset();
    }
    // Ends at once a wait, read or write another thread has on the port.
    link->Close();
    return TRUE;
}

std::string CWinRs232cSync::OpenFailure() const {
    std::string path;
    int error = 0;
    {
        std::lock_guard lock(m_mutex);
        path = m_openFailedPath;
        error = m_openError;
    }
    // Outside the lock: the explanation may look through /proc.
    return error != 0 ? ExplainTtyOpenFailure(path, error) : std::string();
}

BOOL CWinRs232cSync::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_Handle ? TRUE : FALSE;
}

BOOL CWinRs232cSync::IsLinkGone() const {
    const std::shared_ptr<IByteLink> link = CurrentLink();
    return link && link->IsOpen() && link->WaitReadable(0) == LinkWait::Gone ? TRUE : FALSE;
}

std::shared_ptr<IByteLink> CWinRs232cSync::CurrentLink() const {
    std::lock_guard lock(m_mutex);
    return m_Handle;
}

BOOL CWinRs232cSync::Write(const BYTE* buf, DWORD len) {
    const std::shared_ptr<IByteLink> link = CurrentLink();
    if (!link || !link->IsOpen()) return FALSE;
    if (len == 0) return TRUE;
    // Only a write of every byte succeeds. One that stops part-way (the link went,
    // or the peer stopped draining for longer than the write time-out: a stalled
    // write) has failed: the peer holds a cut frame or block, which must never
    // count as sent.
    const std::size_t written = link->Write(buf, len, static_cast<int>(SERIAL_WRITE_TIMEOUT_MS));
    return written == len ? TRUE : FALSE;
}

DWORD CWinRs232cSync::ReadQueued(BYTE* dst, DWORD max) {
    std::shared_ptr<IByteLink> link;
    std::shared_ptr<BYTE[]> buffer;
    {
        std::lock_guard lock(m_mutex);
        link = m_Handle;
        buffer = m_pReadBuf;
    }
    if (!link || !buffer || max == 0) return 0;
    const std::size_t want = std::min<std::size_t>(max, SERIAL_READ_BUF_SIZE);
    const long n = link->Read(buffer.get(), want);
    if (n <= 0) return 0;
    std::memcpy(dst, buffer.get(), static_cast<std::size_t>(n));
    return static_cast<DWORD>(n);
}

DWORD CWinRs232cSync::Read(BYTE* dst, DWORD count) {
    if (count == 0) return ReadQueued(dst, SERIAL_READ_CHUNK);
    {
        std::lock_guard lock(m_mutex);
        if (!m_Handle || !m_pReadBuf) return 0;
    }

    // A counted read gathers up to `count` bytes (at most the read buffer) until
    // the read time-out passes on the port's clock.
    const DWORD want = std::min<DWORD>(count, static_cast<DWORD>(SERIAL_READ_BUF_SIZE));
    const std::uint64_t deadline = m_clock.NowMs() + SERIAL_READ_TIMEOUT_MS;
    DWORD got = 0;
    while (got < want) {
        const DWORD n = ReadQueued(dst + got, want - got);
        got += n;
        if (got == want) break;
        const std::uint64_t now = m_clock.NowMs();
        if (n == 0 && (now >= deadline || !WaitReceived(static_cast<DWORD>(deadline - now)))) {
            break;
        }
    }
    return got;
}

BOOL CWinRs232cSync::WaitReceived(DWORD boundMs) {
    const std::shared_ptr<IByteLink> link = CurrentLink();
    if (!link) return FALSE;
    return m_clock.WaitReadable(*link, boundMs) == LinkWait::Ready ? TRUE : FALSE;
}
