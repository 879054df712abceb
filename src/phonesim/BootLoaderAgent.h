#pragma once
// The boot loader on the download interface, seen from the device: greets the
// host, takes the pushed EBOOT image in 1000-byte pieces, asks for the OS image
// by requests of the configured sizes, and ends with the hand-over to modem
// download mode or the host's completion command. Every packet is checked for
// its size, its fixed and zero fields and its place in the order of the exchange.
#include <cstdint>
#include <string>
#include <vector>

#include "phonesim/ImageChecker.h"
#include "phonesim/SimLinkEnd.h"
#include "phonesim/SimPty.h"
#include "phonesim/SimSession.h"

// Command and status codes of the download interface, as the boot loader knows them.
namespace bootloader {
inline constexpr DWORD CMD_EBOOT_BEGIN = 12;
inline constexpr DWORD CMD_OS_BEGIN = 13;
inline constexpr DWORD CMD_PHONE_MODE = 14;
inline constexpr DWORD CMD_HELLO = 16;
inline constexpr DWORD CMD_EBOOT_END = 17;
inline constexpr DWORD CMD_COMPLETE = 20;
inline constexpr DWORD CMD_NEXT_IMAGE = 25;
inline constexpr DWORD CMD_POLL = 26;
inline constexpr DWORD CMD_SYNC = 27;
inline constexpr DWORD CMD_EBOOT_DATA = 50;
inline constexpr BYTE ST_HELLO = 10;
inline constexpr BYTE ST_READY = 15;
inline constexpr BYTE ST_OS_DONE = 18;
inline constexpr BYTE ST_BUSY = 0;  // still writing: poll again
inline constexpr DWORD OS_REQ_DATA = 1;
inline constexpr BYTE OS_DATA_TAG = 1;
inline constexpr std::size_t COMMAND_SIZE = 12;
inline constexpr std::size_t STATUS_SIZE = 12;
inline constexpr std::size_t EBOOT_PACKET_SIZE = 1012;
inline constexpr std::size_t EBOOT_PIECE = 1000;
inline constexpr std::size_t EBOOT_END_SIZE = 100;
inline constexpr std::size_t OS_REQUEST_SIZE = 16;
inline constexpr std::size_t OS_PACKET_SIZE = 1024;
inline constexpr std::size_t OS_HEADER = 16;
inline constexpr DWORD OS_PIECE = 1008;
inline constexpr std::size_t OS_ACK_SIZE = 4;
// Bytes per OS request when none are configured.
inline constexpr DWORD DEFAULT_OS_REQUEST = 64 * 1024;
}  // namespace bootloader

class BootLoaderAgent {
public:
    BootLoaderAgent(SimSession& session, SimPty& pty);
    // Queues the hello status, then serves the host until the link ends.
    SimLinkEnd Run();
    // Where the exchange stands, for the report ("EBOOT data", "OS data", ...).
    std::string StateName() const;
    // The image checks of this link (those of the images the phone expects).
    std::vector<SimCheck> Checks() const;

private:
    enum class State {
        AwaitHello,
        Greeted,
        EbootAwaitPoll,
        EbootData,
        EbootAwaitEnd,
        EbootWritten,
        AwaitOsBegin,
        OsData,
        OsAwaitSplitPoll,
        OsWritten,
        AwaitPhoneMode,
        Completed,
    };

    SimPty::Rx ReadPacket(std::vector<BYTE>& packet);
    void Handle(const std::vector<BYTE>& packet);
    void OnPoll(DWORD arg1, DWORD arg2);
    void OnEbootData(const std::vector<BYTE>& packet);
    void OnNextImage();
    void OnOsBegin(DWORD length, DWORD arg2);
    void OnOsData(const std::vector<BYTE>& packet);
    void OnComplete();
    void SendNextRequest();
    // Sends a status as the n-th answer of `step`; false when the link ended.
    bool Admit(SimSession::Gate gate);
    bool SendStatus(SimStep step, BYTE code);
    bool Send(const BYTE* data, std::size_t len);
    void AnswerWrittenPoll(SimStep step, BYTE doneCode);
    void OrderError(const char* command);
    void ExpectZero(const std::vector<BYTE>& packet, std::size_t from, std::size_t to,
                    const std::string& what);

    SimSession& m_session;
    SimPty& m_pty;
    State m_state = State::AwaitHello;
    SimLinkEnd m_end = SimLinkEnd::Failed;
    bool m_ended = false;

    DWORD m_ebootLength = 0;
    DWORD m_nandMask = 0;
    unsigned m_ebootPackets = 0;
    ImageChecker m_eboot;
    bool m_ebootBegun = false;

    DWORD m_osLength = 0;
    ImageChecker m_os;
    bool m_osBegun = false;
    unsigned m_osPackets = 0;
    unsigned m_requestIndex = 0;
    DWORD m_requestRemaining = 0;
    BYTE m_pendingRequest[bootloader::OS_REQUEST_SIZE] = {};
    unsigned m_busyLeft = 0;
    bool m_syncSeen = false;
};
