// Windows backend: positioned reads on an open stream.
// Provides (StreamIO.h): StreamSize, ReadStreamAt.
#include <windows.h>
#include <io.h>

#include <cstdio>

#include "platform/Files.h"
#include "platform/StreamIO.h"

namespace tarnis {

int64_t StreamSize(FILE* stream)
{
    if (!stream) return -1;
    LARGE_INTEGER length{};
    const auto file = reinterpret_cast<::HANDLE>(::_get_osfhandle(::_fileno(stream)));
    if (file == INVALID_HANDLE_VALUE || !::GetFileSizeEx(file, &length)) return -1;
    return length.QuadPart;
}

size_t ReadStreamAt(FILE* stream, uint64_t offset, void* buffer, size_t length)
{
    return stream ? ReadOpenFileAt(::_fileno(stream), offset, buffer, length) : 0;
}

}  // namespace tarnis
