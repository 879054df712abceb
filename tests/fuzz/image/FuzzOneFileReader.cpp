// The merged-image reader on arbitrary files: unpacks into its own folder only.
#include <filesystem>

#include "FuzzFiles.h"
#include "image/BufBin.h"
#include "image/OneFileImage.h"
#include "phonelink/DloadFile.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string path = fuzzimage::Input(data, size);
    const std::string out = fuzzimage::Dir() + "/x";
    std::filesystem::create_directory(out);
    {
        CBufBin eboot, pda;
        CDloadFile phone;
        DownloadInfo info;
        const OneFileOpenResult r = OpenOneFileImage(path, {eboot, pda, phone, info}, out);
        // Whatever the header names, nothing but the extraction folder is there.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e :
             std::filesystem::directory_iterator(fuzzimage::Dir())) {
            ++entries;
        }
        if (entries != 1) __builtin_trap();
        if (r.nResult == 0 && (info.pEbootBuf != &eboot || info.pOsBuf != &pda)) __builtin_trap();
    }
    fuzzimage::Clear();
    return 0;
}
