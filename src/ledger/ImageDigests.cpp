#include "ledger/ImageDigests.h"

#include <algorithm>

#include "engine/RunEvent.h"
#include "image/BufBin.h"
#include "image/Sha256.h"
#include "phonelink/DloadFile.h"
#include "station/PhoneSelection.h"

namespace {

ImageDigest Digest(RunPhase phase, const BYTE* data, DWORD length) {
    return {std::string(PhaseName(phase)), length,
            CSha256::HexOf(data, data != nullptr ? length : 0)};
}

// The PHONE image is held as block records: the image's bytes are each
// record's data, up to the image's size.
ImageDigest PhoneDigest(const CDloadFile& file) {
    CSha256 sha;
    std::uint64_t left = file.GetSize();
    for (std::size_t i = 0; i < file.GetBlockCount() && left > 0; ++i) {
        const auto take = std::min<std::uint64_t>(left, DLOAD_BLOCK_DATA);
        sha.Update(file.GetBlock(static_cast<int>(i)) + DLOAD_BLOCK_HEADER,
                   static_cast<std::size_t>(take));
        left -= take;
    }
    return {std::string(PhaseName(RunPhase::Modem)), file.GetSize(), CSha256::Hex(sha.Final())};
}

}  // namespace

std::vector<ImageDigest> DigestImages(const PhoneSelection& s) {
    std::vector<ImageDigest> images;
    if (s.eboot && s.info.pEbootBuf != nullptr) {
        images.push_back(
            Digest(RunPhase::Eboot, s.info.pEbootBuf->m_pEbootData, s.info.dwEbootLen));
    }
    if (s.pda && s.info.pOsBuf != nullptr) {
        images.push_back(Digest(RunPhase::OsImage, s.info.pOsBuf->m_pOsData, s.info.dwOsLen));
    }
    if (s.phone && s.phoneFile != nullptr) images.push_back(PhoneDigest(*s.phoneFile));
    return images;
}
