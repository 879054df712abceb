// The modem download phase: for each area of the table, a jump to re-synchronise
// with the download agent, an erase, and the area's bytes in acknowledged
// 1024-byte blocks. The phase succeeds only when every erase and every block it
// wrote was answered by its own acknowledgement (replies pair with frames in
// order, see CMsmLink), and every way it fails ends the run once (port closed,
// downloader idle, the owner told), so that the slot is free again.
#include <cstddef>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/DownLoad.h"
#include "phonelink/DloadFile.h"
#include "platform/EnvMs.h"
#include "phonelink/PhoneExchange.h"
#include "phonelink/Pkt.h"

namespace {
// Tries and pauses of the exchanges with the download agent.
constexpr int JUMP_TIMES = 2;
constexpr int JUMP_TRIES = 10;
constexpr int EFS_CLEAR_TRIES = 10;
constexpr int ERASE_TRIES = 10;
constexpr int WRITE_TRIES = 1;
constexpr DWORD FRAME_DELAY_MS = 5;
constexpr DWORD ERASE_DELAY_MS = 500;
constexpr DWORD PHASE_START_MS = 100;
constexpr DWORD AFTER_AREA_MS = 1000;
constexpr DWORD AFTER_ERASE_MS = 200;
// Bounds of each try's reply wait: a jump is answered at once, a block once the
// agent has written it. The EFS clear and an erase exchange, all their tries,
// may take as long as their area's dwParam (or ORVANE_ERASE_LIMIT_MS, for a
// flash slower or a test quicker than the table says).
constexpr DWORD JUMP_REPLY_MS = 1000;
constexpr DWORD BLOCK_REPLY_MS = 5000;

DWORD EraseBoundMs(const PHONE_REGION& region) {
    return MsFromEnvironment("ORVANE_ERASE_LIMIT_MS", region.dwParam);
}
MsmWait JumpWait() { return {JUMP_TRIES, FRAME_DELAY_MS, JUMP_REPLY_MS, false}; }
MsmWait EraseWait(int tries, DWORD delayMs, DWORD boundMs) {
    return {tries, delayMs, boundMs, true};
}
MsmWait BlockWait() { return {WRITE_TRIES, FRAME_DELAY_MS, BLOCK_REPLY_MS, false}; }

const char* const STARS_LONG = "**********************************************\r\n";
const char* const STARS_SHORT = "**********************\r\n";
}  // namespace

BOOL CDownLoad::DownloadPhone(int nSlot) {
    const bool up = Upgrader();
    const int port = m_nPhonePort;
    OwnerState& state = m_pOwner->State();
    ReportPhase(nSlot, RunPhase::Modem);
    m_areaFailure = EndCause::None;

    if (!up) {
        if (state.bEfsClear) m_pOwner->SetChecked(IDC_EFS_CLEAR, true);
        m_pOwner->EnableControl(IDC_CHECK_PHONE, false);
        m_pOwner->EnableControl(IDC_EFS_CLEAR, false);
        m_pOwner->EnableControl(IDC_BOOT_UPDATE, false);
    }
    std::vector<BYTE> frame(MSM_FRAME_BUF_SIZE, 0);
    m_Param = BuildPhoneParam(IsBootUpdateSelected());

    Sleep(PHASE_START_MS);
    LogMessage(up ? "Param.nNumRegions = (%d)" : "[Phase 3] Param.nNumRegions = (%d)",
               m_Param.nNumRegions);

    CDloadFile& image = m_pOwner->PhoneFile();
    const DWORD size = image.GetSize();
    // The phase succeeds only when every area it writes did; an image it cannot
    // write is refused before anything is sent.
    BOOL result = AcceptPhoneImage(image) ? TRUE : FALSE;
    if (!result) m_areaFailure = EndCause::ImageRefused;

    if (result) {
        CMsmLink link(*m_Serial);
        int len = CMsmPacket::MakeJump(frame.data());
        // The wake-up jumps: their replies, when they come, are owed to them.
        link.SendFrame(frame.data(), len, JUMP_TIMES, FRAME_DELAY_MS, JUMP_REPLY_MS);

        for (const PHONE_REGION& region : m_Param.pRegions) {
            const DWORD start = region.dwStart;
            DWORD length = region.dwWriteLen;
            if (length != 0)
                LogMessage(up ? "dwWriteLen = <%d>" : " dwWriteLen = <%d>",
                           static_cast<int>(length));
            if (length == AREA_TO_IMAGE_END) length = size - start;

            len = CMsmPacket::MakeJump(frame.data());
            if (link.SendFrameWaitAck(frame.data(), len, JumpWait()) != ACK) {
                if (link.OutOfStep()) {
                    result = FailArea(link);
                    break;
                }
                LogMessage(
                    up ? "[PHONE] [COM%d] Jump fail...\r\n" : "[Phase 3] [COM%d] Jump fail...\r\n",
                    port);
                const EndCause cause = SerialEndCause(EndCause::JumpNotAcknowledged);
                char shown[LOG_TEXT_BUFFER];
                std::snprintf(shown, sizeof shown, "[Phase 3] Fail - [COM%d, id%d]", port, nSlot);
                UpdateProgress(0, shown);
                // Ends the downloader like every failure: port closed, back to idle,
                // the slot freed.
                EndRun(nSlot, cause, shown);
                return FALSE;
            }
            if (region.nType == AREA_EFS) {
                // The EFS area is cleared, not written: a refusal is logged and
                // leaves the result as it is; no answer to the latest try ends
                // the run (its reply may still come).
                if (state.bEfsClear) {
                    len = CMsmPacket::MakeEfsClear(frame.data());
                    const BYTE rsp = link.SendFrameWaitAck(
                        frame.data(), len,
                        EraseWait(EFS_CLEAR_TRIES, FRAME_DELAY_MS, EraseBoundMs(region)));
                    if (link.OutOfStep()) {
                        result = FailArea(link);
                        break;
                    }
                    if (link.Last() == CMsmLink::Outcome::NoReply ||
                        link.Last() == CMsmLink::Outcome::Gone) {
                        EndAreaFailed(nSlot, SerialEndCause(EndCause::AckTimeout));
                        return FALSE;
                    }
                    if (rsp != ACK) LogEfsClearRefused(port, rsp);
                }
            } else {
                if (!DownloadArea(link, nSlot, image, start, length, region.nType,
                                  EraseBoundMs(region))) {
                    result = FALSE;
                    // A failed block ends the run there and closes the port: then
                    // nothing more can go out, and the run is not ended twice.
                    if (!m_Serial->IsOpen()) return FALSE;
                    // Out of step, nothing later can be paired: the phase ends here.
                    if (link.OutOfStep()) break;
                }
                ProgressF(0, "[Phase 3] [COM%d] Wait...", port);
            }
            Sleep(AFTER_AREA_MS);
            // Nothing is owed now: a reply that came in this second (or comes
            // while a slow modem might still be answering) answered no frame of
            // ours, and every pairing before it is in doubt.
            if (!link.CheckInStep()) {
                result = FailArea(link);
                break;
            }
        }
        // Completed only when no reply to a frame written can still come: a
        // duplicate earlier on shows only as one reply too many at the end, the
        // last block's own, which may take its whole bound. Paid once a phase.
        if (result && !link.Complete()) result = FailArea(link);
    }

    if (!up) {
        char label[32];
        std::snprintf(label, sizeof label, "PDA%d", nSlot + 1);
        m_pOwner->SetSlotLabelText(nSlot, label);
        m_pOwner->SetSlotColour(nSlot, SLOT_YELLOW);
    }
    char shown[LOG_TEXT_BUFFER] = "Download Completed...";
    if (result) {
        UpdateProgress(0, shown);
        LogMessage("%s", up ? STARS_SHORT : STARS_LONG);
        LogMessage("%s", up ? "* Download Completed *\r\n" : "*\tDownload Completed\t*\r\n");
        LogMessage("%s", up ? STARS_SHORT : STARS_LONG);
    } else {
        std::snprintf(shown, sizeof shown, "[Phase 3] Fail - [COM%d]", port);
        UpdateProgress(0, shown);
        LogMessage("[Phase 3] Fail - [COM%d]\r\n", port);
    }
    EndRun(nSlot, result ? EndCause::None : m_areaFailure, shown);
    return result;
}

bool CDownLoad::AcceptPhoneImage(const CDloadFile& image) {
    const bool up = Upgrader();
    // The CODE area runs from its start to the end of the image, and every area
    // is read from the image's blocks.
    const DWORD size = image.GetSize();
    if (size <= CODE_AREA_START) {
        LogMessage(up ? "[PHONE] PHONE image refused: %u bytes; a PHONE image must be larger "
                        "than %u bytes\r\n"
                      : "[Phase 3] PHONE image refused: %u bytes; a PHONE image must be larger "
                        "than %u bytes\r\n",
                   size, CODE_AREA_START);
        return false;
    }
    const std::size_t needed = CDloadFile::BlockCount(size);
    if (image.GetBlockCount() < needed) {
        LogMessage(up ? "[PHONE] PHONE image refused: %zu of its %zu blocks are loaded\r\n"
                      : "[Phase 3] PHONE image refused: %zu of its %zu blocks are loaded\r\n",
                   image.GetBlockCount(), needed);
        return false;
    }
    return true;
}

BOOL CDownLoad::FailArea(const CMsmLink& link) {
    if (link.OutOfStep()) {
        LogMessage(Upgrader() ? "[PHONE] [COM%d] Modem replies out of step\r\n"
                              : "[Phase 3] [COM%d] Modem replies out of step\r\n",
                   m_nPhonePort.load());
        // Whatever failed before, this is why nothing can be trusted.
        m_areaFailure = EndCause::RepliesOutOfStep;
    }
    return FALSE;
}

void CDownLoad::EndAreaFailed(int nSlot, EndCause cause) {
    SetColour(nSlot, SLOT_RED);
    char shown[LOG_TEXT_BUFFER];
    std::snprintf(shown, sizeof shown, "[Phase 3]  Fail - [COM%d, id%d]", m_nPhonePort.load(),
                  nSlot);
    UpdateProgress(0, shown);
    EndRun(nSlot, cause, shown);
}

void CDownLoad::LogEfsClearRefused(int nPort, BYTE byteRsp) {
    // byteRsp 0x00: no answer came in any try.
    LogMessage(Upgrader() ? "[PHONE] [COM%d] EFS clear not acknowledged, byteRsp = 0x%02X\r\n"
                          : "[Phase 3] [COM%d] EFS clear not acknowledged, byteRsp = 0x%02X\r\n",
               nPort, byteRsp);
}

BOOL CDownLoad::DownloadArea(CMsmLink& link, int nSlot, CDloadFile& image, DWORD dwStart,
                             DWORD dwLength, int nType, DWORD dwParam) {
    const bool up = Upgrader();
    const int port = m_nPhonePort;
    const DWORD nTotalPkt = dwLength / DLOAD_BLOCK_DATA + (dwLength % DLOAD_BLOCK_DATA ? 1 : 0);
    const std::size_t firstBlock = dwStart / DLOAD_BLOCK_DATA;
    // Never reads past the image's blocks.
    if (firstBlock + nTotalPkt > image.GetBlockCount()) {
        if (m_areaFailure == EndCause::None) m_areaFailure = EndCause::ImageRefused;
        return FALSE;
    }

    if (!up) {
        char label[32];
        std::snprintf(label, sizeof label, "PHONE%d", nSlot + 1);
        m_pOwner->SetSlotLabelText(nSlot, label);
        m_pOwner->SetSlotColour(nSlot, SLOT_GREEN);
    }
    LogMessage(up ? "[PHONE-%d] [COM%d]Wait for Erasing %s\r\n"
                  : "[Phase 3 -%d] [COM%d]Wait for Erasing %s\r\n",
               nSlot, port, AreaLongName(nType));

    std::vector<BYTE> frame(MSM_FRAME_BUF_SIZE, 0);
    int len = CMsmPacket::MakeErase(frame.data(), dwStart, dwLength);
    // The whole exchange, every try, is bounded by the area's erase time.
    const BYTE rsp =
        link.SendFrameWaitAck(frame.data(), len, EraseWait(ERASE_TRIES, ERASE_DELAY_MS, dwParam));
    const CMsmLink::Outcome erased = link.Last();
    if (rsp == ACK) {
        LogMessage(
            up ? "[PHONE] [COM%d]Erasing %s Done.\r\n" : "[Phase 3] [COM%d]Erasing %s Done.\r\n",
            port, AreaLongName(nType));
    } else if (erased == CMsmLink::Outcome::OutOfStep) {
        return FailArea(link);
    } else if (erased == CMsmLink::Outcome::NoReply || erased == CMsmLink::Outcome::Gone) {
        // Blocks written now would reach a modem that may still be erasing.
        EndAreaFailed(nSlot, SerialEndCause(EndCause::AckTimeout));
        return FALSE;
    } else if (rsp == NAK_BAD_CRC) {
        LogMessage(up ? "[byteRsp value is NAK_BAD_CRC!!] [COM%d] Done.\r\n"
                      : "[-] [byteRsp value is NAK_BAD_CRC!!] [COM%d] Done.\r\n",
                   port);
        if (m_areaFailure == EndCause::None) m_areaFailure = SerialEndCause(EndCause::EraseRefused);
        return FALSE;
    } else if (m_areaFailure == EndCause::None) {
        // Refused: the blocks are written all the same, but the area has failed.
        m_areaFailure = EndCause::EraseRefused;
    }
    const BOOL erasedOk = rsp == ACK ? TRUE : FALSE;
    Sleep(AFTER_ERASE_MS);
    if (dwLength == 0) return erasedOk;

    LogMessage(up ? "[nTotalPkt = %d] [COM%d] Done.\r\n" : "[-] <nTotalPkt = %d> COM%d Done.\r\n",
               static_cast<int>(nTotalPkt), port);
    const char* shortName = AreaShortName(nType, up);
    for (DWORD i = 0; i < nTotalPkt; ++i) {
        const BYTE* block = image.GetBlock(static_cast<int>(firstBlock + i));
        len =
            CMsmPacket::MakeWrite(frame.data(), dwStart + i * DLOAD_BLOCK_DATA,
                                  static_cast<WORD>(DLOAD_BLOCK_DATA), block + DLOAD_BLOCK_HEADER);
        // One try: a block is never sent twice. A block written only in part (the
        // link went, or the write stalled) is a failed block like a refused one.
        const BYTE blockRsp = Stopping() ? 0 : link.SendFrameWaitAck(frame.data(), len, BlockWait());
        if (blockRsp != ACK) {
            if (link.OutOfStep()) return FailArea(link);
            // No reply at all within the block's bound is a time-out.
            const bool silent = Stopping() || link.Last() == CMsmLink::Outcome::NoReply ||
                                link.Last() == CMsmLink::Outcome::Gone;
            EndAreaFailed(nSlot,
                          SerialEndCause(silent ? EndCause::AckTimeout : EndCause::BlockRefused));
            return FALSE;
        }
        const int percent = static_cast<int>(static_cast<double>(i) * 100.0 / nTotalPkt);
        ProgressF(percent, "[Phase 3] [COM%d] %s Downloading : %3.3d %%", port, shortName, percent);
        ReportProgress(nSlot, percent);
        std::this_thread::yield();
    }
    return erasedOk;
}
