// The X server's resource string (any program may set it) and the scale
// settings read from the environment: whatever the text, the factor is 0
// (none) or within the bounds every window takes.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/formats/XResources.h"
#include "platform/internal/Window.h"

using namespace tarnis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const double xft = XftDpiScale(text);
    if (xft != 0.0 && !(xft >= kMinScale && xft <= kMaxScale)) __builtin_trap();
    const std::string terminated(text);
    for (const double s : {ScaleSetting(terminated.c_str()), GdkScaleSetting(terminated.c_str())})
        if (s != 0.0 && !(s >= kMinScale && s <= kMaxScale)) __builtin_trap();
    return 0;
}
