#pragma once
// Text in UTF-16 made into bytes of the Western code page (Windows-1252), as
// the system does for programs whose code page that is.
#include <string>
#include <string_view>

namespace tarnis {

// Decodes UTF-16 little-endian `bytes` (without a byte-order mark) to
// Windows-1252. A character the code page lacks takes its best fit where the
// system has one ("ł" becomes "l", "–" stays the dash of the code page,
// full-width letters become plain ones) and "?" otherwise; each half of a
// surrogate pair and a lone half become one "?". An odd last byte is dropped.
std::string Utf16LeToWindows1252(std::string_view bytes);

}  // namespace tarnis
