#pragma once
// Reading files on Linux, once for the whole framework: opening a regular
// file, reading an open one to its end, and positioned reads.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnis {

// Opens `path` (as given: not resolved) for reading, close-on-exec, with
// `extraFlags` added (O_NOFOLLOW, ...). Anything but a regular file is
// refused. Returns the descriptor and its size in `size`; -1 on failure, with
// errno from open, or EINVAL when the file is not a regular one.
int OpenRegularFile(const std::string& path, int extraFlags, uint64_t& size);

// Reads the open file from where it stands to its end into `data`; false when
// a read fails. The descriptor stays open.
bool ReadToEnd(int fd, uint64_t sizeHint, std::string& data);

// Reads up to `length` bytes at `offset` with positioned reads, bypassing any
// stream buffer; a short read is continued, so only the end of the file or an
// error stops it. Returns the number of bytes read.
size_t ReadAt(int fd, uint64_t offset, void* buffer, size_t length);

}  // namespace tarnis
