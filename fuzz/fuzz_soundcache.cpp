// The sound cache over arbitrary wave file bytes: the file is read once, the
// RIFF image is looked for only where it may be, and playing it never reads
// past the end of the file, whatever sizes it claims.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Forms.h"
#include "platform/Sound.h"
#include "platform/Testing.h"
#include "skin/Highlight.h"
#include "tests/support/SkinWriter.h"

using namespace tarnis;

namespace {

class TFuzzWindow : public TfrmHighlight {
public:
    explicit TFuzzWindow(TComponent* owner) : TfrmHighlight(owner) {}
    void ButtonClicked(int) override {}
    bool CheckStartup() override { return true; }
};

struct SWorld {
    SkinFolder folder;
    std::unique_ptr<TApplication> app;
    TFuzzWindow* window = nullptr;

    SWorld()
    {
        PlatformTesting::UseHeadless();
        app = std::make_unique<TApplication>();
        app->Initialize();
        window = new TFuzzWindow(app.get());
    }
};

SWorld& World()
{
    static SWorld world;
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SWorld& world = World();
    TFuzzWindow* window = world.window;
    const std::string path = world.folder.Path("sound.wav");
    if (!world.folder.WriteFile(path.substr(world.folder.Root().size()),
                                std::string(reinterpret_cast<const char*>(data), size)))
        return 0;

    // A fresh cache for each input, emptied as the window's destructor does.
    PlaySoundA(nullptr, nullptr, SND_PURGE);
    for (SSound* sound : *window->sounds) delete sound;
    window->sounds->clear();

    const bool noStop = size > 0 && (data[0] & 1);
    window->PlaySoundFile(path, noStop);
    window->PlaySoundFile(path, !noStop);  // from the cache

    if (size == 0) {
        if (!window->sounds->empty()) __builtin_trap();
        return 0;
    }
    if (window->sounds->size() != 1) __builtin_trap();
    const SSound* entry = window->sounds->front();
    if (entry->size != static_cast<int32_t>(size)) __builtin_trap();
    if (entry->wave) {
        const int64_t at = entry->wave - entry->data.get();
        const int64_t limit = size < 4096 ? static_cast<int64_t>(size) : 4096;
        if (at < 0 || at >= limit - 4 || entry->waveSize != static_cast<int32_t>(size - at)) __builtin_trap();
    } else if (entry->waveSize != 0) {
        __builtin_trap();
    }
    return 0;
}
