#include "skin/Highlight.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "platform/Files.h"
#include "platform/Limits.h"
#include "platform/Sound.h"
#include "platform/SysUtils.h"
#include "skin/SkinDescription.h"
#include "skin/Transparency.h"

namespace tarnis {

TfrmHighlight* frmHighlight = nullptr;

namespace {

// Skin coordinates are any 32-bit values; edges computed from them saturate
// instead of wrapping, so a button far off the window stays far off it.
int32_t SaturatedAdd(int32_t a, int64_t b)
{
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

// The longest delay the timer is given: the largest interval the Windows timer
// honours (USER_TIMER_MAXIMUM), about 24.8 days, so both systems behave alike.
constexpr int64_t kLongestDelayMs = std::numeric_limits<int32_t>::max();

// The RIFF image is looked for in the first 4096 bytes of a wave file only.
constexpr int64_t kRiffSearchLimit = 4096;

constexpr int32_t kLabelFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
constexpr int32_t kVersionFormat = DT_SINGLELINE;

}  // namespace

// ---- construction and destruction -------------------------------------------

TfrmHighlight::TfrmHighlight(TComponent* owner) : TForm(owner)
{
    // The form's components, in the order the form description lists them.
    timerDelayExit = new TTimer(this);
    timerDelayExit->SetEnabled(false);
    timerDelayExit->OnTimer = [this](TObject* sender) { timerDelayExitTimer(sender); };
    actionList = new TActionList(this);
    actCloseWindow = actionList->Add("CloseWindow", static_cast<TShortCut>(32883),
                                     [this](TObject* sender) { actCloseWindowExecute(sender); });

    OnPaint = [this](TObject* sender) { FormPaint(sender); };
    OnMouseMove = [this](TObject* sender, TShiftState shift, int32_t x, int32_t y) {
        FormMouseMove(sender, shift, x, y);
    };
    OnMouseDown = [this](TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
        FormMouseDown(sender, button, shift, x, y);
    };
    OnMouseUp = [this](TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
        FormMouseUp(sender, button, shift, x, y);
    };
    OnKeyDown = [this](TObject* sender, uint16_t& key, TShiftState shift) { FormKeyDown(sender, key, shift); };
    OnKeyUp = [this](TObject* sender, uint16_t& key, TShiftState shift) { FormKeyUp(sender, key, shift); };
    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnHide = [this](TObject* sender) { FormHide(sender); };

    // Texts, pointers and the button state start out as declared.
    sounds = new std::vector<SSound*>();
    canClose = true;
    firstShow = true;
    autoPlayMessage = RegisterWindowMessageA("QueryCancelAutoPlay");
    SetPosition(poScreenCenter);
}

TfrmHighlight::~TfrmHighlight()
{
    // Nothing the framework does while it takes the window down may reach a
    // half-released window through its events.
    OnPaint = nullptr;
    OnMouseMove = nullptr;
    OnMouseDown = nullptr;
    OnMouseUp = nullptr;
    OnKeyDown = nullptr;
    OnKeyUp = nullptr;
    OnShow = nullptr;
    OnHide = nullptr;

    delete background;
    background = nullptr;
    delete labelFont;
    labelFont = nullptr;
    delete skinIni;
    skinIni = nullptr;
    if (buttons) {
        ClearButtons();
        delete buttons;
        buttons = nullptr;
    }
    // A sound may still be playing from a cached buffer: stop it before the
    // buffers go.
    PlaySoundA(nullptr, nullptr, SND_PURGE);
    if (sounds) {
        for (SSound* sound : *sounds) {
            ReleaseLoadBytes(static_cast<uint64_t>(sound->size));
            delete sound;
        }
        delete sounds;
        sounds = nullptr;
    }
    errorSummary.clear();
    talkTable.Close();
    iniFileName.clear();
    appFolder.clear();
    clickSound.clear();
    backgroundSound.clear();
    versionText.clear();
    skinFolder.clear();
}

// ---- skin loading -------------------------------------------------------------

namespace {

// An error message: the key's text, a blank line, the error summary.
void ShowComposedMessage(TfrmHighlight& form, const SSkinKey& message)
{
    ShowMessage(form.ReadText(message) + "\n\n" + form.errorSummary);
}

}  // namespace

// Names as the skin writes them, and the paths they were found at.
struct TfrmHighlight::SSkinFiles {
    // Each folder listed once for the names looked for in other letters.
    TFileFinder finder;
    std::unordered_map<std::string, std::string> found;
    // By the path found: the picture read from it, or null when it can't be read.
    std::unordered_map<std::string, std::unique_ptr<TBitmap>> pictures;
};

// What the skin's files are while LoadSkin runs; afterwards each look is
// searched for and read again.
struct TfrmHighlight::SSkinFilesScope {
    TfrmHighlight& form;
    SSkinFiles files;
    SSkinFiles* outer;  // a skin loaded while another loads
    explicit SSkinFilesScope(TfrmHighlight& owner) : form(owner), outer(owner.skinFiles_)
    {
        form.skinFiles_ = &files;
    }
    ~SSkinFilesScope() { form.skinFiles_ = outer; }
    SSkinFilesScope(const SSkinFilesScope&) = delete;
    SSkinFilesScope& operator=(const SSkinFilesScope&) = delete;
};

void TfrmHighlight::LoadSkin(const std::string& path, const std::string& folder, bool registerAutoPlay,
                             const std::string& defaultSummary)
{
    SetCaption(Application->Title());
    const SSkinFilesScope filesScope(*this);

    skinFolder = folder;
    iniFileName = path;
    delete skinIni;
    skinIni = new TIniFile(iniFileName);

    appFolder = ExtractFilePath(Application->ExeName());

    // By its bare name: the talk table lies in the current folder. A table that
    // doesn't open only changes what the texts fall back to.
    talkTable.Open(talkTableName);
    const uint32_t language = talkTable.IsOpen() ? talkTable.Header().languageId
                                                 : static_cast<uint32_t>(ReadSkinInteger(skinIni, SkinKey::Language));
    // The caption, the title and every message are in the game's language,
    // from the talk table or from the skin description alike.
    SetTextCharSet(CharSetOfLanguage(language));

    errorSummary = ReadText(SkinKey::ErrorSummary.section, SkinKey::ErrorSummary.key, defaultSummary);
    SetCaption(ReadText(SkinKey::Caption.section, SkinKey::Caption.key, Application->Title()));
    Application->SetTitle(Caption());

    if (registerAutoPlay) autoPlayMessage = RegisterWindowMessageA("QueryCancelAutoPlay");

    if (!CheckStartup()) {
        Application->Terminate();
        return;
    }

    if (!labelFont) CreateLabelFont(language);

    SetBackground(ReadSkinString(skinIni, SkinKey::Background));
    if (!background) {
        ShowComposedMessage(*this, SkinKey::NoBackground);
        Application->Terminate();
        return;
    }

    if (buttons)
        ClearButtons();
    else
        buttons = new std::vector<SButtonInfo*>();
    // The list ends at the first section without a usable x.
    for (int64_t number = 1;; ++number) {
        const std::string section = "Button" + IntToStr(number);
        const int32_t x = ReadSkinInteger(skinIni, SkinKey::ButtonX, section);
        if (x == -1) break;
        const int32_t y = ReadSkinInteger(skinIni, SkinKey::ButtonY, section);
        const std::string down = ReadSkinString(skinIni, SkinKey::ButtonDown, section);
        const std::string over = ReadSkinString(skinIni, SkinKey::ButtonOver, section);
        const std::string up = ReadSkinString(skinIni, SkinKey::ButtonUp, section);
        const std::string label = ReadText(SkinKey::ButtonLabel, section);
        const TColor colour = ParseTransparentColor(ReadSkinString(skinIni, SkinKey::ButtonTransparency, section));
        if (!AddButton(down, over, up, label, x, y, colour)) {
            Application->Terminate();
            return;
        }
        // The keyboard focus's own look, when the skin gives one.
        AddFocusLook(*buttons->back(), ReadSkinString(skinIni, SkinKey::ButtonFocus, section), colour);
    }

    backgroundSound = FindSkinFile(ReadSkinString(skinIni, SkinKey::BackgroundSound));
    clickSound = FindSkinFile(ReadSkinString(skinIni, SkinKey::ClickSound));

    versionX = ReadSkinInteger(skinIni, SkinKey::VersionX);
    versionY = ReadSkinInteger(skinIni, SkinKey::VersionY);
}

std::string TfrmHighlight::ReadText(const std::string& section, const std::string& key,
                                    const std::string& defaultValue)
{
    std::string value = skinIni ? skinIni->ReadString(section, key, defaultValue) : defaultValue;
    // A whole number above 0 names a string of the talk table.
    const int32_t reference = StrToIntDef(value, -1);
    if (reference > 0) {
        value = talkTable.IsOpen() ? talkTable.GetString(reference) : std::string();
        if (value.empty()) value = defaultValue;
    }
    return value;
}

std::string TfrmHighlight::ReadText(const SSkinKey& key, const std::string& section)
{
    return ReadText(section.empty() ? key.section : section, key.key, key.defaultValue);
}

std::vector<std::string> TfrmHighlight::SkinFileCandidates(const std::string& name) const
{
    // Joined with "\" as skins written on Windows expect; the file layer reads
    // it as a separator and matches names without regard to case.
    return {
        appFolder + skinFolder + "\\" + name,
        name,
        appFolder + "..\\" + skinFolder + "\\" + name,
        appFolder + "..\\..\\" + skinFolder + "\\" + name,
    };
}

std::string TfrmHighlight::SearchSkinFile(const std::string& name, TFileFinder& finder, TFoundFile* file) const
{
    if (name.empty()) return std::string();
    for (const std::string& candidate : SkinFileCandidates(name))
        if (finder.Find(candidate, file)) return candidate;
    return std::string();
}

std::string TfrmHighlight::FindSkinFile(const std::string& name, TFoundFile* file)
{
    if (skinFiles_) {
        const auto known = skinFiles_->found.find(name);
        if (known != skinFiles_->found.end()) return known->second;
    }
    TFileFinder once;
    const std::string path = SearchSkinFile(name, skinFiles_ ? skinFiles_->finder : once, file);
    if (skinFiles_) skinFiles_->found.emplace(name, path);
    return path;
}

TBitmap* TfrmHighlight::LoadBitmapFile(const std::string& name)
{
    // Searched for once per name: the file found is opened as it is found
    // and read from there.
    TFoundFile file;
    const std::string path = FindSkinFile(name, &file);
    const bool opened = file.fd >= 0;
    if (path.empty()) return nullptr;
    if (skinFiles_) {
        const auto picture = skinFiles_->pictures.find(path);
        if (picture != skinFiles_->pictures.end()) {
            if (!picture->second) return nullptr;
            auto* bitmap = new TBitmap();
            bitmap->Assign(*picture->second);
            if (bitmap->Handle()) return bitmap;
            delete bitmap;  // no memory for another handle: read as before
        }
    }
    // Loaded with its file, so that a twice-as-large picture beside it can
    // be drawn at high scales.
    auto* bitmap = new TBitmap();
    if (!(opened ? bitmap->LoadFromFile(path, file) : bitmap->LoadFromFile(path))) {
        delete bitmap;
        if (skinFiles_) skinFiles_->pictures.emplace(path, nullptr);
        return nullptr;
    }
    if (skinFiles_ && !skinFiles_->pictures.count(path)) {
        auto kept = std::make_unique<TBitmap>();
        kept->Assign(*bitmap);
        if (kept->Handle()) skinFiles_->pictures.emplace(path, std::move(kept));
    }
    return bitmap;
}

bool TfrmHighlight::SetBackground(const std::string& name)
{
    delete background;
    background = nullptr;
    if (name.empty()) return true;
    background = LoadBitmapFile(name);
    if (background) {
        // No frame: the client area is exactly the picture.
        SetWidth(background->Width());
        SetHeight(background->Height());
    }
    return background != nullptr;
}

void TfrmHighlight::CreateLabelFont(uint32_t language)
{
    delete labelFont;
    labelFont = nullptr;

    HFONT font = CreateFontA(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, CharSetOfLanguage(language), 0, 0, 0, 0, "Arial");
    labelFont = new TFont();
    labelFont->SetHandle(font);
    labelFont->Color = clSilver;
    Canvas()->Font()->Assign(*labelFont);
}

bool TfrmHighlight::AddButton(const std::string& down, const std::string& over, const std::string& up,
                              const std::string& label, int32_t x, int32_t y, TColor colour)
{
    auto* button = new SButtonInfo();
    button->rect = TRect{x, y, x, y};
    button->imageDown = LoadBitmapFile(down);
    button->imageOver = LoadBitmapFile(over);
    button->imageUp = LoadBitmapFile(up);
    button->label = label;

    const TBitmap* reference = button->imageDown ? button->imageDown
                               : button->imageOver ? button->imageOver
                                                   : button->imageUp;
    if (!reference) {
        delete button;  // holds no image
        ShowComposedMessage(*this, SkinKey::NoButtonImage);
        return false;
    }
    button->rect.Right = SaturatedAdd(button->rect.Right, reference->Width());
    button->rect.Bottom = SaturatedAdd(button->rect.Bottom, reference->Height());

    if (colour != clNone) {
        for (TBitmap* image : {button->imageDown, button->imageOver, button->imageUp}) {
            if (!image) continue;
            image->TransparentColor = colour;
            image->Transparent = true;
        }
    }

    if (!buttons) buttons = new std::vector<SButtonInfo*>();
    buttons->push_back(button);
    return true;
}

void TfrmHighlight::ClearButtons()
{
    if (buttons) {
        for (SButtonInfo* button : *buttons) {
            delete button->imageDown;
            delete button->imageOver;
            delete button->imageUp;
            delete button->imageFocus;
            delete button;
        }
        buttons->clear();
    }
    hotButton = -1;
    pressedButton = -1;
    mouseDown = false;
    focusButton = -1;
    keyDown = 0;
    keyButton = -1;
}

void TfrmHighlight::AddFocusLook(SButtonInfo& button, const std::string& name, TColor colour)
{
    if (name.empty()) return;
    delete button.imageFocus;
    button.imageFocus = LoadBitmapFile(name);
    if (button.imageFocus && colour != clNone) {
        button.imageFocus->TransparentColor = colour;
        button.imageFocus->Transparent = true;
    }
}

// ---- buttons and painting -------------------------------------------------------

int32_t TfrmHighlight::ButtonAt(const TPoint& point)
{
    if (!buttons) return -1;
    const int32_t count = static_cast<int32_t>(buttons->size());
    for (int32_t index = 0; index < count; ++index)
        if (PtInRect((*buttons)[static_cast<size_t>(index)]->rect, point)) return index;
    return -1;
}

void TfrmHighlight::InvalidateButton(int32_t index)
{
    if (!buttons || index < 0 || static_cast<size_t>(index) >= buttons->size()) return;
    tarnis::InvalidateRect(Handle(), &(*buttons)[static_cast<size_t>(index)]->rect, false);
}

void TfrmHighlight::FormPaint(TObject* /*sender*/)
{
    TCanvas* canvas = Canvas();
    if (background) canvas->Draw(0, 0, background);

    if (buttons) {
        const int32_t count = static_cast<int32_t>(buttons->size());
        for (int32_t index = 0; index < count; ++index) {
            const SButtonInfo& button = *(*buttons)[static_cast<size_t>(index)];
            const auto [pressed, hovered, focused] = LookOf(index);

            const TBitmap* image = button.imageUp;
            if (pressed && button.imageDown) image = button.imageDown;
            if (hovered && button.imageOver) image = button.imageOver;
            if (focused && (button.imageFocus || button.imageOver))
                image = button.imageFocus ? button.imageFocus : button.imageOver;
            if (image) canvas->Draw(button.rect.Left, button.rect.Top, image);

            // The label moves with the pressed look, whether or not a pressed image exists.
            TRect labelRect = button.rect;
            if (pressed) {
                labelRect.Left = SaturatedAdd(labelRect.Left, 2);
                labelRect.Top = SaturatedAdd(labelRect.Top, 2);
            }
            SetBkMode(canvas->Handle(), TRANSPARENT);
            DrawTextA(canvas->Handle(), button.label.c_str(), -1, &labelRect, kLabelFormat);
        }
    }

    if (versionX > 0 && !versionText.empty()) {
        // The labels leave the mode transparent; without any, the version
        // text must not bring a box of its own either.
        if (!buttons || buttons->empty()) SetBkMode(canvas->Handle(), TRANSPARENT);
        TRect versionRect{versionX, versionY, Width(), Height()};
        DrawTextA(canvas->Handle(), versionText.c_str(), -1, &versionRect, kVersionFormat);
    }
}

TfrmHighlight::SLook TfrmHighlight::LookOf(int32_t index) const
{
    // Enter or Space hold the focused button pressed as the left mouse
    // button does; the focus shows the hovered look, or its own.
    SLook look;
    const bool keyPressed = !mouseDown && keyDown != 0 && keyButton == index && focusButton == index;
    look.pressed = (mouseDown && hotButton == index && pressedButton == index) || keyPressed;
    look.hovered = !mouseDown && hotButton == index && !keyPressed;
    look.focused = !look.pressed && !look.hovered && focusButton == index;
    return look;
}

void TfrmHighlight::FormMouseMove(TObject* /*sender*/, TShiftState /*shift*/, int32_t x, int32_t y)
{
    const int32_t button = ButtonAt(TPoint{x, y});
    if (button == hotButton) return;

    InvalidateButton(hotButton);
    hotButton = button;
    InvalidateButton(hotButton);
    // Once the keys have shown a focus, the mouse takes it along: one button
    // is highlighted, and the keys go on from there.
    if (focusButton != -1 && hotButton != -1) SetFocusButton(hotButton);

    // Back over the pressed button while the left button is still held.
    if (mouseDown && hotButton == pressedButton && pressedButton != -1 && !clickSound.empty())
        PlaySoundFile(clickSound, false);

    TRACKMOUSEEVENT track;
    track.cbSize = 16;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = Handle();
    _TrackMouseEvent(&track);
}

void TfrmHighlight::FormMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (button != mbLeft) return;
    // The mouse takes over from a key holding a button down.
    if (keyDown != 0) {
        keyDown = 0;
        InvalidateButton(keyButton);
        keyButton = -1;
    }
    FormMouseMove(sender, shift, x, y);
    pressedButton = hotButton;
    mouseDown = true;
    InvalidateButton(pressedButton);
    if (pressedButton != -1 && !clickSound.empty()) PlaySoundFile(clickSound, false);
}

void TfrmHighlight::FormMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (button != mbLeft || !mouseDown) return;
    FormMouseMove(sender, shift, x, y);
    // The hook runs while the press is still recorded; it may clear the buttons.
    if (hotButton >= 0 && hotButton == pressedButton) ButtonClicked(hotButton + 1);
    pressedButton = -1;
    mouseDown = false;
}

// ---- keyboard focus ------------------------------------------------------------------

void TfrmHighlight::SetFocusButton(int32_t index)
{
    if (index == focusButton) return;
    InvalidateButton(focusButton);
    focusButton = index;
    InvalidateButton(focusButton);
    AccessibleFocusMoved(focusButton);
}

void TfrmHighlight::MoveFocus(int32_t step)
{
    const auto count = static_cast<int32_t>(buttons ? buttons->size() : 0);
    if (count == 0) return;
    // The first key shows the focus on the first button (the last, going back).
    if (focusButton < 0 || focusButton >= count)
        SetFocusButton(step > 0 ? 0 : count - 1);
    else
        SetFocusButton(static_cast<int32_t>((static_cast<int64_t>(focusButton) + step + count) % count));
}

bool TfrmHighlight::FocusKeyDown(uint16_t key, TShiftState shift, bool repeated)
{
    // A mouse press in progress holds the keys off; the loader screen has no buttons.
    if (mouseDown || !buttons || buttons->empty() || (shift & (ssAlt | ssCtrl))) return false;
    switch (key) {
    case VK_TAB: MoveFocus((shift & ssShift) ? -1 : 1); return true;
    case VK_RIGHT:
    case VK_DOWN: MoveFocus(1); return true;
    case VK_LEFT:
    case VK_UP: MoveFocus(-1); return true;
    case VK_RETURN:
    case VK_SPACE:
        // A held key presses once. A new press while another key holds the
        // button (or one whose release went to another window) starts over.
        if (repeated || focusButton < 0) return true;
        keyDown = key;
        keyButton = focusButton;
        InvalidateButton(keyButton);
        if (!clickSound.empty()) PlaySoundFile(clickSound, false);
        return true;
    default: return false;
    }
}

void TfrmHighlight::FormKeyUp(TObject* /*sender*/, uint16_t& key, TShiftState /*shift*/)
{
    if (keyDown == 0 || key != keyDown) return;
    // As a mouse release over the pressed button: the hook runs while the
    // press is still recorded, and may clear the buttons.
    if (!mouseDown && keyButton >= 0 && keyButton == focusButton) ButtonClicked(keyButton + 1);
    keyDown = 0;
    keyButton = -1;
    // The button goes back to its focused look.
    InvalidateButton(focusButton);
}

// ---- screen readers ------------------------------------------------------------------

bool TfrmHighlight::OnWindow(const TRect& rect) const
{
    // A button laid out off the window is not there for the player.
    return rect.Left < Width() && rect.Top < Height() && rect.Right > 0 && rect.Bottom > 0 && rect.Right > rect.Left &&
           rect.Bottom > rect.Top;
}

std::vector<TAccessibleItem> TfrmHighlight::AccessibleItems()
{
    std::vector<TAccessibleItem> items;
    if (!buttons) return items;
    const auto count = static_cast<int32_t>(buttons->size());
    for (int32_t index = 0; index < count; ++index) {
        const SButtonInfo& button = *(*buttons)[static_cast<size_t>(index)];
        if (!OnWindow(button.rect)) continue;
        TAccessibleItem item;
        item.id = index;
        item.name = button.label;  // the "&" marks too: they name the key
        item.role = arPushButton;
        if (focusButton == index) item.state |= asFocused;
        if (hotButton == index) item.state |= asHot;
        if (LookOf(index).pressed) item.state |= asPressed;
        item.bounds = button.rect;
        item.defaultAction = "Press";
        items.push_back(std::move(item));
    }
    return items;
}

bool TfrmHighlight::AccessibleActionAllowed(int32_t id)
{
    // Not while a press of the mouse or a key is under way, nor on a hidden
    // window (the program it started is running).
    return Visible() && !mouseDown && keyDown == 0 && buttons && id >= 0 &&
           static_cast<size_t>(id) < buttons->size() && OnWindow((*buttons)[static_cast<size_t>(id)]->rect);
}

bool TfrmHighlight::AccessibleDefaultAction(int32_t id)
{
    if (!AccessibleActionAllowed(id)) return false;
    // A press and its release over the button: the click sound, then the click.
    if (!clickSound.empty()) PlaySoundFile(clickSound, false);
    ButtonClicked(id + 1);
    return true;
}

// ---- sounds and closing -----------------------------------------------------------

void TfrmHighlight::PlaySoundFile(const std::string& path, bool noStop)
{
    if (path.empty() || !sounds) return;

    SSound* sound = nullptr;
    for (SSound* cached : *sounds) {
        if (SameText(cached->fileName, path)) {
            sound = cached;
            break;
        }
    }

    if (!sound) {
        // Nothing could be heard (no audio output): the file is not read, and
        // a later call, once there is output, reads it.
        if (!SoundOutputAvailable()) return;
        // The cache records sizes in 32 bits; a longer file, one beyond the
        // media limit or the load budget, or no regular file at all is a file
        // that can't be read.
        uint64_t fileSize = 0;
        const int fd = OpenRegularFile(ResolvePath(path), kMaxMediaFileSize, fileSize);
        if (fd < 0) return;
        if (fileSize == 0 || fileSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
            !ReserveLoadBytes(fileSize)) {
            CloseRegularFile(fd);
            return;
        }
        const size_t size = static_cast<size_t>(fileSize);
        std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
        const bool read = data && ReadOpenFileAt(fd, 0, data.get(), size) == size;
        CloseRegularFile(fd);
        if (!read) {
            ReleaseLoadBytes(fileSize);
            return;
        }
        const auto length = static_cast<int64_t>(size);

        const int64_t found = FindRiffImage(data.get(), length);

        sound = new SSound();
        sound->fileName = path;
        sound->size = static_cast<int32_t>(length);
        if (found >= 0) {
            sound->wave = data.get() + found;
            sound->waveSize = static_cast<int32_t>(length - found);
        }
        sound->data = std::move(data);
        sounds->push_back(sound);
    }

    if (!sound->wave) return;
    DWORD flags = SND_MEMORY | SND_NODEFAULT | SND_ASYNC;
    if (noStop) flags |= SND_NOSTOP;
    // The player reads no further than the end of the cached file, whatever
    // sizes the RIFF image claims.
    PlaySoundMemory(sound->wave, static_cast<size_t>(sound->waveSize), flags);
}

UINT CharSetOfLanguage(uint32_t language)
{
    switch (language) {
    case 5: return EASTEUROPE_CHARSET;
    case 128: return HANGUL_CHARSET;
    case 129:
    case 130: return CHINESEBIG5_CHARSET;
    case 131: return SHIFTJIS_CHARSET;
    default: return ANSI_CHARSET;
    }
}

int64_t FindRiffImage(const uint8_t* data, int64_t length)
{
    const int64_t limit = length < kRiffSearchLimit ? length : kRiffSearchLimit;
    for (int64_t position = 0; position < limit - 4; ++position)
        if (std::memcmp(data + position, "RIFF", 4) == 0) return position;
    return -1;
}

void TfrmHighlight::StartExitDelay(int32_t seconds)
{
    if (seconds <= 0) {
        Close();
        return;
    }
    int64_t milliseconds = static_cast<int64_t>(seconds) * 1000;
    if (milliseconds > kLongestDelayMs) milliseconds = kLongestDelayMs;
    timerDelayExit->SetInterval(static_cast<uint32_t>(milliseconds));
    timerDelayExit->SetEnabled(true);
}

void TfrmHighlight::FormShow(TObject* /*sender*/)
{
    // Back from a wait: a screen reader hears where the focus still is.
    if (focusButton >= 0) AccessibleFocusMoved(focusButton);
    if (!firstShow) return;
    if (!backgroundSound.empty()) {
        // Where the system keeps such a point, the sound file is read once
        // the first frame is on the screen and the audio device is open: the
        // picture does not wait for it, and without a device it is not read.
        auto due = std::make_shared<TfrmHighlight*>(this);
        const bool later = CallWhenSoundReady([weak = std::weak_ptr<TfrmHighlight*>(due)] {
            if (const std::shared_ptr<TfrmHighlight*> form = weak.lock()) (*form)->PlayBackgroundSoundDue();
        });
        if (later)
            backgroundSoundDue_ = std::move(due);
        else
            PlaySoundFile(backgroundSound, true);
    }
    firstShow = false;
}

void TfrmHighlight::PlayBackgroundSoundDue()
{
    backgroundSoundDue_.reset();
    if (Visible() && !backgroundSound.empty()) PlaySoundFile(backgroundSound, true);
}

void TfrmHighlight::FormHide(TObject* /*sender*/)
{
    backgroundSoundDue_.reset();
    PlaySoundA(nullptr, nullptr, SND_PURGE);
}

void TfrmHighlight::FormKeyDown(TObject* /*sender*/, uint16_t& key, TShiftState shift)
{
    if (key == VK_ESCAPE && canClose) Close();
    FocusKeyDown(key, shift, keyRepeated_);
}

void TfrmHighlight::actCloseWindowExecute(TObject* /*sender*/)
{
    if (canClose) Close();
}

void TfrmHighlight::timerDelayExitTimer(TObject* /*sender*/)
{
    Close();
}

void TfrmHighlight::WndProc(TMessage& message)
{
    // The shell asks whether AutoPlay may start over this window: it may not.
    if (autoPlayMessage != 0 && message.Msg == autoPlayMessage) {
        message.Result = 1;
        return;
    }
    // The key handlers see whether the key is one held down (the repeat bit).
    if (message.Msg == WM_KEYDOWN || message.Msg == WM_SYSKEYDOWN)
        keyRepeated_ = (message.LParam & KF_REPEAT_LPARAM) != 0;
    if (message.Msg == WM_MOUSELEAVE) {
        InvalidateButton(hotButton);
        hotButton = -1;
    }
    // What held a key's press went away (a controller unplugged, the window
    // no longer the active one): the press ends without a click.
    if (message.Msg == WM_CANCELMODE && keyDown != 0) {
        keyDown = 0;
        InvalidateButton(keyButton);
        keyButton = -1;
    }
    TForm::WndProc(message);
}

}  // namespace tarnis
