// The remembered font faces: what is written reads back, what is stale or
// hostile is never used, and a file that is not the cache's is ignored.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/freetype/FontCache.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnis;

// Checks the stored font faces against real files: an entry is written with WriteFontCache, read
// back with ReadFontCache and asked for with UsableFace, which answers null once the key, the
// configuration stamp or the font file no longer matches. SetUp gives every test a fresh temporary
// folder, and OneFace builds the entry used by the tests that write a cache. The tests of the
// configuration stamp and of the cache's path go through environment variables instead. Those
// belong to the whole process, so they must not leak into the next test.
class FontCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tarnis-fontcache-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        font_ = root_ + "/face.ttf";
        Write(font_, "not really a font, but a regular file");
        // Only the root folder exists at this point; WriteFontCache has to create cache/tarnis
        // itself.
        path_ = root_ + "/cache/tarnis/fonts";
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload reports a failure through ec instead of throwing out of the
        // teardown.
        fs::remove_all(root_, ec);
        unsetenv("FONTCONFIG_FILE");
    }

    static void Write(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    // A cache naming `file` for the key "label\0font".
    TFontCacheContents OneFace(const std::string& file)
    {
        TFontCacheContents contents;
        contents.configStamp = "0123456789abcdef";
        TCachedFace face;
        // The key holds a NUL byte, so its length is given: 5 + 1 + 4 = 10. Without it the string
        // would end at "label".
        face.key = std::string("label\0font", 10);
        face.file = file;
        // Index and embolden flag get values other than zero and the slant flag is left alone, so
        // a lost field or two swapped flags show after reading back.
        face.index = 3;
        face.emboldenSynthetic = true;
        // EXPECT and not ASSERT, because a fatal assertion can only return from a function without
        // a result. The stamp is taken now, so any later change to the file makes the entry stale.
        EXPECT_TRUE(RegularFileStamp(file, face.stamp));
        contents.faces.push_back(face);
        return contents;
    }

    std::string root_, font_, path_;
};

TEST_F(FontCache, WrittenFacesReadBackAndAreUsedWhileTheFileAndTheConfigurationStay)
{
    ASSERT_TRUE(WriteFontCache(path_, OneFace(font_)));
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::group_write, fs::perms::none);
    const TFontCacheContents read = ReadFontCache(path_);
    ASSERT_EQ(read.faces.size(), 1u);
    const TCachedFace* face = UsableFace(read, std::string("label\0font", 10), "0123456789abcdef");
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->file, font_);
    EXPECT_EQ(face->index, 3);
    EXPECT_TRUE(face->emboldenSynthetic);
    EXPECT_FALSE(face->slantSynthetic);
    EXPECT_EQ(UsableFace(read, "another font", "0123456789abcdef"), nullptr);
    // No temporary file is left beside it.
    size_t files = 0;
    // The bool counts as 0 or 1, so the sum is the number of regular files in the cache's folder.
    for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(FontCache, AStaleEntryIsNotUsed)
{
    const std::string key("label\0font", 10);
    struct Case {
        const char* what;
        // A plain function pointer is enough: the lambdas capture nothing, and Write is static, so
        // they can call it without the fixture object.
        void (*change)(const std::string& font);
    };
    const Case cases[] = {
        {"the font file replaced by another",
         [](const std::string& font) {
             const std::string other = font + ".new";
             Write(other, "another font file of other length");
             // The rename puts a different file under the old name, and its length changes too,
             // from 37 bytes to 33.
             fs::rename(other, font);
         }},
        {"the font file removed", [](const std::string& font) { fs::remove(font); }},
        {"the font file rewritten in place",
         [](const std::string& font) {
             // Appending keeps the same file under the same name and only changes its content,
             // from 37 bytes to 41.
             std::ofstream out(font, std::ios::binary | std::ios::app);
             out << "more";
         }},
        {"a folder in the font file's place",
         [](const std::string& font) {
             fs::remove(font);
             fs::create_directory(font);
         }},
    };
    for (const Case& c : cases) {
        // The case before may have left no file, or a folder that Write could not open. remove_all
        // copes with both.
        fs::remove_all(font_);
        Write(font_, "not really a font, but a regular file");
        ASSERT_TRUE(WriteFontCache(path_, OneFace(font_)));
        c.change(font_);
        EXPECT_EQ(UsableFace(ReadFontCache(path_), key, "0123456789abcdef"), nullptr) << c.what;
    }
    // Another configuration: the stamp the cache was made under no longer holds.
    fs::remove_all(font_);
    Write(font_, "not really a font, but a regular file");
    ASSERT_TRUE(WriteFontCache(path_, OneFace(font_)));
    // Font file and key are unchanged here, so only the differing stamp can cause the refusal.
    EXPECT_EQ(UsableFace(ReadFontCache(path_), key, "fedcba9876543210"), nullptr);
}

TEST_F(FontCache, TheConfigurationStampFollowsTheConfigurationFile)
{
    const std::string conf = root_ + "/fonts.conf";
    Write(conf, "<fontconfig/>\n");
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    const std::string before = ComputeFontConfigStamp();
    EXPECT_EQ(ComputeFontConfigStamp(), before) << "the same configuration, the same stamp";
    Write(conf, "<fontconfig><dir>/elsewhere</dir></fontconfig>\n");
    EXPECT_NE(ComputeFontConfigStamp(), before) << "an edited configuration file";
    fs::remove(conf);
    EXPECT_NE(ComputeFontConfigStamp(), before) << "the configuration file gone";
    unsetenv("FONTCONFIG_FILE");
    // The named file is already gone, so this compares the default configuration with the first
    // stamp.
    EXPECT_NE(ComputeFontConfigStamp(), before) << "another configuration file named";
}

TEST_F(FontCache, ACorruptOrHostileCacheIsIgnored)
{
    // Besides giving a valid sample, this creates the cache's folder, which the plain Write calls
    // below rely on.
    ASSERT_TRUE(WriteFontCache(path_, OneFace(font_)));
    const std::string good = [&] {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const std::string header = "tarnis font cache 1\nconfig 0123456789abcdef\n";
    // The ten bytes of "label\0font" in hex, two digits each; 00 in the middle is the NUL.
    const std::string key = "6c6162656c00666f6e74";
    struct Case {
        const char* what;
        std::string text;
        size_t faces;
    };
    // An entry line is the key, eight numbers and the path. The cases show the third number to be
    // the size, the fifth the nanoseconds, the sixth the index and the last two the flags. Each
    // bad line spoils one thing, so a refusal points at one check. The path comes last and runs to
    // the end of the line, which is why it may hold blanks.
    const Case cases[] = {
        {"empty", "", 0},
        {"another header", "tarnis font cache 2\nconfig 0123456789abcdef\n", 0},
        {"cut in its last line", good.substr(0, good.size() - 5), 0},
        {"a relative font path", header + key + " 1 2 3 4 5 0 0 0 face.ttf\n", 0},
        {"no path", header + key + " 1 2 3 4 5 0 0 0\n", 0},
        {"a key that is not hex", header + "zz 1 2 3 4 5 0 0 0 /f.ttf\n", 0},
        {"a negative size", header + key + " 1 2 -3 4 5 0 0 0 /f.ttf\n", 0},
        {"nanoseconds out of range", header + key + " 1 2 3 4 1000000000 0 0 0 /f.ttf\n", 0},
        {"an index out of range", header + key + " 1 2 3 4 5 70000 0 0 /f.ttf\n", 0},
        {"a flag that is not 0 or 1", header + key + " 1 2 3 4 5 0 2 0 /f.ttf\n", 0},
        {"binary bytes", std::string("\0\xff\n\n\n", 5), 0},
        {"one good line among bad ones", header + "junk\n" + good.substr(header.size()), 1},
        {"a path with blanks", header + key + " 1 2 3 4 5 0 0 0 /my fonts/f.ttf\n", 1},
    };
    for (const Case& c : cases) {
        Write(path_, c.text);
        EXPECT_EQ(ReadFontCache(path_).faces.size(), c.faces) << c.what;
    }
    // A special file, a link or an oversized file in its place is not read.
    fs::remove(path_);
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    EXPECT_TRUE(ReadFontCache(path_).faces.empty()) << "a FIFO (and the read does not block)";
    fs::remove(path_);
    Write(root_ + "/elsewhere", good);
    // The link leads to a valid cache, so an empty result can only come from refusing the link.
    fs::create_symlink(root_ + "/elsewhere", path_);
    EXPECT_TRUE(ReadFontCache(path_).faces.empty()) << "a symbolic link";
    fs::remove(path_);
    // The valid entry still stands in front and bad lines alone do not spoil it, so the size must
    // be what rejects the file.
    Write(path_, good + std::string(70000, '#'));
    EXPECT_TRUE(ReadFontCache(path_).faces.empty()) << "too large";
    // An entry that names a special file is never used, whatever its stamp.
    TFontCacheContents device = OneFace(font_);
    // OneFace expects a stamp from the file it is given, so the entry is made for the real font
    // and renamed afterwards.
    device.faces[0].file = "/dev/zero";
    ASSERT_TRUE(WriteFontCache(path_, device));
    EXPECT_EQ(UsableFace(ReadFontCache(path_), std::string("label\0font", 10), "0123456789abcdef"), nullptr);
}

TEST_F(FontCache, ThePathFollowsXdgCacheHome)
{
    const char* savedCache = std::getenv("XDG_CACHE_HOME");
    // Copied because the setenv calls below may invalidate the text getenv returned; the pointer
    // is afterwards only tested for null.
    const std::string saved = savedCache ? savedCache : "";
    setenv("XDG_CACHE_HOME", "/some/cache", 1);
    EXPECT_EQ(FontCachePath(), "/some/cache/tarnis/fonts");
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    const char* home = std::getenv("HOME");
    // A relative XDG_CACHE_HOME is passed over in favour of HOME, which can only be checked when
    // HOME is itself an absolute path.
    if (home && *home == '/') {
        EXPECT_EQ(FontCachePath(), std::string(home) + "/.cache/tarnis/fonts");
    }
    if (savedCache)
        setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
}

}  // namespace
