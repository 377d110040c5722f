#pragma once
// Decodes image files into ready pixel images on a worker thread and hands
// them back on the main thread, in update(), a few requests per frame so that
// texture uploads spread over frames.
//
// Threads: the main thread submits, aborts and delivers; the worker decodes.
// The decoder mutex guards only the two queues and is never held while an
// image decodes, so submitting never waits for a decode. The queues grow as
// needed: no request is ever dropped.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "csprite/TextureDecoderTypes.h"

namespace kiln {

class TexDecoder {
 public:
  // Per-frame delivery limits.
  static constexpr int kMaxRequestsPerFrame = 5;
  static constexpr uint64_t kPixelBudgetPerFrame = 4ull * 1024 * 1024;

  TexDecoder();
  ~TexDecoder();
  TexDecoder(const TexDecoder&) = delete;
  TexDecoder& operator=(const TexDecoder&) = delete;

  // The instance (created on first use; the director's init creates it).
  static TexDecoder* sharedTexDecoder();
  static bool hasInstance();
  static void destroyInstance();

  // Multi-image requests, assembled in order. The bytes given to Append are
  // borrowed until End returns (End copies them).
  void BeginMultiDecode(uint32_t count);
  void AppendMultiDecode(uint32_t index, const std::string& name, const uint8_t* colour, int64_t colourLength,
                         const uint8_t* alpha, int64_t alphaLength);
  uint32_t EndMultiDecode(DecodeProtocol* completion, uint8_t option);

  uint32_t DecodeOneTextureAsync(const std::string& name, const uint8_t* colour, int64_t colourLength,
                                 const uint8_t* alpha, int64_t alphaLength, DecodeProtocol* completion,
                                 uint8_t option);
  // Takes the images, copies their bytes and queues the request; returns its
  // id (never 0).
  uint32_t DecodeMultiTextureAsync(std::vector<SrcImageInfo>&& images, DecodeProtocol* completion, uint8_t option);
  // The request's completion will not be called.
  void AbortDecode(uint32_t id);

  void Start();
  void Stop();
  void update(float dt);

  bool isRunning() const { return worker_.joinable(); }
  bool isPending(uint32_t id) const { return requests_.count(id) != 0; }
  size_t pendingCount() const { return requests_.size(); }
  int64_t totalMemoryMB() const { return totalMemoryMB_; }
  // True when the worker has nothing queued and nothing in hand.
  bool workerIdle() const;
  // Checks the bookkeeping: every live request is in exactly one of the
  // in-queue, the worker or the out-queue; the free list holds no live one.
  bool validate() const;

  // Whether an image is reduced to 16 bits under a decode option.
  static bool reducesTo16Bit(uint8_t option, bool hasSeparateAlpha);
  // Decodes one image on the calling thread (the worker's step; also the
  // synchronous load of a sprite).
  static void DecodeImageImpl(const SrcImageInfo& image, TextureDecoderResult& result, uint8_t option);

 private:
  using Request = TextureDecoderRequestInfo;

  void ThreadFun();
  void DecodeRequest(Request& request);
  void recycle(Request* request);

  // Main thread only.
  std::unordered_map<uint32_t, Request*> requests_;
  std::vector<Request*> freeList_;
  std::vector<SrcImageInfo> staging_;
  bool stagingOpen_ = false;
  uint32_t nextId_ = 0;
  int64_t totalMemoryMB_ = -1;

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request*> inQueue_;
  std::deque<Request*> outQueue_;
  Request* decoding_ = nullptr;
  bool stop_ = false;

  std::thread worker_;
};

}  // namespace kiln
