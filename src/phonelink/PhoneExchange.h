#pragma once
// The two exchanges with the modem's download agent: put a frame on the port,
// and (for the acknowledged one) judge the reply. A reply's code is its first
// byte, or its second when the first is the flag 0x7E or the start byte 0x7F;
// a reply that starts with "OK" is an ACK too. Replies are not unescaped and
// their FCS is not checked.
//
// A reply is only ever taken from bytes that arrived after its frame was
// written: what is queued before each write (a late answer to an earlier
// frame, an answer to a frame whose reply nobody awaited) is stale, and is
// discarded and traced.
#include "phonelink/Pkt.h"
#include "phonelink/WinRs232c.h"

inline constexpr int MSM_REPLY_BUF_SIZE = 1024;
// A reply that so far is a lone start byte (7E, 7F) or the 'O' of "OK" waits
// this long for the byte that completes it, whatever the reply's own bound.
inline constexpr DWORD MSM_SECOND_BYTE_WAIT_MS = 1000;

// Writes the frame `times` times, sleeping `delayMs` after each write, without
// looking at replies. 0, or NAK_BAD_CRC as soon as a write fails.
BYTE SendFrame(CWinRs232cSync& port, const BYTE* frame, int len, int times, DWORD delayMs);

// Writes the frame and waits for a reply, up to `tries` times, until the reply
// is ACK. Each try discards stale bytes, writes, sleeps `delayMs`, then waits at
// most `replyWaitMs` for the reply and takes what arrived into `reply`
// (MSM_REPLY_BUF_SIZE bytes). Returns ACK, NAK_BAD_CRC when a write failed
// (also one written only in part), or the last reply code (0 when no try got a
// reply).
BYTE SendFrameWaitAck(CWinRs232cSync& port, const BYTE* frame, int len, BYTE* reply, int tries,
                      DWORD delayMs, DWORD replyWaitMs = SERIAL_READ_TIMEOUT_MS);
