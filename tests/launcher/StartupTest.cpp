// Start-up: where the skin is found, the settings file, the single instance,
// the installation check, the registry value and the version text.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/Launcher.h"
#include "launcher/Main.h"
#include "platform/Testing.h"
#include "tests/launcher/LauncherFixture.h"

using namespace tarnis;

namespace {

std::string SkinWithCaption(const std::string& caption)
{
    std::string skin = GameFolder::StandardSkin();
    const std::string from = "Caption=Tarnis Launcher";
    skin.replace(skin.find(from), from.size(), "Caption=" + caption);
    return skin;
}

// The real launcher, copied into `folder` and started there as a user would
// start it, with `environment` (env(1)'s arguments) changed: what it printed
// (kept in `root`). Fails the test when it does not end with 0 within 20 s.
std::string RunProgramIn(const std::string& folder, const std::string& root, const std::string& environment)
{
    std::error_code ec;
    std::filesystem::copy_file(TARNIS_LAUNCHER, folder + "tarnis-launcher",
                               std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    const std::string output = root + "/program.out";
    const std::string command = "cd " + ShellQuote(folder) + " && env " + environment +
                                " ASAN_OPTIONS=detect_leaks=0 timeout 20 ./tarnis-launcher >" + ShellQuote(output) +
                                " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "124: it did not end";
    std::ifstream out(output);
    return std::string((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(LauncherTest, CompleteInstallationShowsTheMenuWithVersionAndRegistersTheFolder)
{
    Start();
    ASSERT_NE(frmMain, nullptr);
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(frmMain->Visible());
    EXPECT_EQ(frmMain->Width(), 400);
    EXPECT_EQ(frmMain->Height(), 300);
    ASSERT_NE(frmMain->buttons, nullptr);
    EXPECT_EQ(frmMain->buttons->size(), 5u);
    EXPECT_EQ(frmMain->versionText, "v2.15");
    EXPECT_EQ(frmMain->Caption(), "Tarnis Launcher");
    EXPECT_EQ(RegisteredPath(), root_ + "/game");
    // This launcher owns the mutex now.
    EXPECT_EQ(ProbeMutex(), "timeout");
}

struct SkinPlaceCase {
    const char* name;
    bool inSkinFolder;     // launcher/launcher.ini
    bool besideProgram;    // launcher.ini
    bool folderInSkinFolder;  // a folder launcher/launcher.ini
    const char* expectedCaption;
};

void PrintTo(const SkinPlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkinPlaceTest : public LauncherTest, public ::testing::WithParamInterface<SkinPlaceCase> {};

TEST_P(SkinPlaceTest, SkinFolderDescriptionWinsOverTheOneBesideTheProgram)
{
    const SkinPlaceCase& c = GetParam();
    ASSERT_TRUE(game_->Remove("launcher/launcher.ini"));
    if (c.inSkinFolder) {
        ASSERT_TRUE(game_->WriteSkin(SkinWithCaption("skin folder")));
    }
    if (c.besideProgram) {
        ASSERT_TRUE(game_->WriteSkin(SkinWithCaption("beside"), "launcher.ini"));
    }
    if (c.folderInSkinFolder) {
        ASSERT_TRUE(game_->MakeFolder("launcher/launcher.ini"));
    }
    Start();
    ASSERT_NE(frmMain, nullptr);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(frmMain->Caption(), c.expectedCaption);
    EXPECT_EQ(Application->Title(), c.expectedCaption);
    const std::string base = root_ + "/game";
    EXPECT_EQ(frmMain->iniFileName,
              base + (std::string(c.expectedCaption) == "skin folder" ? "\\launcher\\launcher.ini" : "\\launcher.ini"));
}

INSTANTIATE_TEST_SUITE_P(Places, SkinPlaceTest,
                         ::testing::Values(SkinPlaceCase{"Both", true, true, false, "skin folder"},
                                           SkinPlaceCase{"SkinFolderOnly", true, false, false, "skin folder"},
                                           SkinPlaceCase{"BesideOnly", false, true, false, "beside"},
                                           SkinPlaceCase{"FolderNamedLikeIt", false, true, true, "beside"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherTest, ReadOnlySettingsFileIsWritableOnceStarted)
{
    ASSERT_TRUE(game_->WriteSettings("[config]\nfirstrun=0\n"));
    const std::string settings = game_->Path() + "tarnis.ini";
    ASSERT_EQ(chmod(settings.c_str(), 0444), 0);
    Start();
    struct stat st;
    ASSERT_EQ(stat(settings.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

TEST_F(LauncherTest, NoSettingsFileIsNoHindrance)
{
    Start();
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(Application->Terminated());
}

TEST_F(LauncherTest, MutexOwnedByAnotherProcessEndsTheLauncherSilently)
{
    MutexHolder holder("hold");
    ASSERT_EQ(holder.Result(), "owned");
    Start();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(Application->Terminated());
    ASSERT_NE(frmMain, nullptr);
    EXPECT_FALSE(frmMain->Visible());
    EXPECT_EQ(frmMain->instanceMutex, nullptr);
    // Nothing beyond the mutex was looked at.
    EXPECT_EQ(RegisteredPath(), "<none>");
    EXPECT_TRUE(frmMain->versionText.empty());
}

TEST_F(LauncherTest, AbandonedMutexStopsOneLauncherSilentlyAndTheNextStarts)
{
    // The mutex lives on in another process's handle while its owner ends
    // without releasing it.
    MutexHolder opener("open");
    ASSERT_EQ(opener.Result(), "open");
    {
        MutexHolder owner("abandon");
        ASSERT_EQ(owner.Result(), "owned");
    }
    Start();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(frmMain->Visible());
    EXPECT_EQ(frmMain->instanceMutex, nullptr);
    EXPECT_EQ(RegisteredPath(), "<none>");
    app_.reset();
    Start();
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(LauncherTest, SecondLauncherBesideARunningOneEndsSilently)
{
    Start();
    ASSERT_FALSE(Application->Terminated());
    // The mutex is per process: a second launcher is another process.
    MutexHolder second("try");
    EXPECT_EQ(second.Result(), "timeout");

    // The real program, started as a user would start it beside the first:
    // it ends at once with nothing said, and looks at nothing past the mutex
    // (the registry value, written by the first, is not written again).
    ASSERT_EQ(std::remove((root_ + "/config/tarnis/registry.ini").c_str()), 0);
    std::string said;
    ASSERT_NO_FATAL_FAILURE(said = RunProgramIn(game_->Path(), root_, "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy"));
    EXPECT_EQ(said, "");
    EXPECT_EQ(RegisteredPath(), "<none>");
    // The first launcher keeps its mutex.
    EXPECT_EQ(ProbeMutex(), "timeout");
}

struct BrokenInstallCase {
    const char* name;
    std::function<void(GameFolder&, const std::string& root)> breakIt;
    bool registryWritten;
};

void PrintTo(const BrokenInstallCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrokenInstallTest : public LauncherTest, public ::testing::WithParamInterface<BrokenInstallCase> {};

TEST_P(BrokenInstallTest, NotInstalledMessageEndsTheLauncher)
{
    const BrokenInstallCase& c = GetParam();
    c.breakIt(*game_, root_);
    Start();
    EXPECT_EQ(messages_, std::vector<std::string>{NotInstalledMessage()});
    EXPECT_EQ(captions_, std::vector<std::string>{"Tarnis Launcher"});
    EXPECT_TRUE(Application->Terminated());
    ASSERT_NE(frmMain, nullptr);
    EXPECT_FALSE(frmMain->Visible());
    EXPECT_EQ(RegisteredPath() != "<none>", c.registryWritten);
    // The mutex stays owned until the process ends.
    EXPECT_NE(frmMain->instanceMutex, nullptr);
    EXPECT_EQ(ProbeMutex(), "timeout");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenInstallTest,
    ::testing::Values(
        BrokenInstallCase{"NoKeyFile", [](GameFolder& g, const std::string&) { g.Remove("vessik.key"); }, false},
        BrokenInstallCase{"NoTalkTable", [](GameFolder& g, const std::string&) { g.Remove("vendra.tlk"); }, false},
        BrokenInstallCase{"NoGameProgram", [](GameFolder& g, const std::string&) { g.Remove("tarnis.exe"); }, false},
        BrokenInstallCase{"NoDataFolder", [](GameFolder& g, const std::string&) { g.Remove("data"); }, false},
        BrokenInstallCase{"GameProgramIsAFolder",
                          [](GameFolder& g, const std::string&) {
                              g.Remove("tarnis.exe");
                              g.MakeFolder("tarnis.exe");
                          },
                          false},
        BrokenInstallCase{"DataIsAFile",
                          [](GameFolder& g, const std::string&) {
                              g.Remove("data");
                              g.WriteFile("data", "x");
                          },
                          false},
        // A store below a file can't be made: the registry write fails.
        BrokenInstallCase{"RegistryNotWritable",
                          [](GameFolder& g, const std::string& root) {
                              (void)g;
                              GameFolder(root, root + "/calls.log").WriteFile("config", "a file, not a folder");
                          },
                          false},
        BrokenInstallCase{"GameWithoutVersion",
                          [](GameFolder& g, const std::string&) {
                              PeOptions options;
                              options.resource = PeOptions::Resource::WithoutVersion;
                              g.WriteGameProgram(options);
                          },
                          true},
        BrokenInstallCase{"GameNotAProgram",
                          [](GameFolder& g, const std::string&) { g.WriteFile("tarnis.exe", "MZ but nothing else"); },
                          true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherTest, NotInstalledMessageTakesItsTextsFromSkinAndTalkTable)
{
    std::string skin = GameFolder::StandardSkin();
    skin.replace(skin.find("Caption="), 0, "NotInstalled=Broken.\nErrorSummary=1\n");
    ASSERT_TRUE(game_->WriteSkin(skin));
    ASSERT_TRUE(game_->WriteTalkTable(TalkTableContents().Texts({"", "Reinstall it."})));
    ASSERT_TRUE(game_->Remove("data"));
    Start();
    EXPECT_EQ(messages_, std::vector<std::string>{"Broken.\n\nReinstall it."});
}

// Texts of one language, each as its code page writes it and as the user
// reads it (UTF-8), under the player's locale (LC_ALL), which on Linux gives
// the system's ANSI code page the Western language's texts are read in.
struct LanguageCase {
    const char* name;
    const char* locale;
    uint32_t language;
    bool captionInSkin;        // written literally in the skin description, else
    const char* captionBytes;  // in the talk table
    const char* captionUtf8;
    const char* messageBytes;  // written literally in the skin description
    const char* messageUtf8;
    const char* summaryBytes;  // in the talk table
    const char* summaryUtf8;
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class LanguageTest : public LauncherTest, public ::testing::WithParamInterface<LanguageCase> {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("LC_ALL");
        if (old) oldLocale_ = old;
        hadLocale_ = old != nullptr;
        setenv("LC_ALL", GetParam().locale, 1);
        LauncherTest::SetUp();
    }
    void TearDown() override
    {
        LauncherTest::TearDown();
        if (hadLocale_)
            setenv("LC_ALL", oldLocale_.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    std::string oldLocale_;
    bool hadLocale_ = false;
};

TEST_P(LanguageTest, MessageAndCaptionAreReadInTheCodePageOfTheLanguage)
{
    const LanguageCase& c = GetParam();
    std::string skin = GameFolder::StandardSkin();
    skin.replace(skin.find("Caption=Tarnis Launcher"), 23,
                 std::string("Caption=") + (c.captionInSkin ? c.captionBytes : "1") +
                     "\nErrorSummary=2\nNotInstalled=" + c.messageBytes);
    ASSERT_TRUE(game_->WriteSkin(skin));
    ASSERT_TRUE(game_->WriteTalkTable(
        TalkTableContents().Language(c.language).Texts({"", c.captionBytes, c.summaryBytes})));

    // A complete installation: the window's caption as the system shows it.
    Start();
    ASSERT_NE(frmMain, nullptr);
    ASSERT_TRUE(messages_.empty());
    EXPECT_EQ(PlatformTesting::WindowTitle(frmMain), c.captionUtf8);
    ReleaseInstanceMutex(frmMain->instanceMutex);
    app_.reset();

    // A broken one: the message and its caption as the user reads them.
    ASSERT_TRUE(game_->Remove("data"));
    Start();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], std::string(c.messageUtf8) + "\n\n" + c.summaryUtf8);
    EXPECT_EQ(captions_[0], c.captionUtf8);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LanguageTest,
    ::testing::Values(
        // "Zażółć", "Błąd", "gęślą jaźń" in Windows-1250
        LanguageCase{"Polish", "C", 5, false, "\x5A\x61\xBF\xF3\xB3\xE6", "Za\u017C\u00F3\u0142\u0107",
                     "\x42\xB3\xB9\x64", "B\u0142\u0105d",
                     "\x67\xEA\x9C\x6C\xB9\x20\x6A\x61\x9F\xF1", "g\u0119\u015Bl\u0105 ja\u017A\u0144"},
        // "한국어", "설치 오류", "다시 설치하십시오" in code page 949
        LanguageCase{"Korean", "ru_RU.UTF-8", 128, false, "\xC7\xD1\xB1\xB9\xBE\xEE", "\uD55C\uAD6D\uC5B4",
                     "\xBC\xB3\xC4\xA1\x20\xBF\xC0\xB7\xF9", "\uC124\uCE58 \uC624\uB958",
                     "\xB4\xD9\xBD\xC3\x20\xBC\xB3\xC4\xA1\xC7\xCF\xBD\xCA\xBD\xC3\xBF\xC0",
                     "\uB2E4\uC2DC \uC124\uCE58\uD558\uC2ED\uC2DC\uC624"},
        // The system's code page, under a Western locale: the same bytes read as Windows-1252
        LanguageCase{"Western", "C", 0, false, "\x5A\x61\xBF\xF3", "Za\u00BF\u00F3", "\xC4\x72\x67\x65\x72",
                     "\u00C4rger", "\x9C\x75\x76\x72\x65", "\u0153uvre"},
        // ... and under a Russian one, as Windows-1251: "Тарнис", "Ошибка", "Переустановите"
        // (the caption and the message written in the skin description)
        LanguageCase{"WesternOnARussianSystem", "ru_RU.UTF-8", 0, true, "\xD2\xE0\xF0\xED\xE8\xF1",
                     "\u0422\u0430\u0440\u043D\u0438\u0441", "\xCE\xF8\xE8\xE1\xEA\xE0",
                     "\u041E\u0448\u0438\u0431\u043A\u0430",
                     "\xCF\xE5\xF0\xE5\xF3\xF1\xF2\xE0\xED\xEE\xE2\xE8\xF2\xE5",
                     "\u041F\u0435\u0440\u0435\u0443\u0441\u0442\u0430\u043D\u043E\u0432\u0438\u0442\u0435"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherTest, RefusedStartupReturnsZeroWithoutEnteringTheLoop)
{
    // Run would never return here: nothing would close the window.
    MutexHolder holder("hold");
    EXPECT_EQ(RunLauncher(), 0);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(frmMain, nullptr);
}

// A backslash in the real name of the game's folder is part of that name: the
// installation is found whole, the skin and the version read, the folder registered.
TEST_F(LauncherTest, ABackslashInTheGameFolderNameIsPartOfTheName)
{
    PrepareGame("My\\Games");
    Start();
    EXPECT_TRUE(messages_.empty()) << (messages_.empty() ? "" : messages_.front());
    ASSERT_NE(frmMain, nullptr);
    EXPECT_TRUE(frmMain->Visible());
    EXPECT_EQ(frmMain->buttons ? frmMain->buttons->size() : 0u, 5u);
    EXPECT_EQ(frmMain->versionText, "v2.15");
    EXPECT_EQ(RegisteredPath(), root_ + "/My\\Games");
}

namespace {

// Removes `name` in `dirFd` and everything below it, by descriptors: the
// paths below may be longer than any path the system takes.
void RemoveTreeAt(int dirFd, const char* name)
{
    const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = fdopendir(dup(fd))) {
            std::vector<std::string> entries;
            while (const dirent* entry = readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    entries.emplace_back(entry->d_name);
            closedir(dir);
            for (const std::string& entry : entries)
                if (unlinkat(fd, entry.c_str(), 0) != 0) RemoveTreeAt(fd, entry.c_str());
        }
        close(fd);
    }
    unlinkat(dirFd, name, AT_REMOVEDIR);
}

}  // namespace

// A launcher whose folder path is longer than the system can name: a clear
// failure, the message with its default text, and nothing read from "/" or
// anywhere else in its stead.
TEST_F(LauncherTest, AFolderPathTheSystemCannotNameIsNotInstalled)
{
    int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int rootFd = dup(fd);
    const std::string component(240, 'd');
    for (int depth = 0; depth < 18; ++depth) {  // 18 × 241 characters: past the 4096 a path may have
        ASSERT_EQ(mkdirat(fd, component.c_str(), 0700), 0);
        const int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    std::ifstream in(TARNIS_LAUNCHER, std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int out = openat(fd, "tarnis-launcher", O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
    ASSERT_GE(out, 0);
    ASSERT_EQ(write(out, program.data(), program.size()), static_cast<ssize_t>(program.size()));
    close(out);

    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        if (fchdir(fd) != 0) _exit(126);
        // No screen: the message reaches stderr.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_AUDIODRIVER");
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        alarm(30);  // a launcher that waited for ever would hold the test
        execl("./tarnis-launcher", "tarnis-launcher", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    close(fd);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    RemoveTreeAt(rootFd, component.c_str());
    close(rootFd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_NE(said.find("The launcher's own folder cannot be named by the system"), std::string::npos) << said;
    EXPECT_NE(said.find(NotInstalledMessage()), std::string::npos) << said;
    EXPECT_EQ(RegisteredPath(), "<none>");
}

// A home folder that cannot hold the registry store: the message says the
// installation, as ever, and stderr says in one line what is wrong with the folder.
TEST_F(LauncherTest, AConfigFolderThatCannotHoldTheStoreIsNamedOnStderr)
{
    ASSERT_TRUE(GameFolder(root_, root_ + "/calls.log").WriteFile("home-file", "a file, not a folder"));
    std::string said;
    const std::string environment = "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER"
                                    " XDG_CONFIG_HOME=" + ShellQuote(root_ + "/home-file/.config");
    ASSERT_NO_FATAL_FAILURE(said = RunProgramIn(game_->Path(), root_, environment));
    EXPECT_NE(said.find("The game folder cannot be recorded: The registry folder " + root_ +
                        "/home-file/.config/tarnis cannot be created.\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(NotInstalledMessage()), std::string::npos) << said;
}
