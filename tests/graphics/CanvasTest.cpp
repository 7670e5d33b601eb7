// Drawing bitmaps on the canvas: position, transparent colour, clipping, loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "platform/Limits.h"
#include "tests/graphics/CanvasFrame.h"
#include "writers/BmpWriter.h"
#include "tests/support/SkinWriter.h"

namespace {

// Numbered pictures start at 0x400000, so no pixel of theirs can be mistaken for this fill.
constexpr uint32_t kFill = 0x112233;

// Hands the bitmap a copy of the image, because SetHandle takes ownership; the caller's image
// stays usable for comparing.
std::unique_ptr<TBitmap> MakeBitmap(const TBitmapImage& image)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHandle(new TBitmapImage(image));
    return bitmap;
}

// Every pixel different, so a misplaced one shows.
TBitmapImage Numbered(int32_t width, int32_t height)
{
    TBitmapImage image;
    image.width = width;
    image.height = height;
    // The row goes in the second byte and the column in the lowest: x = 5, y = 3 gives 0x400305.
    // Values stay distinct up to a width of 256.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) image.pixels.push_back(0x400000u + static_cast<uint32_t>(y * 256 + x));
    return image;
}

TEST(CanvasDraw, BitmapLandsAtItsOwnSizeCutToTheFramebuffer)
{
    const TBitmapImage image = Numbered(6, 4);
    const auto bitmap = MakeBitmap(image);
    // Inside, over each edge, fully outside, and at the ends of the int32_t range, where adding
    // the width to the position would overflow 32 bits. At {-2, 8} the frame's columns 0 to 3 show
    // picture columns 2 to 5, and only picture rows 0 and 1 fit.
    const TPoint places[] = {{3, 2}, {-2, 8}, {17, -3}, {0, 0}, {100, 100}, {INT32_MAX - 2, 0}, {INT32_MIN, 0}};
    for (const TPoint& at : places) {
        CanvasFrame frame(20, 10, kFill);
        frame.canvas.Draw(at.X, at.Y, bitmap.get());
        for (int32_t y = 0; y < frame.Height(); ++y)
            for (int32_t x = 0; x < frame.Width(); ++x) {
                // Worked out in 64 bits, since 19 - INT32_MIN does not fit in 32.
                const int64_t bx = int64_t{x} - at.X, by = int64_t{y} - at.Y;
                const bool inside = bx >= 0 && bx < 6 && by >= 0 && by < 4;
                const uint32_t expected = inside ? image.pixels[static_cast<size_t>(by * 6 + bx)] : kFill;
                ASSERT_EQ(frame.At(x, y), expected) << "at " << at.X << "," << at.Y << " pixel " << x << "," << y;
            }
        // A row drawn too far to the right would hit the padding first, which the loop above does
        // not look at.
        EXPECT_TRUE(frame.PaddingIntact());
    }
}

TEST(CanvasDraw, TransparentColourLeavesOutExactlyItsPixels)
{
    // Red, blue, almost red, magenta (0x00RRGGBB); colours are given as 0x00BBGGRR.
    TBitmapImage image{4, 1, {0xFF0000, 0x0000FF, 0xFE0000, 0xFF00FF}};
    struct Case {
        const char* name;
        bool transparent;
        TColor colour;
        // One flag for each of the image's four pixels, in order.
        bool drawn[4];
    };
    // The colour's bytes are in the opposite order to the pixels': 0x000000FF must drop the pixel
    // 0xFF0000 and keep 0xFE0000, which is one step away. The red and blue rows would fail if the
    // bytes were not swapped; magenta reads the same both ways. The last two rows show that both
    // the flag and a real colour are needed.
    const Case cases[] = {
        {"red", true, 0x000000FF, {false, true, true, true}},
        {"blue", true, 0x00FF0000, {true, false, true, true}},
        {"magenta", true, 0x00FF00FF, {true, true, true, false}},
        {"colour set, not transparent", false, 0x000000FF, {true, true, true, true}},
        {"transparent without a colour", true, clNone, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        CanvasFrame frame(4, 1, kFill);
        auto bitmap = MakeBitmap(image);
        bitmap->Transparent = c.transparent;
        bitmap->TransparentColor = c.colour;
        frame.canvas.Draw(0, 0, bitmap.get());
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(frame.At(x, 0), c.drawn[x] ? image.pixels[x] : kFill) << c.name << " pixel " << x;
    }
}

TEST(CanvasDraw, DrawingStaysInsideTheClipRectangles)
{
    const auto bitmap = MakeBitmap(Numbered(12, 10));
    bitmap->Transparent = true;
    bitmap->TransparentColor = 0x00000000;  // black: no pixel of this picture
    // An empty list means that nothing may be drawn, not that there is no clipping.
    const std::vector<TRect> clips[] = {
        {{2, 2, 6, 6}, {4, 4, 9, 8}},  // overlapping
        {{0, 0, 3, 3}, {9, 7, 12, 10}},
        {},
    };
    for (const auto& clip : clips) {
        // The picture has no black pixel, so both modes must give the same result.
        for (bool transparent : {false, true}) {
            CanvasFrame frame(12, 10, kFill);
            frame.Clip(clip);
            bitmap->Transparent = transparent;
            frame.canvas.Draw(0, 0, bitmap.get());
            for (int32_t y = 0; y < 10; ++y)
                for (int32_t x = 0; x < 12; ++x) {
                    const bool inside =
                        std::any_of(clip.begin(), clip.end(), [&](const TRect& r) { return PtInRect(r, {x, y}); });
                    // The picture covers the whole frame, so a pixel differs from the fill exactly
                    // when it was drawn. PtInRect leaves out the right and bottom edges: {2, 2, 6,
                    // 6} holds x = 5 but not x = 6.
                    ASSERT_EQ(frame.At(x, y) != kFill, inside) << x << "," << y;
                }
        }
    }
}

TEST(CanvasDraw, NothingToDrawIsNoFault)
{
    CanvasFrame frame(4, 4, kFill);
    TBitmap empty;
    frame.canvas.Draw(0, 0, nullptr);
    frame.canvas.Draw(0, 0, &empty);
    TCanvas unpainted;  // outside a paint: no framebuffer
    // There is no frame to compare here; getting past the call is the check.
    unpainted.Draw(0, 0, MakeBitmap(Numbered(2, 2)).get());
    EXPECT_EQ(frame.At(0, 0), kFill);
    EXPECT_EQ(empty.Width(), 0);
}

TEST(LoadImage, LoadsBitmapFilesOnly)
{
    SkinFolder folder;
    ASSERT_TRUE(folder.WriteBitmap("pic.bmp", Numbered(5, 3)));
    ASSERT_TRUE(folder.WriteFile("text.bmp", "not a bitmap"));
    const std::string pic = folder.Path("pic.bmp");

    HBITMAP image = LoadImageA(nullptr, pic, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 5);
    EXPECT_EQ(image->height, 3);
    EXPECT_EQ(image->pixels, Numbered(5, 3).pixels);
    TBitmap bitmap;
    bitmap.SetHandle(image);  // owned and freed by the bitmap
    // A second load of an unchanged file gives the same pointer, as the next test shows, so the
    // bitmap is handed the picture it already holds and must still have it afterwards.
    bitmap.SetHandle(LoadImageA(nullptr, pic, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    EXPECT_EQ(bitmap.Width(), 5);

    struct Case {
        const char* name;
        std::string path;
        UINT type, flags;
    };
    // Each row spoils one part of the load that worked above: the path, the file's content, the
    // flag or the type.
    const Case refused[] = {
        {"missing file", folder.Path("none.bmp"), IMAGE_BITMAP, LR_LOADFROMFILE},
        {"not a bitmap", folder.Path("text.bmp"), IMAGE_BITMAP, LR_LOADFROMFILE},
        {"a folder", folder.Root(), IMAGE_BITMAP, LR_LOADFROMFILE},
        {"not from a file", pic, IMAGE_BITMAP, 0},
        {"an icon", pic, 1, LR_LOADFROMFILE},
    };
    for (const Case& c : refused) EXPECT_EQ(LoadImageA(nullptr, c.path, c.type, 0, 0, c.flags), nullptr) << c.name;
}

// A picture is decoded once however many handles load it, and freed with the
// last of them; a small compressed file declaring a picture beyond the pixel
// limit is refused before anything that size is made.
TEST(LoadImage, HandlesOfOneFileShareOneDecodeAndHugeDeclarationsAreRefused)
{
    SkinFolder folder;
    ASSERT_TRUE(folder.WriteBitmap("up.bmp", Numbered(6, 4)));
    const std::string up = folder.Path("up.bmp");
    // The checks below compare with this starting count, so pictures held elsewhere do not disturb
    // them.
    const uint64_t before = LoadBytesInUse();

    std::vector<HBITMAP> handles;
    for (int i = 0; i < 1000; ++i) handles.push_back(LoadImageA(nullptr, up, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(handles.front(), nullptr);
    EXPECT_TRUE(std::all_of(handles.begin(), handles.end(), [&](HBITMAP h) { return h == handles.front(); }));
    // 24 pixels of 4 bytes are 96 bytes, counted once for all 1000 handles.
    EXPECT_EQ(LoadBytesInUse() - before, 6u * 4u * 4u);
    // Starts at 1 so that exactly one handle is left.
    for (size_t i = 1; i < handles.size(); ++i) DeleteObject(handles[i]);
    EXPECT_EQ(handles.front()->pixels, Numbered(6, 4).pixels);  // the last handle still holds it
    DeleteObject(handles.front());
    EXPECT_EQ(LoadBytesInUse(), before);

    // A changed file is a new picture.
    HBITMAP first = LoadImageA(nullptr, up, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    // The file is rewritten while the first handle is still held, so the old picture cannot be
    // handed out again just because the path matches.
    ASSERT_TRUE(folder.WriteBitmap("up.bmp", Numbered(3, 3)));
    HBITMAP second = LoadImageA(nullptr, up, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->width, 3);
    DeleteObject(first);
    DeleteObject(second);

    // 16384 x 16384 in one RLE8 run per row: about 100 KB that would decode to 1 GiB.
    SBmpFields huge;
    huge.width = kMaxBitmapSide;
    huge.height = kMaxBitmapSide;
    huge.bits = 8;
    huge.compression = kBmpRle8;
    huge.palette = {0x000000, 0xFFFFFF};
    // FF 01 is a run of 255 pixels of palette entry 1, and 00 00 ends the row. The length 4 is
    // given because a plain C string would stop at the first zero byte.
    for (int row = 0; row < kMaxBitmapSide; ++row) huge.pixels += std::string("\xFF\x01\x00\x00", 4);
    // 00 01 marks the end of the bitmap.
    huge.pixels += std::string("\x00\x01", 2);
    ASSERT_TRUE(folder.WriteFile("huge.bmp", WriteBmpFields(huge)));
    EXPECT_EQ(LoadImageA(nullptr, folder.Path("huge.bmp"), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    // The refused load must leave nothing counted either.
    EXPECT_EQ(LoadBytesInUse(), before);
}

}  // namespace
