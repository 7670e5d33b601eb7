#pragma once
// Lays out a game folder for the launcher's tests and the demo: the skin
// (launcher\launcher.ini and its bitmaps), the talk table, "vessik.key", the
// game program "tarnis.exe" as a Windows image with a version resource, the
// "data" folder, and recording scripts in place of the other programs.
//
// A recording program appends one record per start to a log file:
//   start <program file name>
//   path <program path as started>
//   arg <argument>            (one line per argument)
//   cwd <current folder>
//   mutex <result>            (when TARNIS_MUTEX_PROBE names a program that
//                              tries the mutex and prints what it got)
//   end <program file name>   (after its action)
// The Windows runner recorder (pointed to by WINE) records the Windows program
// it was asked to run in the same way. Asked for Wine's own tools, it answers
// as they do: "winepath -w /a/b" prints "Z:\a\b"; "reg" keeps one value per
// registry view in "<log>.regvalue32" and "<log>.regvalue64" ("reg add" writes
// it, "reg query" prints it or fails when there is none) and appends each of
// its command lines to "<log>.reg". "reg add" waits (at most 20 s) while
// "<log>.reghold" exists, then adds "registry <value>" to the log.
#include <cstdint>
#include <string>
#include <vector>

#include "writers/PeWriter.h"
#include "writers/TalkTableWriter.h"

// What a recording program does after it has recorded its start.
enum class ERecorderAction {
    None,
    Configure,        // sets [config] firstrun=0 in "tarnis.ini" of its current folder
    WaitForRelease,   // waits (at most 20 s) until the file "<log>.release" exists
};

// One recorded start.
struct SRecordedStart {
    std::string program;  // file name
    std::string path;     // path it was started by
    std::vector<std::string> arguments;
    std::string folder;   // current folder (physical path)
    std::string mutex;    // what the program got when it tried the launcher's mutex
    std::string environment;  // the variables a recorder was asked to report, as it wrote them
    bool ended = false;   // its action is done
};

class GameFolder {
public:
    // `path` is created (with its parents) when missing; it may hold blanks,
    // quotes and shell characters. `logPath` is where recorders write.
    GameFolder(const std::string& path, const std::string& logPath);

    // The folder with a trailing separator ("/" unless it was given one).
    const std::string& Path() const { return path_; }
    const std::string& LogPath() const { return logPath_; }

    // A complete installation with the standard skin in the "launcher" folder:
    // 400x300 background, five 100x30 buttons, version at (320, 280), loader
    // picture "loader.bmp" (640x480) with a delay of 15 s, recording
    // "tnconfig.exe" (configures) and "tnupdate.exe"; game version 2.1.5.0.
    bool WriteStandardGame() const;

    // Single parts. Relative names use "/" and are created with their folders.
    bool WriteFile(const std::string& relative, const std::string& bytes) const;
    bool Remove(const std::string& relative) const;  // file or (empty) folder
    bool MakeFolder(const std::string& relative) const;
    // A 24-bit bitmap of one colour (0x00RRGGBB).
    bool WriteBitmap(const std::string& relative, int32_t width, int32_t height, uint32_t colour) const;
    bool WriteSkin(const std::string& iniText, const std::string& relative = "launcher/launcher.ini") const;
    bool WriteTalkTable(const TalkTableContents& tableContents) const;             // "vendra.tlk"
    bool WriteGameProgram(const PeOptions& options = {}) const;       // "tarnis.exe"
    bool WriteSettings(const std::string& iniText) const;             // "tarnis.ini"
    bool WriteRecorder(const std::string& relative, ERecorderAction action) const;

    // A runner for Windows programs that records the program it was given.
    static bool WriteWineRecorder(const std::string& path, const std::string& logPath);

    // The standard skin description (see WriteStandardGame).
    static std::string StandardSkin();

    // The starts recorded in the log so far, in order.
    std::vector<SRecordedStart> ReadLog() const;
    // The same, after waiting (at most 10 s) until `count` of them are
    // recorded whole (their look at the mutex is the last part).
    std::vector<SRecordedStart> WaitForStarts(size_t count) const;
    // Lets recorders waiting for release end.
    bool Release() const;

private:
    std::string path_;
    std::string logPath_;
};

// A text quoted for the POSIX shell.
std::string ShellQuote(const std::string& text);
