// docs/skin-format.md against the launcher's own table of sections and keys
// (skin/SkinDescription.h): every key of the table has its row, under its
// section's heading, with the table's default; the document names no key
// and no section the launcher does not read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "skin/SkinDescription.h"

using namespace tarnis;

namespace {

// Reads the Markdown document into a map from section to key to row, then compares it in both
// directions with kSkinKeys. ReadDocument walks the file line by line and relies on
// SectionOfHeading, Cells and Trim to take headings and rows apart. The test then looks up the
// launcher's keys in that map, and afterwards the document's rows and headings in the launcher's
// set. Faults are gathered as text in one list and not asserted one by one, so a single run names
// them together. The document is found through the environment variable TARNIS_SOURCE_DIR, which
// must be set.
struct TDocRow {
    std::string type, defaultValue, readBy, what;
    int line = 0;
};

// Section as the table names it ("Button" for every button) -> key -> row.
using TDocKeys = std::map<std::string, std::map<std::string, TDocRow>>;

// Compared with whole lines, character for character: a header with other spacing opens no table,
// and the rows below it are not read.
const char kKeyTableHeader[] = "| key | type | default | read by | what it does |";

// Strips spaces and tabs only. Text made of nothing else returns early, because substr would throw
// if given npos as its start.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A cell is stored when the bar after it is reached, so a row needs its closing bar: "| a | b"
// yields only "a". A bar inside a cell splits it, as there is no escape.
std::vector<std::string> Cells(const std::string& row)
{
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < row.size(); ++i) {  // past the leading "|"
        if (row[i] == '|') {
            cells.push_back(Trim(cell));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return cells;
}

// The section a "## `[Name]`..." heading describes: "Button" for the button
// sections' "## `[Button1]`, `[Button2]`, ...", empty for any other heading.
std::string SectionOfHeading(const std::string& heading)
{
    // For "## `[Button1]`, ..." open is 3 and close is 12, so the name is the 7 characters from
    // position 5. Only the first bracketed name counts.
    const size_t open = heading.find("`[");
    if (heading.rfind("## ", 0) != 0 || open == std::string::npos) return std::string();
    const size_t close = heading.find("]`", open);
    if (close == std::string::npos) return std::string();
    const std::string name = heading.substr(open + 2, close - open - 2);
    return name == "Button1" ? "Button" : name;
}

// The key tables of the document, with any fault of their form in `faults`.
TDocKeys ReadDocument(std::istream& in, std::vector<std::string>& faults, std::set<std::string>& sections)
{
    TDocKeys keys;
    std::string line, section;
    bool inKeyTable = false;
    for (int number = 1; std::getline(in, line); ++number) {
        // The space belongs to the test: a "### " heading does not match, so it ends a table but
        // leaves the section in force.
        if (line.rfind("## ", 0) == 0) {
            section = SectionOfHeading(line);
            if (!section.empty()) sections.insert(section);
            inKeyTable = false;
            continue;
        }
        if (line == kKeyTableHeader) {
            // The fault does not stop the reading; the rows that follow are stored under the empty
            // section name.
            if (section.empty())
                faults.push_back("line " + std::to_string(number) + ": a key table under no section heading");
            inKeyTable = true;
            continue;
        }
        if (!inKeyTable) continue;
        if (line.rfind("|", 0) != 0) {
            inKeyTable = false;
            continue;
        }
        // Only a separator written without a space after the bar is skipped here; "| --- |" would
        // go on to be judged as a key row.
        if (line.rfind("|---", 0) == 0) continue;
        const std::vector<std::string> cells = Cells(line);
        const std::string where = "line " + std::to_string(number) + ": ";
        if (cells.size() != 5) {
            faults.push_back(where + "a key row has " + std::to_string(cells.size()) + " cells, not 5");
            continue;
        }
        const std::string& name = cells[0];
        // Three characters are two backticks and at least one between them. The length is tested
        // first, since front() and back() must not be called on an empty cell.
        if (name.size() < 3 || name.front() != '`' || name.back() != '`') {
            faults.push_back(where + "the key " + name + " is not written as `key`");
            continue;
        }
        const std::string key = name.substr(1, name.size() - 2);
        // A repeated key is reported, and the later row then replaces the earlier one in the map.
        if (keys[section].count(key)) faults.push_back(where + "[" + section + "] " + key + " has two rows");
        keys[section][key] = TDocRow{cells[1], cells[2], cells[3], cells[4], number};
    }
    return keys;
}

TEST(SkinFormatDoc, DescribesEveryKeyTheLauncherReadsWithItsDefaultAndNoOther)
{
    const char* source = std::getenv("TARNIS_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "TARNIS_SOURCE_DIR not set";
    const std::string path = std::string(source) + "/docs/skin-format.md";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path << " cannot be read";

    std::vector<std::string> faults;
    std::set<std::string> docSections;
    const TDocKeys doc = ReadDocument(in, faults, docSections);

    std::map<std::string, std::set<std::string>> known;
    for (const SSkinKey* key : kSkinKeys) {
        known[key->section].insert(key->key);
        const std::string name = std::string("[") + key->section + "] " + key->key;
        const auto section = doc.find(key->section);
        // A section can have a heading but no rows, so headings are looked up in their own set.
        // Without its heading a key gets this one fault and skips the row checks.
        if (!docSections.count(key->section)) {
            faults.push_back(name + ": no heading ## `[" +
                             (std::string(key->section) == "Button" ? "Button1" : key->section) + "]`");
            continue;
        }
        const auto row = section == doc.end() ? nullptr : &section->second;
        // `row` is null when the heading exists but no key row was read under it.
        if (!row || !row->count(key->key)) {
            faults.push_back(name + ": no row | `" + key->key + "` | under its heading");
            continue;
        }
        const TDocRow& found = row->at(key->key);
        const std::string where = "line " + std::to_string(found.line) + ": " + name;
        // A key without a default must have a cell that begins with the word empty. Only the
        // beginning is compared, so "`-1` (none)" satisfies a default of -1, while "`-10`" does
        // not, because the closing backtick is part of the wanted text.
        const std::string wanted = *key->defaultValue ? std::string("`") + key->defaultValue + "`" : "empty";
        if (found.defaultValue.rfind(wanted, 0) != 0)
            faults.push_back(where + ": the default reads \"" + found.defaultValue + "\", not " + wanted);
        if (found.type.empty() || found.readBy.empty() || found.what.empty())
            faults.push_back(where + ": its type, reader or meaning is empty");
    }
    // The opposite direction: rows whose section or key is absent from the launcher's table.
    for (const auto& [section, rows] : doc) {
        const auto keys = known.find(section);
        for (const auto& [key, row] : rows) {
            if (keys == known.end() || !keys->second.count(key))
                faults.push_back("line " + std::to_string(row.line) + ": [" + section + "] " + key +
                                 " is no key the launcher reads (skin/SkinDescription.h)");
        }
    }
    // Catches an unknown section that has a heading but no key rows, which the loop over the rows
    // cannot see.
    for (const std::string& section : docSections) {
        if (!known.count(section)) faults.push_back("## `[" + section + "]`: no section the launcher reads");
    }

    std::ostringstream report;
    for (const std::string& fault : faults) report << "\n  " << fault;
    EXPECT_TRUE(faults.empty()) << path << ":" << report.str();
}

}  // namespace
