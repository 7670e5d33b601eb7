/*
 * Lays out a game folder for the launcher tests, with shell scripts in place of programs, and
 * reads back what those scripts recorded. Each script appends tagged lines to one shared log, and
 * ReadLog turns them into one record for each start, while WaitForStarts polls until enough
 * records are whole. The tags are thus a contract between the script texts and ReadLog, and both
 * sides must change together. Files named after the log with a suffix carry signals and registry
 * values between a test and a running script.
 */
#include "tests/support/GameFolder.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/formats/BmpDecoder.h"
#include "writers/BmpWriter.h"

using namespace tarnis;

namespace fs = std::filesystem;

namespace {

// Replaces the whole file and creates its parent folders first. An error from creating them is not
// looked at, because opening the file then fails and gives false.
bool SaveText(const std::string& path, const std::string& bytes)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so the stream is checked only afterwards; a full
    // disk may show up no earlier than here.
    out.close();
    return static_cast<bool>(out);
}

// The launcher starts these scripts as programs, so they need the execute bit, which a newly
// written file lacks.
bool SaveScript(const std::string& path, const std::string& text)
{
    return SaveText(path, text) && chmod(path.c_str(), 0755) == 0;
}

// Records the start of `name`, its path and arguments, and the current folder.
std::string RecordLines(const std::string& logPath)
{
    // The script must have set $name and $path before these lines, and "$@" must hold only the
    // program's arguments. The mutex line comes last because WaitForStarts takes it as the sign
    // that a record is whole; without TARNIS_MUTEX_PROBE it is never written, and the wait runs to
    // its deadline.
    return "log=" + ShellQuote(logPath) +
           "\n"
           "{\n"
           "  printf 'start %s\\n' \"$name\"\n"
           "  printf 'path %s\\n' \"$path\"\n"
           "  for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
           "  printf 'cwd %s\\n' \"$(pwd -P)\"\n"
           "  if [ -n \"$TARNIS_MUTEX_PROBE\" ]; then printf 'mutex %s\\n' \"$(\"$TARNIS_MUTEX_PROBE\" try)\"; fi\n"
           "} >> \"$log\"\n";
}

std::string ActionLines(ERecorderAction action)
{
    switch (action) {
    case ERecorderAction::Configure:
        // The path is relative, so the settings land in the game folder only if the launcher
        // started the program with that as its current folder.
        return "printf '[config]\\nfirstrun=0\\n' > tarnis.ini\n";
    // Waits for the file that Release() creates. 1000 sleeps of 0.02 seconds give up after about
    // 20 seconds.
    case ERecorderAction::WaitForRelease:
        // Bounded, so a test that fails never leaves it behind for long.
        return "i=0\n"
               "while [ ! -e \"$log.release\" ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done\n";
    case ERecorderAction::None:
        break;
    }
    return "";
}

}  // namespace

// Makes one shell word of any text, so that blanks, $ and backslashes stay as they are. Empty text
// gives '' and not a missing word.
std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        // Nothing can be escaped within single quotes, so the quoting is closed, an escaped quote
        // added and the quoting opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The path is kept with a separator at its end, since the methods simply append relative names to
// it. An empty path stays empty and means the current folder; adding a slash would make it the
// root.
GameFolder::GameFolder(const std::string& path, const std::string& logPath)
    : path_(path.empty() || path.back() == '/' || path.back() == '\\' ? path : path + "/"), logPath_(logPath)
{
    std::error_code ec;
    fs::create_directories(path_, ec);
}

bool GameFolder::WriteFile(const std::string& relative, const std::string& bytes) const
{
    return SaveText(path_ + relative, bytes);
}

// Gives false both on an error and when there was nothing to remove.
bool GameFolder::Remove(const std::string& relative) const
{
    std::error_code ec;
    return fs::remove(path_ + relative, ec);
}

bool GameFolder::MakeFolder(const std::string& relative) const
{
    std::error_code ec;
    fs::create_directories(path_ + relative, ec);
    // Asks for the result instead of using create_directories' own, which is false for a folder
    // that already exists.
    return fs::is_directory(path_ + relative, ec);
}

bool GameFolder::WriteBitmap(const std::string& relative, int32_t width, int32_t height, uint32_t colour) const
{
    TBitmapImage image;
    image.width = width;
    image.height = height;
    // Both sizes are widened before the product, so it can't overflow 32 bits. They must not be
    // negative, as the cast would turn them into huge counts.
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), colour);
    return WriteFile(relative, WriteBmp24(image));
}

bool GameFolder::WriteSkin(const std::string& iniText, const std::string& relative) const
{
    return WriteFile(relative, iniText);
}

bool GameFolder::WriteTalkTable(const TalkTableContents& tableContents) const
{
    // The leading :: picks the free function; without it the name would find this method.
    return WriteFile("vendra.tlk", ::WriteTalkTable(tableContents));
}

bool GameFolder::WriteGameProgram(const PeOptions& options) const
{
    return WriteFile("tarnis.exe", WritePe(options).bytes);
}

bool GameFolder::WriteSettings(const std::string& iniText) const
{
    return WriteFile("tarnis.ini", iniText);
}

// The script takes its name from the last part of its own path, records the start, performs the
// action and only then writes the end line. A record marked ended therefore means that the action
// is over too.
bool GameFolder::WriteRecorder(const std::string& relative, ERecorderAction action) const
{
    const std::string script = "#!/bin/sh\n"
                               "name=${0##*/}\n"
                               "path=$0\n" +
                               RecordLines(logPath_) + ActionLines(action) +
                               "printf 'end %s\\n' \"$name\" >> \"$log\"\n";
    return SaveScript(path_ + relative, script);
}

// The script's first argument chooses its part: winepath, reg or a program to record. A registry
// value is kept in a file named after the log and the number behind /reg:, so the views stay
// apart, and a query for one never added exits with 1. The positions $6, $9 and ${11} follow the
// order of the launcher's arguments and break if that changes. While a file with the suffix
// .reghold exists, an add waits, for about 20 seconds at most.
bool GameFolder::WriteWineRecorder(const std::string& path, const std::string& logPath)
{
    // The runner gets the Windows program's path, then its arguments. Wine's
    // own tools answer as Wine's do, from a registry of one value.
    const std::string script = "#!/bin/sh\n"
                               "log=" + ShellQuote(logPath) + "\n"
                               "case \"$1\" in\n"
                               "winepath)\n"
                               "  [ \"$2\" = -w ] || exit 1\n"
                               "  printf 'Z:%s\\r\\n' \"$(printf '%s' \"$3\" | tr / '\\\\')\"\n"
                               "  exit 0;;\n"
                               "reg)\n"
                               "  printf '%s\\n' \"$*\" >> \"$log.reg\"\n"
                               "  case \"$2\" in\n"
                               "  query)\n"
                               "    [ -f \"$log.regvalue${6#/reg:}\" ] || exit 1\n"
                               "    printf '\\r\\n%s\\r\\n    %s    REG_SZ    %s\\r\\n\\r\\n' \"$3\" \"$5\" \"$(cat \"$log.regvalue${6#/reg:}\")\"\n"
                               "    exit 0;;\n"
                               "  add)\n"
                               "    i=0\n"
                               "    while [ -e \"$log.reghold\" ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done\n"
                               "    printf '%s' \"$9\" > \"$log.regvalue${11#/reg:}\"\n"
                               "    printf 'registry %s\\n' \"$9\" >> \"$log\"\n"
                               "    exit 0;;\n"
                               "  esac\n"
                               "  exit 1;;\n"
                               "esac\n"
                               "path=$1\n"
                               "name=${1##*/}\n"
                               "shift\n" +
                               RecordLines(logPath) + "printf 'end %s\\n' \"$name\" >> \"$log\"\n";
    // The shift before the record lines drops the program's path, so that only its own arguments
    // are logged.
    return SaveScript(path, script);
}

// The [Loader] section has to stay last: SkinWithLoader replaces everything after its heading.
std::string GameFolder::StandardSkin()
{
    return "[General]\n"
           "background=background.bmp\n"
           "BackgroundSound=\n"
           "ClickSound=\n"
           "[Messages]\n"
           "Caption=Tarnis Launcher\n"
           "[Button1]\nx=20\ny=20\nlabel=Play\n"
           "[Button2]\nx=20\ny=60\nlabel=Configure\n"
           "[Button3]\nx=20\ny=100\nlabel=Update\n"
           "[Button4]\nx=20\ny=140\nlabel=Quit\n"
           "[Button5]\nx=20\ny=180\nlabel=Other\n"
           "[Version]\nx=320\ny=280\n"
           "[Loader]\nbackground=loader.bmp\nDelay=15\n";
}

// Stops at the first file that can't be written. The game program is a PE image and not a
// recorder, so a test that wants its start logged has to replace it.
bool GameFolder::WriteStandardGame() const
{
    PeOptions version;
    version.version[0] = 2;
    version.version[1] = 1;
    version.version[2] = 5;
    version.version[3] = 0;
    return WriteSkin(StandardSkin()) && WriteBitmap("launcher/background.bmp", 400, 300, 0x000080) &&
           WriteBitmap("launcher/button_up.bmp", 100, 30, 0x404040) &&
           WriteBitmap("launcher/button_over.bmp", 100, 30, 0x808080) &&
           WriteBitmap("launcher/button_down.bmp", 100, 30, 0xC0C0C0) &&
           WriteBitmap("launcher/loader.bmp", 640, 480, 0x008000) &&
           WriteTalkTable(TalkTableContents().Texts({"", "Play", "Configure"})) && WriteFile("vessik.key", "key") &&
           WriteGameProgram(version) && MakeFolder("data") &&
           WriteRecorder("tnconfig.exe", ERecorderAction::Configure) &&
           WriteRecorder("tnupdate.exe", ERecorderAction::None);
}

// Returns once the log has at least `count` starts and each is recorded whole, or after ten
// seconds with whatever is there, so the caller must check the size.
std::vector<SRecordedStart> GameFolder::WaitForStarts(size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::vector<SRecordedStart> starts = ReadLog();
        bool whole = starts.size() >= count;
        for (const SRecordedStart& start : starts) whole = whole && !start.mutex.empty();
        if (whole || std::chrono::steady_clock::now() > deadline) return starts;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Reads the whole log afresh on each call; a log that doesn't exist yet gives no starts. Tags it
// doesn't know, such as the registry lines of the Wine script, are passed over.
std::vector<SRecordedStart> GameFolder::ReadLog() const
{
    std::vector<SRecordedStart> starts;
    std::ifstream in(logPath_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first blank separates, so "arg a b" gives the value "a b", and "arg " an empty
        // argument that still counts.
        const size_t blank = line.find(' ');
        const std::string tag = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (tag == "start") {
            starts.push_back({});
            starts.back().program = value;
        } else if (starts.empty()) {
            continue;
        } else if (tag == "path") {
            starts.back().path = value;
        } else if (tag == "arg") {
            starts.back().arguments.push_back(value);
        } else if (tag == "cwd") {
            starts.back().folder = value;
        } else if (tag == "mutex") {
            starts.back().mutex = value;
        } else if (tag == "env") {
            starts.back().environment = value;
        } else if (tag == "end") {
            // Another program may have started in the meantime, so the end is matched by name from
            // the newest start back. After start A, start B, end A it is the first record that is
            // marked.
            for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
                if (it->program == value && !it->ended) {
                    it->ended = true;
                    break;
                }
            }
        }
    }
    return starts;
}

// Only the file's existence counts, not its content. It stays in place, so later waiting recorders
// with the same log don't wait at all.
bool GameFolder::Release() const
{
    return SaveText(logPath_ + ".release", "");
}
