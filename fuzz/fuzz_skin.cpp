// The skinned window over an arbitrary skin description: load it against a
// fixed set of skin files, paint it, run the mouse over its buttons and click
// them (a click may replace the menu by a loader picture, as the launcher
// does). Nothing may crash, hang or read outside what it owns.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Forms.h"
#include "platform/Sound.h"
#include "platform/Testing.h"
#include "skin/Highlight.h"
#include "tests/support/SkinWriter.h"
#include "writers/TalkTableWriter.h"
#include "writers/WaveWriter.h"

using namespace tarnis;

namespace {

class TFuzzWindow : public TfrmHighlight {
public:
    explicit TFuzzWindow(TComponent* owner) : TfrmHighlight(owner) {}
    void ButtonClicked(int number) override
    {
        if (number % 2 == 0) {
            // What the launcher does when the game starts: the loader picture replaces the menu.
            SetBackground("loader.bmp");
            ClearButtons();
            versionText.clear();
            canClose = false;
            Invalidate();
        } else if (number % 3 == 0) {
            StartExitDelay(number);
        }
    }
    bool CheckStartup() override { return true; }
};

// The skin files every description can name, and the application, made once.
struct SWorld {
    SkinFolder folder;
    std::unique_ptr<TApplication> app;

    SWorld()
    {
        folder.WriteBitmap("launcher/background.bmp", 96, 64, 0x203040);
        folder.WriteBitmap("launcher/loader.bmp", 48, 32, 0x102010);
        folder.WriteBitmap("launcher/button_up.bmp", 30, 10, 0x808080);
        folder.WriteBitmap("launcher/button_over.bmp", 30, 10, 0xFFFF00);
        folder.WriteBitmap("launcher/button_down.bmp", 20, 8, 0xFF00FF);
        folder.WriteBitmap("launcher/wide.bmp", 300, 4, 0x00FF00);
        folder.WriteBitmap("launcher/Tall.BMP", 2, 200, 0x0000FF);
        folder.WriteBitmap("launcher/one.bmp", 1, 1, 0xFFFFFF);
        folder.WriteBitmap("background.bmp", 16, 16, 0x400000);  // one level above the skin folder
        folder.WriteFile("launcher/text.bmp", "not a bitmap");
        folder.WriteFile("launcher/click.wav", WriteWave(SineSamples(200, 1, 22050, 880.0)));
        SWaveOptions prefixed;
        prefixed.prefix = "junk before the image";
        prefixed.riffSize = 0xFFFFFFF0u;
        folder.WriteFile("launcher/background.wav", WriteWave(SineSamples(300, 2, 11025, 220.0, 3000), prefixed));
        folder.WriteFile("launcher/empty.wav", "");
        TalkTableContents table;
        table.languageId = 128;
        table.texts = {"", "Play", "Quit", "", "\xB0\xA1\xB0\xA2", "Caption", "Summary", "7"};
        folder.WriteTalkTable(table);
        folder.WriteFile("tarnis-launcher", "");

        PlatformTesting::UseHeadless();
        PlatformTesting::SetExeName(folder.Path("tarnis-launcher"));
        PlatformTesting::SetMessageBoxHandler([](const std::string&, const std::string&) {});
        app = std::make_unique<TApplication>();
        app->SetTitle("Tarnis");
        app->Initialize();
    }
};

SWorld& World()
{
    static SWorld world;
    return world;
}

void Click(TForm* form, int32_t x, int32_t y)
{
    PlatformTesting::MouseMove(form, x, y);
    PlatformTesting::MouseDown(form, mbLeft, x, y);
    PlatformTesting::MouseUp(form, mbLeft, x, y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SWorld& world = World();
    if (!world.folder.WriteIni(std::string(reinterpret_cast<const char*>(data), size))) return 0;

    auto* window = new TFuzzWindow(world.app.get());
    window->LoadSkin(world.folder.Path("launcher/launcher.ini"), "launcher", true, "Reinstall.");
    if (window->background) {
        window->versionText = "Version 1.0.2";
        window->Show();
        world.app->ProcessMessages();
        // Over and onto every button, then a drag off the last one and back.
        const size_t count = window->buttons ? window->buttons->size() : 0;
        for (size_t i = 0; i < count && i < 16 && window->buttons && i < window->buttons->size(); ++i) {
            const TRect r = (*window->buttons)[i]->rect;
            const int32_t x = static_cast<int32_t>((int64_t{r.Left} + r.Right) / 2);
            const int32_t y = static_cast<int32_t>((int64_t{r.Top} + r.Bottom) / 2);
            Click(window, x, y);
            PlatformTesting::MouseMove(window, r.Left, r.Top);
            world.app->ProcessMessages();
        }
        PlatformTesting::MouseDown(window, mbLeft, 1, 1);
        PlatformTesting::MouseMove(window, -50, 500);
        PlatformTesting::MouseLeave(window);
        PlatformTesting::MouseUp(window, mbLeft, 3, 3);
        PlatformTesting::KeyDown(window, VK_ESCAPE);
        world.app->ProcessMessages();
    }
    // Texts of the description against an open talk table.
    window->talkTable.Open(world.folder.Path("vendra.tlk"));
    window->ReadText("Messages", "Caption", "Tarnis");
    window->ReadText("Button1", "label", "");
    delete window;
    PlaySoundA(nullptr, nullptr, SND_PURGE);
    return 0;
}
