// Linux backend: the key table between SDL keys and the system's virtual keys
// (sdl/SdlForms.h: VirtualKey, SdlKey).
#include <iterator>

#include "platform/internal/TextRaster.h"
#include "platform/sdl/SdlForms.h"

namespace tarnis {

namespace SdlBackend {

namespace {

// Translates key codes in both directions. Runs of consecutive codes (letters, digits, F1 to F12)
// are converted by their offset from the first, keypad digits by their place in an array, and the
// rest by a linear search of one table of pairs that both directions share. A new pair therefore
// works both ways at once, but where two pairs have the same virtual key the earlier one decides
// the way back.
struct TKeyPair {
    SDL_Keycode sdl;
    uint16_t vk;
};

// Keys outside the letter, digit, function-key and keypad ranges.
constexpr TKeyPair kKeys[] = {
    {SDLK_BACKSPACE, VK_BACK},  {SDLK_TAB, VK_TAB},      {SDLK_RETURN, VK_RETURN},  {SDLK_KP_ENTER, VK_RETURN},
    {SDLK_ESCAPE, VK_ESCAPE},   {SDLK_SPACE, VK_SPACE},  {SDLK_PAUSE, 0x13},        {SDLK_CAPSLOCK, 0x14},
    {SDLK_PAGEUP, 0x21},        {SDLK_PAGEDOWN, 0x22},   {SDLK_END, 0x23},          {SDLK_HOME, 0x24},
    {SDLK_LEFT, VK_LEFT},       {SDLK_UP, VK_UP},        {SDLK_RIGHT, VK_RIGHT},    {SDLK_DOWN, VK_DOWN},
    {SDLK_PRINTSCREEN, 0x2C},   {SDLK_INSERT, 0x2D},     {SDLK_DELETE, 0x2E},       {SDLK_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, VK_SHIFT},    {SDLK_LCTRL, VK_CONTROL}, {SDLK_RCTRL, VK_CONTROL}, {SDLK_LALT, VK_MENU},
    {SDLK_RALT, VK_MENU},       {SDLK_KP_MULTIPLY, 0x6A}, {SDLK_KP_PLUS, 0x6B},     {SDLK_KP_MINUS, 0x6D},
    {SDLK_KP_PERIOD, 0x6E},     {SDLK_KP_DIVIDE, 0x6F},
};

// The index is the digit. SDL numbers keypad 0 after keypad 9, so an offset from SDLK_KP_0 would
// not work here.
constexpr SDL_Keycode kKeypadDigits[] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                         SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};

}  // namespace

uint16_t VirtualKey(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint16_t>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint16_t>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint16_t>(VK_F1 + (key - SDLK_F1));
    for (size_t i = 0; i < std::size(kKeypadDigits); ++i)
        if (kKeypadDigits[i] == key) return static_cast<uint16_t>(0x60 + i);
    for (const TKeyPair& pair : kKeys)
        if (pair.sdl == key) return pair.vk;
    // HandleKey drops a key that comes back as 0.
    return 0;
}

// Not an exact inverse: VK_RETURN gives SDLK_RETURN, never keypad Enter, and VK_SHIFT gives the
// left key.
SDL_Keycode SdlKey(uint16_t vk)
{
    if (vk >= 'A' && vk <= 'Z') return SDLK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return SDLK_0 + (vk - '0');
    if (vk >= VK_F1 && vk < VK_F1 + 12) return SDLK_F1 + (vk - VK_F1);
    // 0x61 is keypad 1 here, not the letter 'a': letters have only their capital codes.
    if (vk >= 0x60 && vk <= 0x69) return kKeypadDigits[vk - 0x60];
    for (const TKeyPair& pair : kKeys)
        if (pair.vk == vk) return pair.sdl;
    return SDLK_UNKNOWN;
}

}  // namespace SdlBackend


}  // namespace tarnis
