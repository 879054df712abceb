/*
 * Plays the phone's boot loader on a pseudo-terminal, so that a host's download can be exercised
 * and checked. Run sends the hello status, then alternates between ReadPacket, which sizes a
 * packet from its first word and the current state, and Handle, which checks it, moves m_state on
 * and answers. Protocol mistakes are mostly recorded in the session while the exchange goes on. A
 * handler ends the link by setting m_end together with m_ended. Since m_state also decides how
 * many bytes the next packet has, it must be right before the next read.
 */
#include "phonesim/BootLoaderAgent.h"

#include <algorithm>
#include <cstring>

using namespace bootloader;

namespace {

// With NextAfterEboot::Auto and no OS image expected, how long the boot loader
// waits after PDA_CMD_NEXT_IMAGE for PDA_CMD_OS_BEGIN before it takes the PHONE
// image as the one that follows and answers with its status. The host sends the
// two commands back to back, so this only has to cover scheduling delays.
constexpr int kNextImageGraceMs = 300;

std::string Hex(DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

}  // namespace

// The checkers made here only serve until a begin command replaces them with fresh ones.
BootLoaderAgent::BootLoaderAgent(SimSession& session, SimPty& pty)
    : m_session(session), m_pty(pty), m_eboot(session.cfg.ebootImage), m_os(session.cfg.osImage) {}

// These names go into the error texts that tell in which state a misplaced command arrived.
std::string BootLoaderAgent::StateName() const {
    switch (m_state) {
        case State::AwaitHello:
            return "hello";
        case State::Greeted:
            return "greeted";
        case State::EbootAwaitPoll:
            return "EBOOT begin";
        case State::EbootData:
            return "EBOOT data";
        case State::EbootAwaitEnd:
            return "EBOOT end";
        case State::EbootWritten:
            return "EBOOT written";
        case State::AwaitOsBegin:
            return "next image";
        case State::OsData:
            return "OS data";
        case State::OsAwaitSplitPoll:
            return "OS request";
        case State::OsWritten:
            return "OS written";
        case State::AwaitPhoneMode:
            return "hand-over";
        case State::Completed:
            return "complete";
    }
    return "";
}

// An image whose checker reports nothing checked is left out, so the list can be empty.
std::vector<SimCheck> BootLoaderAgent::Checks() const {
    std::vector<SimCheck> checks;
    if (m_eboot.Checked()) checks.push_back(m_eboot.Verdict("EBOOT image"));
    if (m_os.Checked()) checks.push_back(m_os.Verdict("OS image"));
    return checks;
}

// Returns how the link ended: a failed read maps straight to its result, while an end decided by a
// handler or a failed write is taken from m_end.
SimLinkEnd BootLoaderAgent::Run() {
    if (m_session.cfg.faults.helloCode != ST_HELLO) {
        m_session.Fault("hello status with code " + std::to_string(m_session.cfg.faults.helloCode));
    }
    // The hello status goes out before anything is read. A session that keeps the phone silent
    // here still gets true, and the loop starts listening.
    if (!SendStatus(SimStep::Hello, m_session.cfg.faults.helloCode)) return m_end;
    std::vector<BYTE> packet;
    while (!m_ended) {
        const SimPty::Rx rx = ReadPacket(packet);
        if (rx == SimPty::Rx::HostClosed) return SimLinkEnd::HostClosed;
        if (rx == SimPty::Rx::Woken) return SimLinkEnd::Woken;
        if (rx != SimPty::Rx::Ok) return SimLinkEnd::Failed;
        Handle(packet);
    }
    return m_end;
}

// Reads the fixed command part first, because its first word tells whether more bytes belong to
// the packet. On any result but Ok the packet is incomplete and must not be handled.
SimPty::Rx BootLoaderAgent::ReadPacket(std::vector<BYTE>& packet) {
    packet.resize(COMMAND_SIZE);
    SimPty::Rx rx = m_pty.ReadExact(packet.data(), COMMAND_SIZE);
    if (rx != SimPty::Rx::Ok) return rx;
    const DWORD cmd = SimGetLe32(packet.data());
    std::size_t total = COMMAND_SIZE;
    // While OS data is expected, a packet carries a tag instead of a command, so everything but a
    // poll or sync is read at the full data size. Taking a wrong size here would shift all later
    // packets.
    if (m_state == State::OsData && cmd != CMD_POLL && cmd != CMD_SYNC) {
        total = OS_PACKET_SIZE;
    } else if (cmd == CMD_EBOOT_DATA) {
        total = EBOOT_PACKET_SIZE;
    } else if (cmd == CMD_EBOOT_END) {
        total = EBOOT_END_SIZE;
    }
    // Growing the vector keeps the command part already read; the second read appends behind it.
    packet.resize(total);
    if (total > COMMAND_SIZE) {
        rx = m_pty.ReadExact(packet.data() + COMMAND_SIZE, total - COMMAND_SIZE);
        if (rx != SimPty::Rx::Ok) return rx;
    }
    // Recorded only once whole, so a packet cut off by a closed link does not show up in the wire
    // record.
    m_session.Wire(SimLink::Usb, true, packet.data(), packet.size());
    return rx;
}

// False means the link has ended: a failed write counts as the host having closed it, and callers
// must stop sending.
bool BootLoaderAgent::Send(const BYTE* data, std::size_t len) {
    m_session.Wire(SimLink::Usb, false, data, len);
    if (m_pty.Write(data, len)) return true;
    m_end = SimLinkEnd::HostClosed;
    m_ended = true;
    return false;
}

// Whether the answer the gate lets through is sent: not when the phone is
// silent, nor when it is unplugged instead (which ends the link).
bool BootLoaderAgent::Admit(SimSession::Gate gate) {
    if (gate == SimSession::Gate::Unplug) {
        m_end = SimLinkEnd::Unplugged;
        m_ended = true;
    }
    // Nak passes like Send, so the caller's ordinary answer goes out in both cases.
    return gate == SimSession::Gate::Send || gate == SimSession::Gate::Nak;
}

bool BootLoaderAgent::SendStatus(SimStep step, BYTE code) {
    // A withheld answer still returns true, because the link goes on; only an ended link gives
    // false.
    if (!Admit(m_session.Answer(step))) return !m_ended;
    BYTE status[STATUS_SIZE] = {};
    status[0] = code;
    return Send(status, sizeof status);
}

void BootLoaderAgent::OrderError(const char* command) {
    m_session.Error(std::string(command) + " out of order (" + StateName() + ")");
}

// Checks bytes `from` up to but not including `to`, cut to the packet's size. It stops at the
// first non-zero byte, so a range full of garbage makes one error, not hundreds.
void BootLoaderAgent::ExpectZero(const std::vector<BYTE>& packet, std::size_t from, std::size_t to,
                                 const std::string& what) {
    for (std::size_t i = from; i < to && i < packet.size(); ++i) {
        if (packet[i] != 0) {
            m_session.Error(what + ": byte " + std::to_string(i) + " is not zero");
            return;
        }
    }
}

// Needs at least the twelve bytes of command word and two arguments, which ReadPacket has read by
// the time it returns Ok.
void BootLoaderAgent::Handle(const std::vector<BYTE>& packet) {
    const DWORD cmd = SimGetLe32(packet.data());
    const DWORD arg1 = SimGetLe32(packet.data() + 4);
    const DWORD arg2 = SimGetLe32(packet.data() + 8);
    // ReadPacket gives this size to data packets in this state; a poll or sync stays at command
    // size and falls through to the switch.
    if (m_state == State::OsData && packet.size() == OS_PACKET_SIZE) {
        OnOsData(packet);
        return;
    }
    switch (cmd) {
        case CMD_HELLO:
            m_session.Command("PDA_CMD_HELLO");
            // Nothing is sent back, as the hello status has already gone out from Run. A repeated
            // hello is reported but leaves the state alone, so it cannot throw a running download
            // back to the start.
            if (m_state != State::AwaitHello) OrderError("PDA_CMD_HELLO");
            ExpectZero(packet, 4, COMMAND_SIZE, "PDA_CMD_HELLO");
            m_session.Update([](PhoneSimReport& r) { r.helloAnswered = true; });
            if (m_state == State::AwaitHello) m_state = State::Greeted;
            return;
        case CMD_SYNC:
            m_session.Command("PDA_CMD_SYNC");
            // Allowed once, at any point after the hello. It changes no state and gets no answer,
            // which is why it may also come between OS data packets.
            if (m_state == State::AwaitHello || m_syncSeen) OrderError("PDA_CMD_SYNC");
            ExpectZero(packet, 4, COMMAND_SIZE, "PDA_CMD_SYNC");
            m_syncSeen = true;
            m_session.Update([](PhoneSimReport& r) { r.syncReceived = true; });
            return;
        case CMD_EBOOT_BEGIN:
            m_session.Command("PDA_CMD_EBOOT_BEGIN");
            // A misplaced or second begin is reported and then obeyed: the counters and the
            // checker restart, so the new image is measured from its first byte.
            if (m_state != State::Greeted || m_ebootBegun) OrderError("PDA_CMD_EBOOT_BEGIN");
            m_ebootBegun = true;
            m_ebootLength = arg1;
            m_nandMask = arg2;
            m_ebootPackets = 0;
            m_eboot = ImageChecker(m_session.cfg.ebootImage);
            // The mask is compared only when the configuration names one; the report gets it
            // either way.
            if (m_session.cfg.expectNandMask && *m_session.cfg.expectNandMask != arg2) {
                m_session.Error("PDA_CMD_EBOOT_BEGIN: NAND mask " + Hex(arg2) + ", expected " +
                                Hex(*m_session.cfg.expectNandMask));
            }
            m_session.Update([&](PhoneSimReport& r) {
                r.eboot.begun = true;
                r.eboot.announced = arg1;
                r.nandMask = arg2;
            });
            m_state = State::EbootAwaitPoll;
            SendStatus(SimStep::EbootReady, ST_READY);
            return;
        case CMD_POLL:
            m_session.Command("PDA_CMD_POLL");
            OnPoll(arg1, arg2);
            return;
        case CMD_EBOOT_DATA:
            m_session.Command("PDA_CMD_EBOOT_DATA");
            OnEbootData(packet);
            return;
        case CMD_EBOOT_END:
            m_session.Command("PDA_CMD_EBOOT_END");
            // Even an early end moves on to the written state. The shortfall shows in the report,
            // where `complete` stays false unless the received bytes equal the announced length.
            if (m_state != State::EbootAwaitEnd) OrderError("PDA_CMD_EBOOT_END");
            ExpectZero(packet, 4, EBOOT_END_SIZE, "PDA_CMD_EBOOT_END");
            m_state = State::EbootWritten;
            m_session.Update(
                [&](PhoneSimReport& r) { r.eboot.complete = m_eboot.Received() == m_ebootLength; });
            // The end command itself takes the first answer from this count. With ebootBusyPolls
            // at 2, the end and the first poll get ST_BUSY and the second poll gets ST_READY.
            m_busyLeft = m_session.cfg.ebootBusyPolls;
            AnswerWrittenPoll(SimStep::EbootWritten, ST_READY);
            return;
        case CMD_NEXT_IMAGE:
            m_session.Command("PDA_CMD_NEXT_IMAGE");
            ExpectZero(packet, 4, COMMAND_SIZE, "PDA_CMD_NEXT_IMAGE");
            OnNextImage();
            return;
        case CMD_OS_BEGIN:
            m_session.Command("PDA_CMD_OS_BEGIN");
            OnOsBegin(arg1, arg2);
            return;
        case CMD_PHONE_MODE:
            m_session.Command("PDA_CMD_PHONE_MODE");
            // Greeted is accepted too, for a host that downloads the PHONE image alone.
            if (m_state != State::AwaitPhoneMode && m_state != State::Greeted) {
                OrderError("PDA_CMD_PHONE_MODE");
            }
            if (arg2 != 0) m_session.Error("PDA_CMD_PHONE_MODE: second argument is not zero");
            // Without a configured PHONE image there is nothing to compare the length with, so any
            // value passes.
            if (!m_session.cfg.phoneImage.Empty() && arg1 != m_session.cfg.phoneImage.Size()) {
                m_session.Error("PDA_CMD_PHONE_MODE: PHONE length " + std::to_string(arg1) +
                                ", expected " + std::to_string(m_session.cfg.phoneImage.Size()));
            }
            m_session.Update([&](PhoneSimReport& r) { r.phoneLength = arg1; });
            // The hand-over counts only if the link survived the answer. A withheld status does
            // not prevent it, but an unplug or a failed write does.
            if (!SendStatus(SimStep::PhoneMode, ST_READY)) return;
            m_session.Update([](PhoneSimReport& r) { r.handedOver = true; });
            m_end = SimLinkEnd::HandOver;
            m_ended = true;
            return;
        case CMD_COMPLETE:
            m_session.Command("PDA_CMD_COMPLETE");
            ExpectZero(packet, 4, COMMAND_SIZE, "PDA_CMD_COMPLETE");
            OnComplete();
            return;
        default:
            // Only the command part has been read, so any payload behind an unknown command will
            // be taken for further commands.
            m_session.Command("PDA command " + std::to_string(cmd));
            m_session.Error("unknown command " + std::to_string(cmd) + " (" + StateName() + ")");
            return;
    }
}

// What a poll means depends on the state: it starts the EBOOT data, asks again for a cut request,
// or asks whether writing is done. Elsewhere it is an error, gets no answer and leaves the state
// unchanged.
void BootLoaderAgent::OnPoll(DWORD arg1, DWORD arg2) {
    switch (m_state) {
        case State::EbootAwaitPoll:
            // This first poll has to repeat the length and NAND mask of the begin command; the
            // later ones carry zeros.
            if (arg1 != m_ebootLength || arg2 != m_nandMask) {
                m_session.Error("first PDA_CMD_POLL of the EBOOT exchange: arguments " +
                                std::to_string(arg1) + ", " + Hex(arg2) + "; expected " +
                                std::to_string(m_ebootLength) + ", " + Hex(m_nandMask));
            }
            m_state = State::EbootData;
            SendStatus(SimStep::EbootRequest, ST_READY);
            return;
        case State::OsAwaitSplitPoll:
            if (arg1 != 0 || arg2 != 0) m_session.Error("PDA_CMD_POLL: arguments are not zero");
            m_state = State::OsData;
            // Sends the whole saved request from its first byte, not just the part that was cut
            // off. The session is not asked again, since it already gave its answer for this
            // request.
            Send(m_pendingRequest, sizeof m_pendingRequest);
            return;
        case State::EbootWritten:
            if (arg1 != 0 || arg2 != 0) m_session.Error("PDA_CMD_POLL: arguments are not zero");
            AnswerWrittenPoll(SimStep::EbootWritten, ST_READY);
            return;
        case State::OsWritten:
            if (arg1 != 0 || arg2 != 0) m_session.Error("PDA_CMD_POLL: arguments are not zero");
            AnswerWrittenPoll(SimStep::OsDone, ST_OS_DONE);
            return;
        default:
            OrderError("PDA_CMD_POLL");
            return;
    }
}

// Shared by both images. The count drops even if the session withholds the busy answer, so a
// silent phone also gets closer to done.
void BootLoaderAgent::AnswerWrittenPoll(SimStep step, BYTE doneCode) {
    if (m_busyLeft > 0) {
        --m_busyLeft;
        SendStatus(step, ST_BUSY);
    } else {
        SendStatus(step, doneCode);
    }
}

void BootLoaderAgent::OnEbootData(const std::vector<BYTE>& packet) {
    if (m_state != State::EbootData) OrderError("PDA_CMD_EBOOT_DATA");
    const DWORD arg1 = SimGetLe32(packet.data() + 4);
    const DWORD arg2 = SimGetLe32(packet.data() + 8);
    const unsigned index = m_ebootPackets++;
    const std::string what = "EBOOT packet " + std::to_string(index);
    if (arg1 != m_ebootLength) {
        m_session.Error(what + ": length " + std::to_string(arg1) + ", announced " +
                        std::to_string(m_ebootLength));
    }
    if (arg2 != 0) m_session.Error(what + ": second argument is not zero");
    const std::uint64_t got = m_eboot.Received();
    // The packet size is fixed, so only the announced length tells how much is image. With
    // EBOOT_PIECE + 10 bytes announced, the second packet holds 10 and the rest must be zero. Once
    // all bytes are in, the piece is 0, which also keeps the subtraction from wrapping.
    const std::size_t piece =
        got < m_ebootLength ? std::min<std::size_t>(EBOOT_PIECE, m_ebootLength - got) : 0;
    m_eboot.Feed(packet.data() + COMMAND_SIZE, piece);
    ExpectZero(packet, COMMAND_SIZE + piece, EBOOT_PACKET_SIZE, what + " beyond its piece");
    m_session.Update([&](PhoneSimReport& r) {
        r.eboot.received = m_eboot.Received();
        r.eboot.crc32 = m_eboot.Crc32();
        r.eboot.packets = m_ebootPackets;
    });
    // A packet outside the data state is still counted and checked but gets no answer.
    if (m_state != State::EbootData) return;
    // The check comes after the packet, so even an announced length of 0 takes one data packet to
    // reach the end state.
    if (m_eboot.Received() < m_ebootLength) {
        SendStatus(SimStep::EbootRequest, ST_READY);
    } else {
        m_state = State::EbootAwaitEnd;
        SendStatus(SimStep::EbootFinal, ST_READY);
    }
}

// After the OS image only the PHONE image can follow. After EBOOT either may, and the host's
// command does not say which, so the configuration or a short wait decides.
void BootLoaderAgent::OnNextImage() {
    if (m_state == State::OsWritten) {
        m_state = State::AwaitPhoneMode;
        SendStatus(SimStep::NextImage, ST_READY);
        return;
    }
    if (m_state != State::EbootWritten) {
        OrderError("PDA_CMD_NEXT_IMAGE");
        return;
    }
    NextAfterEboot next = m_session.cfg.nextAfterEboot;
    if (next == NextAfterEboot::Auto) {
        if (!m_session.cfg.osImage.Empty()) {
            next = NextAfterEboot::Os;
        } else {
            // Any input within the wait counts as the OS begin; whether it really is one is judged
            // when it is handled.
            const SimPty::Rx rx = m_pty.WaitInput(kNextImageGraceMs);
            if (rx == SimPty::Rx::Ok) {
                next = NextAfterEboot::Os;
            } else if (rx == SimPty::Rx::Timeout) {
                next = NextAfterEboot::Phone;
            } else {
                m_end = rx == SimPty::Rx::Woken ? SimLinkEnd::Woken : SimLinkEnd::HostClosed;
                m_ended = true;
                return;
            }
        }
    }
    if (next == NextAfterEboot::Os) {
        // No status here: the first data request sent for the OS begin command is the answer the
        // host gets.
        m_state = State::AwaitOsBegin;
    } else {
        m_state = State::AwaitPhoneMode;
        SendStatus(SimStep::NextImage, ST_READY);
    }
}

void BootLoaderAgent::OnOsBegin(DWORD length, DWORD arg2) {
    // Greeted is valid as well, for a download that starts with the OS image. As with EBOOT, a
    // misplaced begin is reported and still restarts the image.
    if ((m_state != State::Greeted && m_state != State::AwaitOsBegin) || m_osBegun) {
        OrderError("PDA_CMD_OS_BEGIN");
    }
    if (arg2 != 0) m_session.Error("PDA_CMD_OS_BEGIN: second argument is not zero");
    m_osBegun = true;
    m_osLength = length;
    m_os = ImageChecker(m_session.cfg.osImage);
    m_requestIndex = 0;
    m_osPackets = 0;
    m_session.Update([&](PhoneSimReport& r) {
        r.os.begun = true;
        r.os.announced = length;
    });
    // Must precede the request, which may switch the state on to OsAwaitSplitPoll. A length of 0
    // still sends one request, and the packet answering it completes the image.
    m_state = State::OsData;
    SendNextRequest();
}

// Asks the host for the next stretch of the image. Sizes of {4096, 1024} give requests of 4096,
// 1024, 1024 and so on; with {4096, 0} the third and later ones use DEFAULT_OS_REQUEST.
void BootLoaderAgent::SendNextRequest() {
    const std::vector<DWORD>& sizes = m_session.cfg.osRequestSizes;
    const unsigned index = m_requestIndex++;
    DWORD size = DEFAULT_OS_REQUEST;
    if (index < sizes.size()) {
        size = sizes[index];
    } else if (!sizes.empty() && sizes.back() != 0) {
        size = sizes.back();  // the last size repeats; a repeated 0 would never finish
    }
    // OnOsData counts this down to find the request's last packet, so it has to match the size
    // sent.
    m_requestRemaining = size;
    BYTE request[OS_REQUEST_SIZE] = {};
    SimPutLe32(request, OS_REQ_DATA);
    // The offset is what has arrived so far, so requests follow each other without gaps.
    SimPutLe32(request + 4, static_cast<DWORD>(m_os.Received()));
    SimPutLe32(request + 8, size);
    // Saved before any sending, because the poll after a cut request sends this copy.
    std::memcpy(m_pendingRequest, request, sizeof request);
    m_session.Update([&](PhoneSimReport& r) { r.osRequests.push_back(size); });

    if (!Admit(m_session.Answer(SimStep::OsRequest))) return;
    const PhoneSimFaults& f = m_session.cfg.faults;
    // The extra request differs only in its type word and comes before the real one, which is
    // still sent. The first type2Requests requests are affected.
    if (index < f.type2Requests) {
        BYTE other[OS_REQUEST_SIZE];
        std::memcpy(other, request, sizeof other);
        SimPutLe32(other, 2);
        m_session.Fault("request of type 2 before OS request #" + std::to_string(index));
        if (!Send(other, sizeof other)) return;
    }
    // Only a length from 1 to one less than the full request is a real cut; with 0 the fault is
    // off.
    if (f.splitRequestBytes >= 1 && f.splitRequestBytes < OS_REQUEST_SIZE &&
        index < f.splitRequests) {
        m_session.Fault("OS request #" + std::to_string(index) + " cut to " +
                        std::to_string(f.splitRequestBytes) + " bytes");
        // The host must poll before it sends data, so the state leaves OsData until OnPoll has
        // sent the request whole. m_requestRemaining keeps its value meanwhile.
        m_state = State::OsAwaitSplitPoll;
        Send(request, f.splitRequestBytes);
        return;
    }
    Send(request, sizeof request);
}

void BootLoaderAgent::OnOsData(const std::vector<BYTE>& packet) {
    m_session.Command("OS_DATA_PACKET");
    const std::string what = "OS packet " + std::to_string(m_osPackets++);
    if (packet[0] != OS_DATA_TAG) m_session.Error(what + ": tag is not 1");
    ExpectZero(packet, 1, OS_HEADER, what + " header");
    // The pieces follow from the request and what is left of the image: full
    // pieces while more than one piece is asked and image bytes remain, then the
    // request's last piece (empty once the image is complete).
    const std::uint64_t got = m_os.Received();
    const DWORD left = got < m_osLength ? static_cast<DWORD>(m_osLength - got) : 0;
    DWORD piece;
    bool last;
    // For a request of 2 * OS_PIECE + 100 well inside the image, the packets hold OS_PIECE,
    // OS_PIECE and 100, the third being the last. If 3 * OS_PIECE are asked but only OS_PIECE + 10
    // remain, they hold OS_PIECE, 10 and 0: the empty packet closes the request.
    if (m_requestRemaining > OS_PIECE && left > 0) {
        piece = std::min(OS_PIECE, left);
        m_requestRemaining -= piece;
        last = false;
    } else {
        piece = std::min(left, m_requestRemaining);
        last = true;
    }
    m_os.Feed(packet.data() + OS_HEADER, piece);
    ExpectZero(packet, OS_HEADER + piece, OS_PACKET_SIZE, what + " beyond its piece");
    m_session.Update([&](PhoneSimReport& r) {
        r.os.received = m_os.Received();
        r.os.crc32 = m_os.Crc32();
        ++r.os.packets;
    });
    BYTE ack[OS_ACK_SIZE] = {OS_DATA_TAG, 0, 0, 0};
    // A withheld acknowledgement does not stop the flow: the packet has been counted and the next
    // step still follows. Only an ended link returns early.
    if (Admit(m_session.Answer(SimStep::OsAck))) {
        if (!Send(ack, sizeof ack)) return;
    } else if (m_ended) {
        return;
    }
    // Within a request the host goes on after the acknowledgement alone; a new request or the
    // final status comes only after the last piece.
    if (!last) return;
    if (m_os.Received() >= m_osLength) {
        m_state = State::OsWritten;
        m_session.Update([&](PhoneSimReport& r) { r.os.complete = m_os.Received() == m_osLength; });
        m_busyLeft = m_session.cfg.osBusyPolls;
        // The first done or busy status follows the last acknowledgement unasked; further ones
        // answer the host's polls.
        AnswerWrittenPoll(SimStep::OsDone, ST_OS_DONE);
    } else {
        SendNextRequest();
    }
}

void BootLoaderAgent::OnComplete() {
    // Valid after either image, as a download may end with EBOOT. The completion is accepted in
    // any state and gets no status.
    if (m_state != State::EbootWritten && m_state != State::OsWritten) {
        OrderError("PDA_CMD_COMPLETE");
    }
    m_state = State::Completed;
    m_session.Update([](PhoneSimReport& r) { r.completeReceived = true; });
    // Set before lingering, so that a time-out or a closed link below still ends as Complete; only
    // a wake-up replaces it.
    m_end = SimLinkEnd::Complete;
    m_ended = true;
    // The host closes its link after the completion; anything it sends first is wrong.
    std::vector<BYTE> packet;
    for (;;) {
        // The wait starts afresh after each stray packet, so the call returns only when the host
        // stays quiet for the whole time, the link closes or a read fails.
        const SimPty::Rx rx = m_pty.WaitInput(static_cast<int>(m_session.cfg.completeLingerMs));
        if (rx == SimPty::Rx::Woken) m_end = SimLinkEnd::Woken;
        if (rx != SimPty::Rx::Ok || ReadPacket(packet) != SimPty::Rx::Ok) return;
        m_session.Command("PDA command " + std::to_string(SimGetLe32(packet.data())));
        m_session.Error("packet after PDA_CMD_COMPLETE");
    }
}
