#pragma once
// `tarnis-skin tlk dump` and `tlk build`: the talk table as a list of strings
// and back.
#include <cstdio>
#include <string>
#include <vector>

namespace tarnis {

// Writes every string of the table at `path` to `out`, one "number<TAB>text"
// line each, converted to UTF-8 from the code page of the table's language,
// after a comment that says how to build the table again. 0, or 1 with a
// message on stderr when the file is no talk table.
int TlkDump(const std::string& path, std::FILE* out);

// `arguments`: LIST OUT [--language N] [--version V] [--encoding CP]; the
// list is UTF-8, its texts stored in CP (default: the language's code page).
// 0 when written, 1 when the list or the file failed (told on stderr), -1 for
// bad arguments (`usage`, when given, says what is wrong).
int TlkBuild(const std::vector<std::string>& arguments, std::string* usage = nullptr);

}  // namespace tarnis
