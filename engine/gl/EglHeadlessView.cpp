#include "engine/gl/EglHeadlessView.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/core/Log.h"

namespace kiln {
namespace {

// Views on one display share it; the display is terminated with the last one.
std::mutex g_displayMutex;
// Callers hold g_displayMutex while they use the map. Two views on one display count 2; the first
// destructor leaves 1, the second reaches 0, erases the entry and terminates the display.
std::map<EGLDisplay, int>& displayUsers() {
  static std::map<EGLDisplay, int> users;
  return users;
}

// Finds whole names in a space-separated list. strstr() alone would also hit a name that is just
// the front of a longer one, so each hit must have a space or a list end on both sides. A null
// list holds nothing.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name))
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// The software device first, so a machine with a GPU still renders the same
// way; else the surfaceless platform.
EGLDisplay openDisplay(std::string& platform) {
  // EGL_NO_DISPLAY asks for the client extensions, which can be read before a display exists.
  // Where EGL does not support that query the result is null, which hasExtension() accepts.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;

  if (hasExtension(client, "EGL_EXT_device_enumeration") && hasExtension(client, "EGL_EXT_platform_device")) {
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryDeviceString =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    // EGL writes at most 16 entries and sets count to the number written, so the loop stays inside
    // the array.
    if (queryDevices && queryDeviceString && queryDevices(16, devices, &count)) {
      for (EGLint i = 0; i < count; ++i) {
        if (!hasExtension(queryDeviceString(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software")) continue;
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        // Initialising a display again has no effect beyond returning true, so a second view can
        // get the display that a first one already uses.
        if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
          platform = "device";
          return display;
        }
      }
    }
  }
  if (hasExtension(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
      platform = "surfaceless";
      return display;
    }
  }
  return EGL_NO_DISPLAY;
}

// Mesa unloads its driver at the last eglTerminate; blocks that only the
// driver's own globals still point to then look leaked to the leak checker
// (and cannot even be named, the code being gone). Keeping every loaded driver
// mapped until exit leaves them reachable, as they are.
void keepGlDriversMapped() {
  static std::once_flag once;
  std::call_once(once, [] {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) -> int {
          const char* name = info->dlpi_name;
          if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
            dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);  // a reference that is never dropped
          return 0;
        },
        nullptr);
  });
}

}  // namespace

EglHeadlessView* EglHeadlessView::create(const std::string& name, int width, int height) {
  if (const char* env = std::getenv("KILN_HEADLESS_GL"); env && std::strcmp(env, "0") == 0) {
    log("EglHeadlessView: headless GL is turned off (KILN_HEADLESS_GL=0)");
    return nullptr;
  }
  if (width <= 0 || height <= 0) {
    log("EglHeadlessView: no view of %dx%d", width, height);
    return nullptr;
  }
  auto* view = new EglHeadlessView(name, width, height);
  std::string why;
  if (!view->open(why)) {
    log("EglHeadlessView: no headless GL context (%s)", why.c_str());
    view->release();
    return nullptr;
  }
  log("EglHeadlessView: %dx%d on %s (%s)", width, height, view->platformName_.c_str(), view->rendererName_.c_str());
  return view;
}

EglHeadlessView::EglHeadlessView(const std::string& name, int width, int height)
    : GLView(name, static_cast<float>(width), static_cast<float>(height)), width_(width), height_(height) {}

bool EglHeadlessView::open(std::string& why) {
  EGLDisplay display = openDisplay(platformName_);
  if (display == EGL_NO_DISPLAY) {
    why = "neither the software device nor the surfaceless platform opened";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    ++displayUsers()[display];
  }
  display_ = display;
  keepGlDriversMapped();

  // Without the pbuffer bit there is no config, and a context made anyway
  // turns every GL call into a silent no-op.
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                     EGL_DEPTH_SIZE, 16, EGL_STENCIL_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
    why = "no pbuffer config for GLES 2 with RGBA8, depth and stencil";
    return false;
  }
  config_ = config;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    why = "eglBindAPI(EGL_OPENGL_ES_API) failed";
    return false;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    why = "eglCreateContext failed";
    return false;
  }
  context_ = context;
  const EGLint surfaceAttributes[] = {EGL_WIDTH, width_, EGL_HEIGHT, height_, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
  if (surface == EGL_NO_SURFACE) {
    why = "eglCreatePbufferSurface failed";
    return false;
  }
  surface_ = surface;

  // The one GL call made off the render thread, before it exists: a context
  // that cannot name its renderer is not a working one.
  if (!eglMakeCurrent(display, surface, surface, context)) {
    why = "eglMakeCurrent failed";
    return false;
  }
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (renderer) rendererName_ = std::string(renderer) + ", " + (version ? version : "?");
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (!renderer) {
    why = "the context reports no GL_RENDERER";
    return false;
  }
  return true;
}

EglHeadlessView::~EglHeadlessView() {
  // Without display_ no use was counted and no EGL object was made, so there is nothing to give
  // back.
  if (!display_) return;
  EGLDisplay display = static_cast<EGLDisplay>(display_);
  if (surface_) eglDestroySurface(display, static_cast<EGLSurface>(surface_));
  if (context_) eglDestroyContext(display, static_cast<EGLContext>(context_));
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    last = --displayUsers()[display] == 0;
    if (last) displayUsers().erase(display);
  }
  // Terminating outside the last use would invalidate the contexts and surfaces of other views on
  // this display.
  if (last) eglTerminate(display);
  eglReleaseThread();
}

bool EglHeadlessView::makeCurrent() {
  return eglMakeCurrent(static_cast<EGLDisplay>(display_), static_cast<EGLSurface>(surface_),
                        static_cast<EGLSurface>(surface_), static_cast<EGLContext>(context_)) == EGL_TRUE;
}

// Must run on the thread that called makeCurrent(), since it detaches the context from the calling
// thread. The result is saved before eglReleaseThread() drops that thread's EGL state.
bool EglHeadlessView::releaseCurrent() {
  const bool ok = eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                                 EGL_NO_CONTEXT) == EGL_TRUE;
  eglReleaseThread();
  return ok;
}

bool EglHeadlessView::swapBuffers() {
  const bool ok = eglSwapBuffers(static_cast<EGLDisplay>(display_), static_cast<EGLSurface>(surface_)) == EGL_TRUE;
  // A pbuffer swap never blocks, so the software rasteriser would queue
  // frames without bound; waiting for the GPU every other frame keeps at
  // most two in flight, as a phone's vsync does.
  if (++swaps_ % 2 == 0) glFinish();
  return ok;
}

}  // namespace kiln
