/*
 * Loads fixture files and turns them into plain 8-bit pixel arrays that tests compare with the
 * engine's own output. References come from Netpbm files or from libpng, and can then be converted
 * to an engine pixel format before the byte-by-byte comparison. Unusable input is reported as an
 * empty result and not as a test failure, so callers have to check for it.
 */
#include "support/ImageFixtures.h"

#include <png.h>

#include <cstring>
#include <sstream>

#include "support/TestSupport.h"

namespace kiln::test {

std::string fixturePath(const std::string& name) { return std::string(KILN_IMAGE_FIXTURES) + "/" + name; }

std::vector<uint8_t> fixtureBytes(const std::string& name) {
  const std::string s = readFile(fixturePath(name));
  return {s.begin(), s.end()};
}

Pixels readNetpbm(const std::string& name) {
  const std::string s = readFile(fixturePath(name));
  Pixels p;
  std::istringstream in(s);
  std::string magic;
  in >> magic;
  int maxval = 0;
  if (magic == "P5" || magic == "P6") {
    in >> p.width >> p.height >> maxval;
    p.channels = magic == "P5" ? 1 : 3;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow pixels whose values happen to look like whitespace.
    in.get();
  } else if (magic == "P7") {
    std::string key;
    // The P7 header is a list of keys in free order. For an unknown key such as TUPLTYPE the rest
    // of its line is read into key and dropped.
    while (in >> key && key != "ENDHDR") {
      if (key == "WIDTH") in >> p.width;
      else if (key == "HEIGHT") in >> p.height;
      else if (key == "DEPTH") in >> p.channels;
      else if (key == "MAXVAL") in >> maxval;
      else std::getline(in, key);
    }
    in.get();
  }
  const size_t size = size_t(p.width) * p.height * p.channels;
  const size_t start = static_cast<size_t>(in.tellg());
  // A maximum of 255 means one byte per sample. An unknown magic leaves maxval at 0 and is
  // rejected here too, as is a file shorter than its header promises.
  if (maxval != 255 || start + size > s.size()) return {};
  p.bytes.assign(s.begin() + start, s.begin() + start + size);
  return p;
}

Pixels libpngReference(const std::string& name, int channels) {
  const std::vector<uint8_t> file = fixtureBytes(name);
  png_image image;
  // libpng expects the struct to be zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Pixels p;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return p;
  // The format is chosen between the two calls: the first fills in the size, the second converts
  // to this format. PNG_IMAGE_SIZE depends on it as well, so it must be set before the resize.
  image.format = channels == 1 ? PNG_FORMAT_GRAY : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.channels = channels;
  p.bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.bytes.data(), 0, nullptr)) return {};
  return p;
}

// A separate alpha plane, one byte per pixel, takes precedence over a fourth channel in src.
std::vector<uint8_t> convertReference(const Pixels& src, PixelFormat format, const std::vector<uint8_t>* alpha) {
  const size_t count = size_t(src.width) * src.height;
  std::vector<uint8_t> out;
  auto rgbAt = [&](size_t i, int c) -> uint8_t {
    return src.channels == 1 ? src.bytes[i] : src.bytes[i * src.channels + c];
  };
  auto alphaAt = [&](size_t i) -> uint8_t {
    if (alpha) return (*alpha)[i];
    return src.channels == 4 ? src.bytes[i * 4 + 3] : 0xFF;
  };
  for (size_t i = 0; i < count; ++i) {
    const uint8_t r = rgbAt(i, 0), g = rgbAt(i, 1), b = rgbAt(i, 2);
    switch (format) {
      case PixelFormat::I8: out.push_back(r); break;
      case PixelFormat::RGB888: out.insert(out.end(), {r, g, b}); break;
      case PixelFormat::RGBA8888: out.insert(out.end(), {r, g, b, alphaAt(i)}); break;
      case PixelFormat::RGB565:
      case PixelFormat::RGBA4444: {
        const uint16_t v = format == PixelFormat::RGB565
                               ? toRGB565(r, g, b)
                               : toRGBA4444(r, g, b, alpha || src.channels == 4 ? alphaAt(i) : 0);
        uint8_t two[2];
        // Copying the value keeps the machine's byte order, the order in which GL reads 16-bit
        // pixels.
        std::memcpy(two, &v, 2);
        out.insert(out.end(), {two[0], two[1]});
        break;
      }
      default: return {};
    }
  }
  return out;
}

// Returns -1 for equal buffers. If one is a prefix of the other, the result is the shorter length:
// {1, 2, 3} against {1, 2} gives 2.
long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

}  // namespace kiln::test
