#pragma once
// Positioned reads on an open read stream, for readers that keep a file open
// and fetch small pieces of it at random places.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tarnis {

// Length of the open file in bytes; -1 when it can't be told.
int64_t StreamSize(FILE* stream);

// Reads up to `length` bytes at `offset` with one positioned read of the
// system, bypassing the stream's buffer. Returns the number of bytes read
// (fewer at the end of the file, 0 on failure).
size_t ReadStreamAt(FILE* stream, uint64_t offset, void* buffer, size_t length);

}  // namespace tarnis
