#pragma once
// Test helpers for the image code: image bytes, whole-file reads and writes,
// and a message box that records what it was asked to show.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace imagetest {

inline std::vector<unsigned char> Bytes(std::size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>(seed * 31 + i * 7 + (i >> 8));
    return v;
}

inline void WriteFile(const std::string& path, const std::vector<unsigned char>& data) {
    EXPECT_TRUE(WriteBytes(path, data)) << path;
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

inline std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

class RecordingMessageBox : public IMessageBox {
public:
    void Show(const std::string& text, const std::string&, MsgIcon) override {
        texts.push_back(text);
    }
    std::vector<std::string> texts;
};

// What `run` returns, run with every file write of this process limited to
// `bytes`: a write past it fails as on a full disk.
template <typename F>
auto WithFileSizeLimit(rlim_t bytes, F run) {
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto result = run();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return result;
}

}  // namespace imagetest
