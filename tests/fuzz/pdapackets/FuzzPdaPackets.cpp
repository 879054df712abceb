// The boot loader's packets as the USB phases read them: statuses (the
// requests for EBOOT pieces, the final acknowledgements, the hand-over answer)
// and OS data requests and acknowledgements, cut and timed as the input says.
// Every packet the host writes is checked as it goes out; after the phase, an
// ending it reports must be one the boot loader gave.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ScriptedBootLoader.h"
#include "common/QuietOwner.h"
#include "engine/DownLoad.h"
#include "image/BufBin.h"
#include "pdalink/PdaProtocol.h"
#include "pdalink/UsbInterface.h"
#include "phonelink/DloadFile.h"
#include "platform/Clock.h"

namespace {

// Images up to a dozen pieces: long enough for every path of both exchanges.
constexpr std::size_t kMaxImage = 12 * 1008;

// Input: one byte of choices, two of image length, then the boot loader's script.
enum Choice : BYTE {
    kOsPhase = 1,      // the OS image transfer, else the EBOOT transfer
    kNextImage = 2,    // another image follows on the link
    kPhone = 4,        // the PHONE image is selected (the phase hands over)
    kUpgrader = 8,     // the user upgrader's variant
};

class NoClock final : public IClock {
public:
    void Sleep(std::uint32_t) override {}
    std::uint64_t NowMs() override { return 0; }
    LinkWait WaitReadable(IByteLink& link, std::uint32_t) override { return link.WaitReadable(0); }
};

// Image bytes are never zero, so that a data packet's piece ends where its
// zero padding begins.
std::vector<BYTE> Image(std::size_t length) {
    std::vector<BYTE> image(length);
    for (std::size_t i = 0; i < length; ++i) image[i] = static_cast<BYTE>(1 + (i * 7) % 251);
    return image;
}

std::size_t IndexOf(const std::vector<DWORD>& commands, DWORD cmd) {
    return static_cast<std::size_t>(std::find(commands.begin(), commands.end(), cmd) -
                                    commands.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 3) return 0;
    const BYTE choice = data[0];
    const std::size_t length = (data[1] | static_cast<std::size_t>(data[2]) << 8) % (kMaxImage + 1);
    const bool os = choice & kOsPhase;
    const std::vector<BYTE> none;
    const std::vector<BYTE> image = Image(length);

    const bool phoneSelected = (choice & kPhone) != 0;
    NoClock clock;
    CDloadFile phoneFile;
    QuietOwner owner(choice & kUpgrader ? Variant::Upgrader : Variant::Downloader, clock, phoneFile,
                     [phoneSelected](int id) { return id == IDC_CHECK_PHONE && phoneSelected; });
    owner.State().bDoPhone = phoneSelected;
    CBufBin buffer;
    if (os) {
        buffer.SetOs(image.data(), static_cast<DWORD>(length));
        owner.m_info.pOsBuf = &buffer;
        owner.m_info.dwOsLen = static_cast<DWORD>(length);
    } else {
        buffer.SetEboot(image.data(), static_cast<DWORD>(length));
        owner.m_info.pEbootBuf = &buffer;
        owner.m_info.dwEbootLen = static_cast<DWORD>(length);
    }
    ScriptedBootLoader link(data + 3, size - 3, os ? none : image, os ? image : none);
    BOOL completed = FALSE;
    {
        CDownLoad dl(&owner, 0);
        dl.Usb().UseLink(link);
        const BOOL next = (choice & kNextImage) ? TRUE : FALSE;
        completed = os ? dl.DownloadOsImage(0, next) : dl.DownloadEboot(0, next);
    }

    const std::vector<DWORD>& cmds = link.Commands();
    const std::size_t sent = os ? link.OsSent() : link.EbootSent();
    // The image is written only when the boot loader said so: 18 after the OS
    // image, 15 after the EBOOT end; only then does anything follow it.
    const BYTE written = os ? PDA_ST_OS_DONE : PDA_ST_READY;
    const std::size_t complete = IndexOf(cmds, PDA_CMD_COMPLETE);
    const std::size_t next = IndexOf(cmds, PDA_CMD_NEXT_IMAGE);
    const std::size_t phone = IndexOf(cmds, PDA_CMD_PHONE_MODE);
    if (completed && complete == cmds.size()) __builtin_trap();
    for (const std::size_t at : {complete, next}) {
        if (at == cmds.size()) continue;
        if (sent != length || link.FirstByteBefore(at) != written) __builtin_trap();
    }
    // The hand-over goes out only after the boot loader accepted the next image.
    if (phone != cmds.size() && (phone < next || link.FirstByteBefore(phone) != PDA_ST_READY))
        __builtin_trap();
    if (complete != cmds.size() && (next != cmds.size() || phone != cmds.size())) __builtin_trap();
    return 0;
}
