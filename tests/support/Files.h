#pragma once
// Whole-file reads and writes for tests.
#include <string>
#include <vector>

// Writes `bytes` as the whole file `path`; false when it could not.
bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
// The whole file as text; empty when it cannot be read.
std::string ReadText(const std::string& path);
