// The profile reader (IniFiles.h): launcher.ini and every other profile come
// from outside, so the file is read through the bounded reader and any bytes
// give a profile. Fuzzed by fuzz/fuzz_ini.cpp; its integer read by
// fuzz/fuzz_strtoint.cpp too.
#include "platform/formats/IniFiles.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/SysUtils.h"
#include "platform/Windows1252.h"
#include "platform/formats/ByteReader.h"

namespace tarnis {

namespace {

// A value is handed out in a buffer of 2048 bytes with its terminating zero.
constexpr size_t kMaxValueLength = 2047;
// GetPrivateProfileIntA reads the value into a buffer of 30 characters.
constexpr size_t kMaxIntegerText = 29;

// The profile reader's blanks: the C white-space characters and Ctrl-Z, which
// old editors leave at the end of a file.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view Trim(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Names and values end at a zero byte, as the C strings they become do.
std::string_view CutAtZero(std::string_view s)
{
    const size_t z = s.find('\0');
    return z == std::string_view::npos ? s : s.substr(0, z);
}

uint64_t FoldedHash(std::string_view s, uint64_t seed)
{
    uint64_t h = 1469598103934665603ull ^ seed;
    for (char c : s) {
        h ^= static_cast<unsigned char>(LowerAscii(c));
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

// The bytes up to the first CR or LF.
size_t LineLength(std::string_view rest)
{
    size_t i = 0;
    while (i < rest.size() && rest[i] != '\n' && rest[i] != '\r') ++i;
    return i;
}

// One pair of matching quotes around the whole text is dropped, and what is
// left is cut to the buffer's length (the quotes take none of it).
std::string_view Unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value.substr(0, kMaxValueLength);
}

// Open addressing over indexes into a vector; -1 marks a free slot.
size_t TableSize(size_t count)
{
    size_t size = 16;
    while (size < count * 2) size *= 2;
    return size;
}

}  // namespace

struct TIniFile::TData {
    // Names and values are spans of `text`, so that no key costs an allocation.
    struct TSpan {
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    struct TSection {
        TSpan name;
        uint32_t hash;
        uint32_t line;
    };
    struct TKey {
        uint32_t section;  // index into `sections`
        uint32_t hash;
        TSpan name;
        TSpan value;
        bool hasValue;  // a line without "=" names a key that has no value
        uint32_t line;
    };

    std::string text;
    std::vector<TSection> sections;  // first occurrence of each name only
    std::vector<TKey> keys;          // first occurrence in its section only
    std::vector<int32_t> sectionSlots;
    std::vector<int32_t> keySlots;

    std::string_view View(TSpan s) const { return std::string_view(text).substr(s.offset, s.length); }
    TSpan SpanOf(std::string_view s) const
    {
        return {static_cast<uint32_t>(s.data() - text.data()), static_cast<uint32_t>(s.size())};
    }

    static uint32_t KeyHash(uint32_t section, std::string_view name)
    {
        return static_cast<uint32_t>(FoldedHash(name, (section + 1) * 0x9E3779B97F4A7C15ull));
    }

    int32_t FindSection(std::string_view name, uint32_t hash) const
    {
        const size_t mask = sectionSlots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const int32_t s = sectionSlots[i];
            if (s < 0) return -1;
            if (sections[s].hash == hash && SameText(View(sections[s].name), name)) return s;
        }
    }

    int32_t FindKey(uint32_t section, std::string_view name, uint32_t hash) const
    {
        const size_t mask = keySlots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const int32_t k = keySlots[i];
            if (k < 0) return -1;
            const TKey& key = keys[k];
            if (key.hash == hash && key.section == section && SameText(View(key.name), name)) return k;
        }
    }

    static void Insert(std::vector<int32_t>& slots, uint32_t hash, int32_t id)
    {
        const size_t mask = slots.size() - 1;
        size_t i = hash & mask;
        while (slots[i] >= 0) i = (i + 1) & mask;
        slots[i] = id;
    }

    // With `trace`, every line that counts is described there too.
    void Parse(std::vector<TIniFile::TLineInfo>* trace = nullptr);
    const TKey* Find(const std::string& section, const std::string& key) const;
};

void TIniFile::TData::Parse(std::vector<TIniFile::TLineInfo>* trace)
{
    // A file in UTF-16 (little- or big-endian, with its byte-order mark) is
    // read in the system's code page; an odd last byte is no letter.
    if (text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE') {
        text = Utf16LeToWindows1252(std::string_view(text).substr(2));
    } else if (text.size() >= 2 && text[0] == '\xFE' && text[1] == '\xFF') {
        std::string swapped(text.size() / 2 * 2 - 2, '\0');
        for (size_t i = 0; i < swapped.size(); i += 2) {
            swapped[i] = text[i + 3];
            swapped[i + 1] = text[i + 2];
        }
        text = Utf16LeToWindows1252(swapped);
    }
    // Spans are 32-bit; a larger file is no profile file and reads as empty.
    if (text.size() > UINT32_MAX) text.clear();

    // Every section and key takes a line, so the line count bounds both tables.
    size_t lines = 1;
    for (char c : text) lines += c == '\n' || c == '\r';
    sectionSlots.assign(TableSize(lines), -1);
    keySlots.assign(TableSize(lines), -1);
    keys.reserve(lines);

    TByteReader reader(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (reader.Contains(0, 3) && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) reader.Skip(3);

    bool inSection = false;     // a section line has been seen
    int32_t current = -1;       // its index, or -1 for a repeated section, whose keys are never asked for
    uint32_t lineNumber = 0;
    std::string_view currentName;  // the last section line's name, and the one that wins over it
    uint32_t winningLine = 0;
    auto describe = [&](TIniFile::TLineInfo::EKind kind, std::string_view section, std::string_view key,
                        std::string_view value, bool hasValue, bool repeated, uint32_t firstLine) {
        TIniFile::TLineInfo info;
        info.kind = kind;
        info.line = lineNumber;
        info.section = section;
        info.key = key;
        info.value = value;
        info.hasValue = hasValue;
        info.repeated = repeated;
        info.firstLine = firstLine;
        trace->push_back(std::move(info));
    };
    while (reader.Ok() && reader.Remaining() > 0) {
        ++lineNumber;
        // A line ends at LF, CR LF or a CR alone (as old Mac files have it).
        const auto* start = reinterpret_cast<const char*>(reader.Data() + reader.Pos());
        const size_t length = LineLength(std::string_view(start, reader.Remaining()));
        const char* bytes = reinterpret_cast<const char*>(reader.Take(length));
        if (!bytes) break;
        if (reader.Remaining() > 0 && reader.Data()[reader.Pos()] == '\r') reader.Skip(1);
        if (reader.Remaining() > 0 && reader.Data()[reader.Pos()] == '\n') reader.Skip(1);

        const std::string_view line = Trim(std::string_view(bytes, length));
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.rfind(']');
            if (close != std::string_view::npos && close > 0) {
                // Blanks inside the brackets are not part of the name.
                const std::string_view name = CutAtZero(Trim(line.substr(1, close - 1)));
                const auto hash = static_cast<uint32_t>(FoldedHash(name, 0));
                inSection = true;
                current = -1;
                currentName = name;
                const int32_t earlier = FindSection(name, hash);
                if (trace)
                    describe(TIniFile::TLineInfo::Section, name, {}, {}, false, earlier >= 0,
                             earlier >= 0 ? sections[earlier].line : 0);
                if (earlier >= 0) {  // the first section of a name wins
                    winningLine = sections[earlier].line;
                    continue;
                }
                current = static_cast<int32_t>(sections.size());
                sections.push_back({SpanOf(name), hash, lineNumber});
                Insert(sectionSlots, hash, current);
                continue;
            }
            // Without its "]" the line is read as a key line.
        }
        if (!inSection || current < 0) {  // keys before the first section can't be asked for
            if (trace) {
                const size_t eq = line.find('=');
                describe(inSection ? TIniFile::TLineInfo::KeyInRepeatedSection : TIniFile::TLineInfo::KeyBeforeSection,
                         currentName, Trim(line.substr(0, eq)),
                         eq == std::string_view::npos ? std::string_view() : Trim(line.substr(eq + 1)),
                         eq != std::string_view::npos, inSection, inSection ? winningLine : 0);
            }
            continue;
        }

        std::string_view name = line;
        std::string_view value = line.substr(0, 0);  // a span inside the text even when empty
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos) {
            name = Trim(line.substr(0, eq));
            value = CutAtZero(Trim(line.substr(eq + 1)));
            value = Unquoted(value);
        }
        name = CutAtZero(name);
        const auto section = static_cast<uint32_t>(current);
        const uint32_t hash = KeyHash(section, name);
        const int32_t earlier = FindKey(section, name, hash);
        if (trace)
            describe(TIniFile::TLineInfo::Key, currentName, name, value, eq != std::string_view::npos, earlier >= 0,
                     earlier >= 0 ? keys[earlier].line : 0);
        if (earlier >= 0) continue;  // the first key of a name wins
        const auto id = static_cast<int32_t>(keys.size());
        keys.push_back({section, hash, SpanOf(name), SpanOf(value), eq != std::string_view::npos, lineNumber});
        Insert(keySlots, hash, id);
    }
}

const TIniFile::TData::TKey* TIniFile::TData::Find(const std::string& section, const std::string& key) const
{
    // The names asked for lose their surrounding blanks, as the names in the file did.
    const std::string_view sectionName = Trim(section);
    const int32_t s = FindSection(sectionName, static_cast<uint32_t>(FoldedHash(sectionName, 0)));
    if (s < 0) return nullptr;
    const std::string_view keyName = Trim(key);
    const auto sectionId = static_cast<uint32_t>(s);
    const int32_t k = FindKey(sectionId, keyName, KeyHash(sectionId, keyName));
    return k < 0 ? nullptr : &keys[k];
}

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName), data_(std::make_unique<TData>())
{
    // A file that can't be read reads as empty: every key takes its default.
    if (!ReadWholeFile(fileName, data_->text)) data_->text.clear();
    data_->Parse();
}

TIniFile::TIniFile(const std::string& fileName, std::string contents)
    : fileName_(fileName), data_(std::make_unique<TData>())
{
    data_->text = std::move(contents);
    data_->Parse();
}

TIniFile::~TIniFile() = default;

std::vector<TIniFile::TLineInfo> TIniFile::DescribeLines() const
{
    // The same reading again, on a copy, with every decision written down.
    TData copy;
    copy.text = data_->text;
    std::vector<TLineInfo> lines;
    copy.Parse(&lines);
    return lines;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    const TData::TKey* found = data_->Find(section, key);
    if (!found || !found->hasValue) {
        // The default comes back without its trailing spaces, then as a value
        // of the file would: without its quotes, within the buffer.
        const size_t end = defaultValue.find_last_not_of(' ');
        if (end == std::string::npos) return std::string();
        return std::string(Unquoted(std::string_view(defaultValue).substr(0, end + 1)));
    }
    return std::string(data_->View(found->value));
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const
{
    const TData::TKey* found = data_->Find(section, key);
    if (!found || !found->hasValue) return defaultValue;
    return StrToIntDef(std::string(data_->View(found->value)), defaultValue);
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const
{
    return data_->Find(section, key) != nullptr;
}

int32_t ProfileIntFromString(const std::string& value, int32_t defaultValue)
{
    if (value.empty()) return defaultValue;
    // The system reads the value into a buffer of 30 characters first: only
    // its first 29 count.
    const std::string_view text = std::string_view(value).substr(0, kMaxIntegerText);
    size_t i = 0;
    // Every control character and the blank count as leading blanks here.
    while (i < text.size() && text[i] != '\0' && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // "0x", "0o" and "0b" (small letters only) choose the base.
    uint32_t base = 10;
    if (i + 1 < text.size() && text[i] == '0') {
        const char mark = text[i + 1];
        base = mark == 'x' ? 16 : mark == 'o' ? 8 : mark == 'b' ? 2 : 10;
        if (base != 10) i += 2;
    }
    uint32_t total = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0 || static_cast<uint32_t>(digit) >= base) break;
        total = total * base + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(negative ? 0u - total : total);
}

}  // namespace tarnis
