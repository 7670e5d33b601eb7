// Linux backend: positioned reads on an open stream.
// Provides (StreamIO.h): StreamSize, ReadStreamAt.
#include "platform/StreamIO.h"
#include "platform/Files.h"

#include <sys/stat.h>

namespace tarnis {

int64_t StreamSize(FILE* stream)
{
    struct stat st {};
    if (!stream || fstat(fileno(stream), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

size_t ReadStreamAt(FILE* stream, uint64_t offset, void* buffer, size_t length)
{
    return stream ? ReadOpenFileAt(fileno(stream), offset, buffer, length) : 0;
}

}  // namespace tarnis
