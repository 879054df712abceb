/*
 * Carries plug and unplug requests over a socket, one message per request and one per answer, with
 * a tty's master descriptor riding on the answer to a plug. SocketPlug sends a request and blocks
 * until the answer comes; the other side calls ReceivePlugRequest and then AnswerPlugRequest. Both
 * directions share SendMessage and ReceiveMessage. Requests and answers carry no identifier, so
 * they must strictly alternate.
 */
#include "phonesim/SocketPlug.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Longest message either side sends ("error " and a short reason).
constexpr std::size_t kMessageMax = 512;

// Sends the text as one message, attaching passFd unless it is negative. The receiver gets its own
// duplicate, so the sender still owns passFd.
bool SendMessage(int fd, const std::string& text, int passFd) {
    iovec iov{const_cast<char*>(text.data()), text.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passFd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
    }
    ssize_t n;
    do {
        // With MSG_NOSIGNAL a vanished peer makes the call fail instead of raising SIGPIPE, which
        // would end the process by default.
        n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(text.size());
}

// One message and the descriptor that came with it (-1 when none did); false
// when the peer has gone.
bool ReceiveMessage(int fd, std::string& text, int& passedFd) {
    passedFd = -1;
    std::vector<char> buf(kMessageMax);
    iovec iov{buf.data(), buf.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // Sets close-on-exec as the descriptor arrives, leaving no moment in which another
        // thread's spawn could inherit it.
        n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    // Zero means the peer closed its end, so an empty message cannot be used as an answer.
    if (n <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len == CMSG_LEN(sizeof(int))) {
            std::memcpy(&passedFd, CMSG_DATA(c), sizeof(int));
        }
    }
    text.assign(buf.data(), static_cast<std::size_t>(n));
    return true;
}

std::string Request(bool plug, SimFace face) {
    return std::string(plug ? "plug " : "unplug ") + SimFaceName(face);
}

}  // namespace

bool MakePlugSocketPair(int fds[2]) {
    // SOCK_SEQPACKET keeps message boundaries, which is why the texts need no length or
    // terminator.
    return ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0;
}

// On success the caller owns the returned descriptor. An "ok" without one counts as a failure,
// reported as "bad answer to plug: ok".
int SocketPlug::Plug(SimFace face, std::string& error) {
    std::string answer;
    int master = -1;
    if (!SendMessage(m_fd, Request(true, face), -1) || !ReceiveMessage(m_fd, answer, master)) {
        error = "plug socket closed";
        return -1;
    }
    if (answer == "ok" && master >= 0) return master;
    // A descriptor attached to any other answer would leak if it were not closed here.
    if (master >= 0) ::close(master);
    error = answer.rfind("error ", 0) == 0 ? answer.substr(6) : "bad answer to plug: " + answer;
    return -1;
}

void SocketPlug::Unplug(SimFace face) {
    std::string answer;
    int passed = -1;
    // The answer only says the tty has gone; the phone closes its side either way.
    if (SendMessage(m_fd, Request(false, face), -1) && ReceiveMessage(m_fd, answer, passed) &&
        passed >= 0) {
        ::close(passed);
    }
}

std::optional<PlugRequest> ReceivePlugRequest(int fd) {
    std::string text;
    int passed = -1;
    if (!ReceiveMessage(fd, text, passed)) return std::nullopt;
    // Requests carry no descriptor, so a stray one is dropped before the text is even parsed.
    if (passed >= 0) ::close(passed);
    const std::size_t space = text.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const std::string verb = text.substr(0, space);
    const std::optional<SimFace> face = SimFaceFromName(text.substr(space + 1));
    if (!face || (verb != "plug" && verb != "unplug")) return std::nullopt;
    return PlugRequest{verb == "plug", *face};
}

bool AnswerPlugRequest(int fd, int masterFd, const std::string& error) {
    // The cut to 512 bytes fits the receiver's buffer and leaves 506 for the reason after "error
    // ". A non-empty error wins over masterFd.
    if (!error.empty()) return SendMessage(fd, ("error " + error).substr(0, kMessageMax), -1);
    return SendMessage(fd, "ok", masterFd);
}
