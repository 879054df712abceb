// The profile reader and the description readers on arbitrary text.
#include "FuzzFiles.h"
#include "image/DescriptionFiles.h"
#include "image/FlashStoreMerge.h"
#include "image/INI.h"
#include "image/OneFileImage.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string path = fuzzimage::Input(data, size);
    CIni ini(path);
    for (const char* key : {"FILE_COUNT", "FILE_DIR", "FILE_NAME1", "OUTPUT_FILE"}) {
        // The reader must cap a value at kMaxValue however long the text after the key is.
        if (ini.GetString(key, kBootImageSection).size() > CIni::kMaxValue) __builtin_trap();
        (void)ini.GetInt(key, kOneFileSection);
    }
    MergeTable table;
    ReadMergeTable(table, path);
    // The entries are judged only when the reader reported no error; a refused table may hold any
    // counts.
    if (table.strError.empty()) {
        if (table.nFileCount < 0 || table.nFileCount > MERGE_MAX_FILES) __builtin_trap();
        for (const MergeEntry& e : table.files) {
            // Offset 0 is valid, as a file may start the store, but a span of 0 is not.
            if (e.nSpan <= 0 || e.nOffset < 0) __builtin_trap();
        }
    }
    (void)ReadOneFileDescription(path);
    return 0;
}
