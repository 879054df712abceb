#pragma once
// Files of the fuzz targets, kept off the disk: each input is held in one
// memory file (memfd) that the readers open by its /proc/self/fd path like any
// regular file, and what a reader writes goes into a private folder on a
// memory file system (/dev/shm where there is one), emptied after every input
// and removed when the process ends.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzimage {

// The path of the memory file, now holding exactly `data`.
inline std::string Input(const unsigned char* data, std::size_t size) {
    static const int fd = [] {
        const int memfd = ::memfd_create("orvane-fuzz-input", MFD_CLOEXEC);
        if (memfd < 0) std::abort();
        return memfd;
    }();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::ftruncate(fd, 0) != 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    return path;
}

// A new private folder: on /dev/shm when one can be made there, otherwise in
// the temporary folder.
inline std::string MakeFolder() {
    const char* tmp = std::getenv("TMPDIR");
    for (const std::string base :
         {std::string("/dev/shm"), std::string(tmp && *tmp ? tmp : "/tmp")}) {
        std::string pattern = base + "/orvane-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) return pattern;
    }
    std::abort();
}

inline const std::string& Dir() {
    // Kept for the whole process: the exit handler below still needs it.
    static const std::string* const dir = new std::string([] {
        std::string made = MakeFolder();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Dir(), ec);
        });
        return made;
    }());
    return *dir;
}

// Removes everything the input left in the folder.
inline void Clear() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Dir(), ec)) {
        std::filesystem::remove_all(e.path(), ec);
    }
}

}  // namespace fuzzimage
