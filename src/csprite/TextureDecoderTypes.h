#pragma once
// The records a texture decode request is made of. A request crosses from
// the main thread to the decoder's worker and back through the decoder's
// queues; while the worker has it, the main thread only writes its aborted
// flag.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/image/Image.h"
#include "resource/ByteBuffer.h"

namespace kiln {

// One image of a request: the colour file and, when it is not empty, a
// second file that carries the colour's alpha channel.
struct SrcImageInfo {
  std::string name;  // for messages
  ByteBuffer colour;
  ByteBuffer alpha;
};

// One result, in image order.
struct TextureDecoderResult {
  int32_t width = 0;
  int32_t height = 0;
  // Only for images that bypass the decoder (ETC1 files, which the GPU
  // takes as they are): the file bytes, borrowed from their owner.
  uint32_t colourLength = 0;
  const uint8_t* colourBytes = nullptr;
  uint32_t alphaLength = 0;
  const uint8_t* alphaBytes = nullptr;
  // Created with the request, filled by the worker, destroyed after the
  // completion ran (a completion may move it out to keep it).
  std::unique_ptr<Image> image;
  bool success = false;
};

// The completion of a request, called on the main thread.
class DecodeProtocol {
 public:
  virtual ~DecodeProtocol() = default;
  virtual void setDecodeData(std::vector<TextureDecoderResult>& results, bool ok) = 0;
};

struct TextureDecoderRequestInfo {
  enum Status : int { kPending = 0, kDecoded = 1 };

  std::vector<SrcImageInfo> images;
  std::vector<TextureDecoderResult> results;
  std::atomic<int> status{kPending};  // written by the worker (release), read on the main thread (acquire)
  uint32_t progress = 0;              // index of the next image to decode
  bool success = true;                // false as soon as one image fails
  std::atomic<bool> aborted{false};   // a stale read costs one needless decode
  DecodeProtocol* completion = nullptr;
  uint32_t id = 0;
  uint8_t option = 0;
};

}  // namespace kiln
