/*
 * Builds packed sprite files in memory, so tests need no stored assets. A test describes its
 * animations as lists of cells; the atlases are painted and encoded as PNG first, then each
 * description becomes a record that points into them, and the writer joins both into one byte
 * vector. Cell numbers tie the two halves together: the same number picks the painted colour and
 * the frame's rectangle. Encoding or writing errors throw, so a caller gets a complete file or
 * none.
 */
#include "SpriteFiles.h"

#include <stdexcept>

#include "ImageEncode.h"
#include "SpritePacker.h"
#include "csprite/CspriteWriter.h"

namespace kiln::test {

Color4B cellColour(int cell) {
  static const Color4B colours[] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},   {255, 255, 0, 255},
                                    {255, 0, 255, 255}, {0, 255, 255, 255}, {255, 255, 255, 255}, {128, 64, 0, 255}};
  const int n = static_cast<int>(sizeof colours / sizeof colours[0]);
  // The table repeats after eight cells, with halved channels: cell 9 takes entry 1, {0, 255, 0},
  // and becomes {0, 127, 0}. The halving happens once, so cell 17 looks like cell 9.
  const Color4B c = colours[cell % n];
  if (cell < n) return c;
  // Further atlases: darker.
  return Color4B(static_cast<uint8_t>(c.r / 2), static_cast<uint8_t>(c.g / 2), static_cast<uint8_t>(c.b / 2), 255);
}

std::vector<uint8_t> packedSprite(const std::vector<TestAnimation>& animations, int cells, int images) {
  const int width = cells * kCellSize, height = kCellSize;
  std::vector<CspriteImageBytes> atlases;
  for (int image = 0; image < images; ++image) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // In atlas 1, pixel column 10 lies in cell 10 / 8 = 1 and is painted as cell 1 + 8 = 9.
        const Color4B c = cellColour(x / kCellSize + 8 * image);
        uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      }
    CspriteImageBytes bytes;
    if (!sprite::encodePng(pixels, width, height, 4, bytes.colour)) throw std::runtime_error("encodePng failed");
    atlases.push_back(std::move(bytes));
  }
  CspriteFile file;
  for (const TestAnimation& a : animations) {
    CspriteAnimationRecord record;
    record.name = a.name;
    record.loopType = a.loopType;
    record.baseDelay = a.baseDelay;
    record.hasTwin = !a.twin.empty();
    record.twinName = a.twin;
    for (const TestFrame& f : a.frames) {
      CspriteFrameRecord frame;
      frame.left = sprite::pixelFraction(f.cell * kCellSize, width);
      frame.top = 0;
      frame.width = kCellSize;
      frame.height = kCellSize;
      // Zero means "not given", so a frame cannot ask for a delay of zero here.
      frame.delay = f.delay ? f.delay : a.baseDelay;
      frame.imageIndex = f.image;
      record.frames.push_back(frame);
    }
    file.animations.push_back(std::move(record));
  }
  std::vector<uint8_t> out;
  std::string error;
  if (!writeCsprite(file, atlases, nullptr, out, error)) throw std::runtime_error("writeCsprite: " + error);
  return out;
}

TestAnimation animationOf(const std::string& name, uint8_t loopType, int count, const std::vector<uint32_t>& delays) {
  TestAnimation a;
  a.name = name;
  a.loopType = loopType;
  for (int i = 0; i < count; ++i) {
    TestFrame f;
    f.cell = i;
    // Frames beyond the given delays keep 0 and get the base delay when packed: three frames with
    // {50} last 50, 125 and 125 ms.
    if (static_cast<size_t>(i) < delays.size()) f.delay = delays[static_cast<size_t>(i)];
    a.frames.push_back(f);
  }
  return a;
}

}  // namespace kiln::test
