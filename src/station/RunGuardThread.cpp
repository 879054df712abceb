#include "station/RunGuardThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

CRunGuardThread::CRunGuardThread(std::shared_ptr<IRunGuard> guard, NoticeSink notices)
    : m_guard(std::move(guard)), m_notices(std::move(notices)) {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { Main(); });
}

void CRunGuardThread::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

CRunGuardThread::~CRunGuardThread() {
    {
        std::lock_guard lock(m_mutex);
        for (int slot = 0; slot < MAX_SLOTS; ++slot) {
            if (m_open[static_cast<std::size_t>(slot)])
                m_requests.push_back({Step::Ends, slot, 0, {}});
        }
        m_open.fill(false);
        m_bEnding = true;
    }
    Wake();
    m_thread.join();
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void CRunGuardThread::SetUsbPath(int slot, std::string path) {
    std::lock_guard lock(m_mutex);
    if (slot >= 0 && slot < MAX_SLOTS) m_usbPath[static_cast<std::size_t>(slot)] = std::move(path);
}

void CRunGuardThread::OnRunEvent(const RunEvent& event) {
    if (event.slot < 0 || event.slot >= MAX_SLOTS) return;
    const auto s = static_cast<std::size_t>(event.slot);
    const bool begins = event.kind == RunEventKind::Start || event.kind == RunEventKind::Phase;
    const bool modemPhase = event.kind == RunEventKind::Phase && event.phase == RunPhase::Modem;
    const bool ends = event.kind == RunEventKind::End;
    if (!begins && !ends) return;
    {
        std::lock_guard lock(m_mutex);
        if (m_bEnding) return;
        const std::string usbPath = event.usbPath.empty() ? m_usbPath[s] : event.usbPath;
        // A run that began before its phone's link was open (a start pressed
        // before the phone came) learns the phone's path from a later event.
        const bool named = begins && m_open[s] && m_runPath[s].empty() && !usbPath.empty();
        if ((begins && !m_open[s]) || named) {
            m_requests.push_back({Step::Begins, event.slot, event.phone, usbPath, named});
            m_runPath[s] = usbPath;
        }
        if (modemPhase) m_requests.push_back({Step::ModemPhase, event.slot, event.phone, usbPath});
        if (ends && m_open[s]) m_requests.push_back({Step::Ends, event.slot, event.phone, {}});
        if (!begins) m_runPath[s].clear();
        m_open[s] = begins;
    }
    Wake();
}

// The caller has already popped the Begins. For slot 0, a queue of ModemPhase 0, Begins 1, Ends 0,
// Begins 0 becomes Begins 1, Begins 0: the search stops at the first end, so the later run
// survives.
bool CRunGuardThread::SkipEndedRun(int slot) {
    const auto end = std::find_if(m_requests.begin(), m_requests.end(), [slot](const Request& r) {
        return r.slot == slot && r.step != Step::ModemPhase;
    });
    if (end == m_requests.end() || end->step != Step::Ends) return false;
    const auto next = std::next(end);
    m_requests.erase(std::remove_if(m_requests.begin(), next,
                                    [slot](const Request& r) { return r.slot == slot; }),
                     next);
    return true;
}

void CRunGuardThread::Tell(const Request& request) {
    std::string notice;
    switch (request.step) {
        case Step::Begins:
            notice = m_guard->RunBegins(request.slot, request.usbPath);
            break;
        case Step::ModemPhase:
            notice = m_guard->ModemPhaseBegins(request.slot);
            break;
        case Step::Ends:
            m_guard->RunEnds(request.slot);
            break;
    }
    if (!notice.empty() && m_notices) m_notices(request.slot, request.phone, notice);
}

void CRunGuardThread::AwaitRequestOrNews() {
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_guard->NewsFd(), POLLIN, 0}};
    while (::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) {
    }
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
}

void CRunGuardThread::Main() {
    for (;;) {
        m_guard->TakeNews();
        bool waiting = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_requests.empty() && m_bEnding) return;
            waiting = !m_requests.empty();
        }
        if (!waiting) AwaitRequestOrNews();
        Request request;
        {
            std::lock_guard lock(m_mutex);
            if (m_requests.empty()) continue;
            request = std::move(m_requests.front());
            m_requests.pop_front();
            // A run that has ended already needs no guard: neither its
            // beginning nor its end is asked of the bus (which keeps the end
            // of a program short when the bus does not answer).
            // A run told its phone's path again was told its beginning already:
            // its end is still owed.
            if (request.step == Step::Begins && !request.again && SkipEndedRun(request.slot))
                continue;
        }
        Tell(request);
    }
}
