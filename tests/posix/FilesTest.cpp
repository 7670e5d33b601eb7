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

// The finder finds what FileExists finds and opens the file ResolvePath
// names, whether its folders were listed before (one finder for every path)
// or not (a finder per path).
TEST_F(ResolvePathTest, TheFinderFindsAndOpensWhatFileExistsAndResolvePathName)
{
    ASSERT_TRUE(MakeFolder(dir / "Game/tarnis.ini"));  // a folder with a file's name
    ASSERT_TRUE(WriteFile(dir / "Game/data.BIN", "1"));
    ASSERT_TRUE(WriteFile(dir / "Game/DATA.bin", "22"));
    ASSERT_TRUE(WriteFile(dir / "Game/Launcher/Button.bmp", "333"));
    ASSERT_EQ(symlink("nowhere.bmp", (dir / "Game/Launcher/gone.bmp").c_str()), 0);
    ASSERT_EQ(symlink("Button.bmp", (dir / "Game/Launcher/link.bmp").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "Game/fifo.bmp").c_str(), 0600), 0);
    const std::string root = dir.Path();
    const std::string paths[] = {
        root + "/Game/Launcher/Launcher.INI",
        root + "/game/launcher/launcher.ini",
        root + "\\GAME\\launcher\\LAUNCHER.ini",
        root + "/game/./LAUNCHER/../Tarnis.exe",
        root + "\\game\\\\Launcher.ini",
        root + "/game/Missing/LAUNCHER/launcher.ini",
        root + "/game/tarnis.exe/x",
        root + "/Game/tarnis.ini",
        root + "/GAME/TARNIS.INI",
        root + "/game/launcher/",
        root + "/Game/data.BIN",
        root + "/Game/DATA.bin",
        root + "/game/Data.Bin",
        root + "/Game/Launcher/button.bmp",
        root + "/Game/Launcher/BUTTON.BMP",
        root + "/Game/Launcher/button.BMP",
        root + "/Game/Launcher/gone.bmp",  // a link to nothing: no other spelling is taken
        root + "/Game/Launcher/GONE.bmp",
        root + "/Game/Launcher/Link.bmp",
        root + "/Game/fifo.bmp",
        root + "/Game/vendra.tlk",
        root + "/Game/Launcher/vendra.tlk",
        root,
        "",
    };
    TFileFinder shared;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const bool exists = FileExists(path);
        for (TFileFinder* finder : {&shared, static_cast<TFileFinder*>(nullptr)}) {
            TFileFinder own;
            TFileFinder& f = finder ? *finder : own;
            EXPECT_EQ(f.Find(path), exists);
            TFoundFile file;
            ASSERT_EQ(f.Find(path, &file), exists);
            if (!exists) {
                EXPECT_EQ(file.fd, -1);
                continue;
            }
            ASSERT_GE(file.fd, 0);
            EXPECT_NE(fcntl(file.fd, F_GETFD) & FD_CLOEXEC, 0);
            struct stat named {};
            ASSERT_EQ(stat(ResolvePath(path).c_str(), &named), 0);
            EXPECT_TRUE(file.identified);
            EXPECT_EQ(file.identity.inode, static_cast<uint64_t>(named.st_ino));
            EXPECT_EQ(file.size, static_cast<uint64_t>(named.st_size));
        }
    }

    // A file there that can't be read is found all the same, not opened.
    ASSERT_TRUE(WriteFile(dir / "Game/Launcher/locked.bmp", "x", 0));
    if (geteuid() != 0) {
        TFoundFile file;
        EXPECT_TRUE(shared.Find(dir / "game/launcher/LOCKED.bmp", &file));
        EXPECT_EQ(file.fd, -1);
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

// Only regular files are read, and no further than their size at open: a FIFO
// (which would wait for a writer for ever), a link to a file of the kernel's
// that claims no size and yields without end, and a sparse file beyond the
// limit are all refused at once, whichever way they are opened.
TEST_F(ResolvePathTest, SpecialAndOversizedFilesAreRefusedWithoutWaiting)
{
    ASSERT_EQ(mkfifo((dir / "Game/fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/proc/self/pagemap", (dir / "Game/pagemap.bmp").c_str()), 0);
    const std::string sparse = dir / "Game/sparse.tlk";
    {
        const int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxTextFileSize) + 1), 0);  // costs no disk
        close(fd);
    }

    std::string contents = "untouched";
    EXPECT_FALSE(ReadWholeFile(dir / "Game/fifo.ini", contents));
    EXPECT_FALSE(ReadWholeFile(sparse, contents));
    EXPECT_EQ(contents, "untouched");
    EXPECT_TRUE(ReadWholeFile(sparse, contents, kMaxTextFileSize + 1));  // within a larger limit
    EXPECT_EQ(contents.size(), kMaxTextFileSize + 1);
    contents.clear();
    contents.shrink_to_fit();
    // The kernel's file says it holds nothing: nothing is what is read.
    EXPECT_TRUE(ReadWholeFile(dir / "Game/pagemap.bmp", contents));
    EXPECT_EQ(contents, "");

    EXPECT_EQ(OpenFile(dir / "Game/fifo.ini", "rb"), nullptr);
    uint64_t size = 1;
    EXPECT_EQ(OpenRegularFile(dir / "Game/fifo.ini", UINT64_MAX, size), -1);
    EXPECT_EQ(OpenRegularFile(dir / "Game", UINT64_MAX, size), -1);
    EXPECT_EQ(OpenRegularFile(sparse, kMaxTextFileSize, size), -1);
    EXPECT_EQ(OpenRegularFile(dir / "Game/pagemap.bmp", UINT64_MAX, size, false), -1);  // a link, not followed
    const int fd = OpenRegularFile(dir / "Game/tarnis.exe", UINT64_MAX, size);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(size, 2u);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    CloseRegularFile(fd);
}

// The program's own folder is a name of this system: a backslash in one of its
// folder names is part of the name, while one after it still separates.
TEST_F(ResolvePathTest, ABackslashInTheApplicationFolderIsPartOfItsName)
{
    const std::string game = dir / "My\\Games/Tarnis";
    ASSERT_TRUE(MakeFolder(dir / "My\\Games"));
    ASSERT_TRUE(MakeFolder(game));
    ASSERT_TRUE(MakeFolder(game + "/Launcher"));
    ASSERT_TRUE(WriteFile(game + "/Launcher/launcher.ini", "[General]\n"));
    ASSERT_TRUE(WriteFile(game + "/tarnis.exe", "MZ"));

    SetApplicationFolder(game + "/");
    EXPECT_TRUE(FileExists(game + "\\TARNIS.EXE"));
    EXPECT_EQ(ResolvePath(game + "\\launcher\\LAUNCHER.INI"), game + "/Launcher/launcher.ini");
    EXPECT_EQ(ResolvePath(game), game);
    // A path that merely starts with the same letters is not inside it.
    EXPECT_EQ(ResolvePath(game + "X\\a"), dir / "My/Games/TarnisX/a");
    SetApplicationFolder("");
    EXPECT_FALSE(FileExists(game + "\\tarnis.exe"));  // read as My/Games/...
}

}  // namespace
