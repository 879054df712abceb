#include "phonelink/PhoneExchange.h"

#include <cstdio>
#include <thread>

#include "platform/Trace.h"

namespace {

constexpr BYTE kOk0 = 0x4F;  // 'O'
constexpr BYTE kOk1 = 0x4B;  // 'K'

// True when the reply so far is a lone byte that only its next byte completes:
// a start byte before the code, or the 'O' of "OK".
bool AwaitsSecondByte(const BYTE* reply, int received) {
    return received == 1 && (reply[0] == MSM_FLAG || reply[0] == MSM_ALT_START || reply[0] == kOk0);
}

// Takes what is queued into reply[received..] until nothing more is queued or
// the buffer is full; returns the new count.
int Drain(CWinRs232cSync& port, BYTE* reply, int received) {
    while (received < MSM_REPLY_BUF_SIZE) {
        const DWORD n =
            port.ReadQueued(reply + received, static_cast<DWORD>(MSM_REPLY_BUF_SIZE - received));
        if (n == 0) break;
        received += static_cast<int>(n);
    }
    return received;
}

// How many of the discarded bytes the trace shows.
constexpr DWORD kStaleShown = 16;

// Traces what was discarded: the count and its first bytes.
void TraceStale(DWORD count, const BYTE* first, DWORD shown) {
    char text[kStaleShown * 3 + 8] = "";
    int at = 0;
    for (DWORD i = 0; i < shown; ++i) {
        at +=
            std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), " %02X", first[i]);
    }
    Trace("Stale bytes before a frame, discarded: %u:%s%s\n", count, text,
          count > shown ? " ..." : "");
}

// Empties what is queued on the port now: bytes that arrived before the next
// frame is written can never be its reply.
void DiscardStale(CWinRs232cSync& port) {
    BYTE first[kStaleShown];
    DWORD shown = 0;
    DWORD count = 0;
    BYTE chunk[SERIAL_READ_CHUNK];
    for (DWORD n; (n = port.ReadQueued(chunk, sizeof chunk)) > 0; count += n) {
        for (DWORD i = 0; i < n && shown < kStaleShown; ++i) first[shown++] = chunk[i];
    }
    if (count > 0) TraceStale(count, first, shown);
}

}  // namespace

BYTE SendFrame(CWinRs232cSync& port, const BYTE* frame, int len, int times, DWORD delayMs) {
    for (int i = 0; i < times; ++i) {
        if (!port.Write(frame, static_cast<DWORD>(len))) return NAK_BAD_CRC;
        port.Clock().Sleep(delayMs);
    }
    return 0;
}

BYTE SendFrameWaitAck(CWinRs232cSync& port, const BYTE* frame, int len, BYTE* reply, int tries,
                      DWORD delayMs, DWORD replyWaitMs) {
    BYTE code = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        DiscardStale(port);
        if (!port.Write(frame, static_cast<DWORD>(len))) return NAK_BAD_CRC;
        port.Clock().Sleep(delayMs);

        int received = 0;
        if (port.WaitReceived(replyWaitMs)) received = Drain(port, reply, 0);
        // A reply cut after its first byte is completed before it is judged, so
        // that its code is never read from an earlier reply's bytes.
        if (AwaitsSecondByte(reply, received) && port.WaitReceived(MSM_SECOND_BYTE_WAIT_MS)) {
            received = Drain(port, reply, received);
        }
        std::this_thread::yield();

        if (received == 0) continue;
        if (received >= 2 && reply[0] == kOk0 && reply[1] == kOk1) return ACK;
        if (reply[0] == MSM_FLAG || reply[0] == MSM_ALT_START) {
            code = received >= 2 ? reply[1] : 0;
        } else {
            code = reply[0];
        }
        if (code == ACK) return ACK;
    }
    return code;
}
