#pragma once
// The X server's resources (the RESOURCE_MANAGER string of the root window,
// as xrdb and the desktops write it): what the framework reads of them.
// OS-free, so any X window layer reads them with the same rule. Fuzzed by
// fuzz/fuzz_xresources.cpp.
#include <string_view>

namespace tarnis {

// The scale factor "Xft.dpi" asks for (its value / 96, within the bounds of
// ClampScale), read from the resource lines of `resources`; 0 when the
// resource is absent or its value is no plain positive number. The last line
// naming the resource decides, as when the server's database is built.
double XftDpiScale(std::string_view resources);

// The smallest and largest scale factors the windows take.
constexpr double kMinScale = 0.5;
constexpr double kMaxScale = 8.0;

// `scale` within [kMinScale, kMaxScale]; 1 for a value that is no number.
double ClampScale(double scale);

// A plain decimal number ("2", "1.25", " 192 "): digits with at most one
// point, blanks around, at most 32 characters; no sign, exponent or locale
// (a decimal comma is no number). False otherwise.
bool ParseDecimal(std::string_view text, double& value);

}  // namespace tarnis
