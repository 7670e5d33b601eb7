#pragma once
// The argument vector a Windows program makes of its command line.
#include <string>
#include <vector>

namespace tarnis {

// Splits `line` the way CommandLineToArgvW does, so a program started from a
// vector here gets the arguments it would parse itself on Windows.
//  - The program name comes first: after an opening quote it runs to the next
//    quote, else to the first blank or tab; backslashes in it are plain.
//  - Then the arguments: blanks and tabs outside quotes separate them, quotes
//    group and are dropped; 2n backslashes before a quote give n backslashes
//    and the quote groups, 2n+1 give n and a literal quote; backslashes not
//    before a quote are plain; a doubled quote inside a quoted run gives a
//    literal quote (and, as on Windows, ends the run).
// An empty line or one of blanks gives no words at all.
std::vector<std::string> SplitCommandLine(const std::string& line);

}  // namespace tarnis
