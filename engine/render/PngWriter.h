#pragma once
// Writes a captured frame as an 8-bit RGBA PNG (rows turned top down).
#include <string>

#include "engine/render/Renderer.h"

namespace kiln {

// False with `error` set when the file cannot be written.
bool writePng(const std::string& path, const CapturedFrame& frame, std::string& error);

}  // namespace kiln
