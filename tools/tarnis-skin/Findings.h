#pragma once
// What `tarnis-skin check` found, and how it is told: one line per finding in
// the style of a compiler ("launcher/launcher.ini:14: error: ..."), or one
// JSON document for editors and build scripts.
#include <cstdio>
#include <string>
#include <vector>

namespace tarnis {

enum class ESeverity { Note, Warning, Error };

struct SFinding {
    std::string file;  // relative to the game folder, "/" separated
    int line = 0;      // 1-based; 0 when the finding is about the whole file
    ESeverity severity = ESeverity::Warning;
    std::string code;  // short and stable, for scripts ("unknown-key")
    std::string message;
    std::string hint;  // may be empty
};

const char* SeverityName(ESeverity severity);

// 0 with nothing worse than notes, 1 with warnings only, 2 with errors.
int ExitCodeOf(const std::vector<SFinding>& findings);

void PrintFindings(std::FILE* out, const std::vector<SFinding>& findings);
// `more`: further members of the document, already written (none when empty).
std::string FindingsJson(const std::vector<SFinding>& findings, const std::string& gameFolder,
                         const std::string& more = std::string());

// A text as a JSON string literal (UTF-8 in, control characters escaped).
std::string JsonString(const std::string& text);

}  // namespace tarnis
