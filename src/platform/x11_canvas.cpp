// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/x11_canvas.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(RETRACE_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

namespace retrace {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(RETRACE_HAVE_X11)

namespace {

// Set by the error handler while the server is asked to attach the memory: a
// server on another machine cannot see it.
bool AttachFailed = false;

int noteAttachError(Display*, XErrorEvent*)
{
    AttachFailed = true;
    return 0;
}

class SharedMemoryCanvas final : public X11Canvas {
public:
    SharedMemoryCanvas(SDL_Window* sdlWindow, Display* display, Window window, Visual* visual, int depth)
        : sdlWindow_(sdlWindow), display_(display), window_(window), visual_(visual), depth_(depth)
    {
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        completion_ = XShmGetEventBase(display_) + ShmCompletion;
    }

    ~SharedMemoryCanvas() override
    {
        release();
        XFreeGC(display_, gc_);
    }

    bool make(int width, int height)
    {
        release();
        // The image keeps a pointer to `info_`, which the server's requests name.
        XShmSegmentInfo& info = info_;
        info = XShmSegmentInfo{};
        XImage* image = XShmCreateImage(display_, visual_, unsigned(depth_), ZPixmap, nullptr, &info,
                                        unsigned(width), unsigned(height));
        if (image == nullptr)
            return false;
        const bool rgb = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                         image->red_mask == 0xFF0000 && image->green_mask == 0x00FF00 && image->blue_mask == 0x0000FF &&
                         image->bytes_per_line % 4 == 0;
        info.shmid = rgb ? shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * std::size_t(height), IPC_CREAT | 0600)
                         : -1;
        if (info.shmid < 0) {
            XDestroyImage(image);
            return false;
        }
        info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
        info.readOnly = False;
        bool attached = false;
        if (info.shmaddr != reinterpret_cast<char*>(-1)) {
            XSync(display_, False);
            AttachFailed = false;
            const auto previous = XSetErrorHandler(noteAttachError);
            attached = XShmAttach(display_, &info) != 0;
            XSync(display_, False);
            XSetErrorHandler(previous);
            attached = attached && !AttachFailed;
        }
        // Gone once both sides have let go of it, even if the program is killed.
        shmctl(info.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (info.shmaddr != reinterpret_cast<char*>(-1))
                shmdt(info.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            return false;
        }
        image_ = image;
        return true;
    }

    std::uint32_t* pixels() override
    {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(sdlWindow_, &width, &height);
        if (image_ == nullptr || width != image_->width || height != image_->height) {
            if (!make(width, height))
                return nullptr;
        } else if (sentSerial_ != 0 && XLastKnownRequestProcessed(display_) < sentSerial_) {
            // The server's word that it read the last frame has not been
            // taken yet: take what it has sent, and ask if that is not it.
            XEventsQueued(display_, QueuedAfterReading);
            if (XLastKnownRequestProcessed(display_) < sentSerial_)
                XSync(display_, False);
        }
        sentSerial_ = 0;
        return reinterpret_cast<std::uint32_t*>(image_->data);
    }

    bool otherEventsWait() override
    {
        takeCompletions();
        // Xlib reads the connection only when its queue is empty.
        if (XQLength(display_) == 0) {
            XEventsQueued(display_, QueuedAfterReading);
            takeCompletions();
        }
        return XQLength(display_) > 0;
    }

    int pitch() const override { return image_ != nullptr ? image_->bytes_per_line / 4 : 0; }
    int width() const override { return image_ != nullptr ? image_->width : 0; }
    int height() const override { return image_ != nullptr ? image_->height : 0; }

    void show(const PixelRect& area) override
    {
        if (image_ == nullptr || area.w <= 0 || area.h <= 0)
            return;
        sentSerial_ = NextRequest(display_);
        // The completion event the server sends when it has read the memory
        // is taken with the window's other events; taking it tells Xlib that
        // this request was done.
        XShmPutImage(display_, window_, gc_, image_, area.x, area.y, area.x, area.y, unsigned(area.w),
                     unsigned(area.h), True);
        XFlush(display_);
    }

private:
    // Takes the server's words on finished frames off the front of the
    // queue; those behind another event go with the window's events.
    void takeCompletions()
    {
        XEvent event;
        while (XQLength(display_) > 0) {
            XPeekEvent(display_, &event);
            if (event.type != completion_)
                return;
            XNextEvent(display_, &event);
        }
    }

    void release()
    {
        if (image_ == nullptr)
            return;
        XShmDetach(display_, &info_);
        XSync(display_, False);
        shmdt(info_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
        sentSerial_ = 0;
    }

    SDL_Window* sdlWindow_;
    Display* display_;
    Window window_;
    Visual* visual_;
    int depth_;
    GC gc_;
    int completion_ = 0; // the type of the server's word that it has read a frame
    XImage* image_ = nullptr;
    XShmSegmentInfo info_{};
    unsigned long sentSerial_ = 0; // the last frame's request, until the server is known to have done it
};

} // namespace

std::unique_ptr<X11Canvas> X11Canvas::open(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    Display* display = info.info.x11.display;
    if (XShmQueryExtension(display) == False)
        return nullptr;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0)
        return nullptr;
    auto canvas = std::make_unique<SharedMemoryCanvas>(window, display, info.info.x11.window, attributes.visual,
                                                       attributes.depth);
    if (canvas->pixels() == nullptr)
        return nullptr;
    return canvas;
}

#else

std::unique_ptr<X11Canvas> X11Canvas::open(SDL_Window*)
{
    return nullptr;
}

#endif

} // namespace retrace
