/* A timeline of a program's start, taken from inside it: preloaded
   (LD_PRELOAD), it notes the monotonic time of the calls that mark the
   start's steps (the display opened, files opened, FreeType's and
   fontconfig's work, threads and programs started, libraries loaded, the
   window made and mapped, its events, the pictures put) and writes them,
   one line each ("<ns> <thread> <what>"), to the file named by
   TARNIS_TIMELINE_OUT: at every picture put and at the end. Nothing is
   written before the first put, so the steps before the first frame cost
   only the noting (a clock read and a copy).

   scripts/timeline.py starts the launcher with it and ranks the steps. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* Capacity of the event table. At 136 bytes an event on a 64-bit system (8 + 4 + 120, padded) the
   table takes 1114112 bytes of static, zeroed memory, so noting never allocates and works even
   before the constructor below has run. */
#define kMaxEvents 8192

/* One noted moment. Slots are filled in the order they were claimed and are not reused, so the
   table is a plain log that Dump can write again from the start. */
struct Event {
    long long ns;
    int thread;
    /* The text is formatted at the time of the call, so no pointer of the caller's is kept. Longer
       text, such as a deep path, is cut to 119 characters and a terminating null. */
    char what[120];
};

static struct Event events[kMaxEvents];
/* Number of slots asked for, not of events stored: it goes on rising once the table is full, so a
   reader has to clamp it to kMaxEvents. */
static atomic_int count;
/* Shared by XShmPutImage and XPutImage, so the limit of 16 noted puts is for both kinds together. */
static atomic_int putsSeen;

static long long Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    /* The cast widens the seconds before the multiplication. 12 s and 345 ns give 12000000345. */
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* Called from whichever thread makes a wrapped call. It takes no lock: the atomic counter gives
   each caller a slot of its own. */
static void Note(const char* format, ...)
{
    /* The clock is read first, so the cost of formatting is not in the event's time. As the slot
       is claimed afterwards, events of two threads may stand in the table slightly out of time
       order. */
    const long long ns = Now();
    const int i = atomic_fetch_add(&count, 1);
    /* The 8192nd call gets i = 8191 and is stored. The next gets 8192 and is dropped, so a full
       table keeps the earliest events, those of the start. */
    if (i >= kMaxEvents) return;
    events[i].ns = ns;
    /* The kernel's thread id. For the main thread it equals the process id, which Dump writes in
       its first line, so a reader can tell the main thread from the others. */
    events[i].thread = (int)syscall(SYS_gettid);
    va_list args;
    va_start(args, format);
    vsnprintf(events[i].what, sizeof events[i].what, format, args);
    va_end(args);
}

/* Where the lines go: taken by the program the shim was preloaded into, not
   by the programs it starts. */
static char outPath[4096];

/* Writes the whole table each time, not just what is new, so a later dump replaces an earlier one.
   A failure to open the file is passed over silently: the program being timed must go on as
   before. */
static void Dump(void)
{
    const char* path = outPath;
    /* Without TARNIS_TIMELINE_OUT the path stays empty: calls are still noted, but no file is
       made. */
    if (!*path) return;
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.part", path);
    /* This reaches the shim's own fopen below, so opening the part file is itself noted. The "e"
       closes the file in any program started meanwhile. */
    FILE* out = fopen(temporary, "we");
    if (!out) return;
    /* Read after the fopen, so the entry for the part file is in this same dump. */
    int n = atomic_load(&count);
    if (n > kMaxEvents) n = kMaxEvents;
    /* A header in the same three columns: time 0, the process id in the thread's place, and the
       word pid. */
    fprintf(out, "%lld %d pid\n", 0LL, (int)getpid());
    for (int i = 0; i < n; ++i) fprintf(out, "%lld %d %s\n", events[i].ns, events[i].thread, events[i].what);
    fclose(out);
    /* Renaming within one directory replaces the old file in one step, so a reader finds the
       previous timeline or the complete new one, not a half-written one. */
    rename(temporary, path);
}

/* The next definition of the name after this library in the loader's search order, that is, the
   real function. Calling it by its plain name would come back to the wrapper and recurse. The type
   has to be spelt out in full, as dlsym returns a bare pointer. */
#define NEXT(type, name) ((type)dlsym(RTLD_NEXT, name))

/* Runs when the loader initialises the shim, before main. Noting comes first, so that "shim" marks
   the earliest time this function can give. */
__attribute__((constructor)) static void Started(void)
{
    Note("shim");
    const char* path = getenv("TARNIS_TIMELINE_OUT");
    /* Copied before the unsetenv calls, after which the environment no longer holds it. Dump needs
       it until the process ends. */
    if (path) snprintf(outPath, sizeof outPath, "%s", path);
    unsetenv("TARNIS_TIMELINE_OUT");
    /* Programs started later with this environment do not load the shim, so they neither pay for
       it nor overwrite the timeline. */
    unsetenv("LD_PRELOAD");
}

/* Runs at a normal exit. After _exit or a fatal signal it does not run, and the file left is that
   of the last dumped put. "end" is noted before the dump so that it is in the file. */
__attribute__((destructor)) static void Ended(void)
{
    Note("end");
    Dump();
}

/* ---- files ---- */

static int Opened(const char* how, const char* path, int fd)
{
    Note("%s %s = %d", how, path ? path : "(null)", fd);
    return fd;
}

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    /* The mode argument is there to be read when the call may create a file. Otherwise 0 is passed
       on, which the real call ignores. */
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    /* The real call is an argument of Opened, so it is finished before the note is made: the time
       is that of the open's end, and the descriptor, or -1 on failure, is known. */
    return Opened("open", path, NEXT(int (*)(const char*, int, ...), "open")(path, flags, mode));
}

int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return Opened("open", path, NEXT(int (*)(const char*, int, ...), "open64")(path, flags, mode));
}

int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return Opened("open", path, NEXT(int (*)(int, const char*, int, ...), "openat")(dir, path, flags, mode));
}

int openat64(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return Opened("open", path, NEXT(int (*)(int, const char*, int, ...), "openat64")(dir, path, flags, mode));
}

FILE* fopen(const char* path, const char* mode)
{
    /* Unlike most wrappers here, this one calls first and notes after, because the descriptor to
       report exists only once the stream is open. A failed fopen is noted as -1, like a failed
       open. */
    FILE* file = NEXT(FILE * (*)(const char*, const char*), "fopen")(path, mode);
    Opened("open", path, file ? fileno(file) : -1);
    return file;
}

FILE* fopen64(const char* path, const char* mode)
{
    FILE* file = NEXT(FILE * (*)(const char*, const char*), "fopen64")(path, mode);
    Opened("open", path, file ? fileno(file) : -1);
    return file;
}

/* ---- threads, programs, libraries ---- */

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    Note("pthread_create");
    return NEXT(int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*), "pthread_create")(thread, attr,
                                                                                                       start, arg);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attr, char* const argv[], char* const envp[])
{
    /* The two notes enclose the time the caller spends in the spawn, not the new program's own
       start. */
    Note("posix_spawn %s", path);
    const int r = NEXT(int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                               char* const[], char* const[]),
                       "posix_spawn")(pid, path, actions, attr, argv, envp);
    Note("posix_spawn done");
    return r;
}

void* dlopen(const char* name, int flags)
{
    /* A null name asks for the main program's own handle. Calls made by the library's constructors
       while it loads are noted between this line and "dlopen done". */
    Note("dlopen %s", name ? name : "(self)");
    void* handle = NEXT(void* (*)(const char*, int), "dlopen")(name, flags);
    Note("dlopen done %s", handle ? "ok" : "failed");
    return handle;
}

/* ---- X ---- */

Display* XOpenDisplay(const char* name)
{
    Note("XOpenDisplay");
    Display* display = NEXT(Display * (*)(const char*), "XOpenDisplay")(name);
    Note("XOpenDisplay done");
    return display;
}

Window XCreateWindow(Display* d, Window parent, int x, int y, unsigned w, unsigned h, unsigned border, int depth,
                     unsigned cls, Visual* visual, unsigned long mask, XSetWindowAttributes* attributes)
{
    /* A single note, without a "done": Xlib puts the request in its buffer and returns, so the
       call's length would say little about when the server makes the window. */
    Note("XCreateWindow %ux%u", w, h);
    return NEXT(Window(*)(Display*, Window, int, int, unsigned, unsigned, unsigned, int, unsigned, Visual*,
                          unsigned long, XSetWindowAttributes*),
                "XCreateWindow")(d, parent, x, y, w, h, border, depth, cls, visual, mask, attributes);
}

int XMapWindow(Display* d, Window w)
{
    Note("XMapWindow");
    return NEXT(int (*)(Display*, Window), "XMapWindow")(d, w);
}

int XMapRaised(Display* d, Window w)
{
    Note("XMapRaised");
    return NEXT(int (*)(Display*, Window), "XMapRaised")(d, w);
}

int XNextEvent(Display* d, XEvent* event)
{
    /* Noted after the call, since it may block until an event comes and the type is known only
       then. The time is thus that of the event's delivery to the program, for instance type 12
       (Expose) or 19 (MapNotify). */
    const int r = NEXT(int (*)(Display*, XEvent*), "XNextEvent")(d, event);
    static atomic_int seen;
    /* The first 64 events are noted, seen running from 0 to 63, so that a long session's input
       does not fill the table. */
    if (atomic_fetch_add(&seen, 1) < 64) Note("XNextEvent %d", event->type);
    return r;
}

int XSync(Display* d, Bool discard)
{
    static atomic_int seen;
    /* Decided once, before the call, so that both notes are made or neither, even with other
       threads in here. XSync waits for the server's answer, so the pair measures a round trip. */
    const int first = atomic_fetch_add(&seen, 1) < 16;
    if (first) Note("XSync");
    const int r = NEXT(int (*)(Display*, Bool), "XSync")(d, discard);
    if (first) Note("XSync done");
    return r;
}

/* The shared-memory put (XShm.h's prototype, without needing its header). */
Bool XShmPutImage(Display* d, Drawable drawable, GC gc, XImage* image, int sx, int sy, int dx, int dy,
                  unsigned w, unsigned h, Bool send)
{
    /* n is this put's own number: 0 to 15 are noted and dumped, and from 16 on the put goes
       straight through. Later events reach the file at exit. */
    const int n = atomic_fetch_add(&putsSeen, 1);
    if (n < 16) Note("XShmPutImage %ux%u", w, h);
    const Bool r = NEXT(Bool(*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned, Bool),
                        "XShmPutImage")(d, drawable, gc, image, sx, sy, dx, dy, w, h, send);
    /* "done" is noted before the dump, so writing the file is not counted in this put's time,
       though it does delay what the thread does next. */
    if (n < 16) {
        Note("XShmPutImage done");
        Dump();
    }
    return r;
}

int XPutImage(Display* d, Drawable drawable, GC gc, XImage* image, int sx, int sy, int dx, int dy, unsigned w,
              unsigned h)
{
    /* The same counter as the shared-memory put: after ten of those, six plain puts are still
       noted. */
    const int n = atomic_fetch_add(&putsSeen, 1);
    if (n < 16) Note("XPutImage %ux%u", w, h);
    const int r = NEXT(int (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned),
                       "XPutImage")(d, drawable, gc, image, sx, sy, dx, dy, w, h);
    if (n < 16) {
        Note("XPutImage done");
        Dump();
    }
    return r;
}

/* The shared-memory image and the atoms (as opaque pointers: no XShm.h here). */
void* XShmCreateImage(Display* d, Visual* visual, unsigned depth, int format, char* data, void* info, unsigned w,
                      unsigned h)
{
    Note("XShmCreateImage %ux%u", w, h);
    void* r = NEXT(void* (*)(Display*, Visual*, unsigned, int, char*, void*, unsigned, unsigned),
                   "XShmCreateImage")(d, visual, depth, format, data, info, w, h);
    Note("XShmCreateImage done");
    return r;
}

Bool XShmAttach(Display* d, void* info)
{
    Note("XShmAttach");
    const Bool r = NEXT(Bool(*)(Display*, void*), "XShmAttach")(d, info);
    Note("XShmAttach done");
    return r;
}

int shmget(key_t key, size_t size, int flags)
{
    /* The size in bytes as asked for, before any rounding to pages: an 800 by 600 picture of four
       bytes a pixel shows as 1920000. */
    Note("shmget %zu", size);
    return NEXT(int (*)(key_t, size_t, int), "shmget")(key, size, flags);
}

void* shmat(int id, const void* address, int flags)
{
    Note("shmat");
    void* r = NEXT(void* (*)(int, const void*, int), "shmat")(id, address, flags);
    Note("shmat done");
    return r;
}

Bool XShmQueryExtension(Display* d)
{
    Note("XShmQueryExtension");
    const Bool r = NEXT(Bool(*)(Display*), "XShmQueryExtension")(d);
    Note("XShmQueryExtension done");
    return r;
}

Bool XkbSetDetectableAutoRepeat(Display* d, Bool detectable, Bool* supported)
{
    Note("XkbSetDetectableAutoRepeat");
    const Bool r = NEXT(Bool(*)(Display*, Bool, Bool*), "XkbSetDetectableAutoRepeat")(d, detectable, supported);
    Note("XkbSetDetectableAutoRepeat done");
    return r;
}

Status XInternAtoms(Display* d, char** names, int count, Bool onlyIfExists, Atom* atoms)
{
    /* The parameter count hides the file's event counter inside this function. Note still uses its
       own. The number noted is how many names go to the server in one call. */
    Note("XInternAtoms %d", count);
    const Status r = NEXT(Status(*)(Display*, char**, int, Bool, Atom*), "XInternAtoms")(d, names, count,
                                                                                       onlyIfExists, atoms);
    Note("XInternAtoms done");
    return r;
}

/* ---- FreeType and fontconfig: their calls as opaque pointers ---- */

#define NOTED1(ret, name, t1)                                   \
    ret name(t1 a)                                              \
    {                                                           \
        Note(#name);                                            \
        ret r = NEXT(ret (*)(t1), #name)(a);              \
        Note(#name " done");                                    \
        return r;                                               \
    }
#define NOTED2(ret, name, t1, t2)                               \
    ret name(t1 a, t2 b)                                        \
    {                                                           \
        Note(#name);                                            \
        ret r = NEXT(ret (*)(t1, t2), #name)(a, b);       \
        Note(#name " done");                                    \
        return r;                                               \
    }
/* The name serves three times: as the function defined, as the symbol looked up and as the note's
   format, which is why it must hold no percent sign. No library header is included to check the
   types, so they must match the real function's in size and kind, and ret cannot be void. */
#define NOTED3(ret, name, t1, t2, t3)                           \
    ret name(t1 a, t2 b, t3 c)                                  \
    {                                                           \
        Note(#name);                                            \
        ret r = NEXT(ret (*)(t1, t2, t3), #name)(a, b, c); \
        Note(#name " done");                                    \
        return r;                                               \
    }
#define NOTED4(ret, name, t1, t2, t3, t4)                                \
    ret name(t1 a, t2 b, t3 c, t4 d)                                     \
    {                                                                    \
        Note(#name);                                                     \
        ret r = NEXT(ret (*)(t1, t2, t3, t4), #name)(a, b, c, d);  \
        Note(#name " done");                                             \
        return r;                                                        \
    }
#define NOTED5(ret, name, t1, t2, t3, t4, t5)                                  \
    ret name(t1 a, t2 b, t3 c, t4 d, t5 e)                                     \
    {                                                                          \
        Note(#name);                                                           \
        ret r = NEXT(ret (*)(t1, t2, t3, t4, t5), #name)(a, b, c, d, e); \
        Note(#name " done");                                                   \
        return r;                                                              \
    }
/* Called once per glyph: only the first few are noted. */
#define NOTED_FIRST3(ret, name, t1, t2, t3)                     \
    ret name(t1 a, t2 b, t3 c)                                  \
    {                                                           \
        static atomic_int seen;                                 \
        const int first = atomic_fetch_add(&seen, 1) < 4;       \
        if (first) Note(#name);                                 \
        ret r = NEXT(ret (*)(t1, t2, t3), #name)(a, b, c); \
        if (first) Note(#name " done");                         \
        return r;                                               \
    }
/* The counter is static inside the generated function, so each wrapped function has its own four
   noted calls, each with its start and its "done". */
#define NOTED_FIRST2(ret, name, t1, t2)                         \
    ret name(t1 a, t2 b)                                        \
    {                                                           \
        static atomic_int seen;                                 \
        const int first = atomic_fetch_add(&seen, 1) < 4;       \
        if (first) Note(#name);                                 \
        ret r = NEXT(ret (*)(t1, t2), #name)(a, b);       \
        if (first) Note(#name " done");                         \
        return r;                                               \
    }

/* The int results are FreeType's error codes, 0 for success, handed back unchanged. Handles and
   pointers to results are alike void*, since the shim does not look inside them. */
NOTED1(int, FT_Init_FreeType, void*)
NOTED4(int, FT_New_Face, void*, const char*, long, void*)
NOTED4(int, FT_Open_Face, void*, const void*, long, void*)
NOTED5(int, FT_New_Memory_Face, void*, const void*, long, long, void*)
NOTED5(int, FT_Set_Char_Size, void*, long, long, unsigned, unsigned)
NOTED3(int, FT_Set_Pixel_Sizes, void*, unsigned, unsigned)
NOTED_FIRST3(int, FT_Load_Glyph, void*, unsigned, int)
NOTED_FIRST2(int, FT_Render_Glyph, void*, int)
int FcInit(void)
{
    /* Written out by hand, as the macros above need at least one parameter. */
    Note("FcInit");
    const int r = NEXT(int (*)(void), "FcInit")();
    Note("FcInit done");
    return r;
}

void* FcInitLoadConfigAndFonts(void)
{
    Note("FcInitLoadConfigAndFonts");
    void* r = NEXT(void* (*)(void), "FcInitLoadConfigAndFonts")();
    Note("FcInitLoadConfigAndFonts done");
    return r;
}

NOTED3(void*, FcFontMatch, void*, void*, void*)
NOTED4(void*, FcFontSort, void*, void*, int, void*)
