#pragma once
// The folders of a virtual bus (its download-interface class and its COM ports),
// made before a host starts watching them.
#include <string>

// Makes them below `busDir` (and `busDir` itself); false when they could not be made.
bool CreateBusDirs(const std::string& busDir);
