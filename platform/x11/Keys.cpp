// Linux backend: the key table between X keysyms and the system's virtual
// keys, for the X11 layer (x11/X11Forms.h: VirtualKey, KeysymOf). A key is
// known by the keysym of its first level, so Shift+Tab is Tab with Shift.
#include <X11/keysym.h>

#include <iterator>

#include "platform/x11/X11Forms.h"

namespace tarnis {

namespace X11Backend {

namespace {

struct TKeyPair {
    KeySym keysym;
    uint16_t vk;
};

// Keys outside the letter, digit, function-key and keypad-digit ranges.
constexpr TKeyPair kKeys[] = {
    {XK_BackSpace, VK_BACK},    {XK_Tab, VK_TAB},          {XK_ISO_Left_Tab, VK_TAB},  {XK_Return, VK_RETURN},
    {XK_KP_Enter, VK_RETURN},   {XK_Escape, VK_ESCAPE},    {XK_space, VK_SPACE},       {XK_Pause, 0x13},
    {XK_Caps_Lock, 0x14},       {XK_Prior, 0x21},          {XK_Next, 0x22},            {XK_End, 0x23},
    {XK_Home, 0x24},            {XK_Left, VK_LEFT},        {XK_Up, VK_UP},             {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},         {XK_Print, 0x2C},          {XK_Insert, 0x2D},          {XK_Delete, 0x2E},
    {XK_Shift_L, VK_SHIFT},     {XK_Shift_R, VK_SHIFT},    {XK_Control_L, VK_CONTROL}, {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},        {XK_Alt_R, VK_MENU},       {XK_KP_Multiply, 0x6A},     {XK_KP_Add, 0x6B},
    {XK_KP_Subtract, 0x6D},     {XK_KP_Decimal, 0x6E},     {XK_KP_Divide, 0x6F},       {XK_KP_Left, VK_LEFT},
    {XK_KP_Up, VK_UP},          {XK_KP_Right, VK_RIGHT},   {XK_KP_Down, VK_DOWN},      {XK_KP_Home, 0x24},
    {XK_KP_End, 0x23},          {XK_KP_Prior, 0x21},       {XK_KP_Next, 0x22},         {XK_KP_Insert, 0x2D},
    {XK_KP_Delete, 0x2E},
};

}  // namespace

uint16_t VirtualKey(KeySym key)
{
    if (key >= XK_a && key <= XK_z) return static_cast<uint16_t>('A' + (key - XK_a));
    if (key >= XK_A && key <= XK_Z) return static_cast<uint16_t>('A' + (key - XK_A));
    if (key >= XK_0 && key <= XK_9) return static_cast<uint16_t>('0' + (key - XK_0));
    if (key >= XK_F1 && key <= XK_F12) return static_cast<uint16_t>(VK_F1 + (key - XK_F1));
    if (key >= XK_KP_0 && key <= XK_KP_9) return static_cast<uint16_t>(0x60 + (key - XK_KP_0));
    for (const TKeyPair& pair : kKeys)
        if (pair.keysym == key) return pair.vk;
    return 0;
}

KeySym KeysymOf(uint16_t vk)
{
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= VK_F1 && vk < VK_F1 + 12) return XK_F1 + (vk - VK_F1);
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    for (const TKeyPair& pair : kKeys)
        if (pair.vk == vk) return pair.keysym;
    return NoSymbol;
}

}  // namespace X11Backend

}  // namespace tarnis
