// Windows backend: what a screen reader reads of a form's window.
// Provides: NativeAccessibleFocus (internal/Backend.h); Win32Backend's
// AnswerGetObject, PressAccessible, DisconnectAccessible (win32/Win32Forms.h).
// The message loop calls AccessibleSync before it waits (win32/Application.cpp).
//
// Active Accessibility: WM_GETOBJECT for the client area is answered with an
// IAccessible of our own (a plain vtable), a bridge to the accessible model
// (platform/Accessibility.h): the window, named by its caption, with one
// child for each control the form describes (push buttons named by their
// labels, their states, "Press", "Alt+P" for a label "&Play"). Narrator and
// NVDA hear of the keyboard focus through EVENT_OBJECT_FOCUS.
//
// OLEACC is no protected DLL, and OLE32 and OLEAUT32 cost every start: the
// three are loaded from the system folder when the first client asks
// (win32/SystemLibraries.h). A client may keep the object after the window
// is gone: the object then only answers that it is disconnected.
#include <windows.h>
#include <oleacc.h>

#include <vector>

#include "platform/Accessibility.h"
#include "platform/internal/CanvasTarget.h"
#include "platform/win32/SystemLibraries.h"
#include "platform/win32/Win32Forms.h"

namespace tarnis {

using namespace Win32Backend;

namespace {

// What the object needs of OLE, loaded at the first WM_GETOBJECT.
struct TOle {
    decltype(&::LresultFromObject) lresultFromObject = nullptr;
    decltype(&::CreateStdAccessibleObject) createStdAccessibleObject = nullptr;
    decltype(&::SysAllocString) sysAllocString = nullptr;
    decltype(&::CoDisconnectObject) coDisconnectObject = nullptr;
    bool usable = false;
};

TOle* loadedOle = nullptr;  // null until a client first asked

const TOle& Ole()
{
    static TOle ole = [] {
        TOle made;
        made.lresultFromObject = SystemFunction<decltype(made.lresultFromObject)>(L"oleacc.dll", "LresultFromObject");
        made.createStdAccessibleObject =
            SystemFunction<decltype(made.createStdAccessibleObject)>(L"oleacc.dll", "CreateStdAccessibleObject");
        made.sysAllocString = SystemFunction<decltype(made.sysAllocString)>(L"oleaut32.dll", "SysAllocString");
        made.coDisconnectObject = SystemFunction<decltype(made.coDisconnectObject)>(L"ole32.dll", "CoDisconnectObject");
        const auto initialize = SystemFunction<decltype(&::CoInitializeEx)>(L"ole32.dll", "CoInitializeEx");
        // The object is handed out through COM: this thread joins a
        // single-threaded apartment (one that exists already will do too).
        const HRESULT joined = initialize ? initialize(nullptr, COINIT_APARTMENTTHREADED) : E_FAIL;
        made.usable = made.lresultFromObject && made.sysAllocString &&
                      (SUCCEEDED(joined) || joined == RPC_E_CHANGED_MODE);
        return made;
    }();
    loadedOle = &ole;
    return ole;
}

// The model's client rectangle (device pixels, as the window is drawn at
// its scale) on the screen.
RECT OnScreen(::HWND hwnd, const TRect& rect)
{
    POINT topLeft{rect.Left, rect.Top};
    POINT bottomRight{rect.Right, rect.Bottom};
    ::ClientToScreen(hwnd, &topLeft);
    ::ClientToScreen(hwnd, &bottomRight);
    return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// ... and the screen's the client area's; false when it lies outside the window.
bool FromScreen(const TFormWindow& w, ::HWND hwnd, LONG x, LONG y, TPoint& client)
{
    POINT point{x, y};
    ::ScreenToClient(hwnd, &point);
    if (point.x < 0 || point.y < 0 || point.x >= w.fbWidth || point.y >= w.fbHeight) return false;
    client = TPoint{point.x, point.y};
    return true;
}

void SetChild(VARIANT* out, LONG child)
{
    out->vt = VT_I4;
    out->lVal = child;
}

void SetEmpty(VARIANT* out) { out->vt = VT_EMPTY; }

BSTR Text(const std::string& utf8)
{
    std::wstring wide;
    const int units = utf8.empty() ? 0
                                   : ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (units > 0) {
        wide.assign(static_cast<size_t>(units), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    }
    return Ole().sysAllocString(wide.c_str());
}

}  // namespace

namespace Win32Backend {

class TAccessibleForm final : public ::IAccessible {
public:
    explicit TAccessibleForm(TFormWindow& w) : window_(&w), hwnd_(w.native->hwnd) {}

    // The window is going: nothing of it may be reached from now on.
    void Disconnect() { window_ = nullptr; }

    // ---- IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = ::InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // ---- IDispatch: clients of Active Accessibility call the interface itself.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // ---- IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        if (!window_) return RPC_E_DISCONNECTED;
        // The window's own object (frame, caption) is the system's.
        if (!Ole().createStdAccessibleObject) return S_FALSE;
        return Ole().createStdAccessibleObject(hwnd_, OBJID_WINDOW, __uuidof(IDispatch),
                                               reinterpret_cast<void**>(parent));
    }

    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        if (!window_) return RPC_E_DISCONNECTED;
        *count = static_cast<LONG>(Items().size());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        const HRESULT checked = Check(child);
        if (checked != S_OK) return checked;
        if (child.lVal == CHILDID_SELF) return QueryInterface(__uuidof(IDispatch), reinterpret_cast<void**>(object));
        return S_FALSE;  // the buttons are simple elements of this object
    }

    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        if (!name) return E_POINTER;
        *name = nullptr;
        std::vector<TAccessibleNode> items;
        const HRESULT checked = Check(child, &items);
        if (checked != S_OK) return checked;
        *name = Text(child.lVal == CHILDID_SELF ? Accessible::WindowNode(*window_->form).name
                                                : items[static_cast<size_t>(child.lVal - 1)].name);
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        if (!value) return E_POINTER;
        *value = nullptr;
        const HRESULT checked = Check(child);
        return checked != S_OK ? checked : DISP_E_MEMBERNOTFOUND;
    }

    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override { return NoText(child, text); }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override { return NoText(child, text); }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* text) override
    {
        if (!text) return E_POINTER;
        *text = nullptr;
        std::vector<TAccessibleNode> items;
        const HRESULT checked = Check(child, &items);
        if (checked != S_OK) return checked;
        if (child.lVal == CHILDID_SELF) return S_FALSE;
        const std::string& keys = items[static_cast<size_t>(child.lVal - 1)].keyBinding;
        if (keys.empty()) return S_FALSE;
        *text = Text(keys);
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override
    {
        if (!file || !topic) return E_POINTER;
        *file = nullptr;
        *topic = -1;
        const HRESULT checked = Check(child);
        return checked != S_OK ? checked : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        if (!role) return E_POINTER;
        SetEmpty(role);
        std::vector<TAccessibleNode> items;
        const HRESULT checked = Check(child, &items);
        if (checked != S_OK) return checked;
        LONG value = ROLE_SYSTEM_CLIENT;
        if (child.lVal != CHILDID_SELF)
            value = items[static_cast<size_t>(child.lVal - 1)].role == arLabel ? ROLE_SYSTEM_STATICTEXT
                                                                              : ROLE_SYSTEM_PUSHBUTTON;
        SetChild(role, value);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        if (!state) return E_POINTER;
        SetEmpty(state);
        std::vector<TAccessibleNode> items;
        const HRESULT checked = Check(child, &items);
        if (checked != S_OK) return checked;
        LONG flags = 0;
        if (!window_->form->Visible()) flags |= STATE_SYSTEM_INVISIBLE;
        if (child.lVal == CHILDID_SELF) {
            flags |= STATE_SYSTEM_FOCUSABLE;
            if (::GetFocus() == hwnd_) flags |= STATE_SYSTEM_FOCUSED;
        } else {
            const uint32_t item = items[static_cast<size_t>(child.lVal - 1)].state;
            if (item & asFocusable) flags |= STATE_SYSTEM_FOCUSABLE;
            if (item & asFocused) flags |= STATE_SYSTEM_FOCUSED;
            if (item & asHot) flags |= STATE_SYSTEM_HOTTRACKED;
            if (item & asPressed) flags |= STATE_SYSTEM_PRESSED;
        }
        SetChild(state, flags);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override
    {
        if (!focus) return E_POINTER;
        SetEmpty(focus);
        if (!window_) return RPC_E_DISCONNECTED;
        const std::vector<TAccessibleNode> items = Items();
        for (size_t index = 0; index < items.size(); ++index) {
            if (items[index].state & asFocused) {
                SetChild(focus, static_cast<LONG>(index + 1));
                return S_OK;
            }
        }
        if (::GetFocus() != hwnd_) return S_FALSE;
        SetChild(focus, CHILDID_SELF);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override
    {
        if (!selection) return E_POINTER;
        SetEmpty(selection);
        return window_ ? DISP_E_MEMBERNOTFOUND : RPC_E_DISCONNECTED;
    }

    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        if (!action) return E_POINTER;
        *action = nullptr;
        std::vector<TAccessibleNode> items;
        const HRESULT checked = Check(child, &items);
        if (checked != S_OK) return checked;
        if (child.lVal == CHILDID_SELF) return S_FALSE;
        // The model's "press", by the name Windows' own buttons give it.
        if (items[static_cast<size_t>(child.lVal - 1)].action.empty()) return S_FALSE;
        *action = Text("Press");
        return *action ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT child) override
    {
        const HRESULT checked = Check(child);
        return checked != S_OK ? checked : DISP_E_MEMBERNOTFOUND;
    }

    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override
    {
        if (!left || !top || !width || !height) return E_POINTER;
        *left = *top = *width = *height = 0;
        std::vector<TAccessibleNode> items;
        const HRESULT checked = Check(child, &items);
        if (checked != S_OK) return checked;
        const TRect bounds = child.lVal == CHILDID_SELF ? Accessible::WindowNode(*window_->form).client
                                                        : items[static_cast<size_t>(child.lVal - 1)].client;
        const RECT screen = OnScreen(hwnd_, bounds);
        *left = screen.left;
        *top = screen.top;
        *width = screen.right - screen.left;
        *height = screen.bottom - screen.top;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override
    {
        if (!end) return E_POINTER;
        SetEmpty(end);
        std::vector<TAccessibleNode> items;
        const HRESULT checked = Check(start, &items);
        if (checked != S_OK) return checked;
        const auto count = static_cast<LONG>(items.size());
        LONG to = 0;
        if (start.lVal == CHILDID_SELF) {
            // From the window: into its buttons; its siblings are the system's.
            if (direction == NAVDIR_FIRSTCHILD) to = count > 0 ? 1 : 0;
            else if (direction == NAVDIR_LASTCHILD) to = count;
            else return S_FALSE;
        } else {
            // Among the buttons, in their order.
            switch (direction) {
            case NAVDIR_NEXT:
            case NAVDIR_DOWN:
            case NAVDIR_RIGHT: to = start.lVal < count ? start.lVal + 1 : 0; break;
            case NAVDIR_PREVIOUS:
            case NAVDIR_UP:
            case NAVDIR_LEFT: to = start.lVal - 1; break;
            default: return E_INVALIDARG;
            }
        }
        if (to <= 0) return S_FALSE;
        SetChild(end, to);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) override
    {
        if (!hit) return E_POINTER;
        SetEmpty(hit);
        if (!window_) return RPC_E_DISCONNECTED;
        TPoint point{};
        if (!FromScreen(*window_, hwnd_, x, y, point)) return S_FALSE;
        const std::vector<TAccessibleNode> items = Items();
        // The first button there, as the mouse finds it.
        LONG found = CHILDID_SELF;
        for (size_t index = 0; index < items.size() && found == CHILDID_SELF; ++index)
            if (PtInRect(items[index].client, point)) found = static_cast<LONG>(index + 1);
        SetChild(hit, found);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        std::vector<TAccessibleNode> items;
        const HRESULT checked = Check(child, &items);
        if (checked != S_OK) return checked;
        if (child.lVal == CHILDID_SELF) return DISP_E_MEMBERNOTFOUND;
        const TAccessibleNode& item = items[static_cast<size_t>(child.lVal - 1)];
        if (item.action.empty()) return DISP_E_MEMBERNOTFOUND;
        // Done from the window's own queue, as a click arrives: the client
        // is answered at once, not after the program the button starts.
        return ::PostMessageW(hwnd_, kAccessiblePress, static_cast<WPARAM>(item.id), 0) ? S_OK : E_FAIL;
    }

    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    ~TAccessibleForm() = default;

    std::vector<TAccessibleNode> Items() const { return Accessible::Children(*window_->form); }

    // S_OK when the object is connected and `child` names itself
    // (CHILDID_SELF) or one of its children, the form's items then in `items`.
    HRESULT Check(const VARIANT& child, std::vector<TAccessibleNode>* items = nullptr) const
    {
        if (!window_) return RPC_E_DISCONNECTED;
        if (child.vt != VT_I4) return E_INVALIDARG;
        std::vector<TAccessibleNode> described = Items();
        if (child.lVal < CHILDID_SELF || static_cast<size_t>(child.lVal) > described.size()) return E_INVALIDARG;
        if (items) *items = std::move(described);
        return S_OK;
    }

    HRESULT NoText(const VARIANT& child, BSTR* text) const
    {
        if (!text) return E_POINTER;
        *text = nullptr;
        const HRESULT checked = Check(child);
        return checked != S_OK ? checked : S_FALSE;
    }

    LONG references_ = 1;
    TFormWindow* window_;
    ::HWND hwnd_;
};

// What the model tells beyond the focus (which NativeAccessibleFocus tells):
// a button's hot and pressed states, and the buttons coming or going (the
// loader screen). The system itself tells of its windows shown, hidden and
// activated.
class TWinEvents final : public TAccessibleListener {
public:
    void FocusMoved(TForm&, int32_t, int32_t) override {}
    void StateChanged(TForm& form, int32_t id, uint32_t, bool) override
    {
        ::HWND hwnd = Hwnd(form);
        if (!hwnd) return;
        const std::vector<TAccessibleNode> items = Accessible::Children(form);
        for (size_t index = 0; index < items.size(); ++index)
            if (items[index].id == id)
                ::NotifyWinEvent(EVENT_OBJECT_STATECHANGE, hwnd, OBJID_CLIENT, static_cast<LONG>(index + 1));
    }
    void WindowShown(TForm&, bool) override {}
    void WindowActivated(TForm&, bool) override {}
    void ChildrenChanged(TForm& form) override
    {
        if (::HWND hwnd = Hwnd(form)) ::NotifyWinEvent(EVENT_OBJECT_REORDER, hwnd, OBJID_CLIENT, CHILDID_SELF);
    }
    void WindowGone(TForm&, uint32_t) override {}

private:
    static ::HWND Hwnd(TForm& form)
    {
        TFormWindow* w = form.Window();
        if (!w || !w->native || WindowLayer().headless || !form.Visible()) return nullptr;
        return w->native->hwnd;
    }
};

bool AnswerGetObject(TFormWindow& w, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // The object id is a 32-bit value, however the message carries it.
    if (static_cast<LONG>(static_cast<::DWORD>(lParam)) != OBJID_CLIENT || !w.native->hwnd) return false;
    const TOle& ole = Ole();
    if (!ole.usable) return false;
    if (!w.native->accessible) w.native->accessible = new TAccessibleForm(w);
    // A screen reader asked: from now on it hears the states change too
    // (the message loop compares before it waits, AccessibleSync).
    static TWinEvents events;
    SetAccessibleListener(&events);
    result = ole.lresultFromObject(__uuidof(IAccessible), wParam, w.native->accessible);
    return true;
}

void PressAccessible(TFormWindow& w, WPARAM id)
{
    if (id <= static_cast<WPARAM>(INT32_MAX)) Accessible::Press(*w.form, static_cast<int32_t>(id));
}

void DisconnectAccessible(TFormWindow& w)
{
    TAccessibleForm* object = w.native->accessible;
    if (!object) return;
    w.native->accessible = nullptr;
    object->Disconnect();
    // Clients in other processes are cut off at once; their proxies then
    // answer for us.
    if (loadedOle && loadedOle->coDisconnectObject) loadedOle->coDisconnectObject(object, 0);
    object->Release();
}

}  // namespace Win32Backend

void NativeAccessibleFocus(TFormWindow& w, int32_t id)
{
    // Without a screen reader listening the system drops it at once.
    if (!w.native->hwnd || WindowLayer().headless) return;
    const std::vector<TAccessibleNode> items = Accessible::Children(*w.form);
    LONG child = CHILDID_SELF;
    for (size_t index = 0; index < items.size(); ++index)
        if (items[index].id == id) child = static_cast<LONG>(index + 1);
    ::NotifyWinEvent(EVENT_OBJECT_FOCUS, w.native->hwnd, OBJID_CLIENT, child);
}

}  // namespace tarnis
