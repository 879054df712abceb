// The whole modem phase against the adversary modem: the tracked seeds (each a
// modem that once made a phase report a phone written that was not), and
// random modems from a fixed seed, mostly prompt with a hostile answer here
// and there, over every area, EFS clear and boot-loader update on and off.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ModemPhaseTrial.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes Seed(const std::string& name) {
    std::ifstream in(std::string(ORVANE_MODEM_SEEDS) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

ModemPhaseVerdict Play(const Bytes& input) { return PlayModemPhase(input.data(), input.size()); }

TEST(ModemAdversary, KnownModemsEndAsTheyShould) {
    struct Case {
        const char* seed;
        bool completes;
    } cases[] = {
        // An erase answered after half its bound is waited for, not written again.
        {"slow-code-erase", true},
        // A duplicate reply shifts the pairing; the last block's refusal still comes.
        {"duplicate-and-late-refusal", false},
        // The same in a script with skips, boot loader updated, in the last
        // area: every reply 20 ms late, block 250's twice, block 255 refused
        // 1.5 s late.
        {"last-area-duplicate-and-late-refusal-with-skips", false},
        // "OK" and a framed ACK in one burst are one reply.
        {"ok-then-framed", true},
        // An erase reply cut after its flag may still be finished: no second erase.
        {"erase-reply-cut-after-its-flag", false},
        // A duplicated "OK" and the next block's refusal in one burst: two replies.
        {"ok-and-a-refusal-in-one-burst", false},
        {"efs-clear-boot-update", true},
        {"port-gone-at-erase", false},
        // A jump's "OK" cut for longer than the wait for its second byte comes whole.
        {"jump-reply-split-past-the-second-byte-wait", false},
        // After a duplicate: a jump while the modem is busy, "OK" then a framed ACK.
        {"duplicate-then-a-busy-modem-and-an-ok-burst", false},
        // After a duplicate: a refused jump before an erase (a frame is not refused).
        {"duplicate-then-a-refused-jump-before-an-erase", false},
        // The EFS clear refused twice, its third try answered past the bound: the
        // run ends there, or the late reply would be taken for the next jump's.
        {"efs-clear-refused-then-answered-past-its-bound", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        const Bytes input = Seed(c.seed);
        ASSERT_FALSE(input.empty());
        const ModemPhaseVerdict v = Play(input);
        EXPECT_TRUE(v.sound) << v.why;
        EXPECT_EQ(v.completed, c.completes);
    }
}

// Random modems: every completed phase is held by the modem. Both endings must
// occur, or the modems were not hostile (or not kind) enough to judge anything.
TEST(ModemAdversary, RandomModemsHoldEveryCompletedPhase) {
    constexpr int kModems = 600;
    constexpr std::size_t kReplies = 700;  // more than a phase with every area asks for
    std::mt19937 random(20270104);
    int completed = 0, failed = 0;
    for (int m = 0; m < kModems; ++m) {
        Bytes input = {static_cast<BYTE>(random() & 7), static_cast<BYTE>(random())};
        // About one answer in forty is hostile; the rest come promptly or 20 ms late.
        for (std::size_t r = 0; r < kReplies; ++r) {
            const bool hostile = random() % 40 == 0;
            input.push_back(hostile ? static_cast<BYTE>(random()) : 0);
            input.push_back(hostile ? static_cast<BYTE>(random())
                                    : static_cast<BYTE>(random() % 2 ? 0x20 : 0));
        }
        const ModemPhaseVerdict v = Play(input);
        ASSERT_TRUE(v.sound) << "modem " << m << ": " << v.why;
        (v.completed ? completed : failed)++;
    }
    EXPECT_GT(completed, 0);
    EXPECT_GT(failed, 0);
}

}  // namespace
