#pragma once
// Framework-private: the version reader (Version.cpp) on a file that is read
// piece by piece, for a backend that reads the program itself. Fuzzed through
// ExtractVersionResource by fuzz/fuzz_pe.cpp.
#include <cstdint>
#include <functional>
#include <string>

namespace tarnis {

// Reads `length` bytes at `offset` of a PE file into `out`; false when they
// are not all there.
using TPeFetch = std::function<bool(uint64_t offset, uint64_t length, std::string& out)>;

// The version block of a PE image of `size` bytes that is read through
// `fetch`, so a file is read only where its headers, the resource directories
// on the way and the block lie (as ExtractVersionResource).
bool ExtractVersionResourceFrom(const TPeFetch& fetch, uint64_t size, std::string& block, uint16_t userLanguage);

}  // namespace tarnis
