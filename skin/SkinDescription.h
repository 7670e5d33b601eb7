#pragma once
// The skin description ("launcher.ini"): every section and key the launcher
// reads, with the value it takes when the key is missing. The window, the
// launcher and the skin author's check all read the file through this table,
// so a key added here is known to each of them.
#include <cstdint>
#include <string>

#include "platform/formats/IniFiles.h"

namespace tarnis {

struct SSkinKey {
    const char* section;  // "Button" stands for every button section, "Button1", "Button2", ...
    const char* key;
    // What a missing key gives, as the file would write it. The error summary
    // and the caption have none of their own: the caller gives theirs.
    const char* defaultValue;
};

namespace SkinKey {

inline constexpr SSkinKey Language{"General", "Language", "0"};
inline constexpr SSkinKey Background{"General", "background", "background.bmp"};
inline constexpr SSkinKey BackgroundSound{"General", "BackgroundSound", "background.wav"};
inline constexpr SSkinKey ClickSound{"General", "ClickSound", "click.wav"};

inline constexpr SSkinKey ErrorSummary{"Messages", "ErrorSummary", ""};
inline constexpr SSkinKey Caption{"Messages", "Caption", ""};
inline constexpr SSkinKey NoBackground{"Messages", "NoBackground", "The background image could not be located."};
inline constexpr SSkinKey NoButtonImage{"Messages", "NoButtonImage", "No images specified for button."};
inline constexpr SSkinKey NotInstalled{"Messages", "NotInstalled", "The game does not seem to be properly installed."};
inline constexpr SSkinKey ErrorRunConfig{"Messages", "ErrorRunConfig", "Unable to run the configuration program."};
inline constexpr SSkinKey ErrorRunUpdate{"Messages", "ErrorRunUpdate", "Unable to run the update program."};
inline constexpr SSkinKey ErrorRunGame{"Messages", "ErrorRunGame", "Unable to start the game."};
inline constexpr SSkinKey NoConfiguration{"Messages", "NoConfiguration", "The game must be configured prior to starting."};

// The button list ends at the first section whose x is missing or -1.
inline constexpr SSkinKey ButtonX{"Button", "x", "-1"};
inline constexpr SSkinKey ButtonY{"Button", "y", "-1"};
inline constexpr SSkinKey ButtonDown{"Button", "down", "button_down.bmp"};
inline constexpr SSkinKey ButtonOver{"Button", "over", "button_over.bmp"};
inline constexpr SSkinKey ButtonUp{"Button", "up", "button_up.bmp"};
inline constexpr SSkinKey ButtonLabel{"Button", "label", ""};
inline constexpr SSkinKey ButtonTransparency{"Button", "transparency", ""};
// The look of the button that has the keyboard focus; none: the hovered look.
inline constexpr SSkinKey ButtonFocus{"Button", "focus", ""};

inline constexpr SSkinKey VersionX{"Version", "x", "-1"};
inline constexpr SSkinKey VersionY{"Version", "y", "-1"};

inline constexpr SSkinKey LoaderBackground{"Loader", "background", ""};
inline constexpr SSkinKey LoaderDelay{"Loader", "Delay", "15"};

}  // namespace SkinKey

// Every key above, section by section in the order the file is described.
inline constexpr const SSkinKey* kSkinKeys[] = {
    &SkinKey::Language,       &SkinKey::Background,     &SkinKey::BackgroundSound, &SkinKey::ClickSound,
    &SkinKey::ErrorSummary,   &SkinKey::Caption,        &SkinKey::NoBackground,    &SkinKey::NoButtonImage,
    &SkinKey::NotInstalled,   &SkinKey::ErrorRunConfig, &SkinKey::ErrorRunUpdate,  &SkinKey::ErrorRunGame,
    &SkinKey::NoConfiguration,
    &SkinKey::ButtonX,        &SkinKey::ButtonY,        &SkinKey::ButtonDown,      &SkinKey::ButtonOver,
    &SkinKey::ButtonUp,       &SkinKey::ButtonLabel,    &SkinKey::ButtonTransparency, &SkinKey::ButtonFocus,
    &SkinKey::VersionX,       &SkinKey::VersionY,
    &SkinKey::LoaderBackground, &SkinKey::LoaderDelay,
};

// The key's value in `ini`, else its default (also without a file). `section`
// names the section to read where the key's own stands for several ("Button3"
// for a Button key).
std::string ReadSkinString(const TIniFile* ini, const SSkinKey& key, const std::string& section = std::string());
int32_t ReadSkinInteger(const TIniFile* ini, const SSkinKey& key, const std::string& section = std::string());

}  // namespace tarnis
