#pragma once
// A concrete skinned window for the tests and the fixture that runs it
// headless inside a temporary game folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/Testing.h"
#include "skin/Highlight.h"
#include "tests/support/SkinWriter.h"

using namespace tarnis;

inline const std::string kDefaultSummary = "Please restore the installation or reinstall the game.";

// Records the clicks it is told of and answers the start-up question from a flag.
class TTestWindow : public TfrmHighlight {
public:
    explicit TTestWindow(TComponent* owner) : TfrmHighlight(owner) {}

    void ButtonClicked(int number) override
    {
        clicks.push_back(number);
        if (onClick) onClick(number);
    }
    bool CheckStartup() override
    {
        ++startupChecks;
        return startupAllowed;
    }
    // Keeps the update area as each mouse message left it, before the paint
    // that follows clears it.
    void WndProc(TMessage& message) override
    {
        TfrmHighlight::WndProc(message);
        if ((message.Msg >= WM_MOUSEMOVE && message.Msg <= WM_MBUTTONDBLCLK) || message.Msg == WM_MOUSELEAVE)
            updatesSeen = PlatformTesting::PendingUpdate(this);
    }

    bool startupAllowed = true;
    int startupChecks = 0;
    std::vector<int> clicks;
    std::function<void(int)> onClick;
    std::vector<TRect> updatesSeen;
};

struct SShownMessage {
    std::string text;
    std::string caption;
};

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.Root().empty());
        previousFolder = std::filesystem::current_path();
        // The talk table is opened by its bare name in the current folder.
        std::filesystem::current_path(folder.Root());
        PlatformTesting::UseHeadless();
        PlatformTesting::SetExeName(folder.Path("tarnis-launcher"));
        PlatformTesting::SetMessageBoxHandler([this](const std::string& text, const std::string& caption) {
            messages.push_back({text, caption});
        });
        PlatformTesting::ClearPlayedSounds();
        app = std::make_unique<TApplication>();
        app->SetTitle("Tarnis");
        app->Initialize();
    }

    void TearDown() override
    {
        app.reset();  // frees the window it owns
        PlatformTesting::SetMessageBoxHandler(nullptr);
        PlatformTesting::SetExeName("");
        std::filesystem::current_path(previousFolder);
    }

    // The window, built and given the skin "launcher/launcher.ini" (written
    // first when `ini` is given).
    TTestWindow& Load(const std::string& ini = std::string(), bool allowStartup = true)
    {
        if (!ini.empty()) {
            EXPECT_TRUE(folder.WriteIni(ini));
        }
        app->CreateForm(window);  // the main form: closing it ends the application
        window->startupAllowed = allowStartup;
        window->LoadSkin(folder.Path("launcher/launcher.ini"), "launcher", true, kDefaultSummary);
        return *window;
    }

    // Background (120x80, dark blue) and the three default button images.
    void WriteDefaultImages(int32_t width = 30, int32_t height = 10) const
    {
        EXPECT_TRUE(folder.WriteBitmap("launcher/background.bmp", 120, 80, 0x000040));
        EXPECT_TRUE(folder.WriteBitmap("launcher/button_up.bmp", width, height, 0x808080));
        EXPECT_TRUE(folder.WriteBitmap("launcher/button_over.bmp", width, height, 0xFFFF00));
        EXPECT_TRUE(folder.WriteBitmap("launcher/button_down.bmp", width, height, 0xFF0000));
    }

    size_t ButtonCount() const { return window && window->buttons ? window->buttons->size() : 0; }
    const SButtonInfo& Button(size_t index) const { return *window->buttons->at(index); }

    SkinFolder folder;
    std::unique_ptr<TApplication> app;
    TTestWindow* window = nullptr;
    std::vector<SShownMessage> messages;
    std::filesystem::path previousFolder;  // where the test was started
};
