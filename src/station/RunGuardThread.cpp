#include "station/RunGuardThread.h"

#include <algorithm>
#include <utility>

CRunGuardThread::CRunGuardThread(std::shared_ptr<IRunGuard> guard, NoticeSink notices)
    : m_guard(std::move(guard)), m_notices(std::move(notices)) {
    m_thread = std::thread([this] { Main(); });
}

CRunGuardThread::~CRunGuardThread() {
    {
        std::lock_guard lock(m_mutex);
        for (int slot = 0; slot < MAX_SLOTS; ++slot) {
            if (m_open[static_cast<std::size_t>(slot)]) m_requests.push_back({false, slot, 0, {}});
        }
        m_open.fill(false);
        m_bEnding = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CRunGuardThread::SetUsbPath(int slot, std::string path) {
    std::lock_guard lock(m_mutex);
    if (slot >= 0 && slot < MAX_SLOTS) m_usbPath[static_cast<std::size_t>(slot)] = std::move(path);
}

void CRunGuardThread::OnRunEvent(const RunEvent& event) {
    if (event.slot < 0 || event.slot >= MAX_SLOTS) return;
    const auto s = static_cast<std::size_t>(event.slot);
    const bool begins = event.kind == RunEventKind::Start || event.kind == RunEventKind::Phase;
    const bool ends = event.kind == RunEventKind::End;
    {
        std::lock_guard lock(m_mutex);
        if (m_bEnding || m_open[s] == begins || (!begins && !ends)) return;
        m_open[s] = begins;
        m_requests.push_back({begins, event.slot, event.phone,
                              event.usbPath.empty() ? m_usbPath[s] : event.usbPath});
    }
    m_wake.notify_one();
}

bool CRunGuardThread::SkipEndedRun(int slot) {
    const auto next = std::find_if(m_requests.begin(), m_requests.end(),
                                   [slot](const Request& r) { return r.slot == slot; });
    if (next == m_requests.end() || next->begins) return false;
    m_requests.erase(next);
    return true;
}

void CRunGuardThread::Main() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_bEnding || !m_requests.empty(); });
            if (m_requests.empty()) return;
            request = std::move(m_requests.front());
            m_requests.pop_front();
            // A run that has ended already needs no guard: neither its
            // beginning nor its end is asked of the bus (which keeps the end
            // of a program short when the bus does not answer).
            if (request.begins && SkipEndedRun(request.slot)) continue;
        }
        if (!request.begins) {
            m_guard->RunEnds(request.slot);
            continue;
        }
        const std::string notice = m_guard->RunBegins(request.slot, request.usbPath);
        if (!notice.empty() && m_notices) m_notices(request.slot, request.phone, notice);
    }
}
