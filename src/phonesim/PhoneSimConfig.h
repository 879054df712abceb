#pragma once
// What the virtual phone is and does: where it appears (on the virtual bus, or
// through a plug that makes its faces appear elsewhere), how its boot loader and
// modem download agent answer, what it expects to receive, and the faults it
// injects.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "phonesim/ImageRef.h"
#include "platform/Types.h"

class IClock;

// Each kind of answer the phone gives; faults name the n-th answer of a kind.
enum class SimStep {
    Hello,         // the boot loader's first status, queued as its entry appears
    EbootReady,    // status after PDA_CMD_EBOOT_BEGIN
    EbootRequest,  // status asking for the next EBOOT piece (after the poll, after each packet)
    EbootFinal,    // status after the last EBOOT data packet
    EbootWritten,  // status after PDA_CMD_EBOOT_END (and after its polls)
    OsRequest,     // a 16-byte OS data request
    OsAck,         // the 4-byte acknowledgement of an OS data packet
    OsDone,        // status after the whole OS image (and after its polls)
    NextImage,     // status after PDA_CMD_NEXT_IMAGE when the PHONE image follows
    PhoneMode,     // status after PDA_CMD_PHONE_MODE; the hand-over follows
    Jump,          // modem reply to a jump frame
    EfsClear,      // modem reply to an EFS clear frame
    Erase,         // modem reply to an erase frame
    Block,         // modem reply to a 1024-byte data block
};
const char* SimStepName(SimStep step);
std::optional<SimStep> SimStepFromName(const std::string& name);

// Answers n .. n + count - 1 (0-based, counted per kind over one run) of a kind.
struct FaultPoint {
    SimStep step = SimStep::Hello;
    unsigned n = 0;
    unsigned count = 1;
    bool Covers(SimStep s, unsigned index) const {
        return s == step && index >= n && index - n < count;
    }
};

// How the modem agent says "accepted".
enum class ReplyForm {
    Framed,    // 7E 02 FCS 7E
    Ok,        // "OK"
    AltStart,  // 7F 02 FCS 7E
    Plain,     // 02
};

enum class StartMode {
    BootLoader,  // appears as a download interface (the normal road)
    Modem,       // appears directly as the COM port of the modem download agent
};

// What the boot loader does on PDA_CMD_NEXT_IMAGE after the EBOOT image: the
// OS image follows at once with no status read in between, the PHONE image
// follows after a status. Auto: OS when an OS image is expected; otherwise it
// waits briefly for PDA_CMD_OS_BEGIN and answers with a status if none came.
enum class NextAfterEboot { Auto, Os, Phone };

// The phone's two faces, as a host sees them come and go: the boot loader's
// download interface and the modem download agent's port.
enum class SimFace { Download, Modem };
const char* SimFaceName(SimFace face);  // "download", "modem"
std::optional<SimFace> SimFaceFromName(const std::string& name);

// Makes the phone's faces appear somewhere other than on the virtual bus (for
// example as the USB devices of a device testbed). Plugging a face in makes its
// tty appear to the host and hands the phone the master side of that tty's
// pseudo-terminal; unplugging makes the tty go away. Called from the phone's
// thread only, one face at a time.
class ISimPlug {
public:
    virtual ~ISimPlug() = default;
    // The face's tty appears: returns the master descriptor (the phone owns it
    // from then on), or -1 with `error` saying why.
    virtual int Plug(SimFace face, std::string& error) = 0;
    // The face's tty goes away; the phone closes its side of it afterwards.
    virtual void Unplug(SimFace face) = 0;
};

struct PhoneSimFaults {
    BYTE helloCode = 10;                   // anything but 10 is a wrong hello
    std::optional<FaultPoint> silentFrom;  // from this answer on, nothing is answered
    std::optional<FaultPoint> unplugAt;    // instead of this answer, the phone is unplugged
    std::vector<FaultPoint> nakAt;   // modem answers given as NAK (Jump, EfsClear, Erase, Block)
    unsigned splitRequestBytes = 0;  // 1..15: OS requests first arrive cut to this many bytes
    unsigned splitRequests = 1;      // ... for this many requests, from the first
    unsigned type2Requests = 0;      // this many OS requests are preceded by one of type 2
    unsigned slowReplyMs = 0;        // every answer is held back this long
};

struct PhoneSimConfig {
    std::string busDir;           // the virtual bus directory (created if missing)
    ISimPlug* plug = nullptr;     // when set, the faces appear through it instead of on busDir
    unsigned interfaceIndex = 0;  // interfaces/{GUID}/<n>
    int comPort = 3;              // ports/COM<n> in modem download mode
    // USB port path of the phone's socket, published beside both entries as
    // usbpath/interfaces/{GUID}/<n> and usbpath/ports/COM<n> ("" = none).
    std::string usbPath;
    StartMode startIn = StartMode::BootLoader;
    unsigned runs = 1;            // phones served one after the other
    unsigned arrivalDelayMs = 0;  // from Start() (and from the end of a run) to the entry
    unsigned portDelayMs = 200;   // from leaving the boot loader to the COM port entry
    unsigned completeLingerMs =
        2000;  // after PDA_CMD_COMPLETE: wait this long for the host to close

    // Boot loader.
    std::vector<DWORD> osRequestSizes;  // bytes per OS request in order; the last repeats
    unsigned ebootBusyPolls = 0;        // busy statuses before 15 after the EBOOT end
    unsigned osBusyPolls = 0;           // busy statuses before 18 after the OS image
    NextAfterEboot nextAfterEboot = NextAfterEboot::Auto;

    // Modem download agent.
    ReplyForm replyForm = ReplyForm::Framed;
    BYTE nakCode = 0x03;
    unsigned wakeJumps = 2;  // jump frames after the port opens taken as wake-up, not answered
    // Every reply leaves this long after its frame, in order, while the agent goes
    // on reading; a frame that must wait for the replies before it (erase, EFS
    // clear, block) and comes while one is still on its way is a violation.
    unsigned replyLatencyMs = 0;

    // What must arrive; empty images and unset expectations are not checked.
    ImageRef ebootImage;
    ImageRef osImage;
    ImageRef phoneImage;
    std::optional<DWORD> expectNandMask;
    std::optional<bool> expectBootUpdate;
    std::optional<bool> expectEfsClear;

    // Outputs.
    bool recordWire = false;  // keep every packet of both directions in the report
    std::string reportPath;   // JSON report written at the end ("" = none)
    std::string wireLogPath;  // hex wire log written as it happens ("" = none)

    IClock* clock = nullptr;  // for the phone's own waits; the steady clock when null
    PhoneSimFaults faults;
};
