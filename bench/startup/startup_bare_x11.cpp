// The floor of this machine: a bare Xlib program that maps a borderless
// window of the bitmap's size, centred, and draws the bitmap into it, through
// shared memory where the server offers it (as SDL's window surface does),
// else through the socket.
//
//   startup_bare_x11 <picture.bmp>
//
// It ends when the window is asked to close (WM_DELETE_WINDOW).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/startup/Bmp24.h"

// Does all its preparation before mapping the window, then draws only in answer to Expose, so the
// first frame follows the first Expose directly. Later exposures repeat the same drawing.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: startup_bare_x11 <picture.bmp>\n", stderr);
        return 2;
    }
    Bmp24 picture;
    if (!ReadBmp24(argv[1], picture)) {
        std::fprintf(stderr, "startup_bare_x11: can't read %s\n", argv[1]);
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("startup_bare_x11: no display\n", stderr);
        return 1;
    }
    const int screen = DefaultScreen(display);
    // Centres the window: a 640 wide picture on a 1920 wide screen starts at 640. XWatcher.h works
    // out the same place for the area it clears.
    const int x = (DisplayWidth(display, screen) - picture.width) / 2;
    const int y = (DisplayHeight(display, screen) - picture.height) / 2;
    XSetWindowAttributes attributes{};
    // With no background the server paints nothing when the window is mapped, so no blank frame
    // comes before the picture.
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    Window window = XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(picture.width),
                                  static_cast<unsigned>(picture.height), 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
    XStoreName(display, window, "Tarnis");
    // No decorations, as a borderless window asks its window manager.
    struct {
        // Xlib takes format 32 properties as an array of longs, even where a long has 64 bits, so
        // each member is long-sized and the count passed is 5. The 2 in flags marks decorations as
        // given, and its 0 asks for none.
        unsigned long flags, functions, decorations;
        long inputMode;
        unsigned long status;
    } hints{2, 0, 0, 0, 0};
    Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&hints), 5);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Without this a window manager would cut the connection on closing instead of sending the
    // message that the loop below waits for.
    XSetWMProtocols(display, window, &deleteWindow, 1);

    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    // Both depths are drawn here with four bytes a pixel, which the images below rely on.
    if (depth != 24 && depth != 32) {
        std::fprintf(stderr, "startup_bare_x11: depth %d is not supported\n", depth);
        return 1;
    }
    // The picture's pixels are 0x00RRGGBB, the layout of a 24-bit TrueColor screen.
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(picture.pixels.data()), static_cast<unsigned>(picture.width),
                                 static_cast<unsigned>(picture.height), 32, picture.width * 4);
    XShmSegmentInfo shm{};
    XImage* shared = nullptr;
    if (XShmQueryExtension(display)) {
        shared = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm,
                                 static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height));
        const size_t bytes = shared ? static_cast<size_t>(shared->bytes_per_line) * shared->height : 0;
        // A failure is carried along as -1: no image gives no segment, and no segment gives no
        // address, so the one test below covers every step.
        shm.shmid = shared ? shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600) : -1;
        shm.shmaddr = shm.shmid >= 0 ? static_cast<char*>(shmat(shm.shmid, nullptr, 0)) : reinterpret_cast<char*>(-1);
        // The copy takes all rows in one block, so the server's row length must equal the
        // picture's: 800 pixels need exactly 3200 bytes. Otherwise the socket image is used.
        if (shm.shmaddr != reinterpret_cast<char*>(-1) && shared->bytes_per_line == picture.width * 4 &&
            XShmAttach(display, &shm)) {
            shared->data = shm.shmaddr;
            std::memcpy(shared->data, picture.pixels.data(), bytes);
        } else if (shared) {
            shared->data = nullptr;
            XDestroyImage(shared);
            shared = nullptr;
        }
        if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);
    }
    GC gc = XCreateGC(display, window, 0, nullptr);
    XMapRaised(display, window);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        // count tells how many Expose events of the same batch are still to come. Waiting for 0
        // draws the whole picture once instead of once for each exposed part.
        if (event.type == Expose && event.xexpose.count == 0) {
            if (shared)
                XShmPutImage(display, window, gc, shared, 0, 0, 0, 0, static_cast<unsigned>(picture.width),
                             static_cast<unsigned>(picture.height), False);
            else
                XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(picture.width),
                          static_cast<unsigned>(picture.height));
            // Waits until the server has handled the drawing; False keeps queued events for the
            // loop.
            XSync(display, False);
        } else if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
            break;
        }
    }
    image->data = nullptr;  // the vector owns the pixels
    XDestroyImage(image);
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
