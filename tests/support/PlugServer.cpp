/*
 * Answers plug and unplug requests over a socket pair, on a worker thread that ends when a receive
 * or an answer fails.
 */
#include "support/PlugServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include "phonesim/SocketPlug.h"

PlugServer::PlugServer(ISimPlug& plug) : m_plug(plug) {
    int fds[2];
    if (!MakePlugSocketPair(fds)) return;
    m_theirs = fds[0];
    m_ours = fds[1];
    m_thread = std::thread([this] { Serve(); });
}

PlugServer::~PlugServer() {
    if (m_ours >= 0) ::shutdown(m_ours, SHUT_RDWR);  // ends a wait for the next request
    // The thread uses m_ours, so that end is closed only after the join.
    if (m_thread.joinable()) m_thread.join();
    ProgramStarted();
    if (m_ours >= 0) ::close(m_ours);
}

void PlugServer::ProgramStarted() {
    if (m_theirs >= 0) ::close(m_theirs);
    m_theirs = -1;
}

void PlugServer::Serve() {
    while (const std::optional<PlugRequest> request = ReceivePlugRequest(m_ours)) {
        if (!request->plug) {
            m_plug.Unplug(request->face);
            // An unplug has no descriptor to hand over, hence the -1.
            if (!AnswerPlugRequest(m_ours, -1)) return;
            continue;
        }
        std::string error;
        const int master = m_plug.Plug(request->face, error);
        const bool sent = AnswerPlugRequest(m_ours, master, error);
        // Closed before sent is checked, so a failed answer does not leak the descriptor.
        if (master >= 0) ::close(master);
        if (!sent) return;
    }
}
