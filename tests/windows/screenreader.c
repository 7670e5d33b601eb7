/* A small Windows program that the end-to-end tests run beside the launcher
   under Wine, reading its window as a screen reader does, through Active
   Accessibility (oleacc):

     tarnis-screenreader read CLASS [PRESS]
         finds the first visible window of the class, takes its client
         object with AccessibleObjectFromWindow and prints, one line each,
         the window and every child:
             window name="..." role=R children=N focus=F
             child I name="..." role=R state=0xS location=X,Y,W,H action="..."
         (names in UTF-8; focus is the child the keyboard focus is on, 0 for
         the window itself, -1 for none). With PRESS, then calls
         accDoDefaultAction on that child, prints "press I hr=0x...", waits
         (at most 30 s) for the window to go, and asks the object it still
         holds for its children once more: "after hr=0x..." (a failure: the
         launcher is gone).

     tarnis-screenreader focus CLASS COUNT
         listens to EVENT_OBJECT_FOCUS from every program, writes
         "focus-hooked" in the current folder, and prints
             focus child=I name="..."
         for each focus event of a window of that class (child 0 is the
         window itself), until COUNT have named one of its children (at
         most 30 s).

     tarnis-screenreader states CLASS COUNT
         the same for EVENT_OBJECT_STATECHANGE ("states-hooked"), printing
             state child=I name="..." state=0xS
         with the child's state as it is when told.

   Exit code 0 when it did what was asked. */
#include <windows.h>
/* IID_IAccessible defined here: the import library's symbol of that name
   is no GUID. */
#include <initguid.h>
#include <oleacc.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    const char *cls;
    HWND found;
} Search;

static BOOL CALLBACK find_visible(HWND hwnd, LPARAM param)
{
    Search *search = (Search *)param;
    char cls[256];
    if (IsWindowVisible(hwnd) && GetClassNameA(hwnd, cls, sizeof cls) && strcmp(cls, search->cls) == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

static void print_text(BSTR text)
{
    char utf8[1024] = "";
    if (text) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    printf("\"%s\"", utf8);
}

static VARIANT child_id(LONG id)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

static LONG variant_long(const VARIANT *v, LONG otherwise)
{
    return v->vt == VT_I4 ? v->lVal : otherwise;
}

static void print_object(IAccessible *acc, LONG id)
{
    VARIANT self = child_id(id), role, state;
    BSTR name = NULL, action = NULL;
    LONG x = 0, y = 0, w = 0, h = 0;
    VariantInit(&role);
    VariantInit(&state);
    acc->lpVtbl->get_accName(acc, self, &name);
    acc->lpVtbl->get_accRole(acc, self, &role);
    if (id == CHILDID_SELF) {
        LONG children = -1;
        VARIANT focus;
        VariantInit(&focus);
        acc->lpVtbl->get_accChildCount(acc, &children);
        acc->lpVtbl->get_accFocus(acc, &focus);
        printf("window name=");
        print_text(name);
        printf(" role=%ld children=%ld focus=%ld\n", variant_long(&role, -1), children, variant_long(&focus, -1));
    } else {
        acc->lpVtbl->get_accState(acc, self, &state);
        acc->lpVtbl->accLocation(acc, &x, &y, &w, &h, self);
        acc->lpVtbl->get_accDefaultAction(acc, self, &action);
        printf("child %ld name=", id);
        print_text(name);
        printf(" role=%ld state=0x%lx location=%ld,%ld,%ld,%ld action=", variant_long(&role, -1),
               (unsigned long)variant_long(&state, 0), x, y, w, h);
        print_text(action);
        printf("\n");
    }
    SysFreeString(name);
    SysFreeString(action);
}

static int read_window(const char *cls, LONG press)
{
    Search search = {cls, NULL};
    EnumWindows(find_visible, (LPARAM)&search);
    if (!search.found) {
        fprintf(stderr, "screenreader: no visible window of class %s\n", cls);
        return 1;
    }
    IAccessible *acc = NULL;
    HRESULT hr = AccessibleObjectFromWindow(search.found, (DWORD)OBJID_CLIENT, &IID_IAccessible, (void **)&acc);
    if (FAILED(hr) || !acc) {
        fprintf(stderr, "screenreader: AccessibleObjectFromWindow hr=0x%08lx\n", (unsigned long)hr);
        return 1;
    }
    LONG children = 0;
    acc->lpVtbl->get_accChildCount(acc, &children);
    print_object(acc, CHILDID_SELF);
    for (LONG i = 1; i <= children; ++i) print_object(acc, i);
    if (press > 0) {
        hr = acc->lpVtbl->accDoDefaultAction(acc, child_id(press));
        printf("press %ld hr=0x%08lx\n", press, (unsigned long)hr);
        fflush(stdout);
        for (int waited = 0; waited < 30000 && IsWindow(search.found); waited += 20) Sleep(20);
        LONG after = 0;
        hr = acc->lpVtbl->get_accChildCount(acc, &after);
        printf("after hr=0x%08lx\n", (unsigned long)hr);
    }
    acc->lpVtbl->Release(acc);
    fflush(stdout);
    return 0;
}

static const char *watched;
static DWORD watched_event;

/* The events heard, in their order. The callback only notes them: asking
   the launcher for a name waits for its answer while the messages are
   pumped, and a later event would be told inside the earlier one. */
typedef struct {
    HWND hwnd;
    LONG object;
    LONG child;
} Heard;
static Heard heard[64];
static int heard_count;

static void CALLBACK on_event(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG object, LONG child, DWORD thread,
                              DWORD time)
{
    char cls[256];
    (void)hook;
    (void)thread;
    (void)time;
    if (event != watched_event || heard_count >= (int)(sizeof heard / sizeof heard[0]) ||
        !GetClassNameA(hwnd, cls, sizeof cls) || strcmp(cls, watched) != 0)
        return;
    heard[heard_count].hwnd = hwnd;
    heard[heard_count].object = object;
    heard[heard_count].child = child;
    ++heard_count;
}

static void tell(const Heard *event)
{
    IAccessible *acc = NULL;
    VARIANT which;
    VariantInit(&which);
    BSTR name = NULL;
    VARIANT state;
    VariantInit(&state);
    if (SUCCEEDED(AccessibleObjectFromEvent(event->hwnd, (DWORD)event->object, (DWORD)event->child, &acc, &which)) &&
        acc) {
        acc->lpVtbl->get_accName(acc, which, &name);
        acc->lpVtbl->get_accState(acc, which, &state);
        acc->lpVtbl->Release(acc);
    }
    printf("%s child=%ld name=", watched_event == EVENT_OBJECT_FOCUS ? "focus" : "state", event->child);
    print_text(name);
    if (watched_event != EVENT_OBJECT_FOCUS) printf(" state=0x%lx", (unsigned long)variant_long(&state, 0));
    printf("\n");
    fflush(stdout);
    SysFreeString(name);
}

static int watch(const char *cls, DWORD event, const char *mark, int count)
{
    watched = cls;
    watched_event = event;
    HWINEVENTHOOK hook = SetWinEventHook(event, event, NULL, on_event, 0, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook) {
        fprintf(stderr, "screenreader: no event hook\n");
        return 1;
    }
    HANDLE hooked = CreateFileA(mark, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hooked == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(hooked);
    int told = 0, children = 0;
    DWORD start = GetTickCount();
    while (children < count && GetTickCount() - start < 30000) {
        MSG msg;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        for (; told < heard_count && children < count; ++told) {
            tell(&heard[told]);
            if (heard[told].child != CHILDID_SELF) ++children;
        }
    }
    UnhookWinEvent(hook);
    return children == count ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (FAILED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))) return 1;
    int status = 2;
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "read") == 0)
        status = read_window(argv[2], argc == 4 ? atol(argv[3]) : 0);
    else if (argc == 4 && strcmp(argv[1], "focus") == 0)
        status = watch(argv[2], EVENT_OBJECT_FOCUS, "focus-hooked", atoi(argv[3]));
    else if (argc == 4 && strcmp(argv[1], "states") == 0)
        status = watch(argv[2], EVENT_OBJECT_STATECHANGE, "states-hooked", atoi(argv[3]));
    else
        fprintf(stderr, "usage: tarnis-screenreader read CLASS [PRESS] | focus CLASS COUNT | states CLASS COUNT\n");
    CoUninitialize();
    return status;
}
