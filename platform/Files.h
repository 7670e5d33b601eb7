#pragma once
// File tests and path resolution.
//
// The code above the framework builds paths with "\" as separator, as skin
// files and game folders written on Windows do; every function here takes
// such paths as they are (how a backend finds them: the banner of its Files.cpp).
#include <cstdint>
#include <cstdio>
#include <string>

namespace tarnis {

// The separator of this system (defined by the backend).
extern const char PathDelim;

// True for "\" and for this system's own separator.
bool IsPathDelimiter(char c);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);

// The path as this system names it: separators converted, and each component
// that does not exist as written replaced by its case-blind match in its
// folder (ASCII letters fold; the first in byte order when several match).
// From the first component with no match on, the path is kept as written.
// "." and ".." pass through; a path that exists as written costs one stat.
// `caseBlindMatch`, when given, tells whether some component was taken from a
// case-blind match (always false where names match without regard to case anyway).
std::string ResolvePath(const std::string& path, bool* caseBlindMatch = nullptr);

// True for an existing file; false for a folder or nothing.
bool FileExists(const std::string& path);
// True for an existing folder.
bool DirectoryExists(const std::string& path);

#ifndef INVALID_FILE_ATTRIBUTES  // <windows.h> defines these as macros, with the same values
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01u;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10u;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80u;
#endif

// INVALID_FILE_ATTRIBUTES when nothing of that name exists.
uint32_t GetFileAttributesA(const std::string& path);
// FILE_ATTRIBUTE_NORMAL makes the file writable for its owner. False when the
// file is missing or refused.
bool SetFileAttributesA(const std::string& path, uint32_t attributes);

// fopen after ResolvePath; nullptr when it fails. The file is not inherited
// by started programs.
FILE* OpenFile(const std::string& path, const char* mode);

// The whole file, read once. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& contents);

}  // namespace tarnis
