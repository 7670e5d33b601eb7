// Linux backend: the message box, drawn by the framework itself on either
// window layer (linux/Layers.h): a form of its own with the application
// title as caption, the text word-wrapped, and one OK button, run modally in
// a nested message loop. Nothing of it outlives the process.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal/TextRaster.h"
#include "platform/linux/Layers.h"

namespace tarnis {

namespace {

constexpr int32_t kPadding = 16;
constexpr int32_t kCaptionHeight = 26;
constexpr int32_t kTextMaxWidth = 460;
constexpr int32_t kMinWidth = 260;
constexpr int32_t kButtonWidth = 88;
constexpr int32_t kButtonHeight = 28;
constexpr int32_t kMaxLines = 40;  // a longer text is cut, with "..." as its last line

constexpr TColor kFrameColour = 0x00808080u;
constexpr TColor kCaptionColour = 0x00804A1Fu;  // 0x00BBGGRR: a deep blue
constexpr TColor kButtonFace = 0x00E1E1E1u;
constexpr TColor kButtonPressed = 0x00CCCCCCu;
constexpr TColor kButtonFrame = 0x00D77800u;

uint32_t Pixel(TColor colour)
{
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// A one-colour picture to draw rectangles with.
std::unique_ptr<TBitmap> Solid(int32_t width, int32_t height, TColor colour)
{
    auto bitmap = std::make_unique<TBitmap>();
    width = std::max(width, 1);
    height = std::max(height, 1);
    bitmap->SetHandle(new TBitmapImage{width, height,
                                       std::vector<uint32_t>(static_cast<size_t>(width) * height, Pixel(colour))});
    return bitmap;
}

// In skin pixels, as the text is drawn at the window's scale (the font at
// its scaled size is not always exactly that much wider).
int32_t TextWidth(const TFontRequest& font, std::string_view text, double scale)
{
    if (scale == 1.0) return TextMask(font, text, false).width;
    return static_cast<int32_t>(std::ceil(TextMask(ScaledFont(font, scale), text, false).width / scale));
}

// The text in lines no wider than `maxWidth`: breaks at spaces, and at the
// text's own line breaks. A word wider than a line gets a line of its own.
std::vector<std::string> WrapText(const TFontRequest& font, const std::string& text, int32_t maxWidth, double scale)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() < kMaxLines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string paragraph = text.substr(start, end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
        std::string line;
        size_t pos = 0;
        while (pos <= paragraph.size()) {
            size_t space = paragraph.find(' ', pos);
            if (space == std::string::npos) space = paragraph.size();
            const std::string word = paragraph.substr(pos, space - pos);
            const std::string joined = line.empty() ? word : line + " " + word;
            if (!line.empty() && TextWidth(font, joined, scale) > maxWidth) {
                lines.push_back(line);
                line = word;
            } else {
                line = joined;
            }
            pos = space + 1;
        }
        lines.push_back(line);
        start = end + 1;
    }
    if (lines.size() > kMaxLines) {
        lines.resize(kMaxLines);
        lines.back() = "...";
    }
    return lines;
}

class TMessageForm : public TForm {
public:
    TMessageForm(const std::string& text, const std::string& caption, UINT charSet) : TForm(nullptr)
    {
        font_.SetHandle(CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, charSet, 0, 0, 0, 0, "Tahoma"));
        font_.Color = clBlack;
        captionFont_.SetHandle(CreateFontA(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, charSet, 0, 0, 0, 0, "Tahoma"));
        captionFont_.Color = clWhite;
        SetCaption(caption);
        caption_ = caption;
        text_ = text;
        // Measured at the scale the window takes (it is known as the window is made).
        const double scale = Window()->requestedScale;
        lines_ = WrapText(*font_.Handle(), text, kTextMaxWidth, scale);
        lineHeight_ = std::max(TextLineHeight(*font_.Handle()), 14);

        int32_t textWidth = 0;
        for (const std::string& line : lines_)
            textWidth = std::max(textWidth, std::min(TextWidth(*font_.Handle(), line, scale), kTextMaxWidth));
        const int32_t captionWidth = TextWidth(*captionFont_.Handle(), caption_, scale) + 2 * kPadding;
        const int32_t width = std::max({kMinWidth, textWidth + 2 * kPadding, std::min(captionWidth, 600)});
        const int32_t textHeight = static_cast<int32_t>(lines_.size()) * lineHeight_;
        const int32_t height = kCaptionHeight + kPadding + textHeight + kPadding + kButtonHeight + kPadding;
        SetWidth(width);
        SetHeight(height);
        Color = clBtnFace;
        button_ = TRect{(width - kButtonWidth) / 2, height - kPadding - kButtonHeight,
                        (width - kButtonWidth) / 2 + kButtonWidth, height - kPadding};

        OnPaint = [this](TObject*) { PaintBox(); };
        OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) {
            if (key == VK_RETURN || key == VK_SPACE || key == VK_ESCAPE) answered_ = true;
        };
        OnMouseDown = [this](TObject*, TMouseButton button, TShiftState, int32_t x, int32_t y) {
            if (button != mbLeft) return;
            pressed_ = PtInRect(button_, TPoint{x, y});
            tarnis::InvalidateRect(this, &button_, false);
        };
        OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int32_t x, int32_t y) {
            if (button != mbLeft) return;
            if (pressed_ && PtInRect(button_, TPoint{x, y})) answered_ = true;
            pressed_ = false;
            tarnis::InvalidateRect(this, &button_, false);
        };
        SetPosition(poScreenCenter);
    }

    bool Answered() const { return answered_; }

    // To a screen reader: an alert with its text and its OK button, which
    // holds the focus.
    TAccessibleRole AccessibleWindowRole() const override { return arAlert; }
    std::vector<TAccessibleItem> AccessibleItems() override
    {
        TAccessibleItem text;
        text.id = 0;
        text.name = text_;
        text.role = arLabel;
        text.bounds = TRect{kPadding, kCaptionHeight + kPadding, Width() - kPadding, button_.Top - kPadding};
        text.plain = true;
        TAccessibleItem ok;
        ok.id = 1;
        ok.name = "OK";
        ok.state = asFocused | (pressed_ ? asPressed : 0);
        ok.bounds = button_;
        ok.defaultAction = "Press";
        ok.plain = true;
        return {text, ok};
    }
    bool AccessibleActionAllowed(int32_t id) override { return id == 1 && Visible(); }
    bool AccessibleDefaultAction(int32_t id) override
    {
        if (!AccessibleActionAllowed(id)) return false;
        answered_ = true;
        return true;
    }

    void WndProc(TMessage& message) override
    {
        // The window manager's close button answers the box as OK does.
        if (message.Msg == WM_CLOSE) {
            answered_ = true;
            return;
        }
        TForm::WndProc(message);
    }

private:
    void Fill(const TRect& r, TColor colour)
    {
        auto bitmap = Solid(r.Right - r.Left, r.Bottom - r.Top, colour);
        Canvas()->Draw(r.Left, r.Top, bitmap.get());
    }

    void Text(const TFont& font, const std::string& text, TRect rect, UINT format)
    {
        Canvas()->Font()->Assign(font);
        SetBkMode(Canvas()->Handle(), TRANSPARENT);
        DrawTextA(Canvas()->Handle(), text.c_str(), -1, &rect, format | DT_SINGLELINE | DT_NOPREFIX);
    }

    void PaintBox()
    {
        const int32_t w = Width();
        const int32_t h = Height();
        Fill(TRect{0, 0, w, h}, kFrameColour);
        Fill(TRect{1, 1, w - 1, h - 1}, clBtnFace);
        Fill(TRect{1, 1, w - 1, kCaptionHeight}, kCaptionColour);
        Text(captionFont_, caption_, TRect{kPadding / 2, 1, w - kPadding / 2, kCaptionHeight}, DT_LEFT | DT_VCENTER);

        int32_t y = kCaptionHeight + kPadding;
        for (const std::string& line : lines_) {
            Text(font_, line, TRect{kPadding, y, w - kPadding, y + lineHeight_}, DT_LEFT | DT_TOP);
            y += lineHeight_;
        }

        Fill(button_, kButtonFrame);
        const TRect face{button_.Left + 1, button_.Top + 1, button_.Right - 1, button_.Bottom - 1};
        Fill(face, pressed_ ? kButtonPressed : kButtonFace);
        TRect label = button_;
        if (pressed_) {
            label.Left += 1;
            label.Top += 1;
        }
        Text(font_, "OK", label, DT_CENTER | DT_VCENTER);
    }

    TFont font_;
    TFont captionFont_;
    std::string caption_;
    std::string text_;
    std::vector<std::string> lines_;
    int32_t lineHeight_ = 14;
    TRect button_;
    bool pressed_ = false;
    bool answered_ = false;
};

}  // namespace

namespace LinuxLayers {

bool RunMessageDialog(const std::string& text, const std::string& caption, UINT charSet)
{
    TWindowLayer& layer = WindowLayer();
    if (layer.headless || !CanShowWindows()) return false;
    TMessageForm box(text, caption, charSet);
    TFormWindow* window = box.Window();
    if (!HasWindow(*window)) return false;
    // Above the launcher's window, which takes no input meanwhile.
    TForm* owner = Application ? Application->MainForm() : nullptr;
    if (owner && owner->Visible() && HasWindow(*owner->Window())) SetModalFor(*window, *owner->Window());
    TFormWindow* previousModal = layer.modal;
    layer.modal = window;
    box.Show();
    // A nested message loop: timers, paints and the other windows' exposures
    // go on; it ends with the answer, or when the application is ending.
    while (!box.Answered() && !(Application && Application->Terminated())) {
        if (Application)
            Application->ProcessMessages();
        else
            ProcessWindowMessages();
        if (box.Answered()) break;
        if (WindowMessagesPending()) continue;
        WaitForWindowMessages(-1);
    }
    layer.modal = previousModal;
    box.Hide();
    // The keyboard goes back to the window below, as it came from there.
    if (owner && owner->Visible() && HasWindow(*owner->Window())) Focus(*owner->Window());
    return true;
}

}  // namespace LinuxLayers

}  // namespace tarnis
