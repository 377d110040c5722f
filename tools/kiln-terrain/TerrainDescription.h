#pragma once
// The text description kiln-terrain builds terrain files from: one keyword
// a line, '#' starts a comment.
//
//   selector 1                      layout: non-zero and at most 11 is the
//                                   compressed stream, 0 or above 11 fixed
//   slice 256                       slice size in pixels
//   scene 1025 1000                 width height
//   directory \maps\m1\             slice directory, as stored
//   logic 60 30                     logic tile size for the planes (default 60 30)
//   minimap 100 80 maps/m1/mini.png width height name
//   background maps/m1/bg.jpg 1 2 0.5 3 4 5 6
//   sprite TYPE RESOURCE LAYER X Y LEFT TOP RIGHT BOTTOM ROTATION SX SY SHOW
//   particle TYPE RESOURCE LAYER X Y LEFT TOP RIGHT BOTTOM ROTATION SX SY SHOW
//   fill walk|jump|air VALUE        every cell of a plane (default 0)
//   plane walk|jump|air             then one line per row (row 0 first), one
//                                   character per column: '0'-'9' and 'a'-'z'
//                                   are 0-35, '.' is 0, '#' is 0 too
//
// The planes are cols = ceil(width / logic width) by rows = ceil(height /
// logic height) cells; a plane grid must have exactly that shape.
#include <string>

#include "map/TerrainData.h"

namespace kiln::terrain_tool {

// False with `error` ("line N: ...") when the text is not a description.
bool parseDescription(const std::string& text, TerrainFileData& out, std::string& error);

}  // namespace kiln::terrain_tool
