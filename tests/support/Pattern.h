#pragma once
// Image bytes for tests: a pseudo-random sequence, the same for the same seed,
// so that a misplaced or repeated piece never matches by chance.
#include <cstddef>
#include <vector>

std::vector<unsigned char> Pattern(std::size_t size, unsigned seed = 1);
