#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/FileIo.h"
#include "image/Package.h"
#include "image/PhoneImageLimit.h"
#include "image/ReplacingFile.h"

namespace {

constexpr unsigned long long kLargestOffset = 0xFFFFFFFFull;  // trailer fields are 32-bit
constexpr std::size_t kChunk = 1u << 20;                      // bytes per copy step
constexpr mode_t kExecutableMode = 0755;

struct Input {
    const char* what;
    std::string path;
    CFd fd;
    unsigned long long size = 0;
};

std::string OpenInput(Input& in) {
    in.fd = OpenRegularForRead(in.path);
    if (!in.fd.IsOpen()) {
        if (errno == EINVAL) {
            return std::string("the ") + in.what + " file " + in.path + " is not a regular file";
        }
        return std::string("cannot open the ") + in.what + " file " + in.path;
    }
    const long long size = FileLength(in.fd.Get());
    if (size < 0) return std::string("cannot read the ") + in.what + " file " + in.path;
    in.size = static_cast<unsigned long long>(size);
    return {};
}

// Copies the whole input to `out`; it must still hold the size measured.
bool CopyInput(Input& in, int out, BYTE* chunk) {
    // The size measured on opening ends the loop, not the end of the file, because the offsets
    // were worked out from it: bytes added since are left out. An empty input succeeds at once;
    // 2.5 MiB goes in steps of 1, 1 and 0.5 MiB.
    unsigned long long left = in.size;
    while (left != 0) {
        const std::size_t want = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
        if (ReadFull(in.fd.Get(), chunk, want) != static_cast<long long>(want)) return false;
        if (WriteFull(out, chunk, want) != want) return false;
        left -= want;
    }
    return true;
}

}  // namespace

PackResult WritePackage(const PackageSources& s, const std::string& output) {
    PackResult r;
    if (output.empty()) {
        r.strError = "no output file given";
        return r;
    }
    std::vector<Input> inputs;
    inputs.push_back(Input{"upgrader", s.upgrader, {}, 0});
    if (!s.eboot.empty()) inputs.push_back(Input{"EBOOT", s.eboot, {}, 0});
    inputs.push_back(Input{"PDA", s.pda, {}, 0});
    inputs.push_back(Input{"PHONE", s.phone, {}, 0});
    for (Input& in : inputs) {
        if (std::string err = OpenInput(in); !err.empty()) {
            r.strError = err;
            return r;
        }
    }
    // The package replaces the output: an output that is one of the inputs (by
    // any name, through a link too) would lose that input.
    for (const Input& in : inputs) {
        if (IsSameFile(output, in.fd.Get())) {
            r.strError = "the output " + output + " is the " + in.what + " file " + in.path;
            return r;
        }
    }
    if (!PhoneImageFits(inputs.back().size)) {
        r.strError = "the PHONE file " + s.phone + ": " + PhoneTooLargeText(inputs.back().size);
        return r;
    }
    Input& upgrader = inputs.front();
    PackageTrailer existing;
    if (ReadPackageTrailer(upgrader.fd.Get(), existing)) {
        r.strError = "the upgrader " + upgrader.path + " already carries a package";
        return r;
    }
    if (::lseek(upgrader.fd.Get(), 0, SEEK_SET) != 0) {
        r.strError = "cannot read the upgrader file " + upgrader.path;
        return r;
    }
    const unsigned long long ebootSize = s.eboot.empty() ? 0 : inputs[1].size;
    const unsigned long long pdaSize = inputs[inputs.size() - 2].size;
    const unsigned long long phoneSize = inputs.back().size;
    const unsigned long long ebootOffset = upgrader.size;
    const unsigned long long pdaOffset = ebootOffset + ebootSize;
    const unsigned long long phoneOffset = pdaOffset + pdaSize;
    if (phoneOffset > kLargestOffset || phoneSize > kLargestOffset) {
        r.strError = "the package does not fit the trailer's 32-bit offsets and sizes (4 GiB)";
        return r;
    }
    PackageTrailer& t = r.trailer;
    t.dwMagic = PACKAGE_MAGIC;
    t.dwEbootOffset = ebootSize != 0 ? static_cast<DWORD>(ebootOffset) : 0;
    t.dwEbootSize = static_cast<DWORD>(ebootSize);
    t.dwPdaOffset = static_cast<DWORD>(pdaOffset);
    t.dwPdaSize = static_cast<DWORD>(pdaSize);
    t.dwBootUpdate = s.dwBootUpdate;
    t.dwEfsClear = s.dwEfsClear;
    t.dwPhoneOffset = static_cast<DWORD>(phoneOffset);
    t.dwPhoneSize = static_cast<DWORD>(phoneSize);

    // Written beside the output under a temporary name and renamed into place
    // when complete, so that an output equal to an input is never cut short.
    // The package is a program: it is made executable whatever was there.
    CReplacingFile out;
    if (!out.Create(output, MaskedMode(kExecutableMode), OutputMode::Given)) {
        if (errno == EINVAL) {
            r.strError = "the output " + output + " is not a regular file";
        } else {
            r.strError = "cannot create " + output + ": " + std::strerror(errno);
        }
        return r;
    }
    std::unique_ptr<BYTE[]> chunk(new (std::nothrow) BYTE[kChunk]);
    bool ok = chunk != nullptr;
    for (Input& in : inputs) {
        if (!ok) break;
        ok = CopyInput(in, out.Get(), chunk.get());
        if (!ok) r.strError = std::string("cannot copy the ") + in.what + " file " + in.path;
    }
    BYTE raw[PACKAGE_TRAILER_SIZE] = {};
    SerializePackageTrailer(t, raw);
    if (ok && WriteFull(out.Get(), raw, sizeof raw) != sizeof raw) ok = false;
    if (ok && !out.Commit()) ok = false;
    if (!ok) {
        out.Abandon();
        if (r.strError.empty()) r.strError = "cannot write " + output;
        return r;
    }
    r.bOk = true;
    return r;
}
