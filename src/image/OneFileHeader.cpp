#include <cstdint>
#include <cstring>

#include "image/DescriptionFiles.h"
#include "image/FileIo.h"
#include "image/INI.h"
#include "image/OneFileImage.h"

namespace {

// A field filled to its full width has no zero byte, so the search is bounded by the width.
std::string FieldText(const BYTE* field, std::size_t width) {
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, ::strnlen(text, width));
}

}  // namespace

OneFileHeader ParseOneFileHeader(const BYTE* header) {
    OneFileHeader h;
    h.strModel = FieldText(header, ONEFILE_TAG_SIZE);
    for (int i = 0; i < 3; ++i) {
        h.dwSize[i] = GetLe32(header + ONEFILE_SIZE_OFFSET[i]);
        h.strName[i] = FieldText(header + ONEFILE_NAME_OFFSET[i], ONEFILE_NAME_SIZE);
    }
    return h;
}

std::string OneFileSafeName(const std::string& name) {
    const std::size_t cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    // "a/b\c" has become "c" by now; "dir/" has already become empty.
    if (base == "." || base == "..") base.clear();
    return base;
}

OneFileDescription ReadOneFileDescription(const std::string& iniPath) {
    CIni ini(iniPath);
    OneFileDescription d;
    const std::string refused = "One-file description " + iniPath + ": ";
    if (ini.IsCut()) {
        d.strError = refused + "holds more than the " + std::to_string(CIni::kMaxKept) +
                     " bytes of keys and values a description may hold";
        return d;
    }
    // Kept, never used to write: still refused when it does not fit its field.
    long long count = 0;
    const std::string countText = ini.GetString("FILE_COUNT", kOneFileSection);
    if (!CIni::ParseNumber(countText, count) || count < INT32_MIN || count > INT32_MAX) {
        d.strError = refused + "FILE_COUNT " + countText + " does not fit a 32-bit number";
        return d;
    }
    d.nFileCount = static_cast<int>(count);
    d.strFileDir = ini.GetString("FILE_DIR", kOneFileSection);
    d.strEbootName = ini.GetString("EBOOT_NAME", kOneFileSection);
    d.strPdaName = ini.GetString("PDA_NAME", kOneFileSection);
    d.strPhoneName = ini.GetString("PHONE_NAME", kOneFileSection);
    d.strOutputFile = ini.GetString("OUTPUT_FILE", kOneFileSection);
    return d;
}
