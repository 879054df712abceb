#pragma once
// A command of orvane-cli run in-process, each test in its own temporary
// directory as the current directory: the commands read their description
// files and unpack images there.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "support/TempDir.h"

struct Outcome {
    int rc;
    std::string out, err;
};

class Cli : public testing::Test {
protected:
    void SetUp() override {
        m_old = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.Path());
    }
    void TearDown() override { std::filesystem::current_path(m_old); }

    Outcome Run(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        CliIo io{out, err};
        const int rc = RunCli(args, io);
        return {rc, out.str(), err.str()};
    }
    std::string Here(const std::string& name) const { return m_dir / name; }

    TempDir m_dir;
    std::filesystem::path m_old;
};

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
