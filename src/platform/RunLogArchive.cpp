/*
 * Saves one run's log under a time-stamped name, then prunes the folder to the newest
 * RUN_LOGS_KEPT logs. The name is claimed by an exclusive create, with a numbered suffix tried
 * when it is taken, and pruning starts only once the whole text is written. Age is judged by the
 * names alone; file times are not looked at.
 */
#include "platform/RunLogArchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/UserFolders.h"

namespace {
// The most runs that can end within one second and still get a name each.
constexpr int kSameSecondNames = 100;

// "2026-12-15_22-30-05": the date and time, sorting in time order.
std::string Stamp(std::time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

// A name this archive wrote: the stamp, an optional "_<n>", ".log".
bool IsRunLogName(const std::string& name) {
    constexpr std::size_t kStampLength = 19;
    if (name.size() < kStampLength + 4 || name.compare(name.size() - 4, 4, ".log") != 0)
        return false;
    for (std::size_t i = 0; i < kStampLength; ++i) {
        const char c = name[i];
        const bool digit = c >= '0' && c <= '9';
        // The separators of "2026-12-15_22-30-05" stand at 4, 7, 13 and 16 (hyphens) and 10
        // (underscore); 0 marks a place for a digit.
        const char sep = i == 10 ? '_' : (i == 4 || i == 7 || i == 13 || i == 16) ? '-' : 0;
        if (sep != 0 ? c != sep : !digit) return false;
    }
    return true;
}

void RemoveOldest(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Files with other names are neither counted nor removed.
        if (IsRunLogName(name)) names.push_back(name);
    }
    if (names.size() <= RUN_LOGS_KEPT) return;
    // "_2" sorts after ".log" of the same second, so the name order is the time order.
    std::sort(names.begin(), names.end());
    // With 52 logs and 50 kept, indexes 0 and 1 go. Adding to i, not subtracting from the size,
    // keeps the unsigned arithmetic from wrapping.
    for (std::size_t i = 0; i + RUN_LOGS_KEPT < names.size(); ++i) {
        std::filesystem::remove(folder + "/" + names[i], ec);
    }
}
}  // namespace

std::string SaveRunLog(const std::string& folder, const std::string& text, std::time_t when,
                       std::string& error) {
    if (!MakeFolder(folder, error)) return {};
    const std::string stamp = Stamp(when);
    for (int n = 1; n <= kSameSecondNames; ++n) {
        const std::string path =
            folder + "/" + stamp + (n == 1 ? "" : "_" + std::to_string(n)) + ".log";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              0600);
        // O_EXCL makes a taken name fail here, so an earlier log is not overwritten; another error
        // ends the attempt.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return {};
        }
        std::size_t done = 0;
        while (done < text.size()) {
            // A write may take only part of the text, so the loop goes on from what is done.
            const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = "cannot write " + path + ": " + std::strerror(errno);
                ::close(fd);
                return {};
            }
            done += static_cast<std::size_t>(w);
        }
        ::close(fd);
        RemoveOldest(folder);
        return path;
    }
    error = "too many runs ended in the same second";
    return {};
}
