#pragma once
// The modem download agent on the COM port, seen from the device: decodes the
// host's frames (jump, EFS clear, erase), takes the unframed 1024-byte blocks
// that follow an erase, answers each in the configured form, and checks every
// block against the PHONE image at its offset. It writes only in answer to what
// it received: opening the port discards anything queued before.
#include <memory>
#include <string>
#include <vector>

#include "phonesim/ModemFrames.h"
#include "phonesim/SimLinkEnd.h"
#include "phonesim/SimPty.h"
#include "phonesim/SimReplyLine.h"
#include "phonesim/SimSession.h"

// One area of the modem's memory map.
struct ModemArea {
    const char* name;
    DWORD start;
    DWORD length;  // 0xFFFFFFFF: to the end of the image
};
const std::vector<ModemArea>& ModemAreas();

class ModemAgent {
public:
    ModemAgent(SimSession& session, SimPty& pty);
    SimLinkEnd Run();
    std::string StateName() const { return m_inBlocks ? "modem blocks" : "modem frames"; }
    // Area checks (PHONE image given), the EFS clear and the command sequence
    // (when the boot-loader update and EFS clear expectations are given).
    std::vector<SimCheck> Checks() const;

private:
    SimPty::Rx ReadFrame(std::vector<BYTE>& wire);
    void HandleFrame(const std::vector<BYTE>& wire);
    void OnErase(DWORD start, DWORD length);
    void ReceiveBlocks(std::size_t areaIndex, std::uint64_t count);
    // Answers as the n-th answer of `step`; false when the link ended.
    bool Reply(SimStep step, BYTE code = modem::ACK);
    // Puts the reply on its way: at once, or through the latency line.
    bool Send(const std::vector<BYTE>& reply);
    // A frame the host may write only once every reply before it has come
    // arrived while a reply is still on its way: a violation.
    void CheckNothingOwed(const std::string& what);
    void Command(const std::string& what);
    void EndWith(SimPty::Rx rx);

    SimSession& m_session;
    SimPty& m_pty;
    std::unique_ptr<SimReplyLine> m_line;  // with a reply latency only
    SimLinkEnd m_end = SimLinkEnd::Failed;
    bool m_ended = false;
    bool m_inBlocks = false;
    bool m_padDue = false;
    bool m_lastNak = false;  // the latest answer was a NAK fault
    std::size_t m_padFrameLength = 0;
    unsigned m_jumps = 0;
    bool m_efsCleared = false;
    std::vector<SimArea> m_areas;
    std::vector<bool> m_areaLengthOk;
    std::vector<SimCommand> m_sequence;
};

// The modem commands a host sends for the given image size and options, merged
// as in the report's sequence.
std::vector<SimCommand> ExpectedModemSequence(std::uint64_t imageSize, bool bootUpdate,
                                              bool efsClear, unsigned wakeJumps);
