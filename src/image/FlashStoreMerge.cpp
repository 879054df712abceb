#include "image/FlashStoreMerge.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "image/DescriptionFiles.h"
#include "image/FileIo.h"
#include "image/INI.h"
#include "image/ReplacingFile.h"
#include "platform/MessageBox.h"
#include "platform/Types.h"

namespace {

// Bytes moved per read or write; slots can be far larger than this.
constexpr std::size_t kChunk = 1u << 20;
constexpr mode_t kNewFileMode = 0644;
// Flash addresses are 32-bit.
constexpr long long kLargestAddress = 0xFFFFFFFFLL;

std::string Numbered(const char* key, int n) { return key + std::to_string(n); }

std::string Format(const char* format, const std::string& value) {
    // The texts hold one %s; the value is inserted in its place.
    std::string text = format;
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

void Show(IMessageBox& box, const std::string& text) { box.Show(text, "", MsgIcon::None); }

enum class Step { Ok, Read, Write };

// Copies the entry's slot: its file from nOffset on, cut or zero-padded to nSpan.
Step CopySlot(int in, int out, const MergeEntry& e, BYTE* chunk) {
    // Inputs are regular files: an offset past the end reads as the end.
    if (::lseek(in, static_cast<off_t>(e.nOffset), SEEK_SET) < 0) return Step::Read;
    bool atEnd = false;
    std::uint64_t left = static_cast<std::uint64_t>(e.nSpan);
    while (left != 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
        std::size_t have = 0;
        if (!atEnd) {
            const long long got = ReadFull(in, chunk, want);
            if (got < 0) return Step::Read;
            have = static_cast<std::size_t>(got);
            atEnd = have < want;
        }
        std::fill(chunk + have, chunk + want, BYTE{0});
        if (WriteFull(out, chunk, want) != want) return Step::Write;
        left -= want;
    }
    return Step::Ok;
}

}  // namespace

void ReadMergeTable(MergeTable& table, const std::string& iniPath) {
    table = MergeTable{};
    CIni ini(iniPath);
    // Known first, so that a refusal can name the output it leaves alone.
    table.szOutput = ini.GetString("OUTPUT_FILE", kBootImageSection);
    const std::string refused = "Merge description " + iniPath + ": ";
    if (ini.IsCut()) {
        table.strError = refused + "holds more than the " + std::to_string(CIni::kMaxKept) +
                         " bytes of keys and values a description may hold - nothing written!!";
        return;
    }
    // Every number is read whole and must fit its field: a value that wrapped
    // would merge another count of files, or a file at another address.
    std::string bad;
    auto number = [&](const std::string& key, long long low, long long high) -> long long {
        const std::string text = ini.GetString(key, kBootImageSection);
        long long value = 0;
        if (bad.empty() && (!CIni::ParseNumber(text, value) || value < low || value > high)) {
            bad = key + " " + text + " is outside " + std::to_string(low) + " to " +
                  std::to_string(high);
        }
        return value;
    };
    const long long count = number("FILE_COUNT", 0, MERGE_MAX_FILES);
    if (!bad.empty()) {
        table.strError = refused + bad + " - nothing written!!";
        return;
    }
    table.nFileCount = static_cast<int>(count);
    const std::string dir = ini.GetString("FILE_DIR", kBootImageSection);
    std::vector<long long> addresses;
    table.files.resize(static_cast<std::size_t>(count));
    for (int n = 1; n <= table.nFileCount; ++n) {
        MergeEntry& e = table.files[static_cast<std::size_t>(n - 1)];
        e.szPath = JoinPath(dir, ini.GetString(Numbered("FILE_NAME", n), kBootImageSection));
        addresses.push_back(number(Numbered("FILE_ADDR", n), 0, kLargestAddress));
        e.nOffset = static_cast<int>(number(Numbered("FILE_OFFSET", n), 0, INT32_MAX));
    }
    addresses.push_back(number("FILE_END_ADDRESS", 0, kLargestAddress));
    if (!bad.empty()) {
        table.strError = refused + bad + " - nothing written!!";
        return;
    }
    // Addresses become slot lengths; a slot must ascend and fit its 32-bit field.
    for (int i = 0; i < table.nFileCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const long long span = addresses[at + 1] - addresses[at];
        if (span <= 0 || span > INT32_MAX) {
            table.strError = refused + "entry " + std::to_string(i + 1) + " has a slot of " +
                             std::to_string(span) +
                             " bytes (addresses must ascend below FILE_END_ADDRESS, by less than "
                             "2 GiB) - nothing written!!";
            return;
        }
        table.files[at].nSpan = static_cast<int>(span);
    }
}

MergeResult MergeFlashStore(const MergeTable& table, IMessageBox& box) {
    if (!table.strError.empty()) {
        Show(box, table.strError);
        return MergeResult::Refused;
    }
    // Written under a temporary name beside the output and renamed onto it once
    // complete: a failed merge leaves a file already there as it was. A
    // directory, FIFO or device named as the output is refused at once.
    CReplacingFile out;
    if (!out.Create(table.szOutput, MaskedMode(kNewFileMode))) {
        // Nothing was written: an existing file is left as it was.
        Show(box, Format(MERGE_MSG_CREATE, table.szOutput));
        return MergeResult::CreateFailed;
    }
    // Failure ending: drop what was written, say why. No partial merge is left
    // behind: a file already at the output path stays as it was before the merge.
    auto fail = [&](MergeResult why, CFd* input) {
        out.Abandon();
        if (why == MergeResult::ReadFailed || why == MergeResult::WriteFailed) {
            Show(box, MERGE_MSG_FAILED);
        }
        if (input != nullptr && input->IsOpen()) {
            input->Close();
            Show(box, MERGE_MSG_FAILED_INPUT);
        }
        return why;
    };

    std::unique_ptr<BYTE[]> chunk(new (std::nothrow) BYTE[kChunk]);
    if (!chunk) return fail(MergeResult::WriteFailed, nullptr);
    for (int i = 0; i < table.nFileCount; ++i) {
        const MergeEntry& e = table.files[static_cast<std::size_t>(i)];
        // Only a regular file is an input (anything else fails as an open), and
        // never the file the merge replaces.
        CFd in = OpenRegularForRead(e.szPath);
        if (in.IsOpen() && IsSameFile(out.Destination(), in.Get())) in.Close();
        if (!in.IsOpen()) {
            Show(box, Format(MERGE_MSG_OPEN, e.szPath));
            return fail(MergeResult::OpenFailed, nullptr);
        }
        const Step step = CopySlot(in.Get(), out.Get(), e, chunk.get());
        if (step == Step::Read) return fail(MergeResult::ReadFailed, &in);
        in.Close();
        if (step == Step::Write) return fail(MergeResult::WriteFailed, nullptr);
    }
    if (!out.Commit()) return fail(MergeResult::WriteFailed, nullptr);
    Show(box, Format(MERGE_MSG_SUCCESS, table.szOutput));
    return MergeResult::Success;
}
