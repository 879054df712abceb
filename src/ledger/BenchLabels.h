#pragma once
// Bench labels: the names a line gives the USB sockets of its bench, read from
// the [ports] section of an INI file, one socket a line ("1-1.2 = A1"). A phone
// is shown by the label of its socket; a socket without a label by its USB
// path.
#include <map>
#include <string>

class CBenchLabels {
public:
    // Sockets a file may name: far more than a bench has, few enough to read
    // at once.
    static constexpr std::size_t MAX_SOCKETS = 1024;
    static constexpr std::size_t MAX_LABEL = 64;  // characters

    // Reads the [ports] section of `path`; false with `error` saying why (the
    // file cannot be read, has no socket in [ports], or a line is not a socket
    // and a label). Nothing is taken from a file that is refused.
    bool Load(const std::string& path, std::string& error);

    // The label of the socket at `usbPath`; the path itself when it has none
    // ("" when the path is not known).
    std::string LabelOf(const std::string& usbPath) const;
    // The socket at `usbPath` has a label (is one of the bench's).
    bool Knows(const std::string& usbPath) const { return m_labels.count(usbPath) > 0; }
    bool Empty() const { return m_labels.empty(); }

private:
    std::map<std::string, std::string> m_labels;  // USB path -> label
};
