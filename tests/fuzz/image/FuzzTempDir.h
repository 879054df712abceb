#pragma once
// A private directory for one fuzzing process: inputs are written there as
// files, readers unpack into it, and it is emptied after every input and
// removed when the process ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzimage {

inline const std::string& Dir() {
    // Kept for the whole process: the exit handler below still needs it.
    static const std::string* const dir = new std::string([] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvane-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Dir(), ec);
        });
        return pattern;
    }());
    return *dir;
}

inline std::string WriteInput(const char* name, const unsigned char* data, std::size_t size) {
    const std::string path = Dir() + "/" + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// Removes everything the input left in the directory.
inline void Clear() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Dir(), ec)) {
        std::filesystem::remove_all(e.path(), ec);
    }
}

}  // namespace fuzzimage
