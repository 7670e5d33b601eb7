/*
 * Checks a skin by loading it through the launcher's own code and reports what the launcher would
 * ignore, refuse or draw badly. CheckSkin makes one CSkinChecker, whose Run enters the game
 * folder, loads a probe form with the first talk table and indexes the lines of the skin
 * description. The checks then run in a fixed order, as the early ones collect the buttons,
 * pictures and sounds that the later ones on @2x pictures, memory and texts read. Texts and labels
 * are checked again for each talk table, and the findings are sorted at the end. MemoryTable and
 * MemoryJson turn the memory rows into text.
 */
#include "tools/tarnis-skin/SkinCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "launcher/Main.h"
#include "platform/Embedding.h"
#include "platform/Files.h"
#include "platform/Graphics.h"
#include "platform/Sound.h"
#include "platform/SysUtils.h"
#include "platform/formats/IniFiles.h"
#include "skin/Highlight.h"
#include "skin/SkinDescription.h"
#include "skin/Transparency.h"
#include "tools/tarnis-skin/ColourValue.h"
#include "tools/tarnis-skin/SkinProbe.h"
#include "tools/tlktool/TalkList.h"

namespace tarnis {

namespace {

// The sections and keys the launcher reads, from the skin description's
// table; a button section is "Button" and its number.
struct SKnownSection {
    // Name and keys point into the entries of kSkinKeys, so no text is copied.
    const char* name;
    std::vector<const char*> keys;
};
const std::vector<SKnownSection>& KnownSections()
{
    static const std::vector<SKnownSection> sections = [] {
        std::vector<SKnownSection> grouped;
        for (const SSkinKey* key : kSkinKeys) {
            // Only the group added last is compared, so the keys of one section must stand
            // together in kSkinKeys. Split up, a section would be listed twice, and CheckLines,
            // which takes the last match, would call the keys of the first part unknown.
            if (grouped.empty() || std::string(grouped.back().name) != key->section)
                grouped.push_back({key->section, {}});
            grouped.back().keys.push_back(key->key);
        }
        return grouped;
    }();
    return sections;
}

// The default text of a message, quoted as the launcher shows it.
std::string MessageText(const SSkinKey& message) { return std::string("\"") + message.defaultValue + "\""; }

std::string Lower(std::string s)
{
    // Changes ASCII letters only, whatever the locale, so bytes of other letters in a name compare
    // exactly.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool Same(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// The number of a button section ("Button7" gives 7), 0 for any other name.
// The launcher asks for "Button%d": no sign, no leading zero.
int64_t ButtonNumber(const std::string& section)
{
    const std::string lower = Lower(section);
    // "Button" alone is too short, and "Button07" and "Button0" fail on the zero: for all of them
    // the result is 0, which callers read as no button section.
    if (lower.size() < 7 || lower.compare(0, 6, "button") != 0 || lower[6] == '0') return 0;
    int64_t n = 0;
    for (size_t i = 6; i < lower.size(); ++i) {
        // The limit is tested before the next digit is added, so n stays near 1000000000 at most
        // and never overflows. A longer number counts as no button.
        if (lower[i] < '0' || lower[i] > '9' || n > 100000000) return 0;
        n = n * 10 + (lower[i] - '0');
    }
    return n;
}

size_t Distance(const std::string& a, const std::string& b)
{
    const std::string x = Lower(a), y = Lower(b);
    // The edit distance, kept in a single row: row[j] is the cost of turning the part of x read so
    // far into the first j letters of y. Case is ignored. Two swapped letters cost 2.
    std::vector<size_t> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        // Holds the cell up and to the left, which row[j - 1] no longer has, as it is already
        // overwritten for this letter.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= y.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[y.size()];
}

// The nearest of `names` when it is near enough to be a slip of the keys.
std::string Nearest(const std::string& name, const std::vector<std::string>& names)
{
    std::string best;
    size_t bestDistance = SIZE_MAX;
    for (const std::string& candidate : names) {
        const size_t d = Distance(name, candidate);
        // On equal distances the earlier candidate wins.
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    // Longer names may have more slips: 3 from 8 letters on, 2 from 4 on, else 1. "dwon" is 2 away
    // from "down" and has 4 letters, so "down" is suggested. With no candidates the distance stays
    // SIZE_MAX and the result is empty.
    const size_t allowed = name.size() >= 8 ? 3 : name.size() >= 4 ? 2 : 1;
    return bestDistance <= allowed ? best : std::string();
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Size(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

std::string Codepoint(uint32_t c)
{
    char buffer[16];
    // At least four hex digits, more when the number needs them.
    std::snprintf(buffer, sizeof buffer, "U+%04X", c);
    std::string utf8;
    if (c < 0x80) {
        utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
        // Two bytes hold 11 bits: U+0105 gives 0xC0 | 4 = 0xC4 and 0x80 | 5 = 0x85. The branches
        // below add a byte of six bits each.
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        utf8 += static_cast<char>(0xF0 | (c >> 18));
        utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    return "\"" + utf8 + "\" (" + buffer + ")";
}

bool IsAbsolute(const std::string& name)
{
    // A drive letter is enough, so "C:back.bmp" counts as absolute too. Locate asks this before it
    // says that a file was found through the current folder.
    return !name.empty() && (IsPathDelimiter(name[0]) || (name.size() >= 2 && name[1] == ':'));
}

// Why the launcher's loader refuses the bitmap at `path`.
std::string BitmapRefusal(const std::string& path)
{
    std::string bytes;
    TBitmapImage image;
    // Called once a load has failed, to learn the reason: the file is read and decoded again just
    // for that. When the decoder names no reason the general text at the end is used.
    const char* reason = nullptr;
    if (!ReadWholeFile(path, bytes, kMaxMediaFileSize))
        reason = "it can't be read";
    else
        DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image, &reason);
    return reason ? reason : "not a bitmap";
}

// What tells the file at `path` from another, as the launcher's picture
// cache tells them (a picture is decoded once however often the skin names it).
std::string FileKey(const std::string& path)
{
    const std::string resolved = ResolvePath(path);
    uint64_t size = 0;
    const int fd = OpenRegularFile(resolved, kMaxMediaFileSize, size);
    // A file that can't be opened or identified is told apart by its resolved path instead, so a
    // key always comes back.
    if (fd < 0) return resolved;
    TFileIdentity file;
    const bool known = GetFileIdentity(fd, file);
    // Closed before the result is looked at, so that both ways out release the descriptor.
    CloseRegularFile(fd);
    if (!known) return resolved;
    // Two names that lead to the same file, such as a link and its target, give one key; a file
    // changed in size or time gives a new one.
    return std::to_string(file.device) + ":" + std::to_string(file.inode) + ":" + std::to_string(size) + ":" +
           std::to_string(file.modifiedNs);
}

uint64_t PictureBytes(int32_t width, int32_t height)
{
    // Four bytes a pixel: 800x600 takes 1920000. A negative side counts as 0, and the 64-bit
    // product can't overflow from two 32-bit sides' usual picture sizes.
    return static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0)) * 4;
}

// The buttons checked so far, by where they lie, so that a button is
// compared with those near it only: a skin of many buttons is checked in
// time linear in their number when they don't all pile up in one place.
class CButtonGrid {
public:
    // `number` is the button's position in the checker's list. Numbers must be added in rising
    // order, as Near sorts by them to give back the order of adding.
    void Add(const TRect& r, size_t number)
    {
        if (r.Right <= r.Left || r.Bottom <= r.Top) return;  // covers nothing
        // A very large rectangle would fill too many cells, so it goes into a list of its own that
        // every query looks through.
        if (Cells(r) > kMaxCells) {
            large_.push_back(number);
            return;
        }
        ForEachCell(r, [&](uint64_t cell) { cells_[cell].push_back(number); });
        small_.push_back(number);
    }

    // The buttons added before `number` whose rectangles may meet `r`, in
    // the order they were added.
    std::vector<size_t> Near(const TRect& r, size_t number) const
    {
        std::vector<size_t> near;
        if (r.Right <= r.Left || r.Bottom <= r.Top) return near;
        // A large rectangle is not looked up cell by cell either; all the small buttons become
        // candidates.
        if (Cells(r) > kMaxCells) {
            near = small_;
        } else {
            ForEachCell(r, [&](uint64_t cell) {
                const auto found = cells_.find(cell);
                if (found != cells_.end()) near.insert(near.end(), found->second.begin(), found->second.end());
            });
        }
        near.insert(near.end(), large_.begin(), large_.end());
        // A button that shares several cells with `r` has been collected once for each. Sorting
        // brings the copies together for unique, and puts the numbers not below `number` at the
        // end, where they are dropped.
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        while (!near.empty() && near.back() >= number) near.pop_back();
        // These are candidates only: two buttons in one cell need not touch, so the caller still
        // has to intersect the rectangles.
        return near;
    }

private:
    static constexpr int kShift = 6;  // cells of 64x64 pixels
    // 16 by 16 cells: a 1024x1024 button at 0,0 just fits. Moved by one pixel both ways it touches
    // 17 by 17 = 289 cells and counts as large.
    static constexpr int64_t kMaxCells = 256;

    // The shift rounds down for negative values as well: pixels -64 to -1 are cell -1 and do not
    // fall in with cell 0.
    static int64_t First(int32_t v) { return static_cast<int64_t>(v) >> kShift; }
    // The right and bottom edges lie outside the rectangle, so one is taken off first: a button
    // from 0 to 64 ends in cell 0, not in cell 1.
    static int64_t Last(int32_t end) { return (static_cast<int64_t>(end) - 1) >> kShift; }
    static int64_t Cells(const TRect& r)
    {
        return (Last(r.Right) - First(r.Left) + 1) * (Last(r.Bottom) - First(r.Top) + 1);
    }
    template <typename F>
    static void ForEachCell(const TRect& r, F f)
    {
        // The key has y in its upper 32 bits and x in its lower 32, so that cells with negative
        // coordinates get keys of their own.
        for (int64_t y = First(r.Top); y <= Last(r.Bottom); ++y)
            for (int64_t x = First(r.Left); x <= Last(r.Right); ++x)
                f(static_cast<uint64_t>(y) << 32 ^ static_cast<uint64_t>(x & 0xFFFFFFFF));
    }

    std::unordered_map<uint64_t, std::vector<size_t>> cells_;
    std::vector<size_t> small_;  // in the cells
    std::vector<size_t> large_;  // too large for the cells: near every button
};

// Good for one Run: its caches and lists are filled for a single game folder and are never
// cleared.
class CSkinChecker {
public:
    // Both are kept as references, so they must outlive the checker; findings go straight into the
    // caller's result.
    CSkinChecker(const SCheckOptions& options, SCheckResult& result) : options_(options), result_(result) {}

    void Run();

private:
    // `index` and the place in buttons_ drift apart once a button could not be added: when
    // [Button2] has no look, [Button3] is at place 2 here but has index 1 in the form's list.
    struct SButton {
        int64_t number = 0;
        std::string section;
        int32_t index = -1;  // in the probe's list; -1 when the launcher could not add it
    };
    // The name stays set when the file is missing or refused, as CheckButtons hands it on to the
    // launcher's own AddButton, which decides for itself.
    struct SFound {
        std::string path;  // empty: not found, or no name
        std::string name;
        int32_t width = 0, height = 0;  // of a bitmap
    };
    // A bitmap the skin names that the launcher loads, and its @2x picture.
    enum class EHeld { Menu, Both, Loader, Never };  // while the menu shows, the loader picture, ...
    struct SPicture {
        std::string what;     // "background", "[Button1] hovered look", ...
        std::string section;  // the button's section; empty for the others
        const char* look = "";
        EHeld held = EHeld::Menu;
        int line = 0;
        std::string path;  // as the launcher finds it
        int32_t width = 0, height = 0;
        std::string key;        // FileKey
        std::string doublePath;  // empty: there is none
        bool doubleLoads = false;
        int32_t doubleWidth = 0, doubleHeight = 0;
        std::string doubleKey;
    };
    // Both sizes are kept apart because CountMemory counts the file once however often it is
    // named, but the samples for each sound that is held.
    struct SSoundFile {
        std::string path;
        bool click = false;
        uint64_t fileBytes = 0;     // cached whole once it has played
        uint64_t decodedBytes = 0;  // its samples while it plays
    };

    void Add(int line, ESeverity severity, const std::string& code, const std::string& message,
             const std::string& hint = std::string())
    {
        AddTo(ini_, line, severity, code, message, hint);
    }
    void AddTo(const std::string& file, int line, ESeverity severity, const std::string& code,
               const std::string& message, const std::string& hint = std::string())
    {
        result_.findings.push_back({file, line, severity, code, message, hint});
    }

    // The line of the key that is read (0 when the file has none).
    int KeyLine(const std::string& section, const std::string& key) const;
    // The same of a key of the table; `section` names the button section for a Button key.
    int KeyLine(const SSkinKey& key, const std::string& section = std::string()) const
    {
        return KeyLine(section.empty() ? key.section : section, key.key);
    }
    int SectionLine(const std::string& section) const;
    void IndexLines();
    bool KeyGiven(const SSkinKey& key, const std::string& section = std::string()) const
    {
        // Only lines that have a value are indexed, so a key written without "=" counts as not
        // given, like a missing one.
        return KeyLine(key, section) > 0;
    }

    void CheckLines();
    void CheckTables();
    void CheckTableEncoding(CTalkTable& table, const std::string& shown);
    // The file `key` names (with its default), `section` as for KeyLine.
    SFound Locate(const SSkinKey& key, const std::string& section, const std::string& what, ESeverity missing,
                  const std::string& consequence, bool bitmap);
    void CheckBackground();
    void CheckButtons();
    void CheckButtonGeometry();
    void CheckSounds();
    void CheckSound(const SSkinKey& key, const std::string& what);
    void CheckVersion();
    void CheckLoader();
    void Record(const SFound& found, const std::string& what, const std::string& section, const char* look,
                EHeld held, int line);
    void CheckDoubleSize();
    void CountMemory();
    void CheckTexts(TfrmSkinProbe& form, const std::string& table);
    void CheckLabels(TfrmSkinProbe& form, const std::string& table);

    // Where a file name is found, and what its bitmap is (Locate).
    struct SLookup {
        // One entry per name as the skin writes it, shared by all keys that use the name. Finding
        // the file and decoding it are marked separately, since a sound needs only the first.
        bool done = false;
        std::vector<std::string> candidates;
        size_t which = 0;  // candidates.size(): none exists
        bool caseBlind = false;
        bool decoded = false;  // the bitmap was tried (the name was given as a picture)
        bool loads = false;  // a bitmap the launcher loads
        int32_t width = 0, height = 0;
        std::string refusal;  // why it does not load
    };
    std::unordered_map<std::string, SLookup> lookups_;
    // FileKey and the @2x names, by path.
    std::unordered_map<std::string, std::string> fileKeys_;
    // The reference stays valid when more keys are cached later, as an unordered_map does not move
    // its entries.
    const std::string& CachedFileKey(const std::string& path)
    {
        auto found = fileKeys_.find(path);
        if (found == fileKeys_.end()) found = fileKeys_.emplace(path, FileKey(path)).first;
        return found->second;
    }
    std::unordered_map<std::string, bool> doubleExists_;
    struct SDoubleSize {
        bool loads = false;
        int32_t width = 0, height = 0;
    };
    std::unordered_map<std::string, SDoubleSize> doubleSizes_;  // by FileKey
    // A look's pixels against a transparent colour: whether they hold it, and
    // those beside it that are close to it (an anti-aliased edge).
    struct SEdgeScan {
        bool holds = false;
        uint32_t fringe = 0;
        uint32_t example = 0;  // the first such pixel, 0x00RRGGBB
        int32_t exampleX = 0, exampleY = 0;
    };
    const SEdgeScan& ScanEdges(const TBitmapImage* image, uint32_t pixel);
    // The key is the picture's address, so an entry holds only as long as form_ keeps that
    // picture.
    std::map<std::pair<const TBitmapImage*, uint32_t>, SEdgeScan> edgeScans_;  // pictures are shared between looks
    std::set<std::string> toldFringes_;  // file name and colour

    const SCheckOptions& options_;
    SCheckResult& result_;
    std::string folder_;
    std::string ini_;  // shown name of the skin description
    std::vector<TIniFile::TLineInfo> lines_;
    // Lower-case "section\nkey" and section names to the line read (IndexLines).
    std::unordered_map<std::string, int> keyLines_;
    std::unordered_map<std::string, int> sectionLines_;
    std::vector<std::string> tables_;
    std::map<std::string, uint32_t> tableLanguages_;  // of the tables that open
    std::unique_ptr<TfrmSkinProbe> form_;  // the skin as loaded with the first table
    std::vector<SButton> buttons_;
    int64_t endNumber_ = 1;  // the number at which the button list ends
    std::vector<SPicture> pictures_;
    std::vector<SSoundFile> sounds_;
};

int CSkinChecker::KeyLine(const std::string& section, const std::string& key) const
{
    // The line break between the names keeps pairs apart that would run together otherwise, such
    // as "ab" with "c" and "a" with "bc".
    const auto found = keyLines_.find(Lower(section) + '\n' + Lower(key));
    return found == keyLines_.end() ? 0 : found->second;
}

int CSkinChecker::SectionLine(const std::string& section) const
{
    const auto found = sectionLines_.find(Lower(section));
    return found == sectionLines_.end() ? 0 : found->second;
}

void CSkinChecker::IndexLines()
{
    // The line that is read for each key and section: the first one given
    // (a later one is marked repeated). A section or key name holds no line break.
    for (const TIniFile::TLineInfo& l : lines_) {
        if (l.repeated) continue;
        // A line without a value is left out: the launcher takes the default there, and KeyLine
        // must then say that the key isn't given.
        if (l.kind == TIniFile::TLineInfo::Key && l.hasValue)
            keyLines_.emplace(Lower(l.section) + '\n' + Lower(l.key), static_cast<int>(l.line));
        else if (l.kind == TIniFile::TLineInfo::Section)
            sectionLines_.emplace(Lower(l.section), static_cast<int>(l.line));
    }
}

void CSkinChecker::Run()
{
    std::string absolute;
    if (!EnterGameFolder(options_.gameFolder, absolute)) {
        // In this class `ok` is cleared here alone. Mistakes in the skin become findings and leave
        // it as it is.
        result_.ok = false;
        AddTo(options_.gameFolder.empty() ? "." : options_.gameFolder, 0, ESeverity::Error, "no-game-folder",
              "not a folder that can be entered");
        return;
    }
    folder_ = absolute;
    result_.gameFolder = folder_;
    const std::string description = FindSkinDescription(folder_);
    // The shown name is needed even when the file does not exist: Add files its findings under it,
    // and the sort at the end puts it first.
    ini_ = DisplayPath(description, folder_);
    result_.skinDescription = ini_;

    tables_ = FindTalkTables(folder_, options_.talkTables);
    for (const std::string& t : tables_) result_.talkTables.push_back(DisplayPath(t, folder_));

    if (!FileExists(description)) {
        Add(0, ESeverity::Error, "no-skin-description",
            "no skin description: neither launcher/launcher.ini nor launcher.ini beside the launcher exists, so "
            "every key takes its default",
            "put launcher.ini into the skin folder \"launcher\"");
    } else if (std::none_of(ini_.begin(), ini_.end(), IsPathDelimiter)) {
        // A shown name without a path delimiter lies in the game folder itself, not in the skin
        // folder.
        Add(0, ESeverity::Note, "skin-description-beside",
            "the skin description is read from beside the launcher, as launcher/launcher.ini does not exist");
    }

    SLoadedSkin loaded = LoadSkinProbe(folder_, tables_.empty() ? std::string() : tables_.front());
    form_ = std::move(loaded.form);
    if (form_->skinIni) lines_ = form_->skinIni->DescribeLines();
    // Must come before the checks, as they all ask KeyLine or SectionLine where a finding belongs.
    IndexLines();

    // The order matters. CheckTables notes which tables open; CheckButtons fills buttons_ and
    // endNumber_ for the geometry, text and label checks. The background, button and loader checks
    // record the pictures that CheckDoubleSize completes, and CountMemory reads those together
    // with the sounds.
    CheckTables();
    CheckLines();
    CheckBackground();
    CheckButtons();
    CheckButtonGeometry();
    CheckSounds();
    CheckVersion();
    CheckLoader();
    CheckDoubleSize();
    if (options_.verbose) CountMemory();

    // Texts and labels differ by talk table.
    if (tables_.empty()) {
        // With no table at all the texts are checked once, so that references to strings can still
        // be reported.
        CheckTexts(*form_, std::string());
        CheckLabels(*form_, std::string());
    }
    for (size_t i = 0; i < tables_.size(); ++i) {
        // A table that did not open has been reported by CheckTables, and there are no strings in
        // it to check.
        if (!tableLanguages_.count(tables_[i])) continue;
        SLoadedSkin other;
        // The first table's form is loaded already. Each other table needs a skin loaded with it,
        // which is freed at the end of its round.
        if (i > 0) other = LoadSkinProbe(folder_, tables_[i]);
        TfrmSkinProbe& form = i == 0 ? *form_ : *other.form;
        CheckTexts(form, tables_[i]);
        CheckLabels(form, tables_[i]);
    }

    // The launcher leaves the loop only when it ended; the request is spent here.
    if (Application) Application->ProcessMessages();

    // A stable sort, so that findings for the same file and line stay in the order in which the
    // checks made them.
    std::stable_sort(result_.findings.begin(), result_.findings.end(), [this](const SFinding& a, const SFinding& b) {
        // The skin description first, then the other files by name; lines in order.
        const bool aIni = a.file == ini_, bIni = b.file == ini_;
        if (aIni != bIni) return aIni;
        if (a.file != b.file) return a.file < b.file;
        return a.line < b.line;
    });
}

void CSkinChecker::CheckTables()
{
    for (const std::string& table : tables_) {
        CTalkTable reader;
        if (!reader.Open(table)) {
            AddTo(DisplayPath(table, folder_), 0, ESeverity::Error, "tlk-unreadable",
                  "not a talk table the launcher can read: its texts fall back to their defaults");
            continue;
        }
        // Having an entry here is what marks a table as readable for Run.
        tableLanguages_[table] = reader.Header().languageId;
        CheckTableEncoding(reader, DisplayPath(table, folder_));
    }
}

void CSkinChecker::CheckTableEncoding(CTalkTable& table, const std::string& shown)
{
    // The launcher reads every text in the code page of the table's language.
    const uint32_t language = table.Header().languageId;
    const UINT charSet = CharSetOfLanguage(language);
    const std::string codePage = CharSetCodePage(charSet);
    const std::string whose = codePage + ", the code page of language " + std::to_string(language);
    constexpr size_t kNamed = 5;  // strings named in a finding
    std::vector<int32_t> utf8, undefined;
    std::string utf8Example, undefinedExample;
    for (int32_t n = 0; n < table.Header().stringCount; ++n) {
        const std::string text = table.GetString(n);
        // Bytes below 0x80 say nothing about the encoding, so a text made of them alone is
        // skipped.
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) continue;
        const std::string read = CharSetTextToUtf8(text, charSet);
        // Text with bytes from 0x80 up that still forms valid UTF-8 is hardly ever code page text.
        // A letter stored as the bytes C4 85 would show as two characters in a one-byte code page.
        // A table whose code page is UTF-8 itself is right to hold such text.
        if (IsUtf8(text) && codePage != "CP65001") {
            if (utf8.empty()) utf8Example = "string " + std::to_string(n) + " reads " + Quoted(read) + ", not " + Quoted(text);
            utf8.push_back(n);
        } else if (read.find("\xEF\xBF\xBD") != std::string::npos) {
            if (undefined.empty()) {
                // Only the first bad string is looked into: each high byte is converted alone, and
                // the first that gives U+FFFD is named.
                for (char c : text) {
                    const auto byte = static_cast<uint8_t>(c);
                    if (byte < 0x80 || CharSetTextToUtf8(std::string(1, c), charSet) != "\xEF\xBF\xBD") continue;
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "0x%02X", byte);
                    undefinedExample = "string " + std::to_string(n) + " (" + Quoted(read) + ") has the byte " + hex;
                    break;
                }
                // No byte fails on its own, as can happen in a code page where a letter takes two
                // bytes; the whole string is shown instead.
                if (undefinedExample.empty()) undefinedExample = "string " + std::to_string(n) + " reads " + Quoted(read);
            }
            undefined.push_back(n);
        }
    }
    auto others = [&](const std::vector<int32_t>& numbers) {
        // The first number is named in the example already. Of seven numbers, four more are listed
        // here and the rest becomes "and 2 more".
        if (numbers.size() < 2) return std::string();
        std::string list;
        for (size_t i = 1; i < numbers.size() && i < kNamed; ++i) list += (i == 1 ? "" : ", ") + std::to_string(numbers[i]);
        if (numbers.size() > kNamed) list += " and " + std::to_string(numbers.size() - kNamed) + " more";
        return (numbers.size() == 2 ? "; so does string " : "; so do strings ") + list;
    };
    if (!utf8.empty())
        AddTo(shown, 0, ESeverity::Warning, "tlk-encoding",
              std::to_string(utf8.size()) + " string(s) are in UTF-8, not in " + whose + ": " + utf8Example + others(utf8),
              "build the table from its UTF-8 list with tarnis-skin tlk build LIST OUT --language " +
                  std::to_string(language) + ": it stores the texts in " + codePage);
    if (!undefined.empty())
        AddTo(shown, 0, ESeverity::Warning, "tlk-encoding",
              std::to_string(undefined.size()) + " string(s) have bytes that are no letter in " + whose + ": " +
                  undefinedExample + others(undefined),
              "build the table from a UTF-8 list with tarnis-skin tlk build LIST OUT --language " +
                  std::to_string(language) + ": it stores the texts in " + codePage);
}

void CSkinChecker::CheckLines()
{
    std::vector<std::string> sectionNames;
    // The table's "Button" is no section name by itself, so the first real one stands in for it
    // when names are compared.
    for (const SKnownSection& s : KnownSections()) sectionNames.push_back(s.name == std::string("Button") ? "Button1" : s.name);

    // Keys of a repeated section are told once, with the section.
    std::map<uint32_t, int> ignoredKeys;  // section line -> keys never read
    for (const TIniFile::TLineInfo& l : lines_)
        if (l.kind == TIniFile::TLineInfo::KeyInRepeatedSection) ++ignoredKeys[l.line];

    // A pass of its own, so that the number of lost keys is known when the heading above them is
    // reported. The variable is 0 while the lines belong to a section that is read.
    uint32_t repeatedSectionLine = 0;
    std::map<uint32_t, int> keysBelow;
    for (const TIniFile::TLineInfo& l : lines_) {
        if (l.kind == TIniFile::TLineInfo::Section) repeatedSectionLine = l.repeated ? l.line : 0;
        if (l.kind == TIniFile::TLineInfo::KeyInRepeatedSection && repeatedSectionLine) ++keysBelow[repeatedSectionLine];
    }

    for (const TIniFile::TLineInfo& l : lines_) {
        const int line = static_cast<int>(l.line);
        switch (l.kind) {
        case TIniFile::TLineInfo::Section: {
            if (l.repeated) {
                const int keys = keysBelow[l.line];
                Add(line, ESeverity::Warning, "duplicate-section",
                    "section [" + l.section + "] is given again; the one at line " + std::to_string(l.firstLine) +
                        " wins" + (keys ? ", and the " + std::to_string(keys) + " key line(s) below this one are never read" : ""),
                    "merge the two sections");
                break;
            }
            // A plain [Button] is unknown: the launcher asks for numbered sections only, so the
            // table's entry of that name is left out of the comparison.
            const bool known = ButtonNumber(l.section) > 0 ||
                               std::any_of(KnownSections().begin(), KnownSections().end(), [&](const SKnownSection& s) {
                                   return s.name != std::string("Button") && Same(s.name, l.section);
                               });
            if (!known) {
                std::string nearest = Nearest(l.section, sectionNames);
                const std::string lower = Lower(l.section);
                // For a button section the number is repaired rather than the spelling: [Button02]
                // gives [Button2], while [Button0] and [ButtonX] give [Button1].
                if (lower.rfind("button", 0) == 0 && lower.size() > 6) nearest = "Button" + std::to_string(std::max<int64_t>(1, StrToIntDef(l.section.substr(6), 1)));
                Add(line, ESeverity::Warning, "unknown-section", "the launcher never reads section [" + l.section + "]",
                    nearest.empty() ? "the launcher reads [General], [Messages], [Button1], [Button2], ..., [Version] and [Loader]"
                                    : "did you mean [" + nearest + "]?");
            }
            break;
        }
        case TIniFile::TLineInfo::KeyBeforeSection:
            Add(line, ESeverity::Warning, "ignored-line", "line before any section is never read",
                "put it below the section it belongs to, such as [General]");
            break;
        case TIniFile::TLineInfo::KeyInRepeatedSection: break;  // told with its section
        case TIniFile::TLineInfo::Key: {
            if (!l.hasValue) {
                // A heading that lacks its "]" reaches this point as a key that starts with "[",
                // and deserves a hint of its own.
                const bool brokenSection = !l.key.empty() && l.key[0] == '[';
                Add(line, ESeverity::Warning, "ignored-line",
                    brokenSection ? "section line without its closing \"]\" is read as a key without a value"
                                  : "line without \"=\" gives no value; the launcher reads its default",
                    brokenSection ? "end the section name with \"]\"" : "write it as key=value");
                break;
            }
            // A repeated key is told as such and not checked for its name as well, so a line gives
            // one finding.
            if (l.repeated) {
                Add(line, ESeverity::Warning, "duplicate-key",
                    "key " + Quoted(l.key) + " is given again in [" + l.section + "]; the one at line " +
                        std::to_string(l.firstLine) + " wins",
                    "remove one of the two lines");
                break;
            }
            const SKnownSection* section = nullptr;
            for (const SKnownSection& s : KnownSections())
                if ((s.name == std::string("Button") && ButtonNumber(l.section) > 0) ||
                    (s.name != std::string("Button") && Same(s.name, l.section)))
                    section = &s;
            // One wrong heading would otherwise bring a finding for every key below it.
            if (!section) break;  // the section is told already
            std::vector<std::string> keys(section->keys.begin(), section->keys.end());
            if (std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return Same(k, l.key); })) {
                const std::string nearest = Nearest(l.key, keys);
                std::string list;
                for (const std::string& k : keys) list += (list.empty() ? "" : ", ") + k;
                Add(line, ESeverity::Warning, "unknown-key",
                    "the launcher never reads key " + Quoted(l.key) + " in [" + l.section + "]",
                    nearest.empty() ? "[" + l.section + "] has the keys " + list : "did you mean " + Quoted(nearest) + "?");
            }
            break;
        }
        }
    }
}

CSkinChecker::SFound CSkinChecker::Locate(const SSkinKey& key, const std::string& section, const std::string& what,
                                          ESeverity missing, const std::string& consequence, bool bitmap)
{
    TfrmSkinProbe& form = *form_;
    SFound found;
    // Falls back to the key's default, so the name may be one the skin never wrote; `given` tells
    // the two apart.
    found.name = ReadSkinString(form.skinIni, key, section);
    const int line = KeyLine(key, section);
    const bool given = line > 0;
    // An empty name is no finding here. Callers for which it is a mistake test it themselves.
    if (found.name.empty()) return found;

    // Many buttons name the same files: each name is looked up once.
    SLookup& lookup = lookups_[found.name];
    if (!lookup.done) {
        lookup.done = true;
        lookup.candidates = form.SkinFileCandidates(found.name);
        lookup.which = lookup.candidates.size();
        for (size_t i = 0; i < lookup.candidates.size(); ++i) {
            // The candidates are in search order, so the first that exists is the one used.
            if (FileExists(lookup.candidates[i])) {
                lookup.which = i;
                break;
            }
        }
        if (lookup.which < lookup.candidates.size()) ResolvePath(lookup.candidates[lookup.which], &lookup.caseBlind);
    }
    // Decoded the first time it is named as a picture (a name given as a
    // sound first is decoded then too).
    if (bitmap && !lookup.decoded && lookup.which < lookup.candidates.size()) {
        // Marked before the attempt, so a bitmap that fails is not decoded again for the next
        // button that names it.
        lookup.decoded = true;
        // Goes through the launcher's own loader, so it accepts and refuses the same files. The
        // picture is freed at once; only its size is kept.
        std::unique_ptr<TBitmap> picture(form.LoadBitmapFile(found.name));
        lookup.loads = picture != nullptr;
        if (picture) {
            lookup.width = picture->Width();
            lookup.height = picture->Height();
        } else {
            lookup.refusal = BitmapRefusal(lookup.candidates[lookup.which]);
        }
    }
    const std::vector<std::string>& candidates = lookup.candidates;
    const size_t which = lookup.which;
    if (which == candidates.size()) {
        // A file the skin does not name is the launcher's guess; its absence is no mistake.
        if (!given && missing != ESeverity::Error) return found;
        std::string tried;
        // Lists every place that was searched, so that the user sees where the file could go.
        for (const std::string& c : candidates) tried += (tried.empty() ? "" : ", ") + DisplayPath(c, folder_);
        Add(line, missing, "file-missing", what + " " + Quoted(found.name) + " not found" + consequence,
            "looked for " + tried);
        return found;
    }
    found.path = candidates[which];
    const std::string shown = DisplayPath(found.path, folder_);
    if (lookup.caseBlind)
        Add(line, ESeverity::Warning, "case-blind-match",
            what + " " + Quoted(found.name) + " is found only by a case-blind match, as " + shown,
            "write the name as the file is named: on Linux a folder holding two names that differ only in case can "
            "give the other one");
    // The second place searched is the current folder. An absolute name does not depend on that
    // folder, so it is left out.
    if (which == 1 && !IsAbsolute(found.name))
        Add(line, ESeverity::Warning, "found-in-current-folder",
            what + " " + Quoted(found.name) + " is found only relative to the current folder, as " + shown,
            "put it into the skin folder: a launcher started from another folder won't find it");
    else if (options_.verbose)
        Add(line, ESeverity::Note, "file-found",
            what + " " + Quoted(found.name) + " is " + shown + " (place " + std::to_string(which + 1) + " of " +
                std::to_string(candidates.size()) + " searched)");

    if (bitmap) {
        if (!lookup.loads) {
            // A file that exists but can't be loaded is at least a warning, even where its absence
            // would be a mere note.
            Add(line, missing == ESeverity::Note ? ESeverity::Warning : missing, "bitmap-refused",
                what + " " + shown + " can't be loaded: " + lookup.refusal + consequence,
                "save it as a Windows BMP file (24 bits, uncompressed, is always read)");
            // Callers take an empty path as nothing to use, so a refused bitmap is neither
            // recorded as a picture nor counted.
            found.path.clear();
        } else {
            found.width = lookup.width;
            found.height = lookup.height;
        }
    }
    return found;
}

void CSkinChecker::CheckBackground()
{
    const std::string stops = ": the launcher stops with " + MessageText(SkinKey::NoBackground);
    const std::string name = ReadSkinString(form_->skinIni, SkinKey::Background);
    // Locate keeps quiet about an empty name, so it has to be reported here.
    if (name.empty()) {
        Add(KeyLine(SkinKey::Background), ESeverity::Error, "no-background", "the background is empty" + stops);
        return;
    }
    const SFound found = Locate(SkinKey::Background, std::string(), "background", ESeverity::Error, stops, true);
    // The background is the one picture recorded as EHeld::Menu, and CountMemory finds it by that.
    Record(found, "background", std::string(), "", EHeld::Menu,
           KeyGiven(SkinKey::Background) ? KeyLine(SkinKey::Background) : SectionLine(SkinKey::Background.section));
}

void CSkinChecker::Record(const SFound& found, const std::string& what, const std::string& section,
                          const char* look, EHeld held, int line)
{
    if (found.path.empty()) return;
    SPicture picture;
    picture.what = what;
    picture.section = section;
    picture.look = look;
    picture.held = held;
    picture.line = line;
    picture.path = found.path;
    picture.width = found.width;
    picture.height = found.height;
    // Names that lead to one file share this key, which lets the memory count take the file once.
    picture.key = CachedFileKey(found.path);
    pictures_.push_back(picture);
}

void CSkinChecker::CheckButtons()
{
    TfrmSkinProbe& form = *form_;
    TIniFile& ini = *form.skinIni;
    // The same list the launcher builds, without stopping at a button it can't add.
    form.ClearButtons();
    // AddButton's results are read from this list by index below, so it must exist even when no
    // button can be added.
    if (!form.buttons) form.buttons = new std::vector<SButtonInfo*>();
    for (int64_t number = 1;; ++number) {
        const std::string section = "Button" + IntToStr(number);
        const int32_t x = ReadSkinInteger(&ini, SkinKey::ButtonX, section);
        // An x of -1 ends the list, and so do a missing x and one that is not a number, since -1
        // is the default. To tell them apart the text is read again with the default 0: "abc"
        // gives 0 and is reported, while a written -1 gives -1 and ends the list without a
        // finding.
        if (x == -1) {
            // The first number that is not shown. The gap check below and CheckTexts use it as the
            // limit.
            endNumber_ = number;
            const int sectionLine = SectionLine(section);
            const int xLine = KeyLine(SkinKey::ButtonX, section);
            if (sectionLine > 0 && xLine == 0)
                Add(sectionLine, ESeverity::Error, "button-without-x",
                    "[" + section + "] has no x: the button list ends here and this button is never shown",
                    "give it x=<left edge>");
            else if (xLine > 0 && StrToIntDef(ini.ReadString(section, "x", ""), 0) != -1)
                Add(xLine, ESeverity::Error, "button-bad-x",
                    "x=" + ini.ReadString(section, "x", "") + " is not a number: the button list ends here",
                    "x is a whole number of pixels from the left edge");
            break;
        }
        SButton button;
        button.number = number;
        button.section = section;
        const std::string where = "[" + section + "]";
        const int32_t y = ReadSkinInteger(&ini, SkinKey::ButtonY, section);
        if (!KeyGiven(SkinKey::ButtonY, section))
            Add(SectionLine(section), ESeverity::Warning, "button-without-y", where + " has no y: its top edge is -1",
                "give it y=<top edge>");
        const std::string stops =
            ": the button has no look at all and the launcher stops with " + MessageText(SkinKey::NoButtonImage);
        const SFound down = Locate(SkinKey::ButtonDown, section, where + " pressed look", ESeverity::Warning,
                                   ": the normal look shows when it is pressed", true);
        const SFound over = Locate(SkinKey::ButtonOver, section, where + " hovered look", ESeverity::Warning,
                                   ": the normal look shows when the mouse is over it", true);
        const SFound up = Locate(SkinKey::ButtonUp, section, where + " normal look", ESeverity::Warning,
                                 ": only its label shows in the normal look", true);
        const std::string label = form.ReadText(SkinKey::ButtonLabel, section);
        const TColor colour = ParseTransparentColor(ReadSkinString(&ini, SkinKey::ButtonTransparency, section));
        std::vector<std::string> messages;
        // Catches the message that the launcher would show for a button it can't add. The handler
        // refers to the local list, so it has to be removed before this round ends.
        PlatformEmbedding::SetMessageBoxHandler([&](const std::string& text, const std::string&) { messages.push_back(text); });
        // Called with the names as the skin gives them, even of files found missing above, so the
        // launcher's code decides whether the button exists.
        if (form.AddButton(down.name, over.name, up.name, label, x, y, colour)) {
            button.index = static_cast<int32_t>(form.buttons->size()) - 1;
            // The keyboard focus's own look, only where the skin gives one.
            const SFound focus = Locate(SkinKey::ButtonFocus, section, where + " focused look", ESeverity::Warning,
                                        ": the hovered look shows when it has the keyboard focus", true);
            form.AddFocusLook(*form.buttons->back(), focus.name, colour);
            const int sectionLine = SectionLine(section);
            const struct {
                const SFound& found;
                const SSkinKey& key;
                const char* look;
            } looks[] = {{up, SkinKey::ButtonUp, "normal"},
                         {over, SkinKey::ButtonOver, "hovered"},
                         {down, SkinKey::ButtonDown, "pressed"},
                         {focus, SkinKey::ButtonFocus, "focused"}};
            for (const auto& look : looks) {
                // A look that comes from a default name has no line of its own; its findings then
                // point at the section.
                const int keyLine = KeyLine(look.key, section);
                Record(look.found, where + " " + look.look + " look", section, look.look, EHeld::Both,
                       keyLine ? keyLine : sectionLine);
            }
        } else {
            Add(SectionLine(section), ESeverity::Error, "button-no-image",
                "none of the looks of " + where + " can be loaded" + stops,
                "give it at least up=<bitmap> that exists");
        }
        PlatformEmbedding::SetMessageBoxHandler(nullptr);
        // Kept even when it could not be added, with index -1, so that the later checks can skip
        // it while places still follow the section numbers.
        buttons_.push_back(button);
    }

    // Sections past the end of the list are never read.
    for (const TIniFile::TLineInfo& l : lines_) {
        if (l.kind != TIniFile::TLineInfo::Section || l.repeated) continue;
        const int64_t number = ButtonNumber(l.section);
        // Leaves out every other section, whose number is 0, and the end section itself, which is
        // dealt with above. With sections 1, 2 and 4 the list ends at 3, and [Button4] is
        // reported.
        if (number <= endNumber_) continue;
        const bool missing = SectionLine("Button" + IntToStr(endNumber_)) == 0;
        Add(static_cast<int>(l.line), ESeverity::Error, "button-gap",
            "[" + l.section + "] is never shown: the buttons end at [Button" + std::to_string(endNumber_) + "]" +
                (missing ? ", which is missing" : ", which has no usable x"),
            "number the button sections 1, 2, 3, ... without gaps");
    }
}

void CSkinChecker::CheckButtonGeometry()
{
    TfrmSkinProbe& form = *form_;
    const TBitmap* background = form.background;
    CButtonGrid earlier;
    for (size_t a = 0; a < buttons_.size(); ++a) {
        const SButton& button = buttons_[a];
        if (button.index < 0) continue;
        const SButtonInfo& info = *(*form.buttons)[static_cast<size_t>(button.index)];
        const TRect& r = info.rect;

        const int line = SectionLine(button.section);
        const std::string where = "[" + button.section + "]";

        // Looks of another size than the one that gives the rectangle.
        const TBitmap* reference = info.imageDown ? info.imageDown : info.imageOver ? info.imageOver : info.imageUp;
        const char* referenceName = info.imageDown ? "pressed" : info.imageOver ? "hovered" : "normal";
        const struct {
            const TBitmap* image;
            const char* look;
            const char* key;
            const SSkinKey* skinKey;
        } looks[] = {{info.imageDown, "pressed", "down", &SkinKey::ButtonDown},
                     {info.imageOver, "hovered", "over", &SkinKey::ButtonOver},
                     {info.imageUp, "normal", "up", &SkinKey::ButtonUp},
                     {info.imageFocus, "focused", "focus", &SkinKey::ButtonFocus}};
        for (const auto& look : looks) {
            if (!look.image || look.image == reference) continue;
            if (look.image->Width() == reference->Width() && look.image->Height() == reference->Height()) continue;
            const int keyLine = KeyLine(button.section, look.key);
            Add(keyLine ? keyLine : line, ESeverity::Warning, "look-size",
                where + " " + look.look + " look is " + Size(look.image->Width(), look.image->Height()) +
                    ", but the button is " + Size(reference->Width(), reference->Height()) + ", the size of its " +
                    referenceName + " look",
                "the button's rectangle, where it reacts to the mouse, comes from its pressed look (else hovered, "
                "else normal); give all its looks one size");
        }

        // Within the background.
        if (background) {
            const int64_t w = background->Width(), h = background->Height();
            // Right and Bottom lie just past the button, so one 50 wide at x = -50 ends at 0 and
            // shows nothing. On a background 800 wide, a right edge of 800 still fits.
            if (r.Right <= 0 || r.Bottom <= 0 || r.Left >= w || r.Top >= h)
                Add(line, ESeverity::Error, "button-outside",
                    where + " at " + std::to_string(r.Left) + "," + std::to_string(r.Top) +
                        " lies wholly outside the " + Size(static_cast<int32_t>(w), static_cast<int32_t>(h)) +
                        " background: it is never seen");
            else if (r.Left < 0 || r.Top < 0 || r.Right > w || r.Bottom > h)
                Add(line, ESeverity::Warning, "button-outside",
                    where + " (" + std::to_string(r.Left) + "," + std::to_string(r.Top) + " to " +
                        std::to_string(r.Right) + "," + std::to_string(r.Bottom) + ") reaches past the " +
                        Size(static_cast<int32_t>(w), static_cast<int32_t>(h)) + " background and is cut there");
        }

        // An earlier button takes the clicks where the two overlap.
        for (const size_t b : earlier.Near(r, a)) {
            // The grid holds only buttons that were added to the form, so this index is never -1.
            const TRect& e = (*form.buttons)[static_cast<size_t>(buttons_[b].index)]->rect;
            const TRect overlap{std::max(r.Left, e.Left), std::max(r.Top, e.Top), std::min(r.Right, e.Right),
                                std::min(r.Bottom, e.Bottom)};
            // Buttons that merely touch share no pixel.
            if (overlap.Left >= overlap.Right || overlap.Top >= overlap.Bottom) continue;
            // True only when one single button covers this one. Buttons that cover it together
            // give a warning each.
            const bool whole = overlap.Left == r.Left && overlap.Top == r.Top && overlap.Right == r.Right &&
                               overlap.Bottom == r.Bottom;
            const std::string other = "[" + buttons_[b].section + "]";
            Add(line, whole ? ESeverity::Error : ESeverity::Warning, "button-overlap",
                whole ? where + " lies wholly under " + other + ", which takes every click on it: it can never be clicked"
                      : where + " overlaps " + other + " from " + std::to_string(overlap.Left) + "," +
                            std::to_string(overlap.Top) + " to " + std::to_string(overlap.Right) + "," +
                            std::to_string(overlap.Bottom) + "; " + other + " takes the clicks there, so " + where +
                            " can't be reached in that part",
                "move the buttons apart");
        }

        // A transparent colour that reads as another, that no look holds, or
        // whose edges are blended into it.
        const std::string value = ReadSkinString(form.skinIni, SkinKey::ButtonTransparency, button.section);
        const int colourLine = KeyLine(SkinKey::ButtonTransparency, button.section);
        if (const auto misread = MisreadColour(value))
            Add(colourLine, ESeverity::Warning, "colour-misread",
                "transparency " + Quoted(value) + " is read as " + misread->becomes + ": " + misread->why,
                misread->hint);
        const TColor colour = ParseTransparentColor(value);
        if (colour != clNone) {
            // A TColor has red in its lowest byte, a pixel has it in the third: 0x008000FF (red
            // 255, blue 128) becomes 0xFF0080.
            const uint32_t pixel = ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
            bool used = false;
            for (const auto& look : looks) {
                if (!look.image || !look.image->Handle()) continue;
                // Each look is scanned even after one was found to hold the colour, because the
                // fringe is reported look by look.
                const SEdgeScan& scan = ScanEdges(look.image->Handle(), pixel);
                used = used || scan.holds;
                if (scan.fringe == 0) continue;
                const std::string name = ReadSkinString(form.skinIni, *look.skinKey, button.section);
                // Buttons often share their pictures, so a file is told once for each transparent
                // colour it is used with.
                if (!toldFringes_.insert(Lower(name) + "\n" + std::to_string(pixel)).second) continue;
                const int keyLine = KeyLine(button.section, look.key);
                char example[64];
                std::snprintf(example, sizeof example, "%u,%u,%u at %d,%d", scan.example >> 16, (scan.example >> 8) & 0xFFu,
                              scan.example & 0xFFu, scan.exampleX, scan.exampleY);
                Add(keyLine ? keyLine : line, ESeverity::Warning, "transparency-fringe",
                    where + " " + look.look + " look " + Quoted(name) + " has " + std::to_string(scan.fringe) +
                        " pixel(s) beside its transparent colour " + RgbText(colour) + " in colours close to it (such as " +
                        example + "): they are drawn, a faint fringe of that colour around the button",
                    "anti-aliasing blended the edges into the transparent colour: draw the button with hard edges, or "
                    "against a colour like the background's, so that each pixel is exactly " + RgbText(colour) +
                        " or the button's own");
            }
            // One look that holds the colour is enough; the others may have nothing to leave out.
            if (!used) {
                Add(colourLine, ESeverity::Warning, "transparency-unused",
                    "transparency " + Quoted(value) + " (the colour " + RgbText(colour) + ") occurs in none of the looks of " +
                        where + ": nothing of them is left out",
                    "give the colour as red,green,blue of the pixels to leave out, such as 255,0,255");
            }
        }
        // Added only after its own comparison, so that each button is held against the earlier
        // ones and a pair is reported once.
        earlier.Add(r, a);
    }
}

const CSkinChecker::SEdgeScan& CSkinChecker::ScanEdges(const TBitmapImage* image, uint32_t pixel)
{
    const auto known = edgeScans_.find({image, pixel});
    if (known != edgeScans_.end()) return known->second;
    // The entry exists from here on, so a picture without pixels is remembered too, as one that
    // holds nothing.
    SEdgeScan& scan = edgeScans_[{image, pixel}];
    const std::vector<uint32_t>& pixels = image->pixels;
    const int32_t w = image->width, h = image->height;
    if (w <= 0 || h <= 0 || pixels.size() < static_cast<size_t>(w) * static_cast<size_t>(h)) return scan;
    // Close: each channel within a quarter of the way plus a little; such a
    // pixel is mostly the transparent colour.
    constexpr int kClose = 80;
    const auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; };
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = at(x, y);
            if (p == pixel) {
                scan.holds = true;
                continue;
            }
            // Only the four direct neighbours count, not the diagonal ones. The bounds are tested
            // first, so nothing outside the picture is read.
            const bool beside = (x > 0 && at(x - 1, y) == pixel) || (x + 1 < w && at(x + 1, y) == pixel) ||
                                (y > 0 && at(x, y - 1) == pixel) || (y + 1 < h && at(x, y + 1) == pixel);
            if (!beside) continue;
            bool close = true;
            for (int shift : {16, 8, 0}) {
                // Against 255,0,255 a pixel 200,40,200 differs by 55, 40 and 55 and is close;
                // 128,0,128 differs by 127 and is taken as the button's own colour. One channel
                // out of range is enough to rule a pixel out.
                const int d = static_cast<int>((p >> shift) & 0xFFu) - static_cast<int>((pixel >> shift) & 0xFFu);
                close = close && d <= kClose && d >= -kClose;
            }
            if (!close) continue;
            // The scan runs row by row, so the example is the topmost such pixel, and the leftmost
            // in its row.
            if (scan.fringe++ == 0) {
                scan.example = p & 0xFFFFFFu;
                scan.exampleX = x;
                scan.exampleY = y;
            }
        }
    }
    return scan;
}

void CSkinChecker::CheckSound(const SSkinKey& key, const std::string& what)
{
    // Not looked up as a bitmap, so nothing is decoded unless a picture key gives the same name.
    const SFound found = Locate(key, std::string(), what, ESeverity::Warning, ": it never plays", false);
    if (found.path.empty()) return;
    const int line = KeyLine(key);
    std::string bytes;
    if (!ReadWholeFile(found.path, bytes, kMaxMediaFileSize) || bytes.empty()) {
        Add(line, ESeverity::Warning, "sound-unreadable",
            what + " " + DisplayPath(found.path, folder_) + " is empty or can't be read: it never plays");
        return;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const int64_t size = static_cast<int64_t>(bytes.size());
    const int64_t riff = FindRiffImage(data, size);
    // The launcher keeps the whole file once it has played, and decodes the
    // wave image in it each time it plays.
    SSoundFile sound;
    sound.path = found.path;
    // Compares addresses, so callers have to pass the SkinKey object itself and not a copy of it.
    sound.click = &key == &SkinKey::ClickSound;
    sound.fileBytes = bytes.size();
    if (riff >= 0) sound.decodedBytes = SoundDecodedBytes(data + riff, static_cast<size_t>(size - riff));
    // Recorded before the format is checked, so that the bytes of a file that turns out not to
    // play are in the memory count as well.
    sounds_.push_back(sound);
    const std::string shown = DisplayPath(found.path, folder_);
    if (riff < 0) {
        // Looked for in the whole file, to tell a wave file with too much data in front of it from
        // one that is no wave file.
        const size_t later = bytes.find("RIFF");
        if (later != std::string::npos)
            Add(line, ESeverity::Warning, "sound-riff-late",
                what + " " + shown + ": its RIFF header begins at byte " + std::to_string(later) +
                    ", past the first 4096 bytes where the launcher looks for it: it never plays",
                "save it as a plain wave file, without data in front of it");
        else
            Add(line, ESeverity::Warning, "sound-not-wave", what + " " + shown + " is not a RIFF wave file: it never plays",
                "save it as a wave file (PCM)");
        return;
    }
    const char* reason = nullptr;
    // The wave image may start after other data, so the test begins at the offset found, as the
    // playing does.
    if (!SoundPlayable(data + riff, static_cast<size_t>(size - riff), &reason))
        Add(line, ESeverity::Warning, "sound-format",
            what + " " + shown + " can't be played: " + (reason ? reason : "a format the system can't play"),
            "save it as PCM, 8 or 16 bits");
}

void CSkinChecker::CheckSounds()
{
    CheckSound(SkinKey::BackgroundSound, "background sound");
    CheckSound(SkinKey::ClickSound, "click sound");
}

void CSkinChecker::CheckVersion()
{
    TfrmSkinProbe& form = *form_;
    if (!form.background) return;
    const int32_t x = ReadSkinInteger(form.skinIni, SkinKey::VersionX);
    const int32_t y = ReadSkinInteger(form.skinIni, SkinKey::VersionY);
    // Without an x the section's own line is used; when that is missing too, the skin asks for no
    // version text.
    const int line = KeyGiven(SkinKey::VersionX) ? KeyLine(SkinKey::VersionX) : SectionLine(SkinKey::VersionX.section);
    if (line == 0) return;  // no version text wanted
    const int32_t w = form.background->Width(), h = form.background->Height();
    if (x <= 0) {
        Add(line, ESeverity::Warning, "version-hidden",
            "the version text is drawn only when x is above 0" +
                std::string(KeyGiven(SkinKey::VersionX) ? "" : ", and [Version] gives no x"),
            "give [Version] x and y inside the " + Size(w, h) + " background");
        return;
    }
    TRect extent{x, y, x, y};
    // DT_CALCRECT draws nothing and only stretches the rectangle to the size of the text. From x =
    // 780 a text 50 wide ends at 830, which is cut in a window 800 wide.
    DrawTextA(form.Canvas()->Handle(), form.versionText.c_str(), -1, &extent, DT_SINGLELINE | DT_CALCRECT);
    if (x >= w || y >= h || extent.Bottom <= 0)
        Add(line, ESeverity::Warning, "version-outside",
            "the version text at " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " + Size(w, h) +
                " window: it is never seen");
    else if (extent.Right > w || extent.Bottom > h || y < 0)
        Add(line, ESeverity::Warning, "version-outside",
            "the version text at " + std::to_string(x) + "," + std::to_string(y) + " (" + Quoted(form.versionText) +
                " is " + Size(extent.Right - extent.Left, extent.Bottom - extent.Top) + ") is cut at the edge of the " +
                Size(w, h) + " window");
}

void CSkinChecker::CheckLoader()
{
    TfrmSkinProbe& form = *form_;
    const std::string name = ReadSkinString(form.skinIni, SkinKey::LoaderBackground);
    if (name.empty()) {
        Add(KeyGiven(SkinKey::LoaderBackground) ? KeyLine(SkinKey::LoaderBackground)
                                                : SectionLine(SkinKey::LoaderBackground.section),
            ESeverity::Note,
            "no-loader", "no loader picture: the launcher closes as soon as the game has started");
    } else {
        const SFound found = Locate(SkinKey::LoaderBackground, std::string(), "loader picture", ESeverity::Warning,
                                    ": the launcher closes as soon as the game has started", true);
        // Without a delay the launcher never shows it.
        Record(found, "loader picture", std::string(), "",
               ReadSkinInteger(form.skinIni, SkinKey::LoaderDelay) > 0 ? EHeld::Loader : EHeld::Never,
               KeyLine(SkinKey::LoaderBackground));
    }
    const int delayLine = KeyLine(SkinKey::LoaderDelay);
    if (delayLine > 0) {
        const int32_t delay = ReadSkinInteger(form.skinIni, SkinKey::LoaderDelay);
        const std::string value = ReadSkinString(form.skinIni, SkinKey::LoaderDelay);
        // Reads the text with two different defaults, which agree only when it is a number: "abc"
        // gives -1 and 0, "5" gives 5 both times.
        if (StrToIntDef(value, -1) != StrToIntDef(value, 0))
            Add(delayLine, ESeverity::Warning, "loader-delay",
                "Delay=" + value + " is not a number: the delay is " + SkinKey::LoaderDelay.defaultValue + " seconds");
        else if (delay <= 0)
            Add(delayLine, ESeverity::Warning, "loader-delay",
                "Delay=" + value + ": the loader picture closes at once", "give the seconds it should stay, such as 5");
    }
}

void CSkinChecker::CheckDoubleSize()
{
    // A picture named by several buttons is told about once.
    std::set<std::string> told;
    // Taken by reference, as the @2x fields found here are stored for the check of the looks below
    // and for CountMemory.
    for (SPicture& p : pictures_) {
        const std::string candidate = DoubleSizeName(p.path);
        auto exists = doubleExists_.find(candidate);
        if (exists == doubleExists_.end()) exists = doubleExists_.emplace(candidate, FileExists(candidate)).first;
        // doublePath stays empty, which marks the look as one without an @2x picture.
        if (!exists->second) continue;
        p.doublePath = candidate;
        p.doubleKey = CachedFileKey(candidate);
        const std::string shown = DisplayPath(candidate, folder_);
        // Noted before the picture is tried, so that both a refusal and a wrong size are told for
        // the first look only.
        const bool first = told.insert(p.doubleKey).second;
        // Each file is decoded once, however many looks name it.
        auto decoded = doubleSizes_.find(p.doubleKey);
        if (decoded == doubleSizes_.end()) {
            TBitmap picture;
            picture.SetHandle(LoadImageA(nullptr, candidate, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
            SDoubleSize size;
            size.loads = picture.Handle() != nullptr;
            if (size.loads) {
                size.width = picture.Width();
                size.height = picture.Height();
            }
            decoded = doubleSizes_.emplace(p.doubleKey, size).first;
        }
        if (!decoded->second.loads) {
            if (first)
                Add(p.line, ESeverity::Warning, "double-size-refused",
                    "the @2x picture " + shown + " of the " + p.what + " can't be loaded: " + BitmapRefusal(candidate) +
                        ": the " + p.what + " is drawn from its 1x picture at every scale",
                    "save it as a Windows BMP file (24 bits, uncompressed, is always read)");
            // doublePath is set but doubleLoads is not: the look counts as having an @2x picture
            // in the check below, while CountMemory goes on with the 1x one.
            continue;
        }
        p.doubleLoads = true;
        p.doubleWidth = decoded->second.width;
        p.doubleHeight = decoded->second.height;
        // In 64 bits, as twice a large width might not fit in 32.
        const int64_t wantWidth = int64_t{p.width} * 2, wantHeight = int64_t{p.height} * 2;
        if (first && (p.doubleWidth != wantWidth || p.doubleHeight != wantHeight))
            Add(p.line, ESeverity::Warning, "double-size-size",
                "the @2x picture " + shown + " of the " + p.what + " is " + Size(p.doubleWidth, p.doubleHeight) +
                    ", not " + std::to_string(wantWidth) + "x" + std::to_string(wantHeight) + ", twice its 1x picture " +
                    DisplayPath(p.path, folder_) + " (" + Size(p.width, p.height) + ")",
                "an @2x picture is exactly twice its 1x picture on both sides");
    }

    // A button whose looks are sharp at large scales for some of them only.
    std::unordered_map<std::string, std::vector<const SPicture*>> bySection;
    // The pointers stay good because nothing is added to pictures_ any more.
    for (const SPicture& p : pictures_)
        if (!p.section.empty()) bySection[p.section].push_back(&p);
    for (const SButton& button : buttons_) {
        std::vector<std::string> with, without;
        for (const SPicture* p : bySection[button.section]) (p->doublePath.empty() ? without : with).push_back(p->look);
        // All looks or none is fine. A look whose 1x picture did not load was never recorded and
        // is in neither list.
        if (with.empty() || without.empty()) continue;
        auto list = [](const std::vector<std::string>& looks) {
            std::string text;
            // Three looks read "normal, hovered and pressed looks", a single one "normal look".
            for (size_t i = 0; i < looks.size(); ++i)
                text += (i == 0 ? "" : i + 1 == looks.size() ? " and " : ", ") + looks[i];
            return text + (looks.size() == 1 ? " look" : " looks");
        };
        Add(SectionLine(button.section), ESeverity::Warning, "double-size-partial",
            "[" + button.section + "] has @2x pictures for its " + list(with) + " but not for its " + list(without) +
                ": at scales of 1.5 and above it turns blurred or sharp as it changes looks",
            "give each look of the button a name@2x.bmp beside it, or none");
    }
}

void CSkinChecker::CountMemory()
{
    const SPicture* background = nullptr;
    const SPicture* loader = nullptr;
    for (const SPicture& p : pictures_) {
        if (p.held == EHeld::Menu) background = &p;
        if (p.held == EHeld::Loader) loader = &p;
    }
    if (!background) return;  // the launcher stops at once

    // The sound files are cached once each (by name) as they first play. A
    // sound that starts is decoded while the one it replaces is still held:
    // the click replacing the background sound, or another click (PCM is
    // played from the cached file: nothing is decoded for it).
    uint64_t sounds = 0, click = 0, backgroundSound = 0;
    std::vector<const SSoundFile*> cached;
    for (const SSoundFile& sound : sounds_) {
        // When both keys name one file, its bytes are held only once; the decoded samples are
        // still noted for each.
        if (std::none_of(cached.begin(), cached.end(),
                         [&](const SSoundFile* c) { return SameText(c->path, sound.path); })) {
            cached.push_back(&sound);
            sounds += sound.fileBytes;
        }
        (sound.click ? click : backgroundSound) = sound.decodedBytes;
    }
    // The worst moment: a click starts while the longer of the background sound and an earlier
    // click is held. Files of 1000 bytes with 300 decoded for the click and 800 for the background
    // give 1000 + 300 + 800 = 2100.
    sounds += click + std::max(backgroundSound, click);

    for (const double factor : kMemoryFactors) {
        const bool sharp = factor >= 1.5;
        auto count = [&](EHeld moment, const SPicture& window) {
            SMemoryRow row;
            row.factor = factor;
            row.moment = moment == EHeld::Menu ? "menu" : "loader";
            // Rounds halves up: a width of 801 gives 1202 at 1.5 (from 1201.5) and 1001 at 1.25
            // (from 1001.25).
            row.width = static_cast<int32_t>(std::lround(window.width * factor));
            row.height = static_cast<int32_t>(std::lround(window.height * factor));
            row.canvas = PictureBytes(row.width, row.height);
            row.sounds = sounds;
            std::set<std::string> decoded;
            for (const SPicture& p : pictures_) {
                // The looks of the buttons are marked Both and count at either moment; a picture
                // marked Never matches none.
                if (p.held != moment && p.held != EHeld::Both) continue;
                const bool useDouble = sharp && p.doubleLoads;
                // A file counts once per row however many looks use it. At sharp scales the @2x
                // picture takes the place of the 1x one and is not added to it.
                if (decoded.insert(useDouble ? p.doubleKey : p.key).second)
                    row.pictures += useDouble ? PictureBytes(p.doubleWidth, p.doubleHeight) : PictureBytes(p.width, p.height);
            }
            return row;
        };
        SMemoryRow row = count(EHeld::Menu, *background);
        if (loader) {
            const SMemoryRow loading = count(EHeld::Loader, *loader);
            // Each scale gets one row, for the moment that takes more; on a tie it stays the menu.
            if (loading.Total() > row.Total()) row = loading;
        }
        result_.memory.push_back(row);
    }
}

void CSkinChecker::CheckTexts(TfrmSkinProbe& form, const std::string& table)
{
    const std::string shownTable = table.empty() ? std::string() : DisplayPath(table, folder_);
    for (const TIniFile::TLineInfo& l : lines_) {
        // Lines that the launcher does not read can't refer to a text.
        if (l.kind != TIniFile::TLineInfo::Key || l.repeated || !l.hasValue) continue;
        const bool message = Same(l.section, SkinKey::ErrorSummary.section);
        const int64_t number = ButtonNumber(l.section);
        // Labels at or past the end of the button list are never shown, so their references don't
        // matter.
        const bool label = number > 0 && number < endNumber_ && Same(l.key, SkinKey::ButtonLabel.key);
        if (!message && !label) continue;
        // Only a whole number above 0 refers to a string. Anything else, such as a label written
        // out, gives -1 here and is taken as plain text.
        const int32_t reference = StrToIntDef(l.value, -1);
        if (reference <= 0) continue;
        const std::string what = "[" + l.section + "] " + l.key + " refers to string " + std::to_string(reference);
        const std::string fallback = label ? ": the label is empty" : ": the default text shows";
        if (table.empty()) {
            Add(static_cast<int>(l.line), ESeverity::Warning, "no-talk-table",
                what + ", but there is no talk table" + fallback, "put vendra.tlk into the game folder, or name one with --tlk");
        } else if (reference >= form.talkTable.Header().stringCount) {
            Add(static_cast<int>(l.line), ESeverity::Warning, "text-reference-range",
                what + ", past the " + std::to_string(form.talkTable.Header().stringCount) + " strings of " + shownTable +
                    fallback);
        } else if (form.talkTable.GetString(reference).empty()) {
            Add(static_cast<int>(l.line), ESeverity::Warning, "text-reference-empty",
                what + ", which is empty in " + shownTable + fallback);
        }
    }
}

void CSkinChecker::CheckLabels(TfrmSkinProbe& form, const std::string& table)
{
    if (!form.labelFont || !form_->buttons) return;
    const std::string in = table.empty() ? std::string(" without a talk table")
                                         : " in " + DisplayPath(table, folder_) + " (language " +
                                               std::to_string(form.talkTable.Header().languageId) + ")";
    const UINT charSet = form.labelFont->Handle() ? form.labelFont->Handle()->charSet : ANSI_CHARSET;
    for (const SButton& button : buttons_) {
        if (button.index < 0) continue;
        // The rectangles come from form_, whose list the indexes were made for in CheckButtons;
        // `form` may be another load of the skin and serves for the texts and the font.
        const TRect& r = (*form_->buttons)[static_cast<size_t>(button.index)]->rect;
        const std::string label = form.ReadText(SkinKey::ButtonLabel, button.section);
        if (label.empty()) continue;
        const int line = KeyLine(SkinKey::ButtonLabel, button.section);
        const std::string shown = Quoted(CharSetTextToUtf8(label, charSet));
        TRect extent{0, 0, 0, 0};
        // Measures without drawing. The rectangle starts at 0, so Right is the width of the text.
        DrawTextA(form.Canvas()->Handle(), label.c_str(), -1, &extent, DT_SINGLELINE | DT_CALCRECT);
        const int64_t width = int64_t{r.Right} - r.Left;
        if (extent.Right > width)
            Add(line, ESeverity::Warning, "label-too-wide",
                "[" + button.section + "] label " + shown + in + " is " + std::to_string(extent.Right) +
                    " pixels wide, " + std::to_string(extent.Right - width) + " more than its " + std::to_string(width) +
                    "-pixel button: it is cut at both sides",
                "shorten the text, or make the button wider");
        // Asked separately from the width, since a label that fits can still hold letters the font
        // can't draw.
        const std::vector<uint32_t> missing = MissingGlyphs(form.labelFont->Handle(), label);
        if (!missing.empty()) {
            std::string letters;
            for (uint32_t c : missing) letters += (letters.empty() ? "" : ", ") + Codepoint(c);
            Add(line, ESeverity::Warning, "missing-glyph",
                "[" + button.section + "] label " + shown + in + " has letters the label font has no glyph for: " + letters,
                "U+FFFD is a byte the language's code page has no letter for; the talk table's texts must be in the "
                "code page " + CharSetCodePage(charSet));
        }
    }
}

}  // namespace

namespace {

std::string Factor(double factor)
{
    char text[16];
    std::snprintf(text, sizeof text, "%g", factor);
    return text;
}

}  // namespace

std::string MemoryTable(const std::vector<SMemoryRow>& rows)
{
    // There are no rows unless the memory was counted, and then there is no heading either.
    if (rows.empty()) return std::string();
    std::string table = "memory in bytes at each scale, where the skin holds the most (the load budget of " +
                        std::to_string(kLoadBudget) + " bytes counts pictures and sounds, not the canvas):\n";
    char line[200];
    // The widths must match those of the row format below. The budget column is 7 wide: six for
    // the number and one for the percent sign.
    std::snprintf(line, sizeof line, "%-6s %-7s %-11s %11s %11s %11s %11s %7s\n", "scale", "moment", "window",
                  "pictures", "canvas", "sounds", "total", "budget");
    table += line;
    for (const SMemoryRow& r : rows) {
        const std::string window = std::to_string(r.width) + "x" + std::to_string(r.height);
        // The share is taken from Budgeted and not from Total, as the canvas is shown but does not
        // count against the budget.
        std::snprintf(line, sizeof line, "%-6s %-7s %-11s %11s %11s %11s %11s %6.1f%%%s\n", Factor(r.factor).c_str(),
                      r.moment, window.c_str(), std::to_string(r.pictures).c_str(), std::to_string(r.canvas).c_str(),
                      std::to_string(r.sounds).c_str(), std::to_string(r.Total()).c_str(),
                      100.0 * static_cast<double>(r.Budgeted()) / static_cast<double>(kLoadBudget),
                      r.Budgeted() > kLoadBudget ? "  over the budget: what is loaded past it is missing" : "");
        table += line;
    }
    return table;
}

std::string MemoryJson(const std::vector<SMemoryRow>& rows)
{
    if (rows.empty()) return std::string();
    std::string items;
    for (const SMemoryRow& r : rows) {
        // The separator goes in front of each row but the first, so no comma is left at the end,
        // which JSON forbids.
        if (!items.empty()) items += ",\n";
        items += "    {\"scale\": " + Factor(r.factor) + ", \"moment\": \"" + r.moment + "\", \"width\": " +
                 std::to_string(r.width) + ", \"height\": " + std::to_string(r.height) + ", \"pictures\": " +
                 std::to_string(r.pictures) + ", \"canvas\": " + std::to_string(r.canvas) + ", \"sounds\": " +
                 std::to_string(r.sounds) + ", \"total\": " + std::to_string(r.Total()) + "}";
    }
    // Two members without the braces around them: the caller has to place them inside an object.
    return "\"loadBudget\": " + std::to_string(kLoadBudget) + ",\n  \"memory\": [\n" + items + "\n  ]";
}

SCheckResult CheckSkin(const SCheckOptions& options)
{
    SCheckResult result;
    CSkinChecker checker(options, result);
    // Leaves the process in the game folder when it could be entered, so relative paths mean
    // something else to the caller afterwards.
    checker.Run();
    return result;
}

}  // namespace tarnis
