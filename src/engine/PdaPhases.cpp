// Phases 1 and 2: the EBOOT image pushed in 1000-byte pieces, the OS image served
// to the boot loader's requests in 1008-byte pieces, and what follows each.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/DownLoad.h"
#include "image/BufBin.h"
#include "pdalink/PdaProtocol.h"
#include "pdalink/UsbInterface.h"
#include "platform/Trace.h"

namespace {
// sent / length as a truncated percentage; an empty image is complete.
int Percent(DWORD sent, DWORD length) {
    if (length == 0) return 100;
    return static_cast<int>(static_cast<double>(sent) / length * 100.0);
}

const char* const STARS_LONG = "**********************************************\r\n";
const char* const STARS_SHORT = "**********************\r\n";
}  // namespace

bool CDownLoad::WriteUsb(const BYTE* data, std::size_t count) {
    WaitSyncSent();
    return m_Usb->Write(data, static_cast<DWORD>(count)) == count;
}

bool CDownLoad::SendCommand(DWORD dwCmd, DWORD dwArg1, DWORD dwArg2) {
    BYTE packet[PDA_CMD_SIZE] = {};
    PutPdaHeader(packet, dwCmd, dwArg1, dwArg2);
    return WriteUsb(packet, sizeof packet);
}

bool CDownLoad::ReadStatus(BYTE& code, DWORD& count) {
    BYTE status[PDA_STATUS_SIZE] = {};
    count = m_Usb->Read(status, sizeof status);
    code = count > 0 ? status[0] : 0;
    return count > 0;
}

bool CDownLoad::ReadFlashStatus(BYTE& code, DWORD& count) {
    BYTE status[PDA_STATUS_SIZE] = {};
    count = m_Usb->ReadFlashWait(status, sizeof status);
    code = count > 0 ? status[0] : 0;
    return count > 0;
}

void CDownLoad::ProgressF(int nPercent, const char* format, ...) {
    char text[LOG_TEXT_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    UpdateProgress(nPercent, text);
}

void CDownLoad::EndRun(int nSlot, EndCause cause, std::string_view shown) {
    ReportEnd(nSlot, cause, shown);
    InitDownloader(nSlot);
    m_pOwner->PostMessage(WM_DOWNLOAD_FINISHED, static_cast<std::uintptr_t>(nSlot), 0);
}

void CDownLoad::EndRunByOwner(EndCause cause, const char* text) {
    const int nSlot = m_nSlot;
    SetColour(nSlot, SLOT_RED);
    LogMessage("%s\r\n", text);
    UpdateProgress(0, text);
    EndRun(nSlot, cause, text);
}

void CDownLoad::StopRun(const char* text) {
    LogMessage("%s\r\n", text);
    Stop();
    WaitForWorkers();
}

void CDownLoad::PhaseTimeout(int nSlot, int nPhase, EndCause cause, const char* logText,
                             const char* progressText) {
    if (nPhase == 2 && nSlot >= 0 && nSlot < MAX_SLOTS) m_pOwner->State().bSlotFree[nSlot] = false;
    SetColour(nSlot, SLOT_RED);
    LogMessage("%s", logText);
    UpdateProgress(0, progressText);
    EndRun(nSlot, cause, progressText);
}

void CDownLoad::CompleteEnding(int nSlot) {
    const bool up = Upgrader();
    UpdateProgress(0, "Download Completed...");
    LogMessage("%s", up ? STARS_SHORT : STARS_LONG);
    LogMessage("%s", up ? "* Download Completed *\r\n" : "*\tDownload Completed\t*\r\n");
    LogMessage("%s", up ? STARS_SHORT : STARS_LONG);
    SendCommand(PDA_CMD_COMPLETE, 0, 0);
    EndRun(nSlot, EndCause::None, "Download Completed...");
}

EndCause CDownLoad::HandOverToPhone(int nSlot, bool bWaitAfterReady) {
    if (!SendCommand(PDA_CMD_NEXT_IMAGE, 0, 0)) return UsbEndCause(EndCause::WriteTimeout);
    BYTE code = 0;
    DWORD count = 0;
    ReadStatus(code, count);
    if (code != PDA_ST_READY) {
        Trace("[Hand-over] refused: status %u, %u bytes\r\n", static_cast<unsigned>(code), count);
        return count > 0 ? EndCause::HandOverRefused : UsbEndCause(EndCause::AckTimeout);
    }
    if (bWaitAfterReady) Sleep(1000);
    // The slot waits for its port before the switch goes out: the port may come at once.
    if (nSlot >= 0 && nSlot < MAX_SLOTS) m_pOwner->State().bAwaitPort[nSlot] = true;
    DownloadInfo* info = m_pDownloadInfo.load();
    if (!SendCommand(PDA_CMD_PHONE_MODE, info ? info->dwPhoneLen : 0, 0))
        return UsbEndCause(EndCause::WriteTimeout);
    return EndCause::None;
}

BOOL CDownLoad::DownloadEboot(int nSlot, BOOL bNextImage) {
    const bool up = Upgrader();
    const char* const dataTimeoutLog = up ? "[RunDownload]Error Hanppen - Received data zero\r\n"
                                          : "[Phase 1] Error Hanppen - Received data zero\r\n";
    const char* const dataTimeoutText = "[Phase 1] TIME OUT. Can't access device..";
    const char* const finalTimeoutText = "[Phase 1] TIME OUT :: Can't access device..";

    const bool bPhone = IsPhoneSelected();
    ReportPhase(nSlot, RunPhase::Eboot);
    SetColour(nSlot, SLOT_GREEN);

    DownloadInfo* info = m_pDownloadInfo.load();
    const DWORD length = info ? info->dwEbootLen : 0;
    const BYTE* image = info && info->pEbootBuf ? info->pEbootBuf->m_pEbootData : nullptr;
    const DWORD mask =
        (!up && m_pOwner->State().bNandCmd.load()) ? m_pOwner->State().nNandMask.load() : 0;

    LogMessage(up ? "[PDA]Eboot data length = <%dKB>\r\n" : "[Phase 1] Data length = <%dKB>\r\n",
               static_cast<int>(length / 1024));
    // The data time-out path, for `cause`.
    auto dataTimeout = [&](EndCause cause) {
        PhaseTimeout(nSlot, 1, cause, dataTimeoutLog, dataTimeoutText);
        return FALSE;
    };
    // An image record without its bytes cannot be sent: end as the device would
    // have stopped answering, before anything is written.
    if (!image && length > 0) return dataTimeout(EndCause::ImageRefused);

    // A packet not written whole (the link gone, or the phone took nothing for the
    // stall bound) ends the phase on its time-out path: nothing after it is sent.
    auto writeFailed = [&] { return dataTimeout(UsbEndCause(EndCause::WriteTimeout)); };
    auto noAnswer = [&] { return dataTimeout(UsbEndCause(EndCause::AckTimeout)); };
    std::vector<BYTE> packet(PDA_PACKET_SIZE, 0);
    PutPdaHeader(packet.data(), PDA_CMD_EBOOT_BEGIN, length, mask);
    if (!WriteUsb(packet.data(), PDA_CMD_SIZE)) return writeFailed();

    BYTE code = 0;
    DWORD count = 0;
    ReadStatus(code, count);
    if (code == PDA_ST_READY)
        LogMessage(up ? "[PDA]EBoot data download ready.\r\n"
                      : "[Phase 1] Data download ready.\r\n");
    // The poll is built in the same buffer, keeping the arguments of the begin packet.
    PutDword(packet.data(), PDA_CMD_POLL);
    if (!WriteUsb(packet.data(), PDA_CMD_SIZE)) return writeFailed();

    DWORD sent = 0;
    for (;;) {
        ReadStatus(code, count);
        const DWORD piece = std::min<DWORD>(PDA_EBOOT_PIECE, length - sent);
        std::fill(packet.begin(), packet.end(), 0);
        PutPdaHeader(packet.data(), PDA_CMD_EBOOT_DATA, length, 0);
        if (piece > 0) std::memcpy(packet.data() + PDA_EBOOT_DATA_OFFSET, image + sent, piece);
        if (!WriteUsb(packet.data(), PDA_PACKET_SIZE)) return writeFailed();
        sent += piece;
        // After every packet: a removal during the phase re-enables the boxes, and
        // the next packet disables this one again (the owner posts a change only).
        if (!up) m_pOwner->EnableControl(IDC_CHECK_EBOOT, false);
        ProgressF(Percent(sent, length), "[Phase 1] Downloading : %3.3d %%", Percent(sent, length));
        ReportProgress(nSlot, Percent(sent, length));
        if (sent >= length) break;
        if (count == 0 || Stopping()) return noAnswer();
    }

    // The boot loader may write the image before it acknowledges the last piece.
    if (!ReadFlashStatus(code, count)) {
        // With phase 2 following, it meets the silent link and ends on its own
        // time-out path. With nothing following, the run ends here on the data
        // time-out path so that the slot does not stay busy; the caption left on
        // screen is the final time-out's.
        if (!bNextImage) {
            PhaseTimeout(nSlot, 1, UsbEndCause(EndCause::AckTimeout), dataTimeoutLog,
                         finalTimeoutText);
        } else {
            UpdateProgress(0, finalTimeoutText);
        }
        return FALSE;
    }

    std::fill(packet.begin(), packet.end(), 0);
    PutPdaHeader(packet.data(), PDA_CMD_EBOOT_END, 0, 0);
    if (!WriteUsb(packet.data(), PDA_EBOOT_END_SIZE)) return writeFailed();
    for (;;) {
        Sleep(PDA_POLL_INTERVAL_MS);
        // Until 15 the boot loader may be writing flash. A read of nothing here
        // means the link is gone or silent past that bound: the polls end.
        if (!ReadFlashStatus(code, count) || Stopping()) return noAnswer();
        if (code == PDA_ST_READY) break;
        if (!SendCommand(PDA_CMD_POLL, 0, 0)) return writeFailed();
    }

    UpdateProgress(0, "[Phase 1] Done.");
    LogMessage(up ? "[Phase 1] Done.\r\n" : "[Phase 1] Done\r\n");
    SetColour(nSlot, SLOT_YELLOW);

    if (bNextImage) {
        UpdateProgress(0, "Waiting for a next image...");
        if (!up) LogMessage("[Phase 1] Waiting for a next image...\r\n");
        if (!SendCommand(PDA_CMD_NEXT_IMAGE, 0, 0)) return writeFailed();
        return FALSE;
    }
    if (bPhone) {
        UpdateProgress(0, "Waiting for a next image...");
        if (!up) LogMessage("[Phase 1] Waiting for a next image...\r\n");
        // A refused or lost hand-over ends the run: no port will come.
        if (const EndCause refused = HandOverToPhone(nSlot, false); refused != EndCause::None)
            return dataTimeout(refused);
        return FALSE;
    }
    CompleteEnding(nSlot);
    return TRUE;
}

BOOL CDownLoad::DownloadOsImage(int nSlot, BOOL bNextImage) {
    const bool up = Upgrader();
    const char* const ackTimeoutLog = up ? "[RunDownload]Error Hanppen - Received Data zero\r\n"
                                         : "[Phase 2]Error Hanppen - Received Data zero\r\n";
    const char* const reqTimeoutLog = up ? "[RunDownload]Error Hanppen - Received Data zero\r\n"
                                         : "[Phase 2] Error Hanppen - Received Data zero\r\n";
    const char* const timeoutText = "[Phase 2] TIME OUT. Can't Access Device..";

    DownloadInfo* info = m_pDownloadInfo.load();
    const DWORD length = info ? info->dwOsLen : 0;
    const BYTE* image = info && info->pOsBuf ? info->pOsBuf->m_pOsData : nullptr;

    // The two time-out paths, for `cause`. A packet not written whole (the link
    // gone, or the phone took nothing for the stall bound) ends the phase on the
    // path of the step it belongs to: nothing after it is sent.
    auto requestTimeout = [&](EndCause cause) {
        PhaseTimeout(nSlot, 2, cause, reqTimeoutLog, timeoutText);
        return FALSE;
    };
    auto ackTimeout = [&](EndCause cause) {
        PhaseTimeout(nSlot, 2, cause, ackTimeoutLog, timeoutText);
        return FALSE;
    };
    auto writeCause = [&] { return UsbEndCause(EndCause::WriteTimeout); };

    ReportPhase(nSlot, RunPhase::OsImage);
    LogMessage(up ? "OsImage data length = <%dKB>\r\n" : "[Phase 2] Data length = <%dKB>\r\n",
               static_cast<int>(length / 1024));
    if (!image && length > 0) return requestTimeout(EndCause::ImageRefused);
    if (!SendCommand(PDA_CMD_OS_BEGIN, length, 0)) return requestTimeout(writeCause());
    LogMessage(up ? "[PDA]OsImage data download ready.\r\n" : "[Phase 2] Data download ready.\r\n");

    std::vector<BYTE> packet(OS_PACKET_SIZE, 0);
    // Sends the next `piece` image bytes in one 1024-byte data packet; false when
    // it was not written whole.
    auto sendPiece = [&](DWORD sent, DWORD piece) {
        std::fill(packet.begin(), packet.end(), 0);
        packet[0] = OS_DATA_TAG;
        if (piece > 0) std::memcpy(packet.data() + OS_DATA_OFFSET, image + sent, piece);
        return WriteUsb(packet.data(), OS_PACKET_SIZE);
    };

    DWORD sent = 0;
    // The label turns green after every request read and the check box is
    // disabled after every request served; the owner posts only what changes, so
    // thousands of requests do not flood its queue.
    BYTE request[OS_REQUEST_SIZE];
    BYTE ack[OS_ACK_SIZE];
    for (;;) {
        std::memset(request, 0, sizeof request);
        const DWORD count = Stopping() ? 0 : m_Usb->Read(request, sizeof request);
        if (count == 0) return requestTimeout(UsbEndCause(EndCause::RequestTimeout));
        SetColour(nSlot, SLOT_GREEN);
        if (count < OS_REQUEST_SIZE) {
            if (!SendCommand(PDA_CMD_POLL, 0, 0)) return requestTimeout(writeCause());
            Sleep(PDA_POLL_INTERVAL_MS);
            continue;
        }
        if (GetDword(request) != OS_REQ_DATA) continue;

        DWORD remaining = GetDword(request + 8);
        while (remaining > OS_PIECE && sent < length) {
            const DWORD piece = std::min<DWORD>(OS_PIECE, length - sent);
            if (!sendPiece(sent, piece)) return ackTimeout(writeCause());
            sent += piece;
            remaining -= piece;
            // A missing acknowledgement inside a request means the link is gone or
            // silent past its bound; sending on would only wait again per packet.
            if (m_Usb->Read(ack, sizeof ack) == 0 || Stopping())
                return ackTimeout(UsbEndCause(EndCause::AckTimeout));
        }
        const DWORD piece = std::min<DWORD>(length - sent, remaining);
        if (!sendPiece(sent, piece)) return ackTimeout(writeCause());
        sent += piece;
        if (m_Usb->Read(ack, sizeof ack) == 0) return ackTimeout(UsbEndCause(EndCause::AckTimeout));
        if (!up) m_pOwner->EnableControl(IDC_CHECK_PDA, false);
        ProgressF(Percent(sent, length), "[Phase 2] Downloading : %3.3d %%", Percent(sent, length));
        ReportProgress(nSlot, Percent(sent, length));
        if (sent >= length) break;
    }

    for (;;) {
        BYTE code = 0;
        DWORD count = 0;
        // Until 18 the boot loader may be writing flash. A read of nothing here
        // means the link is gone or silent past that bound: the polls end.
        if (!ReadFlashStatus(code, count) || Stopping())
            return requestTimeout(UsbEndCause(EndCause::AckTimeout));
        if (code == PDA_ST_OS_DONE) break;
        if (!SendCommand(PDA_CMD_POLL, 0, 0)) return requestTimeout(writeCause());
        Sleep(PDA_POLL_INTERVAL_MS);
    }

    SetColour(nSlot, SLOT_YELLOW);
    UpdateProgress(0, "[Phase 2] DONE.");
    LogMessage("[Phase 2] DONE.\r\n");

    if (bNextImage) {
        UpdateProgress(0, "Waiting for a next image...");
        if (!up) LogMessage("[Phase 2] Waiting for a next image...\r\n");
        // A refused or lost hand-over ends the run: no port will come.
        if (const EndCause refused = HandOverToPhone(nSlot, true); refused != EndCause::None)
            return requestTimeout(refused);
        return FALSE;
    }
    CompleteEnding(nSlot);
    return TRUE;
}
