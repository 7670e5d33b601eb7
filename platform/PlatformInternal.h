#pragma once
// Links between the framework's own services; not for the code above it.
#include <cstdint>
#include <functional>
#include <string>

namespace tarnis {

// True when the application has input or messages waiting to be handled.
// The window layer defines it; the process wait asks it between its slices.
// A default that answers false stands in where no window layer is linked (it
// is a weak symbol: define this in a file that is always linked, or the
// default wins).
bool PlatformMessagesPending();

// Reads `length` bytes at `offset` of a PE file into `out`; false when they
// are not all there.
using TPeFetch = std::function<bool(uint64_t offset, uint64_t length, std::string& out)>;

// The version block of a PE image of `size` bytes that is read through
// `fetch`, so a file is read only where its headers, the resource directories
// on the way and the block lie (as ExtractVersionResource).
bool ExtractVersionResourceFrom(const TPeFetch& fetch, uint64_t size, std::string& block, uint16_t userLanguage);

}  // namespace tarnis
