/*
 * Turns a raw PCM recording into an AMR file by reading one frame at a time, encoding it and
 * collecting the result in memory. The output path is touched once, after the last frame has been
 * encoded, so an error on the way writes nothing.
 */
#include "platform/AmrConversion.h"

#include <opencore-amrnb/interf_enc.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/Log.h"
#include "update/AtomicFile.h"

namespace kiln {
namespace {

// 160 samples are 20 ms at 8 kHz, one encoder call's worth.
constexpr size_t kFrameSamples = 160;
constexpr int kMaxFrameBytes = 32;
const char kAmrMagic[] = "#!AMR\n";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct EncoderState {
  void* state = Encoder_Interface_init(1);
  ~EncoderState() {
    if (state) Encoder_Interface_exit(state);
  }
};

}  // namespace

bool changePcmToAmrAndSave(const std::string& inPath, const std::string& outPath) {
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(inPath.c_str(), "rb"));
  if (!in) {
    log("changePcmToAmrAndSave: cannot open %s: %s", inPath.c_str(), std::strerror(errno));
    return false;
  }
  EncoderState encoder;
  if (!encoder.state) {
    log("changePcmToAmrAndSave: the AMR encoder did not start");
    return false;
  }
  // The encoded file is 1/10 of the input at most; the input is streamed.
  std::vector<uint8_t> out(kAmrMagic, kAmrMagic + sizeof kAmrMagic - 1);
  uint8_t raw[kFrameSamples * 2];
  int16_t pcm[kFrameSamples];
  size_t have = 0;  // bytes of the current frame read so far
  for (;;) {
    const size_t n = std::fread(raw + have, 1, sizeof raw - have, in.get());
    have += n;
    const bool end = have < sizeof raw;
    if (end && std::ferror(in.get())) {
      log("changePcmToAmrAndSave: cannot read %s", inPath.c_str());
      return false;
    }
    // A short read with neither error nor end of file keeps its bytes: after 200 of 320, the next
    // read asks for 120 more at raw + 200.
    if (end && !std::feof(in.get())) continue;
    const size_t samples = have / 2;  // an odd trailing byte is no sample
    // Input that is an exact multiple of 320 bytes ends here after an empty last read; empty input
    // yields a file holding just the header.
    if (samples == 0) break;
    // Low byte first, so FF FF becomes 65535 and then -1 in the cast. A last frame of 101 bytes
    // gives 50 samples and 110 zeros.
    for (size_t i = 0; i < kFrameSamples; ++i)
      pcm[i] = i < samples ? static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)) : 0;
    uint8_t coded[kMaxFrameBytes + 32];
    const int bytes = Encoder_Interface_Encode(encoder.state, MR122, pcm, coded, 0);
    if (bytes <= 0 || bytes > kMaxFrameBytes) {
      log("changePcmToAmrAndSave: the encoder failed on %s", inPath.c_str());
      return false;
    }
    out.insert(out.end(), coded, coded + bytes);
    have = 0;
    if (end) break;
  }
  const AtomicSaveResult saved = saveFileAtomically(outPath, out.data(), out.size(), AtomicSaveMode::Replace);
  if (!saveSucceeded(saved)) {
    log("changePcmToAmrAndSave: cannot write %s", outPath.c_str());
    return false;
  }
  return true;
}

}  // namespace kiln
