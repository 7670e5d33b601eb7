#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Files.h"
#include "platform/Limits.h"
#include "platform/Registry.h"
#include "tests/posix/PosixTestFolder.h"

using namespace tarnis;

namespace {

const char kKey[] = "\\SOFTWARE\\Brennick\\TN\\Tarnis";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        store = dir / "tarnis/registry.ini";
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // What the launcher does: open (creating), write, and report whether it raised.
    static bool WritePath(const std::string& value, const std::string& key = kKey)
    {
        TRegistry registry(KEY_ALL_ACCESS);
        registry.RootKey = HKEY_LOCAL_MACHINE;
        try {
            registry.OpenKey(key, true);
        } catch (...) {
        }
        try {
            registry.WriteString("Path", value);
        } catch (const ERegistryException&) {
            return false;
        }
        return true;
    }
    static std::string ReadValue(const std::string& key, const std::string& name, HKEY root = HKEY_LOCAL_MACHINE)
    {
        TRegistry registry;
        registry.RootKey = root;
        if (!registry.OpenKey(key, false)) return "<no key>";
        return registry.ReadString(name);
    }
    // Only the store itself may remain in the folder: no temporary file is left behind.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "tarnis", ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    TestFolder dir;
    std::string store;
};

TEST_F(RegistryTest, AWrittenValueReadsBackWithoutRegardToCase)
{
    ASSERT_TRUE(WritePath("C:\\Games\\Game"));
    EXPECT_EQ(ReadFile(store), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennick\\TN\\Tarnis]\nPath=C:\\Games\\Game\n");
    EXPECT_EQ(ReadValue(kKey, "Path"), "C:\\Games\\Game");
    EXPECT_EQ(ReadValue("software\\brennick\\tn\\TARNIS\\", "PATH"), "C:\\Games\\Game");
    EXPECT_EQ(ReadValue(kKey, "Other"), "");
    EXPECT_EQ(ReadValue(kKey, "Path", HKEY_CURRENT_USER), "<no key>");  // another root is another tree

    // A second write replaces the value and adds no line.
    ASSERT_TRUE(WritePath("E:"));
    EXPECT_EQ(ReadFile(store), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennick\\TN\\Tarnis]\nPath=E:\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"registry.ini"});

    struct stat st;
    ASSERT_EQ(stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, AnyByteStringRoundTrips)
{
    std::string allBytes;
    for (int c = 1; c < 256; ++c) allBytes += static_cast<char>(c);
    const std::string values[] = {"", "line\nbreak\r\n", "100%", "%41 stays", "=[Section]", " padded ",
                                  std::string("nul\0inside", 10), allBytes};
    for (const std::string& value : values) {
        ASSERT_TRUE(WritePath(value));
        EXPECT_EQ(ReadValue(kKey, "Path"), value);
    }
    // Names and key paths with the store's own punctuation.
    TRegistry registry;
    registry.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(registry.OpenKey("\\Odd]Key[\\%20", true));
    registry.WriteString("[a=b]", "one");
    registry.WriteString("a", "two");
    EXPECT_EQ(registry.ReadString("[a=b]"), "one");
    EXPECT_EQ(registry.ReadString("a"), "two");
    EXPECT_EQ(ReadValue("Odd]Key[\\%20", "[A=B]"), "one");
}

TEST_F(RegistryTest, AWriteKeepsEveryOtherSectionValueAndLine)
{
    ASSERT_TRUE(MakeFolder(dir / "tarnis", 0700));
    const std::string before =
        "; kept as it is\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "Volume=7\n"
        "\n"
        "[hkey_local_machine\\software\\brennick\\tn\\tarnis]\n"
        "Language=de\n"
        "path=old\n"
        "a line without equals\n"
        "Last=1\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennick\\TN\\Tarnis\\Sub]\n"
        "Path=sub\n";
    ASSERT_TRUE(WriteFile(store, before, 0600));

    ASSERT_TRUE(WritePath("/games/tarnis"));
    std::string expected = before;
    expected.replace(expected.find("path=old"), 8, "Path=/games/tarnis");
    EXPECT_EQ(ReadFile(store), expected);

    // A new value goes after the section's last value; a new key at the end.
    TRegistry registry;
    registry.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(registry.OpenKey(kKey, false));
    registry.WriteString("Installed", "1");
    ASSERT_TRUE(WritePath("x", "\\SOFTWARE\\New"));
    expected.replace(expected.find("Last=1\n"), 7, "Last=1\nInstalled=1\n");
    expected += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\nPath=x\n";
    EXPECT_EQ(ReadFile(store), expected);
    EXPECT_EQ(ReadValue("SOFTWARE\\Brennick\\TN\\Tarnis\\Sub", "Path"), "sub");
}

TEST_F(RegistryTest, KeysOpenOnlyWhenTheyExistUnlessCreationIsAllowed)
{
    TRegistry registry;
    registry.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(registry.OpenKey(kKey, false));
    EXPECT_THROW(registry.WriteString("Path", "x"), ERegistryException);  // no open key
    EXPECT_TRUE(registry.OpenKey(kKey, true));
    EXPECT_EQ(ReadFile(store), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennick\\TN\\Tarnis]\n");

    TRegistry other;
    other.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_TRUE(other.OpenKey("\\SOFTWARE\\Brennick", false));  // a parent of a stored key exists
    EXPECT_TRUE(other.OpenKey(kKey, false));
    other.CloseKey();
    EXPECT_THROW(other.WriteString("Path", "x"), ERegistryException);

    TRegistry readOnly(0x20019 /* KEY_READ */);
    readOnly.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(readOnly.OpenKey(kKey, false));
    EXPECT_THROW(readOnly.WriteString("Path", "x"), ERegistryException);
    EXPECT_FALSE(readOnly.OpenKey("\\SOFTWARE\\Missing", true));
}

TEST_F(RegistryTest, AStoreThatCannotBeWrittenRaisesAndKeepsTheOldStore)
{
    const std::string old = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennick\\TN\\Tarnis]\nPath=old\nKeep=me\n";
    struct Case {
        const char* what;
        void (*make)(const std::string& folder, const std::string& store, const std::string& old);
    };
    const Case cases[] = {
        {"read-only store",
         [](const std::string& f, const std::string& s, const std::string& o) {
             MakeFolder(f, 0700);
             WriteFile(s, o, 0444);
         }},
        {"store is a link to a read-only file",
         [](const std::string& f, const std::string& s, const std::string& o) {
             MakeFolder(f, 0700);
             WriteFile(f + "/real.ini", o, 0444);
             if (symlink("real.ini", s.c_str()) != 0) ADD_FAILURE();
         }},
        {"store is a link to a folder",
         [](const std::string& f, const std::string& s, const std::string&) {
             MakeFolder(f, 0700);
             MakeFolder(f + "/real.ini", 0700);
             if (symlink("real.ini", s.c_str()) != 0) ADD_FAILURE();
         }},
        {"store is a link in a loop",
         [](const std::string& f, const std::string& s, const std::string&) {
             MakeFolder(f, 0700);
             if (symlink("registry.ini", s.c_str()) != 0) ADD_FAILURE();
         }},
        {"store is a folder",
         [](const std::string& f, const std::string& s, const std::string&) {
             MakeFolder(f, 0700);
             MakeFolder(s, 0700);
         }},
        {"store folder is a file",
         [](const std::string& f, const std::string&, const std::string& o) { WriteFile(f, o, 0600); }},
    };
    for (const Case& c : cases) {
        TestFolder config;
        setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
        const std::string folder = config / "tarnis";
        const std::string path = folder + "/registry.ini";
        c.make(folder, path, old);
        std::error_code ec;
        const bool link = std::filesystem::is_symlink(path, ec);
        const std::string target = link ? folder + "/real.ini" : std::filesystem::is_regular_file(folder) ? folder : path;

        EXPECT_FALSE(WritePath("new")) << c.what;
        if (std::filesystem::is_regular_file(target)) {
            EXPECT_EQ(ReadFile(target), old) << c.what;
        }
        if (link) {
            EXPECT_TRUE(std::filesystem::is_symlink(path)) << c.what;
            EXPECT_FALSE(ReadValue(kKey, "Path") == "new") << c.what;
        }
        if (std::filesystem::is_directory(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                EXPECT_EQ(entry.path().filename().string().find("registry.ini."), std::string::npos)
                    << c.what << ": " << entry.path();
        }
    }
}

TEST_F(RegistryTest, TheSameValueAgainLeavesTheStoreFileAsItIs)
{
    ASSERT_TRUE(WritePath("C:\\Games\\Game"));
    struct stat before, after;
    ASSERT_EQ(stat(store.c_str(), &before), 0);
    ASSERT_TRUE(WritePath("C:\\Games\\Game"));
    ASSERT_EQ(stat(store.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced by a new file
    EXPECT_EQ(ReadValue(kKey, "Path"), "C:\\Games\\Game");

    // The same value in a folder that can't be written still fails, as the write would.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod((dir / "tarnis").c_str(), 0500), 0);
        EXPECT_FALSE(WritePath("C:\\Games\\Game"));
        chmod((dir / "tarnis").c_str(), 0700);
    }
}

TEST_F(RegistryTest, AReadOnlyFolderRaisesForAnOrdinaryUser)
{
    // Root writes into read-only folders: as root, the write runs in a child
    // that has become the unprivileged user "nobody" (owning the folder).
    ASSERT_TRUE(MakeFolder(dir / "tarnis", 0500));
    if (geteuid() != 0) {
        EXPECT_FALSE(WritePath("new"));
        return;
    }
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user \"nobody\" to drop to";
    // The child must reach the folder: the test folder is given to it.
    ASSERT_EQ(chown(dir.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chown((dir / "tarnis").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Group first: once the user is dropped, the group can no longer change.
        if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
        if (geteuid() == 0) _exit(4);
        // The folder is reachable and readable, only not writable.
        if (access((dir / "tarnis").c_str(), R_OK | X_OK) != 0 || access((dir / "tarnis").c_str(), W_OK) == 0) _exit(5);
        _exit(WritePath("new") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded; 2 and up: the child could not drop to nobody";
    EXPECT_FALSE(FileExists(store));
}

// A store the user keeps elsewhere (a dotfiles folder) and links to: read
// through the link, written where it points, the link kept. A FIFO behind the
// link is refused as one in its place would be.
TEST_F(RegistryTest, AStoreLinkedToAFileElsewhereIsReadAndWrittenThroughTheLink)
{
    TestFolder dot;
    ASSERT_TRUE(MakeFolder(dir / "tarnis", 0700));
    const std::string real = dot / "registry.ini";
    ASSERT_TRUE(WriteFile(real, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\nKeep=me\n", 0600));
    ASSERT_EQ(symlink(real.c_str(), store.c_str()), 0);
    ASSERT_TRUE(WritePath("/games/tarnis"));
    EXPECT_TRUE(std::filesystem::is_symlink(store));
    EXPECT_EQ(ReadFile(real),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\nKeep=me\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennick\\TN\\Tarnis]\n"
              "Path=/games/tarnis\n");
    EXPECT_EQ(ReadValue(kKey, "Path"), "/games/tarnis");
    for (const auto& entry : std::filesystem::directory_iterator(dot.Path()))
        EXPECT_EQ(entry.path().filename(), "registry.ini") << entry.path();

    // A link that names no file yet: the file is made where it points.
    ASSERT_EQ(unlink(real.c_str()), 0);
    ASSERT_TRUE(WritePath("/games/again"));
    EXPECT_TRUE(std::filesystem::is_symlink(store));
    EXPECT_EQ(ReadValue(kKey, "Path"), "/games/again");

    ASSERT_EQ(unlink(real.c_str()), 0);
    ASSERT_EQ(mkfifo(real.c_str(), 0600), 0);
    EXPECT_EQ(ReadValue(kKey, "Path"), "<no key>");
    EXPECT_FALSE(WritePath("/games/tarnis"));
}

// A write killed between making its temporary file and renaming it leaves the
// file behind; the next write removes it, and nothing else.
TEST_F(RegistryTest, WhatAnInterruptedWriteLeftIsRemovedByTheNextWrite)
{
    ASSERT_TRUE(MakeFolder(dir / "tarnis", 0700));
    const std::string leftover = dir / "tarnis/registry.ini.Ab12Z9";
    const std::string other = dir / "tarnis/registry.ini.keep";
    ASSERT_TRUE(WriteFile(leftover, std::string(4096, 'x'), 0600));
    ASSERT_TRUE(WriteFile(other, "mine", 0600));
    ASSERT_TRUE(WritePath("/games/tarnis"));
    EXPECT_FALSE(FileExists(leftover));
    EXPECT_EQ(ReadFile(other), "mine");
    EXPECT_EQ(ReadValue(kKey, "Path"), "/games/tarnis");
}

// A store that is no regular file (a FIFO would hold the launcher, and with it
// the store's lock, for ever) or is larger than any store the launcher writes
// is one that can't be read: reads find nothing, writes raise and change nothing.
TEST_F(RegistryTest, AFifoOrAnOversizedStoreIsRefusedAtOnce)
{
    ASSERT_TRUE(MakeFolder(dir / "tarnis", 0700));
    ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
    EXPECT_EQ(ReadValue(kKey, "Path"), "<no key>");
    EXPECT_FALSE(WritePath("/games/tarnis"));

    ASSERT_EQ(unlink(store.c_str()), 0);
    ASSERT_TRUE(WriteFile(store, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennick\\TN\\Tarnis]\nPath=old", 0600));
    ASSERT_EQ(truncate(store.c_str(), static_cast<off_t>(kMaxTextFileSize) + 1), 0);  // sparse
    EXPECT_EQ(ReadValue(kKey, "Path"), "<no key>");
    EXPECT_FALSE(WritePath("/games/tarnis"));
    struct stat st {};
    ASSERT_EQ(stat(store.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), kMaxTextFileSize + 1);
}

// A hand-edited store without a final line break, with CRLF lines: the value
// is changed in place and a new one starts on a line of its own.
TEST_F(RegistryTest, AStoreWithoutAFinalLineBreakTakesNewValuesOnLinesOfTheirOwn)
{
    ASSERT_TRUE(MakeFolder(dir / "tarnis", 0700));
    ASSERT_TRUE(WriteFile(store, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennick\\TN\\Tarnis]\r\nPath=old\r\nLast=1", 0600));
    ASSERT_TRUE(WritePath("new"));
    TRegistry registry(KEY_ALL_ACCESS);
    registry.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(registry.OpenKey(kKey, false));
    registry.WriteString("Installed", "1");
    EXPECT_EQ(ReadFile(store),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennick\\TN\\Tarnis]\r\nPath=new\r\nLast=1\nInstalled=1\n");
    EXPECT_EQ(ReadValue(kKey, "Last"), "1");
}

}  // namespace
