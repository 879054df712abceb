#pragma once
// What the virtual phone received in one run and what it made of it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

enum class SimLink { Usb, Com };

// One packet as the phone saw it (recordWire).
struct SimPacket {
    SimLink link = SimLink::Usb;
    bool fromHost = true;
    std::vector<BYTE> bytes;
};

struct SimCheck {
    std::string name;  // "EBOOT image", "OS image", "CODE area", "modem sequence", ...
    bool passed = false;
    std::string detail;
};

struct SimImageReceipt {
    bool begun = false;          // its begin command arrived
    DWORD announced = 0;         // the length the begin command announced
    std::uint64_t received = 0;  // image bytes received
    std::uint32_t crc32 = 0;     // CRC-32 of the bytes received
    unsigned packets = 0;        // data packets
    bool complete = false;       // all announced bytes arrived and were acknowledged as written
};

struct SimArea {
    std::string name;  // "EFS", "CODE", "BOOT", ... or "?" for an address the phone does not know
    DWORD start = 0;
    DWORD length = 0;
    unsigned blocksExpected = 0;
    unsigned blocksReceived = 0;
    unsigned blocksMatching = 0;  // equal to the PHONE image at their offset
    unsigned blocksRefused = 0;   // answered with a NAK (not written)
};

// Consecutive equal host commands are merged: {"PDA_CMD_EBOOT_DATA", 512}.
struct SimCommand {
    std::string what;
    unsigned count = 1;
};

struct PhoneSimReport {
    unsigned run = 0;    // 0-based
    std::string ending;  // "complete", "modem done", "host closed", "unplugged", "stopped", "error"
    std::string endStep;  // where the run was when it ended

    bool helloAnswered = false;
    bool syncReceived = false;
    DWORD nandMask = 0;
    SimImageReceipt eboot;
    SimImageReceipt os;
    std::vector<DWORD> osRequests;  // sizes asked, in order
    bool handedOver = false;        // PDA_CMD_PHONE_MODE taken, the phone left for modem mode
    DWORD phoneLength = 0;          // announced by PDA_CMD_PHONE_MODE
    bool completeReceived = false;  // PDA_CMD_COMPLETE
    bool interfaceOpened = false;   // the host opened the download interface
    bool portOpened = false;        // the host opened the COM port
    unsigned jumps = 0;
    bool efsCleared = false;
    std::vector<SimArea> areas;

    std::vector<SimCommand> sequence;  // host commands in order
    std::vector<SimCheck> checks;
    std::vector<std::string> faults;  // faults injected, as they happened
    std::vector<std::string> errors;  // what the host sent wrongly (sizes, zero fields, order, FCS)
    // Frames the host wrote while a reply it must wait for was still owed to it.
    std::vector<std::string> violations;
    std::vector<SimPacket> wire;      // recordWire only

    // Every check passed and no error or violation was seen.
    bool Passed() const;
    // A host began the run: it opened one of the phone's faces.
    bool Begun() const { return interfaceOpened || portOpened; }
    // Stopped while it waited for a host, none having begun it: no run to judge.
    bool StoppedUnbegun() const { return !Begun() && ending == "stopped"; }
    const SimCheck* FindCheck(const std::string& name) const;
    // One line: ending, checks passed/failed, first error.
    std::string Summary() const;
};

// The reports of a whole session as a JSON document.
std::string ReportsToJson(const std::vector<PhoneSimReport>& reports);
