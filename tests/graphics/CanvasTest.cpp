// Drawing bitmaps on the canvas: position, transparent colour, clipping, loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "platform/Limits.h"
#include "platform/internal/Window.h"
#include "tests/graphics/CanvasFrame.h"
#include "writers/BmpWriter.h"
#include "tests/support/SkinWriter.h"

namespace {

// Draws small generated pictures into in-memory frames and compares the pixels with values the
// tests work out themselves, first unscaled, then at a scale. Other tests load bitmap files and
// follow LoadBytesInUse() to see when a decoded picture is shared, kept or dropped. Frames in most
// drawing tests start filled with kFill, which no test picture contains, so a pixel still holding
// it was not drawn. Pixels are 0x00RRGGBB, while a bitmap's transparent colour is 0x00BBGGRR.
constexpr uint32_t kFill = 0x112233;

// Gives the bitmap its own heap copy, because SetHandle takes ownership of what it gets. The
// caller's image stays intact and can serve as the expected pixels.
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
    // Rows are appended top first, so pixel (x, y) sits at y * width + x; pixel (5, 3) is
    // 0x400305. The values stay distinct, with red at 0x40, as long as neither side exceeds 256.
    // Several tests rely on that red: it rules out both black and kFill.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) image.pixels.push_back(0x400000u + static_cast<uint32_t>(y * 256 + x));
    return image;
}

TEST(CanvasDraw, BitmapLandsAtItsOwnSizeCutToTheFramebuffer)
{
    const TBitmapImage image = Numbered(6, 4);
    const auto bitmap = MakeBitmap(image);
    // In the 20 x 10 frame, {-2, 8} shows only the picture's columns 2 to 5 and rows 0 and 1, and
    // {17, -3} only its bottom row, cut at the right. With INT32_MAX - 2 the right edge, x + 6, no
    // longer fits in 32 bits, so clipping must not compute it there.
    const TPoint places[] = {{3, 2}, {-2, 8}, {17, -3}, {0, 0}, {100, 100}, {INT32_MAX - 2, 0}, {INT32_MIN, 0}};
    for (const TPoint& at : places) {
        CanvasFrame frame(20, 10, kFill);
        frame.canvas.Draw(at.X, at.Y, bitmap.get());
        for (int32_t y = 0; y < frame.Height(); ++y)
            for (int32_t x = 0; x < frame.Width(); ++x) {
                // Widened before subtracting: for x = 0 and at.X = INT32_MIN the difference is
                // 2^31, which overflows int32_t.
                const int64_t bx = int64_t{x} - at.X, by = int64_t{y} - at.Y;
                const bool inside = bx >= 0 && bx < 6 && by >= 0 && by < 4;
                const uint32_t expected = inside ? image.pixels[static_cast<size_t>(by * 6 + bx)] : kFill;
                ASSERT_EQ(frame.At(x, y), expected) << "at " << at.X << "," << at.Y << " pixel " << x << "," << y;
            }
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
        bool drawn[4];
    };
    // Read in the wrong byte order, 0x000000FF would be blue and leave out pixel 1 instead of
    // pixel 0, so the first two cases catch a missing swap; magenta reads the same both ways. The
    // almost red pixel differs by one step and must be drawn, so the match has to be exact.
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
    // Since no pixel matches the key, the transparent pass must give the same result as the opaque
    // one, and one expectation serves both.
    bitmap->TransparentColor = 0x00000000;  // black: no pixel of this picture
    // The visible area is the union of the rectangles. The empty list is passed to Clip() too and
    // means that nothing may be drawn: any_of over no rectangles is false for every pixel.
    const std::vector<TRect> clips[] = {
        {{2, 2, 6, 6}, {4, 4, 9, 8}},  // overlapping
        {{0, 0, 3, 3}, {9, 7, 12, 10}},
        {},
    };
    for (const auto& clip : clips) {
        for (bool transparent : {false, true}) {
            CanvasFrame frame(12, 10, kFill);
            frame.Clip(clip);
            bitmap->Transparent = transparent;
            frame.canvas.Draw(0, 0, bitmap.get());
            for (int32_t y = 0; y < 10; ++y)
                for (int32_t x = 0; x < 12; ++x) {
                    // PtInRect leaves out the right and bottom edges, so {2, 2, 6, 6} covers
                    // columns and rows 2 to 5.
                    const bool inside =
                        std::any_of(clip.begin(), clip.end(), [&](const TRect& r) { return PtInRect(r, {x, y}); });
                    ASSERT_EQ(frame.At(x, y) != kFill, inside) << x << "," << y;
                }
        }
    }
}

TEST(CanvasDraw, NothingToDrawIsNoFault)
{
    // Three ways to have nothing to do: no bitmap, a bitmap without a picture, and a canvas
    // without a target. Each call must simply return.
    CanvasFrame frame(4, 4, kFill);
    TBitmap empty;
    frame.canvas.Draw(0, 0, nullptr);
    frame.canvas.Draw(0, 0, &empty);
    TCanvas unpainted;  // outside a paint: no framebuffer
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
    // While a handle to an unchanged file is alive, loading it again yields the same pointer, as
    // the next test checks. SetHandle therefore gets the pointer it already holds, with one more
    // reference to account for, and the picture must survive the exchange.
    bitmap.SetHandle(LoadImageA(nullptr, pic, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    EXPECT_EQ(bitmap.Width(), 5);

    struct Case {
        const char* name;
        std::string path;
        UINT type, flags;
    };
    // Each case departs in one respect from the load that succeeded above, so the refusal can be
    // put down to that path, type or flag alone.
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
    // Later checks are made against this starting value, not zero, so pictures held elsewhere in
    // the process do not disturb them.
    const uint64_t before = LoadBytesInUse();

    std::vector<HBITMAP> handles;
    for (int i = 0; i < 1000; ++i) handles.push_back(LoadImageA(nullptr, up, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(handles.front(), nullptr);
    EXPECT_TRUE(std::all_of(handles.begin(), handles.end(), [&](HBITMAP h) { return h == handles.front(); }));
    // 6 x 4 pixels of 4 bytes are 96 bytes, counted once for all thousand handles.
    EXPECT_EQ(LoadBytesInUse() - before, 6u * 4u * 4u);
    // Starts at 1 to keep one reference. All the handles are the same pointer, so each
    // DeleteObject gives back one reference and not the picture.
    for (size_t i = 1; i < handles.size(); ++i) DeleteObject(handles[i]);
    EXPECT_EQ(handles.front()->pixels, Numbered(6, 4).pixels);  // the last handle still holds it
    DeleteObject(handles.front());
    EXPECT_EQ(LoadBytesInUse(), before);

    // A changed file is a new picture.
    HBITMAP first = LoadImageA(nullptr, up, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    // The first handle is still held while the file is rewritten. Its address cannot be reused, so
    // a different pointer below really means a second picture.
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
    // The explicit length is needed because the bytes contain zeros, at which a plain C string
    // would end. Each row is a run of 255 pixels of palette entry 1 followed by an end-of-line
    // mark; the mark after the loop ends the bitmap.
    for (int row = 0; row < kMaxBitmapSide; ++row) huge.pixels += std::string("\xFF\x01\x00\x00", 4);
    huge.pixels += std::string("\x00\x01", 2);
    ASSERT_TRUE(folder.WriteFile("huge.bmp", WriteBmpFields(huge)));
    EXPECT_EQ(LoadImageA(nullptr, folder.Path("huge.bmp"), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadBytesInUse(), before);
}

// ---- at a scale ---------------------------------------------------------------

// The frame a form of `width` x `height` skin pixels paints into at `scale`.
struct ScaledFrame {
    ScaledFrame(int32_t width, int32_t height, double scale, uint32_t fill)
        : frame(DeviceSize(width, scale), DeviceSize(height, scale), fill)
    {
        // Must be set before the first Draw. From then on Draw takes skin pixels, while At() and
        // Clip() keep working in device pixels.
        frame.canvas.Target()->scale = scale;
    }
    CanvasFrame frame;
};

TEST(CanvasScale, WholeFactorsArePixelForPixelTheEnlargedPicture)
{
    const TBitmapImage image = Numbered(6, 4);
    struct Case {
        int32_t scale;
        TPoint at;
        bool keyed;
        std::vector<TRect> clip;  // device pixels; empty: the whole frame
    };
    // The clip {7, 5, 12, 9} begins inside an enlarged pixel: at scale 2, skin column 3 covers
    // device columns 6 and 7, and only 7 may be painted.
    const Case cases[] = {
        {2, {3, 2}, false, {}},  {3, {3, 2}, false, {}},       {2, {-2, -1}, false, {}},
        {2, {0, 0}, true, {}},   {2, {3, 2}, false, {{7, 5, 12, 9}, {0, 0, 3, 3}}},
    };
    for (const Case& c : cases) {
        ScaledFrame scaled(12, 8, c.scale, kFill);
        CanvasFrame& frame = scaled.frame;
        // Here an empty list means no clip at all, so Clip() is not called; passing it on would
        // hide everything.
        if (!c.clip.empty()) frame.Clip(c.clip);
        auto bitmap = MakeBitmap(image);
        const uint32_t key = image.pixels[7];  // one pixel of the picture is the transparent colour
        if (c.keyed) {
            bitmap->Transparent = true;
            // Swaps red and blue to get from pixel to colour order: pixels[7], column 1 of row 1,
            // is 0x400101 and becomes 0x010140.
            bitmap->TransparentColor = ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
        }
        frame.canvas.Draw(c.at.X, c.at.Y, bitmap.get());
        for (int32_t y = 0; y < frame.Height(); ++y)
            for (int32_t x = 0; x < frame.Width(); ++x) {
                // Dividing first keeps the dividend non-negative. With scale 2 and at.X = 3,
                // device columns 6 and 7 both give bx 0 and column 5 gives -1; subtracting first
                // would give -1 / 2 = 0 for column 5 and wrongly count it as inside.
                const int32_t bx = x / c.scale - c.at.X, by = y / c.scale - c.at.Y;
                const bool clipped = !c.clip.empty() && std::none_of(c.clip.begin(), c.clip.end(), [&](const TRect& r) {
                    return PtInRect(r, {x, y});
                });
                uint32_t expected = kFill;
                if (!clipped && bx >= 0 && bx < 6 && by >= 0 && by < 4) {
                    const uint32_t p = image.pixels[static_cast<size_t>(by * 6 + bx)];
                    if (!c.keyed || p != key) expected = p;
                }
                ASSERT_EQ(frame.At(x, y), expected) << "scale " << c.scale << " at " << c.at.X << "," << c.at.Y
                                                    << " pixel " << x << "," << y;
            }
        EXPECT_TRUE(frame.PaddingIntact());
    }
}

// A button of white on the transparent magenta, drawn over black at factors
// that are no whole number: its edges mix white with black only, never with
// the magenta; inside it is white, and beyond its rectangle nothing changes.
TEST(CanvasScale, OtherFactorsAreFilteredWithoutAFringeOfTheTransparentColour)
{
    constexpr uint32_t kMagenta = 0xFF00FF, kWhite = 0xFFFFFF, kBlack = 0x000000;
    TBitmapImage button{8, 6, {}};
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            // The border alternates between the key colour and white, the top row having white
            // only at x = 2, 4 and 6, so filtering meets the key colour beside white on every
            // side.
            const bool corner = (x == 0 || x == 7) && (y == 0 || y == 5);
            const bool edge = x == 0 || y == 0 || x == 7 || y == 5;
            button.pixels.push_back(corner || (edge && (x + y) % 2) ? kMagenta : kWhite);
        }
    for (const double scale : {1.25, 1.5, 0.75, 2.5}) {
        ScaledFrame scaled(16, 12, scale, kBlack);
        CanvasFrame& frame = scaled.frame;
        auto bitmap = MakeBitmap(button);
        bitmap->Transparent = true;
        bitmap->TransparentColor = 0x00FF00FF;
        frame.canvas.Draw(3, 2, bitmap.get());
        const TRect area = DeviceRect(TRect{3, 2, 11, 8}, scale);
        // The part two picture pixels in from each side, columns 2 to 5 and rows 2 and 3. The
        // direct neighbours of these pixels are white as well, so filtering must leave them pure
        // white.
        const TRect inner = DeviceRect(TRect{5, 4, 9, 6}, scale);
        for (int32_t y = 0; y < frame.Height(); ++y)
            for (int32_t x = 0; x < frame.Width(); ++x) {
                const uint32_t p = frame.At(x, y);
                const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
                // White mixed with black is always grey. Magenta has no green, so any share of it
                // would push green below red and blue.
                ASSERT_TRUE(r == g && g == b) << "scale " << scale << " pixel " << x << "," << y << " is " << std::hex
                                              << p;
                if (!PtInRect(area, {x, y})) {
                    ASSERT_EQ(p, kBlack) << "scale " << scale << " " << x << "," << y;
                }
                if (PtInRect(inner, {x, y})) {
                    ASSERT_EQ(p, kWhite) << "scale " << scale << " " << x << "," << y;
                }
            }
        EXPECT_TRUE(frame.PaddingIntact());
    }
    // Without a transparent colour two colours mix with each other only.
    TBitmapImage halves{4, 2, {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF}};
    // The 4 x 2 picture fills a 6 x 3 frame, with the change from red to blue at device column 3.
    ScaledFrame scaled(4, 2, 1.5, kBlack);
    scaled.frame.canvas.Draw(0, 0, MakeBitmap(halves).get());
    for (int32_t x = 0; x < scaled.frame.Width(); ++x) {
        const uint32_t p = scaled.frame.At(x, 1);
        // The two weights must add up to exactly one: 0x80 of red needs 0x7F of blue. A smaller
        // sum would mean the black frame shows through, a larger one that both were rounded up.
        EXPECT_EQ((p >> 16) + (p & 0xFF), 0xFFu) << x;
        EXPECT_EQ(p & 0xFF00, 0u) << x;
    }
    EXPECT_EQ(scaled.frame.At(0, 0), 0xFF0000u);
    EXPECT_EQ(scaled.frame.At(5, 0), 0x0000FFu);
}

TEST(CanvasScale, TheDoubleSizePictureIsDrawnFromOneAndAHalfAndNeverReadBelow)
{
    SkinFolder folder;
    constexpr uint32_t kGreen = 0x00FF00;
    ASSERT_TRUE(folder.WriteBitmap("pic.bmp", SolidImage(4, 3, kGreen)));
    TBitmapImage sharp = Numbered(8, 6);  // red 0x40 in every pixel
    ASSERT_TRUE(folder.WriteBitmap("pic@2x.bmp", sharp));
    ASSERT_TRUE(folder.WriteBitmap("odd.bmp", SolidImage(4, 3, kGreen)));
    ASSERT_TRUE(folder.WriteBitmap("odd@2x.bmp", Numbered(8, 5)));  // not twice the height

    TBitmap pic, odd;
    ASSERT_TRUE(pic.LoadFromFile(folder.Path("pic.bmp")));
    ASSERT_TRUE(odd.LoadFromFile(folder.Path("odd.bmp")));
    // Taken after both 1x pictures are loaded, so any growth from here on comes from double-size
    // pictures alone.
    const uint64_t before = LoadBytesInUse();
    for (const double scale : {1.0, 1.25}) {
        ScaledFrame scaled(4, 3, scale, kFill);
        scaled.frame.canvas.Draw(0, 0, &pic);
        EXPECT_EQ(scaled.frame.At(0, 0), kGreen) << scale;
    }
    // Below 1.5 the double-size file is not even looked for, so drawing at these scales costs no
    // extra memory.
    EXPECT_FALSE(pic.DoubleSizeLooked());
    EXPECT_EQ(LoadBytesInUse(), before);

    ScaledFrame two(4, 3, 2.0, kFill);
    two.frame.canvas.Draw(0, 0, &pic);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(two.frame.At(x, y), sharp.pixels[static_cast<size_t>(y * 8 + x)]);
    EXPECT_TRUE(pic.DoubleSizeLooked());
    EXPECT_EQ(pic.Width(), 4);  // the picture's size stays the 1x one
    EXPECT_EQ(LoadBytesInUse() - before, 8u * 6u * 4u);

    ScaledFrame oneAndHalf(4, 3, 1.5, kFill);
    // All pixels of the double-size picture have red 0x40, and so does any mix of them. The green
    // 1x picture has no red, so even a small share of it would lower the value.
    oneAndHalf.frame.canvas.Draw(0, 0, &pic);
    for (int32_t y = 0; y < oneAndHalf.frame.Height(); ++y)
        for (int32_t x = 0; x < oneAndHalf.frame.Width(); ++x) ASSERT_EQ(oneAndHalf.frame.At(x, y) >> 16, 0x40u);

    // One not exactly twice the size is not drawn: the 1x picture is, enlarged.
    ScaledFrame oddTwo(4, 3, 2.0, kFill);
    oddTwo.frame.canvas.Draw(0, 0, &odd);
    // The file was looked for and turned down. The byte count below still holds only the 8 x 6
    // picture, so the rejected one is not kept in memory.
    EXPECT_TRUE(odd.DoubleSizeLooked());
    EXPECT_EQ(oddTwo.frame.At(7, 5), kGreen);
    EXPECT_EQ(LoadBytesInUse() - before, 8u * 6u * 4u);
}

TEST(Bitmap, AssignSharesAFilesPictureAndCopiesAnother)
{
    TBitmap made;
    // This picture is set by hand and comes from no file, so Assign has to duplicate the pixels;
    // each bitmap then owns its own image. The transparency settings go along, and without a file
    // there is no double-size picture to find.
    made.SetHandle(new TBitmapImage{2, 1, {1, 2}});
    made.Transparent = true;
    made.TransparentColor = 2;
    TBitmap copy;
    copy.Assign(made);
    ASSERT_NE(copy.Handle(), nullptr);
    EXPECT_NE(copy.Handle(), made.Handle());  // not the file's: its own copy
    EXPECT_EQ(copy.Handle()->pixels, made.Handle()->pixels);
    EXPECT_TRUE(copy.Transparent);
    EXPECT_EQ(copy.TransparentColor, 2u);
    EXPECT_EQ(copy.DoubleSize(), nullptr);

    TBitmap empty;
    // Assigning a bitmap without a picture clears the target instead of leaving its former picture
    // in place.
    copy.Assign(empty);
    EXPECT_EQ(copy.Handle(), nullptr);
    EXPECT_EQ(copy.Width(), 0);
}

}  // namespace
