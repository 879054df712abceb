// The modem reply judging on an arbitrary byte stream: frames written, replies
// arriving in pieces split at arbitrary points, time passing. The same events
// are played twice, the second time with every piece of the stream cut at other
// points; the pairing must come to the same at every step, and never pair more
// replies than frames were written, nor answer a frame it did not await.
//
// Input: a split seed byte, then events of one byte each (kind in the low two
// bits, a parameter in the rest), a piece of stream taking that many bytes after it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "phonelink/MsmPairing.h"

namespace {

struct Event {
    unsigned kind;
    unsigned param;
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
};

std::vector<Event> Parse(const unsigned char* data, std::size_t size) {
    std::vector<Event> events;
    std::size_t at = 0;
    while (at < size) {
        Event e{static_cast<unsigned>(data[at] & 3u), static_cast<unsigned>(data[at] >> 2)};
        ++at;
        if (e.kind == 2) {
            e.bytes = data + at;
            e.length = e.param < size - at ? e.param : size - at;
            at += e.length;
        }
        events.push_back(e);
    }
    return events;
}

struct Player {
    CMsmPairing pairing;
    std::uint64_t nowMs = 1;
    std::uint64_t written = 0;
    std::uint64_t lastId = 0;
    bool awaiting = false;

    // Takes one piece, cut every `cut` bytes (0: whole).
    void Play(const Event& e, std::size_t cut) {
        switch (e.kind) {
            case 0:  // a frame written, owed a reply for param * 10 ms
                lastId = pairing.Written(nowMs, e.param * 10u);
                ++written;
                pairing.AwaitOwn(lastId);
                awaiting = true;
                break;
            case 1:  // time passes with nothing arriving
                nowMs += e.param * 10u;
                pairing.BurstEnded();
                pairing.Expire(nowMs);
                break;
            case 2:
                for (std::size_t from = 0; from < e.length;) {
                    const std::size_t n =
                        cut == 0 || e.length - from < cut ? e.length - from : cut;
                    pairing.Take(e.bytes + from, n, nowMs);
                    from += n;
                }
                break;
            default:  // a lone first byte's wait ends
                pairing.CloseLoneByte(nowMs);
                break;
        }
    }
};

bool Same(const CMsmPairing& a, const CMsmPairing& b) {
    return a.OutOfStep() == b.OutOfStep() && a.Owed() == b.Owed() &&
           a.Replies() == b.Replies() && a.Own() == b.Own() &&
           a.AwaitsSecondByte() == b.AwaitsSecondByte();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cut = 1u + data[0] % 7u;
    const std::vector<Event> events = Parse(data + 1, size - 1);
    Player whole, pieces;
    for (const Event& e : events) {
        whole.Play(e, 0);
        pieces.Play(e, cut);
        if (!Same(whole.pairing, pieces.pairing)) __builtin_trap();
        const CMsmPairing& p = whole.pairing;
        if (p.Replies() + p.Owed() > whole.written) __builtin_trap();
        if (p.Own() && !whole.awaiting) __builtin_trap();
    }
    return 0;
}
