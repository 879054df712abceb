#pragma once
// A machine of the test's own for the checks that read one through HostEnv: a
// temporary root to write system files into, the variables and the user.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/HostEnv.h"
#include "support/TempDir.h"

struct FakeHost {
    TempDir root{"orvane-host"};
    std::map<std::string, std::string> vars;
    HostUser user{1000, "ann", {1000}};

    // Writes `text` as the file at `absolute` below the root, making its folders.
    std::string Write(const std::string& absolute, const std::string& text) const {
        const std::string path = Path(absolute);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string Path(const std::string& absolute) const { return root.Path() + absolute; }
    // A process in the machine's /proc: its command and the nodes it holds open.
    void Process(int pid, const std::string& command, const std::vector<std::string>& open = {}) {
        const std::string dir = "/proc/" + std::to_string(pid);
        Write(dir + "/comm", command + "\n");
        std::filesystem::create_directories(Path(dir + "/fd"));
        int fd = 0;
        for (const std::string& node : open) {
            std::filesystem::create_symlink(node, Path(dir + "/fd/" + std::to_string(fd++)));
        }
    }
    // A process of another user: its descriptors cannot be looked at. Its fd
    // folder is a file, which no user can read as a folder (a folder closed
    // by its mode would still open for a test that runs as root).
    void UnseenProcess(int pid, const std::string& command) const {
        const std::string dir = "/proc/" + std::to_string(pid);
        Write(dir + "/comm", command + "\n");
        Write(dir + "/fd", "");
    }
    HostEnv Env() const { return HostEnv(root.Path(), vars, user); }
};
