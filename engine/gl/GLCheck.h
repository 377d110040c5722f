#pragma once
// GL error reporting for code on the render thread. Every pending error is
// logged as "OpenGL error 0x%04X in %s %s %d\n" with the source location.
// Asking the GL for errors can stall a real driver's pipeline, so the
// per-command checks (KILN_CHECK_GL_ERROR_DEBUG) run in builds with
// assertions only; the per-frame check (KILN_CHECK_GL_ERROR) always runs.

namespace kiln {
// Returns the number of errors logged.
int checkGLError(const char* file, const char* function, int line);
}  // namespace kiln

#define KILN_CHECK_GL_ERROR() ::kiln::checkGLError(__FILE__, __func__, __LINE__)
#ifdef NDEBUG
#define KILN_CHECK_GL_ERROR_DEBUG() ((void)0)
#else
#define KILN_CHECK_GL_ERROR_DEBUG() ::kiln::checkGLError(__FILE__, __func__, __LINE__)
#endif
