#pragma once
// Test helpers for the image code: image bytes, whole-file reads and writes,
// and a message box that records what it was asked to show.
#include <gtest/gtest.h>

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

}  // namespace imagetest
