// A real window for the tests under X: prints each event its form receives,
// one line each, and ends when Escape closes it.
//
//   window_probe <caption> <width> <height>
//
// M shows a message box and prints "answered" once it is closed. S makes the
// window 10 pixels wider, or back ("size W H"); H hides it and shows it again
// 300 ms later (as the launcher does around the game). With PROBE_CLOSE_ON_RETURN
// set, Return closes it too. As it is shown it prints the startup id its
// environment still holds ("startup-env ...").
//
// It paints a background, a picture with a transparent colour over it and a
// label, so a screenshot shows the canvas at work.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Forms.h"
#include "platform/Graphics.h"

using namespace tarnis;

namespace {

// The other events come through the form's handlers set in main; the mouse leaving is taken
// straight from the message here.
class TProbeForm : public TForm {
public:
    explicit TProbeForm(TComponent* owner) : TForm(owner) {}

    void WndProc(TMessage& message) override
    {
        // Every message still goes on to TForm::WndProc, the leave notice too; without that the
        // form's own handling and its On... handlers would stop.
        if (message.Msg == WM_MOUSELEAVE) std::printf("leave\n");
        TForm::WndProc(message);
    }

    // Asks for one WM_MOUSELEAVE. The request is used up when that message arrives, so OnMouseMove
    // calls this again on each move.
    void Track()
    {
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = Handle();
        _TrackMouseEvent(&track);
    }
};

TBitmap* Background(int32_t w, int32_t h)
{
    auto* image = new TBitmapImage{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Red runs from 40 at the left edge to 160 at the right, blue from 90 at the top to
            // 210 at the bottom. A side of 1 divides by 1 instead of 0.
            uint32_t r = static_cast<uint32_t>(40 + 120 * x / (w > 1 ? w - 1 : 1));
            uint32_t b = static_cast<uint32_t>(90 + 120 * y / (h > 1 ? h - 1 : 1));
            image->pixels[static_cast<size_t>(y) * w + x] = (r << 16) | (0x30u << 8) | b;
        }
    auto* bitmap = new TBitmap;
    // The bitmap owns the image from here on; the caller deletes only the TBitmap.
    bitmap->SetHandle(image);
    return bitmap;
}

// A gold disc on magenta, the magenta left out when drawn.
TBitmap* Disc(int32_t size)
{
    auto* image = new TBitmapImage{size, size, std::vector<uint32_t>(static_cast<size_t>(size) * size, 0xFF00FF)};
    const int32_t r = size / 2;
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            int32_t dx = x - r, dy = y - r;
            // The strict comparison keeps the rim out: with size 40 and r 20, row 20 leaves x = 0
            // magenta (400 < 400 fails) and paints x = 39 (361 < 400). The half towards the upper
            // left, where dx + dy < 0, gets the lighter gold.
            if (dx * dx + dy * dy < r * r) image->pixels[static_cast<size_t>(y) * size + x] = dx + dy < 0 ? 0xFFD700 : 0xC89B00;
        }
    auto* bitmap = new TBitmap;
    bitmap->SetHandle(image);
    bitmap->TransparentColor = 0x00FF00FF;  // magenta in 0x00BBGGRR
    bitmap->Transparent = true;
    return bitmap;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: window_probe <caption> <width> <height>\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int32_t width = std::atoi(argv[2]);
    const int32_t height = std::atoi(argv[3]);

    TApplication application;
    application.SetTitle("probe");
    application.Initialize();
    TProbeForm* form = nullptr;
    application.CreateForm(form);
    form->SetCaption(argv[1]);
    form->SetWidth(width);
    form->SetHeight(height);
    form->SetPosition(poScreenCenter);

    TBitmap* background = Background(width, height);
    TBitmap* discs[2] = {Disc(64), Disc(40)};
    form->Canvas()->Font()->SetHandle(CreateFontA(-18, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial"));
    form->Canvas()->Font()->Color = clWhite;

    form->OnPaint = [&](TObject*) {
        TCanvas* canvas = form->Canvas();
        canvas->Draw(0, 0, background);
        canvas->Draw(16, 16, discs[0]);
        canvas->Draw(width - 56, height - 56, discs[1]);
        SetBkMode(canvas->Handle(), TRANSPARENT);
        TRect rect{0, 0, width, height};
        DrawTextA(canvas->Handle(), "Play Tarnis", -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    };
    form->OnShow = [&](TObject*) {
        std::printf("shown %d %d %d %d\n", form->Left(), form->Top(), form->Width(), form->Height());
        const char* startupId = std::getenv("DESKTOP_STARTUP_ID");
        std::printf("startup-env %s\n", startupId ? startupId : "(none)");
    };
    const bool closeOnReturn = std::getenv("PROBE_CLOSE_ON_RETURN") != nullptr;
    auto* showAgain = new TTimer(form);
    showAgain->SetEnabled(false);
    showAgain->SetInterval(300);
    showAgain->OnTimer = [&](TObject*) {
        showAgain->SetEnabled(false);
        form->Show();
    };
    form->OnMouseMove = [&](TObject*, TShiftState, int32_t x, int32_t y) {
        std::printf("move %d %d\n", x, y);
        form->Track();
    };
    form->OnMouseDown = [&](TObject*, TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
        std::printf("down %d %d %d%s\n", static_cast<int>(button), x, y, (shift & ssDouble) ? " double" : "");
    };
    form->OnMouseUp = [&](TObject*, TMouseButton button, TShiftState, int32_t x, int32_t y) {
        std::printf("up %d %d %d\n", static_cast<int>(button), x, y);
    };
    form->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState shift) {
        std::printf("key %u %u\n", static_cast<unsigned>(key), static_cast<unsigned>(shift));
        if (key == VK_ESCAPE || (key == VK_RETURN && closeOnReturn)) form->Close();
        if (key == 'H') {
            form->Hide();
            std::printf("hidden\n");
            showAgain->SetEnabled(true);
        }
        if (key == 'S') {
            form->SetWidth(form->Width() == width ? width + 10 : width);
            std::printf("size %d %d\n", form->Width(), form->Height());
        }
        if (key == 'M') {
            // The message box, modal over this window.
            ShowMessage("The game is not installed completely: the data folder is missing, so it cannot start. "
                        "Please restore the installation or reinstall the game.\n\nError code 7.");
            std::printf("answered\n");
        }
    };

    application.Run();
    std::printf("end\n");
    delete background;
    delete discs[0];
    delete discs[1];
    return 0;
}
