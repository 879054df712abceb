/*
 * Turns a fuzz input into one phone download and judges the result. The first two bytes choose the
 * options and image size, and the rest becomes the modem's script. The downloader then runs
 * against that modem on a clock the modem itself drives. Only a completed run is judged, first by
 * stray bytes and then area by area against the same image the host sent.
 */
#include "ModemPhaseTrial.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

#include "AdversaryModem.h"
#include "common/QuietOwner.h"
#include "engine/DownLoad.h"
#include "engine/PhoneParam.h"
#include "phonelink/DloadFile.h"
#include "phonelink/WinRs232c.h"

namespace {

enum Option : BYTE { kEfsClear = 1, kBootUpdate = 2, kUpgrader = 4, kWithSkips = 8 };

// A PHONE image whose CODE area is `codeLength` bytes, loaded once per size.
struct PhoneImage {
    std::vector<BYTE> bytes;
    CDloadFile file;
};

// The map holds pointers, so a returned reference stays valid as other sizes are added. A failed
// load traps, so no half-built image is ever reused.
PhoneImage& ImageWithCode(DWORD codeLength) {
    static std::map<DWORD, std::unique_ptr<PhoneImage>> images;
    std::unique_ptr<PhoneImage>& slot = images[codeLength];
    if (slot) return *slot;
    slot = std::make_unique<PhoneImage>();
    const std::size_t size = CODE_AREA_START + std::size_t{codeLength};
    slot->bytes.resize(size);
    // Every byte value, the framing bytes among them, and no two blocks alike.
    for (std::size_t i = 0; i < size; ++i)
        slot->bytes[i] = static_cast<BYTE>(i * 131 + (i >> 10) * 7);
    // Writing leaves the offset at the end, so it is rewound before the loader gets the
    // descriptor.
    const int fd = memfd_create("phone-image", 0);
    if (fd < 0 || write(fd, slot->bytes.data(), size) != static_cast<ssize_t>(size) ||
        lseek(fd, 0, SEEK_SET) != 0 ||
        !slot->file.LoadFromOpenFile(fd, static_cast<DWORD>(size))) {
        __builtin_trap();
    }
    close(fd);
    return *slot;
}

}  // namespace

ModemPhaseVerdict PlayModemPhase(const BYTE* data, std::size_t size) {
    ModemPhaseVerdict verdict;
    // Too short for both header bytes: the default verdict, not completed but sound, passes.
    if (size < 2) return verdict;
    const BYTE options = data[0];
    // For example, 5 gives 2 * 1024 - 120 = 1928 bytes: one whole block and one of 904.
    const DWORD codeLength = (1 + (data[1] & 3)) * 1024 - ((data[1] & 4) ? 120 : 0);
    PhoneImage& image = ImageWithCode(codeLength);

    auto modem = std::make_shared<AdversaryModem>(data + 2, size - 2, image.bytes,
                                                  (options & kWithSkips) != 0);
    AdversaryClock clock(*modem);
    QuietOwner owner((options & kUpgrader) ? Variant::Upgrader : Variant::Downloader, clock,
                     image.file, [options](int id) {
                         return id == IDC_CHECK_PHONE ||
                                (id == IDC_BOOT_UPDATE && (options & kBootUpdate));
                     });
    owner.State().bDoPhone = true;
    owner.State().bEfsClear = (options & kEfsClear) != 0;
    owner.State().bBootUpdate = (options & kBootUpdate) != 0;
    {
        // The downloader is destroyed at the end of this scope, while the local pointer keeps the
        // modem alive for judging.
        CDownLoad dl(&owner, 3);
        dl.Serial().UseLink(modem);
        verdict.completed = dl.DownloadPhone(0) == TRUE;
    }
    if (!verdict.completed) return verdict;

    if (modem->StrayBytes() != 0) {
        verdict.sound = false;
        verdict.why = std::to_string(modem->StrayBytes()) + " bytes reached the modem outside a frame or block";
        return verdict;
    }
    for (const PHONE_REGION& region : BuildPhoneParam((options & kBootUpdate) != 0).pRegions) {
        if (region.dwWriteLen == 0) continue;
        // An open-ended area runs from its start to the end of the image, so its length follows
        // the chosen CODE size.
        const DWORD length = region.dwWriteLen == AREA_TO_IMAGE_END
                                 ? static_cast<DWORD>(image.bytes.size()) - region.dwStart
                                 : region.dwWriteLen;
        if (!modem->Holds(region.dwStart, length)) {
            verdict.sound = false;
            verdict.why = std::string(AreaLongName(region.nType)) + " is not what the image holds";
            return verdict;
        }
    }
    return verdict;
}
