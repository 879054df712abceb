#pragma once
// An image the virtual phone expects to receive: bytes held in memory or a file
// read on demand (so that checking a large image does not double its memory).
// An empty reference means "not checked".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

class ImageRef {
public:
    ImageRef() = default;
    static ImageRef FromBytes(std::vector<BYTE> bytes);
    // The file is opened and sized now; an unreadable file gives an empty reference
    // and `error` (when given) says why.
    static ImageRef FromFile(const std::string& path, std::string* error = nullptr);

    bool Empty() const { return !m_source; }
    std::uint64_t Size() const;
    // Copies [offset, offset + len) into dst; bytes beyond the end read as 0.
    // False when the file can no longer be read.
    bool ReadAt(std::uint64_t offset, BYTE* dst, std::size_t len) const;
    // Where it came from, for reports ("<memory>" or the path).
    std::string Name() const;

private:
    struct Source;
    std::shared_ptr<Source> m_source;
};
