#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "tests/posix/PosixTestFolder.h"

using namespace tarnis;

namespace {

TEST(PathDelimiters, BothSlashesSeparateAndTrailingOnesAreAddedOrRemovedOnce)
{
    EXPECT_EQ(PathDelim, '/');
    EXPECT_TRUE(IsPathDelimiter('\\'));
    EXPECT_TRUE(IsPathDelimiter('/'));
    EXPECT_FALSE(IsPathDelimiter(':'));

    struct Case {
        std::string path, included, excluded;
    };
    for (const Case& c : {Case{"", "/", ""}, Case{"game", "game/", "game"}, Case{"game\\", "game\\", "game"},
                          Case{"game/", "game/", "game"}, Case{"/", "/", ""}}) {
        EXPECT_EQ(IncludeTrailingPathDelimiter(c.path), c.included) << c.path;
        EXPECT_EQ(ExcludeTrailingPathDelimiter(c.path), c.excluded) << c.path;
    }
}

class ResolvePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        ASSERT_TRUE(MakeFolder(dir / "Game"));
        ASSERT_TRUE(MakeFolder(dir / "Game/Launcher"));
        ASSERT_TRUE(WriteFile(dir / "Game/Launcher/Launcher.INI", "[General]\n"));
        ASSERT_TRUE(WriteFile(dir / "Game/tarnis.exe", "MZ"));
    }
    TestFolder dir;
};

TEST_F(ResolvePathTest, MatchesEachComponentCaseBlindWithEitherSeparator)
{
    struct Case {
        std::string written, expected;
    };
    const std::string root = dir.Path();
    for (const Case& c : {
             Case{root + "/Game/Launcher/Launcher.INI", root + "/Game/Launcher/Launcher.INI"},  // as written
             Case{root + "/game/launcher/launcher.ini", root + "/Game/Launcher/Launcher.INI"},
             Case{root + "\\GAME\\launcher\\LAUNCHER.ini", root + "/Game/Launcher/Launcher.INI"},
             Case{root + "/game/TARNIS.EXE", root + "/Game/tarnis.exe"},
             Case{root + "/game/launcher/", root + "/Game/Launcher/"},  // trailing separator stays
             Case{root + "/game/./LAUNCHER/../Tarnis.exe", root + "/Game/./Launcher/../tarnis.exe"},
             Case{root + "\\game\\\\Launcher.ini", root + "/Game//Launcher.ini"},  // doubled separator kept
             // From the first missing component on, the rest stays as written.
             Case{root + "/game/Missing/LAUNCHER/launcher.ini", root + "/Game/Missing/LAUNCHER/launcher.ini"},
             Case{root + "/game/tarnis.exe/x", root + "/Game/tarnis.exe/x"},
         }) {
        EXPECT_EQ(ResolvePath(c.written), c.expected) << c.written;
    }
    EXPECT_EQ(ResolvePath(""), "");
}

TEST_F(ResolvePathTest, RelativePathsResolveAgainstTheCurrentFolder)
{
    char saved[4096];
    ASSERT_TRUE(getcwd(saved, sizeof saved));
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    const std::string resolved = ResolvePath("GAME\\launcher\\launcher.ini");
    const bool exists = FileExists("game\\LAUNCHER\\launcher.ini");
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(resolved, "Game/Launcher/Launcher.INI");
    EXPECT_TRUE(exists);
}

TEST_F(ResolvePathTest, SeveralCaseBlindMatchesPreferTheExactOneElseTheFirstInByteOrder)
{
    ASSERT_TRUE(WriteFile(dir / "Game/data.BIN", "1"));
    ASSERT_TRUE(WriteFile(dir / "Game/DATA.bin", "2"));
    EXPECT_EQ(ResolvePath(dir / "Game/data.BIN"), dir / "Game/data.BIN");
    EXPECT_EQ(ResolvePath(dir / "Game/DATA.bin"), dir / "Game/DATA.bin");
    EXPECT_EQ(ResolvePath(dir / "game/Data.Bin"), dir / "Game/DATA.bin");
}

TEST_F(ResolvePathTest, FilesAndFoldersAreToldApart)
{
    struct Case {
        std::string path;
        bool file, folder;
        uint32_t attributes;
    };
    ASSERT_TRUE(MakeFolder(dir / "Game/tarnis.ini"));  // a folder with a file's name
    for (const Case& c : {
             Case{dir / "Game/tarnis.exe", true, false, FILE_ATTRIBUTE_NORMAL},
             Case{dir / "GAME\\TARNIS.EXE", true, false, FILE_ATTRIBUTE_NORMAL},
             Case{dir / "Game", false, true, FILE_ATTRIBUTE_DIRECTORY},
             Case{dir / "game\\launcher\\", false, true, FILE_ATTRIBUTE_DIRECTORY},
             Case{dir / "Game/tarnis.ini", false, true, FILE_ATTRIBUTE_DIRECTORY},
             Case{dir / "Game/vendra.tlk", false, false, INVALID_FILE_ATTRIBUTES},
             Case{"", false, false, INVALID_FILE_ATTRIBUTES},
         }) {
        EXPECT_EQ(FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(DirectoryExists(c.path), c.folder) << c.path;
        EXPECT_EQ(GetFileAttributesA(c.path), c.attributes) << c.path;
    }
}

TEST_F(ResolvePathTest, NormalAttributesMakeAReadOnlyFileWritableForItsOwner)
{
    const std::string ini = dir / "Game/tarnis.ini";
    ASSERT_TRUE(WriteFile(ini, "[config]\nfirstrun=0\n", 0444));
    EXPECT_EQ(GetFileAttributesA(ini), FILE_ATTRIBUTE_READONLY);

    EXPECT_TRUE(SetFileAttributesA(dir / "GAME\\Tarnis.INI", FILE_ATTRIBUTE_NORMAL));
    struct stat st;
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // only the owner's write permission was added
    EXPECT_EQ(GetFileAttributesA(ini), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadFile(ini), "[config]\nfirstrun=0\n");

    EXPECT_TRUE(SetFileAttributesA(ini, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(ini), FILE_ATTRIBUTE_READONLY);

    EXPECT_FALSE(SetFileAttributesA(dir / "Game/missing.ini", FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(SetFileAttributesA("", FILE_ATTRIBUTE_NORMAL));
}

TEST_F(ResolvePathTest, OpenFileResolvesTheNameAndKeepsTheFileFromStartedPrograms)
{
    FILE* file = OpenFile(dir / "game\\launcher\\LAUNCHER.ini", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    char buffer[16] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 10u);
    EXPECT_STREQ(buffer, "[General]\n");
    std::fclose(file);

    // A new file in a folder named in the wrong case lands in that folder.
    file = OpenFile(dir / "GAME\\new.txt", "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_TRUE(FileExists(dir / "Game/new.txt"));

    EXPECT_EQ(OpenFile(dir / "Game/missing.txt", "rb"), nullptr);
    EXPECT_EQ(OpenFile("", "rb"), nullptr);
}

TEST_F(ResolvePathTest, ReadWholeFileReadsEveryByteAndRefusesWhatIsNoFile)
{
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7);  // NULs included, larger than one chunk
    ASSERT_TRUE(WriteFile(dir / "Game/vendra.tlk", bytes));

    std::string contents = "untouched";
    EXPECT_TRUE(ReadWholeFile(dir / "GAME/VENDRA.TLK", contents));
    EXPECT_EQ(contents, bytes);

    ASSERT_TRUE(WriteFile(dir / "Game/empty", ""));
    EXPECT_TRUE(ReadWholeFile(dir / "Game/empty", contents));
    EXPECT_EQ(contents, "");

    contents = "untouched";
    EXPECT_FALSE(ReadWholeFile(dir / "Game", contents));
    EXPECT_FALSE(ReadWholeFile(dir / "Game/missing", contents));
    EXPECT_FALSE(ReadWholeFile("", contents));
    EXPECT_EQ(contents, "untouched");
}

}  // namespace
