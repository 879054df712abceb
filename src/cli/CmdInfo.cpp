// orvane-cli info: says what a file is (one-file merged image, packaged
// upgrader or plain image) and lists its header or trailer fields.
#include <cerrno>
#include <iomanip>
#include <ostream>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "image/FileIo.h"
#include "image/OneFileImage.h"
#include "image/Package.h"

namespace {

// Run opens the file once, reads a header-sized block from its start and tries the formats in a
// fixed order: complete merged header, package trailer, merged header cut short, and plain image
// for whatever is left. ShowMergedImage and ShowPackage only print what was parsed, through Field.
// Truncation is reported in the text and still exits with CLI_OK; a wrong command line, a file
// that is not regular or a failed read gives a non-zero status.
constexpr char kHelp[] =
    "usage: orvane-cli info FILE\n"
    "\n"
    "Says whether FILE is a one-file merged image, a packaged upgrader or a plain\n"
    "image, lists the merged image's header or the package's trailer, and checks\n"
    "the sizes they give against the file. Anything but a regular file is refused.\n";

void Field(std::ostream& os, const char* name, const std::string& value) {
    // setw pads the next item only, so the name fills 15 columns and the value keeps its own
    // length; a name of 15 characters or more would touch its value.
    os << "  " << std::left << std::setw(15) << name << value << "\n";
}
void Field(std::ostream& os, const char* name, unsigned long long value) {
    Field(os, name, std::to_string(value));
}

void ShowMergedImage(std::ostream& os, const std::string& path, const OneFileHeader& h,
                     long long length) {
    os << path << ": one-file merged image\n";
    Field(os, "szModel", h.strModel);
    const char* sizeNames[3] = {"dwEbootSize", "dwPdaSize", "dwPhoneSize"};
    const char* nameNames[3] = {"szEbootName", "szPdaName", "szPhoneName"};
    // The images are taken to follow the header back to back, so sizes 100, 200 and 300 end at
    // ONEFILE_HEADER_SIZE + 600. Only an end beyond the file length is marked; extra bytes after
    // the images are not.
    unsigned long long end = ONEFILE_HEADER_SIZE;
    for (int i = 0; i < 3; ++i) {
        Field(os, sizeNames[i], h.dwSize[i]);
        // The header's name is shown as stored, and the name used for unpacking is added only when
        // it differs; an empty result means there is no usable name.
        const std::string safe = OneFileSafeName(h.strName[i]);
        std::string name = "\"" + h.strName[i] + "\"";
        if (safe.empty()) {
            name += " (names no file: cannot be unpacked)";
        } else if (safe != h.strName[i]) {
            name += " (unpacked as \"" + safe + "\")";
        }
        Field(os, nameNames[i], name);
        end += h.dwSize[i];
    }
    const auto held = static_cast<unsigned long long>(length);
    Field(os, "images end at",
          std::to_string(end) + (end > held ? " (past the end: truncated)" : ""));
    Field(os, "file length", held);
}

void ShowPackage(std::ostream& os, const std::string& path, const PackageTrailer& t,
                 long long length) {
    // Call this only after ReadPackageTrailer has succeeded: the subtraction below is unsigned and
    // would wrap for a file shorter than the trailer.
    const auto held = static_cast<unsigned long long>(length);
    os << path << ": packaged upgrader (trailer \"IDMQ\" at offset " << held - PACKAGE_TRAILER_SIZE
       << ")\n";
    Field(os, "dwEbootOffset", t.dwEbootOffset);
    Field(os, "dwEbootSize", t.dwEbootSize);
    Field(os, "dwPdaOffset", t.dwPdaOffset);
    Field(os, "dwPdaSize", t.dwPdaSize);
    Field(os, "dwBootUpdate", t.dwBootUpdate);
    Field(os, "dwEfsClear", t.dwEfsClear);
    Field(os, "dwPhoneOffset", t.dwPhoneOffset);
    Field(os, "dwPhoneSize", t.dwPhoneSize);
    // The reader seeks to the first image and reads on: that is where the images lie.
    const unsigned long long start = t.HasEboot() ? t.dwEbootOffset : t.dwPdaOffset;
    // Without an EBOOT its size is left out: PDA offset 1000, PDA size 500 and phone size 200 end
    // at 1700. dwPhoneOffset is listed above but plays no part here.
    const unsigned long long end =
        start + (t.HasEboot() ? t.dwEbootSize : 0) + t.dwPdaSize + t.dwPhoneSize;
    Field(os, "EBOOT", t.HasEboot() ? "yes" : "none");
    Field(os, "images end at",
          std::to_string(end) + (end > held ? " (past the end: truncated)" : ""));
    Field(os, "file length", held);
}

int Run(const std::vector<std::string>& argv, CliIo& io) {
    CliArgs args({}, {});
    std::string error;
    if (!args.Parse(argv, error)) {
        io.err << "info: " << error << "\n" << kHelp;
        return CLI_USAGE;
    }
    if (args.Help()) {
        io.out << kHelp;
        return CLI_OK;
    }
    if (args.Positional().size() != 1) {
        io.err << "info: needs one file\n" << kHelp;
        return CLI_USAGE;
    }
    const std::string& path = args.Positional()[0];
    // Only a regular file is an image, as for every other reader: a device or
    // a FIFO is refused without being read.
    CFd fd = OpenRegularForRead(path);
    // errno is tested straight after the open, before another call can overwrite it.
    if (!fd.IsOpen() && errno == EINVAL) {
        io.err << "info: " << path << " is not a regular file\n";
        return CLI_FAILED;
    }
    // A failed step yields -1 and skips the next one, so the single test below covers open, length
    // and read.
    const long long length = fd.IsOpen() ? FileLength(fd.Get()) : -1;
    // Zeroed because a short file fills only part of it, while the parser is handed the whole
    // buffer.
    BYTE header[ONEFILE_HEADER_SIZE] = {};
    const long long got = length >= 0 ? ReadFull(fd.Get(), header, sizeof header) : -1;
    if (!fd.IsOpen() || length < 0 || got < 0) {
        io.err << "info: cannot read " << path << "\n";
        return CLI_FAILED;
    }
    const OneFileHeader h = ParseOneFileHeader(header);
    if (got == static_cast<long long>(sizeof header) && h.IsSupported()) {
        ShowMergedImage(io.out, path, h, length);
        return CLI_OK;
    }
    PackageTrailer t;
    if (ReadPackageTrailer(fd.Get(), t)) {
        ShowPackage(io.out, path, t, length);
        return CLI_OK;
    }
    // Reached with a supported header only when fewer than sizeof header bytes were read, since a
    // complete one has returned above.
    if (h.IsSupported()) {
        io.out << path << ": one-file merged image with its header cut short (" << length << " of "
               << ONEFILE_HEADER_SIZE << " bytes)\n";
        return CLI_OK;
    }
    io.out << path << ": plain image, " << length << " bytes\n";
    return CLI_OK;
}

}  // namespace

// A namespace-scope const has internal linkage by default; extern makes the entry visible to the
// command list.
extern const CliCommand kCmdInfo = {"info", "say what an image file is and list its fields", &Run};
