// Decoding throughput through the texture decoder's thread (submit, decode,
// deliver in the per-frame update) against libpng and libjpeg-turbo called
// directly on the same files, in the same run. Full colour (option 1), so
// both sides produce the same pixels.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstring>
#include <thread>
#include <vector>

#include "support/BenchRatio.h"
#include "ImageEncode.h"
#include "csprite/TexDecoder.h"
#include "engine/core/Log.h"

namespace {

using namespace kiln;

// Both pictures are 512 x 512; the direct decoders size their output buffers and rows by this
// constant too.
constexpr int kSide = 512;
constexpr int kBatch = 8;

// A picture with gradients, edges and some noise, so that both codecs work.
std::vector<uint8_t> picture(int channels) {
  // The fixed seed gives the same picture on every run, so the encoded files do not vary between
  // runs.
  std::vector<uint8_t> px(size_t(kSide) * kSide * channels);
  uint32_t seed = 12345;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Unsigned arithmetic wraps modulo 2^32 by definition. Only the top three bits are used
      // below, which adds noise of 0 to 7.
      seed = seed * 1664525u + 1013904223u;
      uint8_t* p = &px[(size_t(y) * kSide + x) * channels];
      p[0] = static_cast<uint8_t>(x ^ y);
      // The sum can pass 255 and the cast keeps its low byte: at x = y = 511 it is 511 plus noise,
      // so the gradient jumps back to 0 part of the way across and gives a further edge.
      p[1] = static_cast<uint8_t>((x * 3 + y) / 4 + (seed >> 29));
      // A checkerboard of 32-pixel squares: (32, 0) gives 200, (32, 32) gives 0.
      p[2] = static_cast<uint8_t>(((x / 32 + y / 32) % 2) * 200);
      // Alpha falls from 255 at the left edge to 0 at x = 511.
      if (channels == 4) p[3] = static_cast<uint8_t>(255 - (x / 2));
    }
  return px;
}

// The file is encoded once, on the first call, and both PNG benchmarks then decode the same bytes.
// They call this before their timed loops, so encoding is not measured.
const std::vector<uint8_t>& pngFile() {
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> out;
    sprite::encodePng(picture(4), kSide, kSide, 4, out);
    return out;
  }();
  return file;
}

const std::vector<uint8_t>& jpegFile() {
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> out;
    sprite::encodeJpeg(picture(3), kSide, kSide, 3, 90, out);
    return out;
  }();
  return file;
}

class Counter : public DecodeProtocol {
 public:
  void setDecodeData(std::vector<TextureDecoderResult>& results, bool ok) override {
    if (ok && !results.empty()) ++done;
  }
  int done = 0;
};

// The decoder is started ahead of the loop, so the figure leaves out its start-up. Each iteration
// submits eight decodes and then pumps update until all eight have been counted.
void decodeThroughDecoder(benchmark::State& state, const std::vector<uint8_t>& file, int bytesPerPixel) {
  setLogToStdout(false);
  TexDecoder decoder;
  decoder.Start();
  for (auto _ : state) {
    // The decoder is given a pointer to this local; the wait below keeps it alive until the whole
    // batch is delivered.
    Counter counter;
    for (int i = 0; i < kBatch; ++i)
      decoder.DecodeOneTextureAsync("bench", file.data(), static_cast<int64_t>(file.size()), nullptr, 0, &counter, 1);
    // The main thread's frames: deliver what is ready, yield in between.
    while (counter.done < kBatch) {
      decoder.update(0);
      // Gives up the processor while decodes are pending, but not after the last delivery, where
      // it would only add time.
      if (counter.done < kBatch) std::this_thread::yield();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  // Counts decoded pixels, not file bytes: 8 x 512 x 512 x 4 = 8388608 per PNG iteration.
  state.SetBytesProcessed(state.iterations() * kBatch * int64_t(kSide) * kSide * bytesPerPixel);
}

void BM_DecoderPng(benchmark::State& state) { decodeThroughDecoder(state, pngFile(), 4); }
void BM_DecoderJpeg(benchmark::State& state) { decodeThroughDecoder(state, jpegFile(), 3); }

void BM_LibpngDirect(benchmark::State& state) {
  const std::vector<uint8_t>& file = pngFile();
  std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      png_image image;
      // libpng's simplified API needs a zeroed struct with its version set before reading begins.
      std::memset(&image, 0, sizeof image);
      image.version = PNG_IMAGE_VERSION;
      png_image_begin_read_from_memory(&image, file.data(), file.size());
      // Must follow the begin call, which fills in the file's own format; setting it here asks
      // finish_read to convert to RGBA.
      image.format = PNG_FORMAT_RGBA;
      png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * int64_t(kSide) * kSide * 4);
}

void BM_LibjpegDirect(benchmark::State& state) {
  const std::vector<uint8_t>& file = jpegFile();
  std::vector<uint8_t> out(size_t(kSide) * kSide * 3);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      jpeg_decompress_struct info;
      jpeg_error_mgr err;
      // The error handler must be in place before the decompressor is created, since creation can
      // already report errors.
      info.err = jpeg_std_error(&err);
      jpeg_create_decompress(&info);
      jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
      jpeg_read_header(&info, TRUE);
      // jpeg_read_header sets the default output colour space, so the choice of RGB has to come
      // between it and jpeg_start_decompress.
      info.out_color_space = JCS_RGB;
      jpeg_start_decompress(&info);
      while (info.output_scanline < info.output_height) {
        // libjpeg advances output_scanline itself; each row lands 512 x 3 = 1536 bytes after the
        // previous one.
        JSAMPROW row = out.data() + size_t(info.output_scanline) * kSide * 3;
        jpeg_read_scanlines(&info, &row, 1);
      }
      jpeg_finish_decompress(&info);
      jpeg_destroy_decompress(&info);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * int64_t(kSide) * kSide * 3);
}

// Wall time is needed because the decoding happens on another thread, which the main thread's CPU
// time would miss. The anchors use it too, so that the pairs compare.
BENCHMARK(BM_DecoderPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibpngDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecoderJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

KILN_BENCH_MAIN({{"BM_DecoderPng/real_time", "BM_LibpngDirect/real_time"},
                 {"BM_DecoderJpeg/real_time", "BM_LibjpegDirect/real_time"}})
