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

std::string Numbered(const char* key, int n) { return key + std::to_string(n); }

std::string Format(const char* format, const std::string& value) {
    // The texts hold one %s; the value is inserted in its place.
    std::string text = format;
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

void Show(IMessageBox& box, const std::string& text) { box.Show(text, "", MsgIcon::None); }

std::string Check(const MergeTable& t, const std::string& iniPath) {
    if (t.nFileCount < 0 || t.nFileCount > MERGE_MAX_FILES) {
        return "Merge description " + iniPath + ": FILE_COUNT " + std::to_string(t.nFileCount) +
               " is outside 0 to " + std::to_string(MERGE_MAX_FILES) + " - nothing written!!";
    }
    for (int i = 0; i < t.nFileCount; ++i) {
        const MergeEntry& e = t.files[static_cast<std::size_t>(i)];
        if (e.nSpan <= 0) {
            return "Merge description " + iniPath + ": entry " + std::to_string(i + 1) +
                   " has a slot of " + std::to_string(e.nSpan) +
                   " bytes (addresses must ascend below FILE_END_ADDRESS) - nothing written!!";
        }
        if (e.nOffset < 0) {
            return "Merge description " + iniPath + ": entry " + std::to_string(i + 1) +
                   " has a negative FILE_OFFSET - nothing written!!";
        }
    }
    return {};
}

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
    table.nFileCount = ini.GetInt("FILE_COUNT", kBootImageSection);
    const std::string dir = ini.GetString("FILE_DIR", kBootImageSection);
    const int count = std::clamp(table.nFileCount, 0, MERGE_MAX_FILES);
    table.files.resize(static_cast<std::size_t>(count));
    for (int n = 1; n <= count; ++n) {
        MergeEntry& e = table.files[static_cast<std::size_t>(n - 1)];
        e.szPath = JoinPath(dir, ini.GetString(Numbered("FILE_NAME", n), kBootImageSection));
        e.nSpan = ini.GetInt(Numbered("FILE_ADDR", n), kBootImageSection);
        e.nOffset = ini.GetInt(Numbered("FILE_OFFSET", n), kBootImageSection);
    }
    const int endAddress = ini.GetInt("FILE_END_ADDRESS", kBootImageSection);
    // Addresses become slot lengths, in 32-bit arithmetic.
    for (int i = 0; i < count; ++i) {
        const auto self =
            static_cast<std::uint32_t>(table.files[static_cast<std::size_t>(i)].nSpan);
        const auto next = static_cast<std::uint32_t>(
            i + 1 < count ? table.files[static_cast<std::size_t>(i + 1)].nSpan : endAddress);
        table.files[static_cast<std::size_t>(i)].nSpan = static_cast<int>(next - self);
    }
    table.szOutput = ini.GetString("OUTPUT_FILE", kBootImageSection);
    table.strError = Check(table, iniPath);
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
