/*
 * Resolves the release to an absolute path, derives the two file names by adding a suffix, and
 * writes the icon and then the entry that points at it. Each file is built as a temporary and
 * takes its final name on commit. The program path passes through two layers of escaping, first as
 * an Exec argument and then as a string value. A path with control characters is refused before
 * anything is written.
 */
#include "cli/ReleaseDesktopEntry.h"

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ReleaseIcon.h"
#include "image/FileIo.h"
#include "image/ReplacingFile.h"

namespace {

// Characters that make an Exec argument need quotes.
constexpr char kReserved[] = " \t\"'\\><~|&;$*?#()`";

// The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be negative
// and pass for control characters.
bool HasControlCharacter(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    }
    return false;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes `text` as `path` through a temporary file; "" or why it failed.
std::string WriteWhole(const std::string& path, const std::string& text) {
    CReplacingFile file;
    if (!file.Create(path, MaskedMode(0644))) return path + ": " + std::strerror(errno);
    if (WriteFull(file.Get(), text.data(), text.size()) != text.size() ||
        !file.Commit()) {
        return path + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace

std::string DesktopExecArgument(const std::string& path) {
    if (path.empty() || HasControlCharacter(path)) return {};
    std::string argument;
    const bool quoted = path.find_first_of(kReserved) != std::string::npos;
    if (quoted) argument += '"';
    for (const char c : path) {
        // Inside quotes: ", `, $ and \ take a backslash.
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
        // '%' does not call for quotes by itself, so /a/50% becomes /a/50%% unquoted.
        if (c == '%') argument += '%';  // a field code otherwise
        argument += c;
    }
    if (quoted) argument += '"';
    // The key's value is a string: its own backslashes are escaped once more.
    std::string value;
    // The path /a $b gives the argument "/a \$b" and the value "/a \\$b", quotes included. One
    // backslash in the path ends up as four.
    for (const char c : argument) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

std::string ReleaseDesktopEntry(const std::string& releasePath, const std::string& iconPath) {
    const std::string name = BaseName(releasePath);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Image Rom Update (" +
           name +
           ")\n"
           "GenericName=Phone software update\n"
           "Comment=Write the images this release carries into the phone\n"
           "Exec=" +
           DesktopExecArgument(releasePath) +
           "\n"
           "Icon=" +
           iconPath +
           "\n"
           "Terminal=false\n"
           "Categories=Utility;\n"
           "Keywords=update;firmware;phone;\n"
           "StartupNotify=true\n";
}

bool WriteReleaseDesktopFiles(const std::string& release, ReleaseDesktopFiles& written,
                              std::string& error) {
    char resolved[PATH_MAX];
    // Fails when the release does not exist. Symbolic links are resolved, so the files land beside
    // the real release and not beside a link to it.
    if (::realpath(release.c_str(), resolved) == nullptr) {
        error = release + ": " + std::strerror(errno);
        return false;
    }
    const std::string releasePath = resolved;
    const std::string iconPath = releasePath + ".svg";
    if (DesktopExecArgument(releasePath).empty() || HasControlCharacter(iconPath)) {
        error = releasePath + ": a desktop entry cannot name a path with control characters";
        return false;
    }
    // Filled in before writing: after a failure these are the intended names, not proof that the
    // files exist.
    written.entry = releasePath + ".desktop";
    written.icon = iconPath;
    // The icon goes first, so a failure here leaves no new entry naming an icon that was not
    // written.
    if (error = WriteWhole(iconPath, kReleaseIconSvg); !error.empty()) return false;
    error = WriteWhole(written.entry, ReleaseDesktopEntry(releasePath, iconPath));
    return error.empty();
}
