#pragma once
// The demo skin's two sounds, synthesized: a few seconds of arpeggiated
// chords for the menu and a short click for the buttons.
#include <cstdint>
#include <vector>

constexpr uint32_t kSoundRate = 22050;  // samples per second, mono, 16 bits

std::vector<int16_t> SynthesizeBackground();
std::vector<int16_t> SynthesizeClick();
