#pragma once
// The packer: frame images (PNG or JPEG) and a JSON description of the
// animations become one packed sprite file. Frames are laid out on shelves
// in one or more atlas images; each atlas is written as PNG or JPEG, with
// its alpha in a second grey image when asked (JPEG has no alpha of its own).
//
// Description (paths relative to the description file):
//   {
//     "images": "png" | "jpeg",        atlas encoding (default "png")
//     "separateAlpha": false,          alpha as a second grey image
//     "jpegQuality": 90,
//     "maxAtlasSize": 2048,            atlas width and height limit
//     "padding": 1,                    empty pixels between frames
//     "premultipliedAlpha": false,     multiply colour by alpha, set the flag
//     "animations": [
//       { "name": "walk", "twin": "walk_mirror", "loop": 0, "delay": 100,
//         "sort": [0, -4],
//         "frames": [ "walk_0.png",
//                     { "image": "walk_1.png", "delay": 120, "offset": [1, 0],
//                       "rotated": true } ] } ],      stored turned 90 degrees clockwise
//     "aliases": [ { "name": "run", "target": "walk" } ],
//     "regions": [ { "animation": "door", "value": 3, "kind": 1,
//                    "rects": [[0, 0, 4, 4]] } ]
//   }
#include <cstdint>
#include <string>
#include <vector>

namespace kiln::sprite {

struct PackOptions {
  bool scramble = false;
  std::string key;  // the scramble key (16 characters)
};

struct PackResult {
  std::vector<uint8_t> bytes;
  int atlasCount = 0;
  int frameCount = 0;  // distinct frame images
};

// False with `error` set when the description or an image is unusable.
bool packSprite(const std::string& descriptionPath, const PackOptions& options, PackResult& result,
                std::string& error);

// The float fraction f of `size` with int(float(size) * f) == position, as
// the loader computes the frame rectangle.
float pixelFraction(int position, int size);

}  // namespace kiln::sprite
