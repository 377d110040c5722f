#include "engine/gl/GLCheck.h"

#include <GLES2/gl2.h>

#include "engine/core/Log.h"

namespace kiln {

int checkGLError(const char* file, const char* function, int line) {
  int count = 0;
  // A context in error can report the same error forever; stop after a few.
  for (GLenum error = glGetError(); error != GL_NO_ERROR && count < 8; error = glGetError()) {
    log("OpenGL error 0x%04X in %s %s %d\n", static_cast<unsigned>(error), file, function, line);
    ++count;
  }
  return count;
}

}  // namespace kiln
