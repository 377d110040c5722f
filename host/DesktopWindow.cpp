/*
 * Opens an X11 window with an OpenGL ES 2 context and turns its X events into host events. Setup
 * runs in a fixed order, since each step needs the one before: X connection, EGL display, config,
 * a window with that config's visual, context, surface. The opening thread tries the context and
 * then lets go of it, so that the render thread can bind it with makeCurrent. Event pumping tracks
 * the held buttons, pause state and window size between calls, so that it reports changes only.
 */
#include "DesktopWindow.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"

// Xlib and EGL last: their macros (None, Bool, Status, ...) clash with C++ names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

namespace kiln::host {

// Keeps the Xlib types out of the header. Null or 0 means not created yet, which the destructor
// tests.
struct DesktopWindow::X {
  Display* display = nullptr;
  Window window = 0;
  Atom deleteWindow = 0;
};

DesktopWindow::DesktopWindow(const std::string& name, int width, int height)
    : GLView(name, static_cast<float>(width), static_cast<float>(height)),
      x_(std::make_unique<X>()),
      width_(width),
      height_(height) {}

DesktopWindow* DesktopWindow::open(const std::string& name, int width, int height, std::string& error) {
  const char* displayName = std::getenv("DISPLAY");
  if (!displayName || !*displayName) {
    error = "--window needs an X display, and DISPLAY is not set";
    return nullptr;
  }
  auto* window = new DesktopWindow(name, width, height);
  if (!window->create(error)) {
    window->release();
    return nullptr;
  }
  log("kiln-host: a %dx%d window on %s", width, height, displayName);
  return window;
}

// Stores each handle in its member as soon as it is valid, so a failure at any step leaves the
// destructor knowing what to free.
bool DesktopWindow::create(std::string& error) {
  // The render thread swaps through the same connection the main thread
  // reads events from.
  XInitThreads();
  // Not null here, because open returns early when DISPLAY is unset or empty.
  const char* displayName = std::getenv("DISPLAY");
  x_->display = XOpenDisplay(nullptr);
  if (!x_->display) {
    error = std::string("--window: cannot open the X display '") + displayName + "'";
    return false;
  }
  Display* d = x_->display;

  EGLDisplay display = EGL_NO_DISPLAY;
  // Naming the X11 platform spares EGL from guessing what kind of native display it was given.
  // Where the extension is missing or gives no display, eglGetDisplay is tried instead.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay) display = getPlatformDisplay(EGL_PLATFORM_X11_EXT, d, nullptr);
  if (display == EGL_NO_DISPLAY) display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(d));
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
    error = "--window: EGL does not run on this X display";
    return false;
  }
  // Kept only once eglInitialize has succeeded, so the destructor terminates just an initialised
  // display.
  eglDisplay_ = display;
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                     EGL_DEPTH_SIZE, 16, EGL_STENCIL_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // The call can succeed with no matching config, hence the check of the count as well.
  if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
    error = "--window: no EGL window config for GLES 2 with RGBA8, depth and stencil";
    return false;
  }
  eglConfig_ = config;
  EGLint visualId = 0;
  // The window must be created with the visual the config names, or creating the EGL surface on it
  // can fail as a mismatch. If no visual is found, the window takes its parent's visual and depth.
  eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &visualId);
  XVisualInfo wanted{};
  wanted.visualid = static_cast<VisualID>(visualId);
  int visuals = 0;
  XVisualInfo* visual = XGetVisualInfo(d, VisualIDMask, &wanted, &visuals);
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  XSetWindowAttributes attributes{};
  // StructureNotifyMask brings both the MapNotify awaited below and the ConfigureNotify that
  // reports resizes.
  attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                          StructureNotifyMask | ExposureMask;
  attributes.background_pixel = 0;
  unsigned long mask = CWEventMask | CWBackPixel;
  Visual* v = CopyFromParent;
  int depth = CopyFromParent;
  if (visual) {
    // A visual or depth unlike the parent's needs its own colormap and a border pixel, else the X
    // server rejects the window with BadMatch. The border pixel is 0 from the zeroed struct.
    attributes.colormap = XCreateColormap(d, root, visual->visual, AllocNone);
    mask |= CWColormap | CWBorderPixel;
    v = visual->visual;
    depth = visual->depth;
  }
  x_->window = XCreateWindow(d, root, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0, depth,
                             InputOutput, v, mask, &attributes);
  if (visual) XFree(visual);
  XStoreName(d, x_->window, "Kiln");
  x_->deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  // Asks the window manager to send a message when the close button is used, which pumpEvents
  // reports as "quit", instead of cutting the connection.
  XSetWMProtocols(d, x_->window, &x_->deleteWindow, 1);
  XMapWindow(d, x_->window);
  // Wait until it is on screen, so input sent right after start reaches it.
  for (XEvent e;;) {
    // Blocks, taking only structure events of this window; button and key events stay queued for
    // pumpEvents.
    XWindowEvent(d, x_->window, StructureNotifyMask, &e);
    if (e.type == MapNotify) break;
  }

  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    error = "--window: eglBindAPI(EGL_OPENGL_ES_API) failed";
    return false;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    error = "--window: eglCreateContext failed";
    return false;
  }
  eglContext_ = context;
  EGLSurface surface =
      eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(x_->window), nullptr);
  if (surface == EGL_NO_SURFACE) {
    error = "--window: eglCreateWindowSurface failed";
    return false;
  }
  eglSurface_ = surface;
  // Trial binding: glGetString returns null when no usable context is current, so a broken driver
  // shows up here rather than in the render thread.
  if (!eglMakeCurrent(display, surface, surface, context) || !glGetString(GL_RENDERER)) {
    error = "--window: the window's context does not work";
    return false;
  }
  // Acts on the surface bound to the current context, so it has to come before the unbinding. With
  // 0, swaps do not wait for the display's refresh.
  eglSwapInterval(display, 0);  // the director paces the frames
  // A context can be current in only one thread at a time; left bound here, it could not be bound
  // by the render thread.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  return true;
}

// Also runs on a half-built window. EGL goes first, surface and context before the display,
// because it works through the X connection that is closed last.
DesktopWindow::~DesktopWindow() {
  if (eglDisplay_) {
    EGLDisplay display = static_cast<EGLDisplay>(eglDisplay_);
    if (eglSurface_) eglDestroySurface(display, static_cast<EGLSurface>(eglSurface_));
    if (eglContext_) eglDestroyContext(display, static_cast<EGLContext>(eglContext_));
    eglTerminate(display);
    eglReleaseThread();
  }
  if (x_->display) {
    if (x_->window) XDestroyWindow(x_->display, x_->window);
    XCloseDisplay(x_->display);
  }
}

bool DesktopWindow::makeCurrent() {
  return eglMakeCurrent(static_cast<EGLDisplay>(eglDisplay_), static_cast<EGLSurface>(eglSurface_),
                        static_cast<EGLSurface>(eglSurface_), static_cast<EGLContext>(eglContext_)) == EGL_TRUE;
}

bool DesktopWindow::releaseCurrent() {
  const bool ok = eglMakeCurrent(static_cast<EGLDisplay>(eglDisplay_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                                 EGL_NO_CONTEXT) == EGL_TRUE;
  // Frees EGL's state for the calling thread; the result returned is that of the unbinding above.
  eglReleaseThread();
  return ok;
}

bool DesktopWindow::swapBuffers() {
  return eglSwapBuffers(static_cast<EGLDisplay>(eglDisplay_), static_cast<EGLSurface>(eglSurface_)) == EGL_TRUE;
}

// Asks EGL for the size rather than using width_ and height_, which the event pump changes. On
// failure or an empty surface the arguments stay untouched.
bool DesktopWindow::getSurfaceSize(int& width, int& height) {
  EGLint w = 0, h = 0;
  EGLDisplay display = static_cast<EGLDisplay>(eglDisplay_);
  if (!eglQuerySurface(display, static_cast<EGLSurface>(eglSurface_), EGL_WIDTH, &w) ||
      !eglQuerySurface(display, static_cast<EGLSurface>(eglSurface_), EGL_HEIGHT, &h) || w <= 0 || h <= 0)
    return false;
  width = w;
  height = h;
  return true;
}

// Appends to out in order of arrival and returns once the queue is empty; XPending guards
// XNextEvent, which would block otherwise.
void DesktopWindow::pumpEvents(std::vector<HostEvent>& out) {
  Display* d = x_->display;
  auto touch = [&](const char* name, int id, int x, int y) {
    HostEvent e;
    e.name = name;
    e.intValue = id;
    e.x = static_cast<float>(x);
    e.y = static_cast<float>(y);
    out.push_back(e);
  };
  auto simple = [&](const char* name) {
    HostEvent e;
    e.name = name;
    out.push_back(e);
  };
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    switch (ev.type) {
      case ButtonPress:
      case ButtonRelease: {
        // Other buttons, such as the wheel's 4 and 5, map to -1 and are ignored.
        const int id = ev.xbutton.button == Button1 ? 0 : ev.xbutton.button == Button3 ? 1 : -1;
        if (id < 0) break;
        const unsigned bit = 1u << id;
        // The held bit pairs the events: a repeated press or a release whose press was not seen
        // yields nothing. The right button has id 1 and so bit value 2.
        if (ev.type == ButtonPress && !(buttons_ & bit)) {
          buttons_ |= bit;
          touch("touch-began", id, ev.xbutton.x, ev.xbutton.y);
        } else if (ev.type == ButtonRelease && (buttons_ & bit)) {
          buttons_ &= ~bit;
          touch("touch-ended", id, ev.xbutton.x, ev.xbutton.y);
        }
        break;
      }
      case MotionNotify:
        // One move for each held button, both at the same point: buttons_ of 3 gives two events, 0
        // gives none.
        for (int id = 0; id < 2; ++id)
          if (buttons_ & (1u << id)) touch("touch-moved", id, ev.xmotion.x, ev.xmotion.y);
        break;
      case KeyPress: {
        // Index 0 is the key without modifiers, so Shift makes no difference.
        const KeySym key = XLookupKeysym(&ev.xkey, 0);
        if (key == XK_Escape) {
          simple("back");
        } else if (key == XK_F12) {
          simple("snapshot");
        } else if (key == XK_F5) {
          simple("restart");
        } else if (key == XK_p || key == XK_P) {
          paused_ = !paused_;
          simple(paused_ ? "background" : "foreground");
        }
        break;
      }
      case ConfigureNotify:
        // Moving the window sends this event too; only a changed size is passed on.
        if (ev.xconfigure.width != width_ || ev.xconfigure.height != height_) {
          width_ = ev.xconfigure.width;
          height_ = ev.xconfigure.height;
          HostEvent e;
          e.name = "resize";
          e.x = static_cast<float>(width_);
          e.y = static_cast<float>(height_);
          out.push_back(e);
        }
        break;
      case ClientMessage:
        // The first data item of such a message holds the protocol's atom, compared here with the
        // one registered in create.
        if (static_cast<Atom>(ev.xclient.data.l[0]) == x_->deleteWindow) simple("quit");
        break;
      default:
        break;
    }
  }
}

}  // namespace kiln::host
