#pragma once
// A fresh private directory under the temporary directory ($TMPDIR or /tmp),
// removed with everything in it when the object goes. Path() is empty when it
// could not be made.
#include <string>
#include <vector>

class TempDir {
public:
    // `prefix` starts the directory's name (what made it, for a look after a crash).
    explicit TempDir(const std::string& prefix = "orvane-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // The path of `name` inside the directory.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    // Names of the entries directly inside, sorted.
    std::vector<std::string> List() const;

private:
    std::string m_path;
};

// Makes a fresh directory as above that the caller removes; "" when it could not.
std::string MakeTempDir(const std::string& prefix);
