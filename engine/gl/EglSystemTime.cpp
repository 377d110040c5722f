// The EGL side of the engine clock: EGL_NV_system_time, used only when the
// display lists it (Mesa does not; some Android drivers do).
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include "engine/core/Clock.h"

namespace kiln {
namespace {

bool listed(const char* extensions, const char* name) {
  if (!extensions) return false;
  const size_t n = std::strlen(name);
  for (const char* p = extensions; (p = std::strstr(p, name)) != nullptr; p += n) {
    const bool starts = p == extensions || p[-1] == ' ';
    const bool ends = p[n] == '\0' || p[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

PFNEGLGETSYSTEMTIMEFREQUENCYNVPROC g_frequency = nullptr;
PFNEGLGETSYSTEMTIMENVPROC g_now = nullptr;

uint64_t frequency() { return static_cast<uint64_t>(g_frequency()); }
uint64_t now() { return static_cast<uint64_t>(g_now()); }

}  // namespace

// Reads the display's extensions; a thread with no current display (and, off
// Android, no display at all) has no system time.
bool probeEglSystemTime(SystemTimeFunctions& out) {
  EGLDisplay display = eglGetCurrentDisplay();
#ifdef __ANDROID__
  // The activity's view has initialised the default display already. On a
  // desktop, opening one just to read the clock would load the driver.
  if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
#endif
  if (display == EGL_NO_DISPLAY) return false;
  // An uninitialised display lists nothing (and sets an error, no more).
  if (!listed(eglQueryString(display, EGL_EXTENSIONS), "EGL_NV_system_time")) return false;
  g_frequency = reinterpret_cast<PFNEGLGETSYSTEMTIMEFREQUENCYNVPROC>(eglGetProcAddress("eglGetSystemTimeFrequencyNV"));
  g_now = reinterpret_cast<PFNEGLGETSYSTEMTIMENVPROC>(eglGetProcAddress("eglGetSystemTimeNV"));
  if (!g_frequency || !g_now) return false;
  out.frequency = &frequency;
  out.now = &now;
  return true;
}

}  // namespace kiln
