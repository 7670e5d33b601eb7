// The scale of a window, the same on every system: which factor a window
// takes (the form's own, TARNIS_SCALE, or the system's for its screen,
// within bounds), and the fit of a window larger than its screen's work
// area. The backend only reports the system's factor and the work area
// (NativeDisplayScale, NativeWorkArea); the canvas maps what is drawn
// (Graphics.cpp), the window the mouse and the update area (Window.cpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/Embedding.h"
#include "platform/Testing.h"
#include "platform/formats/XResources.h"
#include "platform/internal/Backend.h"
#include "platform/internal/CanvasTarget.h"
#include "platform/internal/Window.h"

namespace tarnis {

double ScaleSetting(const char* text)
{
    double value = 0.0;
    if (!text || !ParseDecimal(text, value) || !(value > 0.0)) return 0.0;
    return ClampScale(value);
}

double GdkScaleSetting(const char* text)
{
    double value = 0.0;
    if (!text || !ParseDecimal(text, value) || value != std::floor(value) || value < 1.0 || value > 8.0) return 0.0;
    return value;
}

double FitScale(double scale, int32_t width, int32_t height, int32_t areaWidth, int32_t areaHeight)
{
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return scale;
    const double fit = std::min(double(areaWidth) / width, double(areaHeight) / height);
    if (fit >= scale) return scale;
    // The largest factor whose device size still lies within the area.
    double fitted = ClampScale(fit);
    while (fitted > kMinScale && (DeviceSize(width, fitted) > areaWidth || DeviceSize(height, fitted) > areaHeight))
        fitted = std::max(kMinScale, fitted - 1.0 / 1024);
    return fitted;
}

int32_t DeviceSize(int32_t skin, double scale)
{
    if (skin <= 0) return 0;
    return std::max(DeviceEdge(skin, scale), 1);
}

void TFormWindow::RequestScale(double systemScale)
{
    const TWindowLayer& layer = WindowLayer();
    if (scaleFixed) return;  // the embedding's own choice stays
    if (layer.standInScale > 0.0) {
        requestedScale = ClampScale(layer.standInScale);
        return;
    }
    // A window never put on a screen keeps the skin's pixels unless told.
    if (layer.headless) {
        requestedScale = 1.0;
        return;
    }
    if (const double setting = ScaleSetting(std::getenv("TARNIS_SCALE")); setting > 0.0) {
        requestedScale = setting;
        scaleFixed = true;
        return;
    }
    requestedScale = ClampScale(systemScale > 0.0 ? systemScale : NativeDisplayScale(*this));
}

void WindowScaleChanged(TFormWindow& w, double scale, const TRect* suggestedDeviceRect)
{
    if (suggestedDeviceRect) {
        w.SetLeftTop(suggestedDeviceRect->Left, suggestedDeviceRect->Top);
        w.workAreaAsked = false;  // another screen's, perhaps
    }
    w.RequestScale(scale > 0.0 ? scale : 1.0);
    w.ApplySize();
}

namespace PlatformEmbedding {

void SetFormScale(TForm* form, double scale)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    if (!w) return;
    w->scaleFixed = scale > 0.0;
    if (w->scaleFixed)
        w->requestedScale = ClampScale(scale);
    else
        w->RequestScale();
    w->ApplySize();
}

double FormScale(TForm* form)
{
    TFormWindow* w = form ? form->Window() : nullptr;
    return w ? w->scale : 1.0;
}

}  // namespace PlatformEmbedding

namespace PlatformTesting {

void SetDisplayStandIn(double scale, const TRect& workArea)
{
    TWindowLayer& layer = WindowLayer();
    layer.standInScale = scale;
    layer.standInWorkArea = workArea;
}

}  // namespace PlatformTesting

}  // namespace tarnis
