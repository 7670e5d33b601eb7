#pragma once
// TfrmHighlight: the skinned menu window. It loads a skin description, paints
// the background, the image buttons with their labels and the version text,
// follows the mouse over the buttons, plays the skin's sounds and decides when
// the window may close. A concrete window answers the two hooks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/Types.h"
#include "platform/formats/IniFiles.h"
#include "skin/SkinDescription.h"
#include "talktable/TalkTable.h"

namespace tarnis {

// One button of the skin.
struct SButtonInfo {
    TRect rect;  // left, top = the skin's x, y; right, bottom exclusive
    TBitmap* imageDown = nullptr;
    TBitmap* imageOver = nullptr;
    TBitmap* imageUp = nullptr;
    std::string label;
    // The keyboard focus's look ("focus=" of the button's section), or none:
    // the focused button then shows its hovered look.
    TBitmap* imageFocus = nullptr;
};

// One cached wave file; its data stays at the same address until the window is destroyed.
struct SSound {
    std::string fileName;
    std::unique_ptr<uint8_t[]> data;
    int32_t size = 0;
    const uint8_t* wave = nullptr;  // start of the RIFF image inside data, or none
    int32_t waveSize = 0;
};

class TfrmHighlight : public TForm {
public:
    explicit TfrmHighlight(TComponent* owner);
    ~TfrmHighlight() override;

    // Components.
    TTimer* timerDelayExit = nullptr;
    TActionList* actionList = nullptr;
    TAction* actCloseWindow = nullptr;

    // Fields.
    HANDLE instanceMutex = nullptr;
    std::string iniFileName;
    std::string appFolder;
    std::string clickSound;
    std::string backgroundSound;
    std::string versionText;
    std::string skinFolder;
    int32_t versionX = 0;
    int32_t versionY = 0;
    TBitmap* background = nullptr;
    TFont* labelFont = nullptr;
    TIniFile* skinIni = nullptr;
    std::vector<SButtonInfo*>* buttons = nullptr;
    std::vector<SSound*>* sounds = nullptr;
    int32_t hotButton = -1;
    int32_t pressedButton = -1;
    bool mouseDown = false;
    // Keyboard focus: the focused button's index, -1 until a navigation key is
    // first used (a mouse-only player never sees a focus); the key (Enter or
    // Space) holding the focused button pressed, 0 for none, and that button.
    int32_t focusButton = -1;
    uint16_t keyDown = 0;
    int32_t keyButton = -1;
    UINT autoPlayMessage = 0;
    CTalkTable talkTable;
    std::string errorSummary;
    bool canClose = true;
    bool firstShow = true;
    // The talk table's file, opened by this name in the current folder while
    // the skin loads; the skin author's tools point it at other tables.
    std::string talkTableName = "vendra.tlk";

    // Hooks, answered by the concrete window.
    virtual void ButtonClicked(int number) = 0;
    virtual bool CheckStartup() = 0;

    // Skin loading.
    void LoadSkin(const std::string& path, const std::string& folder, bool registerAutoPlay,
                  const std::string& defaultSummary);
    std::string ReadText(const std::string& section, const std::string& key, const std::string& defaultValue);
    // ReadText of a key of the skin description with its default; `section`
    // names the button section for a Button key.
    std::string ReadText(const SSkinKey& key, const std::string& section = std::string());
    // SearchSkinFile once per name while a skin loads; `file`, when given,
    // gets the file open when it is searched for now (else it stays closed).
    std::string FindSkinFile(const std::string& name, TFoundFile* file = nullptr);
    // The first of the places that holds a regular file named `name` (as
    // the skin writes it), looked for with `finder`; `file`, when given, gets
    // it open. Empty when none does.
    std::string SearchSkinFile(const std::string& name, TFileFinder& finder, TFoundFile* file) const;
    // The places FindSkinFile tries for `name`, in its order.
    std::vector<std::string> SkinFileCandidates(const std::string& name) const;
    TBitmap* LoadBitmapFile(const std::string& name);
    bool SetBackground(const std::string& name);
    void CreateLabelFont(uint32_t language);
    bool AddButton(const std::string& down, const std::string& over, const std::string& up, const std::string& label,
                   int32_t x, int32_t y, TColor colour);
    void ClearButtons();

    // Buttons and painting.
    int32_t ButtonAt(const TPoint& point);
    void InvalidateButton(int32_t index);
    void FormPaint(TObject* sender);
    void FormMouseMove(TObject* sender, TShiftState shift, int32_t x, int32_t y);
    void FormMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void FormMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y);

    // Keyboard focus: Tab, Shift+Tab and the arrows move it over the buttons
    // in their order, wrapping; Enter or Space press the focused button (its
    // pressed look and the click sound) and click it when released.
    void AddFocusLook(SButtonInfo& button, const std::string& name, TColor colour);
    void MoveFocus(int32_t step);
    void SetFocusButton(int32_t index);
    // True when the key was one of the focus's (and so is taken).
    bool FocusKeyDown(uint16_t key, TShiftState shift, bool repeated);
    void FormKeyUp(TObject* sender, uint16_t& key, TShiftState shift);

    // Sounds and closing.
    void PlaySoundFile(const std::string& path, bool noStop);
    void StartExitDelay(int32_t seconds);
    void FormShow(TObject* sender);
    void FormHide(TObject* sender);
    void FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
    void actCloseWindowExecute(TObject* sender);
    void timerDelayExitTimer(TObject* sender);

    void WndProc(TMessage& message) override;

    // What a screen reader is told: the buttons on the window, each named by
    // its label as shown, and "Press", which clicks it as the mouse does.
    std::vector<TAccessibleItem> AccessibleItems() override;
    bool AccessibleDefaultAction(int32_t id) override;
    bool AccessibleActionAllowed(int32_t id) override;

private:
    // How the button `index` is drawn now.
    struct SLook {
        bool pressed = false;
        bool hovered = false;
        bool focused = false;
    };
    SLook LookOf(int32_t index) const;
    // True when a button of that rectangle shows on the window.
    bool OnWindow(const TRect& rect) const;

    bool keyRepeated_ = false;  // the key message being handled repeats a held key

    // While a skin loads: each file name looked for once, and each file found
    // read once; the looks that name it again share its picture.
    struct SSkinFiles;
    struct SSkinFilesScope;
    SSkinFiles* skinFiles_ = nullptr;

    // The background sound asked for at the first show, read and started
    // once the first frame is on the screen; dropped when the window hides
    // or goes first.
    std::shared_ptr<TfrmHighlight*> backgroundSoundDue_;
    void PlayBackgroundSoundDue();
};

// The character set of a talk table's language id: the labels' font, and the
// code page every text the launcher shows is read in.
UINT CharSetOfLanguage(uint32_t language);

// Where the RIFF image of a wave file of `length` bytes at `data` begins: the
// first "RIFF" that starts before the last four of the first 4096 bytes; -1
// when there is none.
int64_t FindRiffImage(const uint8_t* data, int64_t length);

// The global of the abstract window; it exists but is never filled.
extern TfrmHighlight* frmHighlight;

}  // namespace tarnis
