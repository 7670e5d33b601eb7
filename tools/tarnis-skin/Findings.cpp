/*
 * Turns a list of findings into an exit code, lines of text or a JSON document. Each form goes
 * through the list in the order given, without sorting it, and the text and the JSON share the
 * words of SeverityName.
 */
#include "tools/tarnis-skin/Findings.h"

namespace tarnis {

const char* SeverityName(ESeverity severity)
{
    switch (severity) {
    case ESeverity::Note: return "note";
    case ESeverity::Warning: return "warning";
    case ESeverity::Error: return "error";
    }
    return "note";
}

int ExitCodeOf(const std::vector<SFinding>& findings)
{
    int code = 0;
    for (const SFinding& f : findings) {
        // Nothing outranks an error, so it ends the search; after a warning the loop goes on, as
        // an error may still follow.
        if (f.severity == ESeverity::Error) return 2;
        if (f.severity == ESeverity::Warning) code = 1;
    }
    return code;
}

void PrintFindings(std::FILE* out, const std::vector<SFinding>& findings)
{
    for (const SFinding& f : findings) {
        std::string where = f.file;
        if (f.line > 0) where += ":" + std::to_string(f.line);
        std::fprintf(out, "%s: %s: %s\n", where.c_str(), SeverityName(f.severity), f.message.c_str());
        if (!f.hint.empty()) std::fprintf(out, "    hint: %s\n", f.hint.c_str());
    }
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Tested on the unsigned value: as a signed char, a UTF-8 byte such as 0xC3 would be
            // negative and be escaped too. The escape takes six characters and a terminator, which
            // fit the buffer.
            if (u < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string FindingsJson(const std::vector<SFinding>& findings, const std::string& gameFolder,
                         const std::string& more)
{
    int errors = 0, warnings = 0;
    std::string items;
    for (const SFinding& f : findings) {
        if (f.severity == ESeverity::Error) ++errors;
        if (f.severity == ESeverity::Warning) ++warnings;
        if (!items.empty()) items += ",\n";
        items += "    {\"file\": " + JsonString(f.file) + ", \"line\": " + std::to_string(f.line) +
                 ", \"severity\": \"" + SeverityName(f.severity) + "\", \"code\": " + JsonString(f.code) +
                 ", \"message\": " + JsonString(f.message) + ", \"hint\": " + JsonString(f.hint) + "}";
    }
    // `more` is put in as it stands, after a comma added here, so it must be complete members
    // without a comma at either end. An empty list is written as [].
    return "{\n  \"gameFolder\": " + JsonString(gameFolder) + ",\n  \"errors\": " + std::to_string(errors) +
           ",\n  \"warnings\": " + std::to_string(warnings) + ",\n  \"findings\": [" +
           (items.empty() ? "" : "\n" + items + "\n  ") + "]" + (more.empty() ? "" : ",\n  " + more) + "\n}\n";
}

}  // namespace tarnis
