#pragma once
// The phone's faces plugged in by another process over a local socket: the
// phone asks "plug download", "plug modem", "unplug download" or "unplug modem"
// (one message each) and the other side answers "ok" (with the master
// descriptor of the face's pseudo-terminal attached to the answer of a plug) or
// "error <why>". This is how a test that owns a device testbed hands the
// orvane-phonesim program the ttys it makes for it. Both sides live here.
#include <optional>
#include <string>

#include "phonesim/PhoneSimConfig.h"

// A connected SOCK_SEQPACKET socket pair: [0] for the phone, [1] for the other
// side; false when it cannot be made. Neither end is inherited by programs
// started later unless the caller clears its close-on-exec flag.
bool MakePlugSocketPair(int fds[2]);

// The phone's side.
class SocketPlug final : public ISimPlug {
public:
    explicit SocketPlug(int fd) : m_fd(fd) {}
    int Plug(SimFace face, std::string& error) override;
    void Unplug(SimFace face) override;

private:
    int m_fd;
};

// The other side.
struct PlugRequest {
    bool plug = true;  // false: unplug
    SimFace face = SimFace::Download;
};
// The next request; nullopt when the phone has closed its end (or sent nonsense).
std::optional<PlugRequest> ReceivePlugRequest(int fd);
// Answers a plug with the face's master descriptor (sent, not closed here), or
// with `error` when masterFd < 0; answers an unplug with masterFd < 0 and no error.
bool AnswerPlugRequest(int fd, int masterFd, const std::string& error = {});
