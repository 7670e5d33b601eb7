#pragma once
// The profile (INI) reader: a reader of outside bytes (launcher.ini is the
// skin author's), fuzzed by fuzz/fuzz_ini.cpp and fuzz/fuzz_strtoint.cpp.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnis {

// Reads a profile file the way the system's profile reader does: sections and
// keys match without regard to case, the first matching section and key win,
// section names lose the blanks inside their brackets, values lose
// surrounding blanks and one pair of enclosing quotes, lines starting with ";"
// are comments, CR LF, LF and a CR alone end lines, a UTF-8 byte-order mark is
// ignored, values are cut to 2047 bytes. A file in UTF-16 little-endian with
// its byte-order mark is read in Windows-1252 (the system's code page here),
// characters outside it taking the system's best fit or "?". The file is read
// once, when the reader is created; a missing file reads as empty.
class TIniFile {
public:
    explicit TIniFile(const std::string& fileName);
    // A reader over a profile text already in memory (read as if it were the
    // file `fileName`).
    TIniFile(const std::string& fileName, std::string contents);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    // The value, or `defaultValue` without its trailing spaces when the file,
    // section or key is missing. A key present with nothing after "=" gives
    // the empty text.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    // ReadString converted by StrToIntDef; the default when missing or not a number.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const;
    bool ValueExists(const std::string& section, const std::string& key) const;

    // What the reader made of each line that is neither blank nor a comment,
    // in file order, for tools that explain a profile file to its author.
    struct TLineInfo {
        enum EKind {
            Section,               // a section line
            Key,                   // a key line of a section that is read
            KeyBeforeSection,      // a key line before any section: never read
            KeyInRepeatedSection,  // a key line in a section given before: never read
        };
        EKind kind = Key;
        uint32_t line = 0;    // 1-based
        std::string section;  // the section's name (a key's section as its line wrote it)
        std::string key;      // key lines: the name
        std::string value;    // key lines: the value as read
        bool hasValue = false;  // key lines: an "=" was there (without one the key reads as missing)
        // Section and Key: an earlier one of the same name wins; KeyInRepeatedSection:
        // the section given first. Its line:
        bool repeated = false;
        uint32_t firstLine = 0;
    };
    std::vector<TLineInfo> DescribeLines() const;

private:
    struct TData;
    std::string fileName_;
    std::unique_ptr<TData> data_;
};

// The system's integer read of a profile value ("tarnis.ini"): the default
// when the key is missing or its value empty; otherwise leading blanks, an
// optional sign, an optional base mark ("0x", "0o", "0b") and the digits of
// that base that follow (0 when there are none).
// The backend's: the system's own call on Windows, our reader with
// ProfileIntFromString elsewhere.
int32_t GetPrivateProfileIntA(const std::string& section, const std::string& key, int32_t defaultValue,
                              const std::string& fileName);
// The conversion GetPrivateProfileIntA applies to a value it found: of its
// first 29 characters (what the system reads), digits past the 32-bit range
// wrap as they do there.
int32_t ProfileIntFromString(const std::string& value, int32_t defaultValue);

}  // namespace tarnis
