#pragma once
// The flash-store merge: input files placed at fixed flash addresses, written
// as one flat file in which every entry fills a slot (from its address to the
// next entry's address, the last one to the store's end address), zero-padded.
#include <string>
#include <vector>

class IMessageBox;

inline constexpr int MERGE_MAX_FILES = 100;

struct MergeEntry {
    std::string szPath;  // FILE_DIR joined with the entry's FILE_NAME
    int nSpan = 0;       // slot length in bytes (read as the entry's FILE_ADDR)
    int nOffset = 0;     // leading bytes of the input that are skipped
};

struct MergeTable {
    int nFileCount = 0;
    std::vector<MergeEntry> files;  // nFileCount entries, in key order 1, 2, ...
    std::string szOutput;
    // Why the description cannot be merged; empty for a usable one.
    std::string strError;
};

// Fills `table` from the description file at `iniPath` (section BOOT_IMAGE).
// A description with FILE_COUNT outside 0..100, a slot length that is not
// positive or a negative offset is kept with its reason in strError.
void ReadMergeTable(MergeTable& table, const std::string& iniPath);

// Only Success writes the output. Every other result leaves the output path as
// it was before the merge: no file when there was none, and a file already
// there (an earlier merge's) unchanged, never a part of this one.
enum class MergeResult {
    Success,
    Refused,       // the description is not usable
    CreateFailed,  // the output cannot be written there (a directory, FIFO or
                   // device, a file this user may not write, no such folder)
    OpenFailed,    // an input could not be opened, or is the output itself
    ReadFailed,    // an input could not be read
    WriteFailed,   // the merge could not be written or put in place
};

// Writes the merged output through a temporary file renamed onto it once
// complete, telling the operator the outcome through `box`.
MergeResult MergeFlashStore(const MergeTable& table, IMessageBox& box);

// The texts the merge shows.
inline constexpr char MERGE_MSG_CREATE[] = "Couldn't Create the File - %s!!";
inline constexpr char MERGE_MSG_OPEN[] = "Couldn't Open the File %s!!";
inline constexpr char MERGE_MSG_SUCCESS[] = "Stovra Merge에 성공하였습니다. - %s!!";
inline constexpr char MERGE_MSG_FAILED[] = "파일생성을 실패하였습니다.";
inline constexpr char MERGE_MSG_FAILED_INPUT[] = "파일생성을 실패하였습니다.-1";
