/*
 * Turns submitted image bytes into decoded images through a pipeline of request records. A
 * submission fills a record, enters it in the map by id and puts it on the in-queue; the worker
 * decodes it and moves it to the out-queue; update() takes it from there, calls its completion and
 * puts the record on the free list for reuse. Aborted requests travel the same path, but their
 * completion is skipped. Requests may be submitted before Start() and wait until the worker runs,
 * while Stop() discards whatever has not been delivered.
 */
#include "csprite/TexDecoder.h"

#include <cassert>
#include <unordered_set>

#include "engine/app/Application.h"
#include "engine/core/Log.h"

namespace kiln {
namespace {
TexDecoder* g_decoder = nullptr;

void destroyRequest(TextureDecoderRequestInfo* request) { delete request; }
}  // namespace

TexDecoder::TexDecoder() {
  if (g_decoder) log("TexDecoder:Attempted to allocate a second instance of a singleton.");
  assert(!g_decoder);
  if (!g_decoder) g_decoder = this;
}

TexDecoder::~TexDecoder() {
  Stop();
  if (g_decoder == this) g_decoder = nullptr;
}

TexDecoder* TexDecoder::sharedTexDecoder() {
  // The pointer from new is not stored here because the constructor enters itself in g_decoder.
  if (!g_decoder) new TexDecoder;
  return g_decoder;
}

bool TexDecoder::hasInstance() { return g_decoder != nullptr; }

// The destructor joins the worker and clears g_decoder, so a later sharedTexDecoder() creates a
// new instance; without an instance this does nothing.
void TexDecoder::destroyInstance() { delete g_decoder; }

// Option 0 reduces only images without a separate alpha file, option 1 reduces none, and 2 or more
// reduces all.
bool TexDecoder::reducesTo16Bit(uint8_t option, bool hasSeparateAlpha) {
  if (option == 0) return !hasSeparateAlpha;
  return option >= 2;
}

// ---------------------------------------------------------------- submission

void TexDecoder::BeginMultiDecode(uint32_t count) {
  if (stagingOpen_) log("TexDecoder: BeginMultiDecode while one is open; the open one is dropped");
  // Clearing before the resize gives each slot a fresh record, so nothing of a dropped request
  // stays behind.
  staging_.clear();
  staging_.resize(count);
  stagingOpen_ = true;
}

void TexDecoder::AppendMultiDecode(uint32_t index, const std::string& name, const uint8_t* colour,
                                   int64_t colourLength, const uint8_t* alpha, int64_t alphaLength) {
  if (!stagingOpen_ || index >= staging_.size()) {
    log("TexDecoder: AppendMultiDecode %u outside the open request (%zu images)", index,
        stagingOpen_ ? staging_.size() : size_t{0});
    return;
  }
  SrcImageInfo& slot = staging_[index];
  slot.name = name;
  slot.colour.clear();
  slot.alpha.clear();
  // A null pointer or a length outside 1 to UINT32_MAX leaves the buffer empty rather than
  // truncating the length in the cast. An empty colour buffer later fails that image in
  // DecodeImageImpl; an empty alpha buffer means the image has no separate alpha.
  if (colour && colourLength >= 1 && colourLength <= UINT32_MAX)
    slot.colour.borrow(colour, static_cast<uint32_t>(colourLength));
  if (alpha && alphaLength >= 1 && alphaLength <= UINT32_MAX)
    slot.alpha.borrow(alpha, static_cast<uint32_t>(alphaLength));
}

uint32_t TexDecoder::EndMultiDecode(DecodeProtocol* completion, uint8_t option) {
  if (!stagingOpen_) {
    log("TexDecoder: EndMultiDecode without BeginMultiDecode");
    return 0;
  }
  stagingOpen_ = false;
  std::vector<SrcImageInfo> images = std::move(staging_);
  staging_.clear();
  return DecodeMultiTextureAsync(std::move(images), completion, option);
}

uint32_t TexDecoder::DecodeOneTextureAsync(const std::string& name, const uint8_t* colour, int64_t colourLength,
                                           const uint8_t* alpha, int64_t alphaLength, DecodeProtocol* completion,
                                           uint8_t option) {
  std::vector<SrcImageInfo> images(1);
  images[0].name = name;
  if (colour && colourLength >= 1 && colourLength <= UINT32_MAX)
    images[0].colour.borrow(colour, static_cast<uint32_t>(colourLength));
  if (alpha && alphaLength >= 1 && alphaLength <= UINT32_MAX)
    images[0].alpha.borrow(alpha, static_cast<uint32_t>(alphaLength));
  return DecodeMultiTextureAsync(std::move(images), completion, option);
}

uint32_t TexDecoder::DecodeMultiTextureAsync(std::vector<SrcImageInfo>&& images, DecodeProtocol* completion,
                                             uint8_t option) {
  // Records come from the free list when it has one. Every field is set again below, since a
  // reused record still carries its old id.
  Request* request;
  if (freeList_.empty()) {
    request = new Request;
  } else {
    request = freeList_.back();
    freeList_.pop_back();
  }
  request->results.clear();
  // One result per image, in the same order, each with its Image already made. A request with no
  // images is still queued and completes with success and an empty result list.
  request->results.resize(images.size());
  for (TextureDecoderResult& result : request->results) result.image = std::make_unique<Image>();
  // The caller's bytes may go away as soon as this returns.
  for (SrcImageInfo& image : images) {
    image.colour.align();
    image.alpha.align();
  }
  request->images = std::move(images);
  request->status.store(Request::kPending, std::memory_order_relaxed);
  request->progress = 0;
  request->success = true;
  request->aborted.store(false, std::memory_order_relaxed);
  request->completion = completion;
  request->option = option;
  // 0 means "no request" to the callers; skip it when the counter wraps.
  if (++nextId_ == 0) ++nextId_;
  request->id = nextId_;
  requests_[request->id] = request;
  {
    // The record must be complete before it is queued, because the worker may take it as soon as
    // the lock is released. The mutex also makes the plain fields and the relaxed stores above
    // visible to the worker.
    std::lock_guard<std::mutex> lock(mutex_);
    inQueue_.push_back(request);
  }
  wake_.notify_one();
  return request->id;
}

// Only sets a flag: the request keeps its place in the map and the queues until update() reaches
// it, so isPending() stays true until then. Unknown or already delivered ids are ignored.
void TexDecoder::AbortDecode(uint32_t id) {
  auto found = requests_.find(id);
  if (found != requests_.end()) found->second->aborted.store(true, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- worker

void TexDecoder::Start() {
  // A second Start() while the worker exists does nothing. Resetting stop_ below lets the decoder
  // run again after a Stop().
  if (worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
  }
  worker_ = std::thread([this] { ThreadFun(); });
}

void TexDecoder::ThreadFun() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || !inQueue_.empty(); });
    // Stopping takes precedence over queued work; whatever is still in the in-queue is left for
    // Stop() to discard.
    if (stop_) break;
    Request* request = inQueue_.front();
    inQueue_.pop_front();
    // Set under the same lock that takes the request off the queue, so workerIdle() and validate()
    // never see it in neither place.
    decoding_ = request;
    lock.unlock();
    // An aborted request skips the decode but still goes to the out-queue, because only update()
    // may take it out of the map and recycle it.
    if (!request->aborted.load(std::memory_order_relaxed)) DecodeRequest(*request);
    lock.lock();
    decoding_ = nullptr;
    outQueue_.push_back(request);
  }
}

void TexDecoder::DecodeRequest(Request& request) {
  for (size_t i = 0; i < request.images.size(); ++i) {
    // Checked before each image, so an abort stops a long request at the next image. The status
    // then stays kPending.
    if (request.aborted.load(std::memory_order_relaxed)) return;
    request.progress = static_cast<uint32_t>(i);
    DecodeImageImpl(request.images[i], request.results[i], request.option);
    // One failed image fails the request as a whole, but the remaining images are still decoded
    // and carry their own success flags.
    if (!request.results[i].success) request.success = false;
  }
  request.progress = static_cast<uint32_t>(request.images.size());
  // The release store pairs with the acquire load in update(): whoever reads kDecoded also sees
  // the finished results.
  request.status.store(Request::kDecoded, std::memory_order_release);
}

// Uses nothing but its arguments, so it can run on the worker or on any calling thread. Success is
// false from the start and turns true only once the image has decoded with a positive size, so
// each early return reports a failure.
void TexDecoder::DecodeImageImpl(const SrcImageInfo& source, TextureDecoderResult& result, uint8_t option) {
  result.success = false;
  if (!result.image) result.image = std::make_unique<Image>();
  Image& image = *result.image;
  const bool hasAlpha = !source.alpha.empty();
  const bool reduce = reducesTo16Bit(option, hasAlpha);
  image.setReduceTo16Bit(reduce);

  if (source.colour.empty()) {
    log("TexDecoder: [%s] has no colour bytes", source.name.c_str());
    return;
  }
  if (hasAlpha) {
    image.setSeparateAlphaFollows(true);
    if (!image.initWithImageData(source.colour.data(), source.colour.size())) {
      log("TexDecoder: [%s] colour image does not decode", source.name.c_str());
      return;
    }
    auto alpha = std::make_unique<Image>();
    if (!alpha->initWithImageData(source.alpha.data(), source.alpha.size())) {
      // A colour image whose alpha is missing would show with no (or a
      // wrong) alpha channel: the image fails.
      log("TexDecoder: [%s] alpha image does not decode", source.name.c_str());
      image.reset();
      return;
    }
    // Compressed colour keeps its alpha as a separate texture; so does a
    // PVR alpha image.
    if (alpha->getFileType() != Image::Format::PVR && !image.isCompressed() && !image.mergeAlpha(*alpha)) {
      log("TexDecoder: [%s] alpha image does not fit the colour image", source.name.c_str());
      image.reset();
      return;
    }
    image.setAlphaImage(std::move(alpha));
  } else if (!image.initWithImageData(source.colour.data(), source.colour.size())) {
    log("TexDecoder: [%s] image does not decode", source.name.c_str());
    return;
  }

  if (image.getWidth() <= 0 || image.getHeight() <= 0) return;
  result.width = image.getWidth();
  result.height = image.getHeight();
  result.success = true;
  // Only 32-bit and 24-bit pixels are converted; compressed and other formats stay as they were
  // decoded.
  if (reduce && (image.getPixelFormat() == PixelFormat::RGBA8888 || image.getPixelFormat() == PixelFormat::RGB888))
    image.convert16bit();
}

// ---------------------------------------------------------------- delivery

void TexDecoder::update(float) {
  if (totalMemoryMB_ < 0) {
    totalMemoryMB_ = Application::getTotalMemory();
    log("total memory %d", static_cast<int>(totalMemoryMB_));
  }
  int delivered = 0;
  uint64_t pixels = 0;
  // The limits are tested before a request is taken, so one request may overshoot the pixel
  // budget. One 2048x2048 image is 4194304 pixels, exactly the budget, and ends the frame's
  // deliveries; with 256x256 images the limit of five requests is reached first. Aborted requests
  // count towards neither.
  while (delivered < kMaxRequestsPerFrame && pixels < kPixelBudgetPerFrame) {
    Request* request;
    {
      // The lock covers just the queue access. Completions run without it, since they may submit
      // requests, which locks the same mutex.
      std::lock_guard<std::mutex> lock(mutex_);
      if (outQueue_.empty()) break;
      request = outQueue_.front();
      outQueue_.pop_front();
    }
    if (!request->aborted.load(std::memory_order_relaxed) &&
        request->status.load(std::memory_order_acquire) == Request::kDecoded) {
      // The pixels are added up before the completion runs, because it may change the results or
      // move images out of them.
      for (const TextureDecoderResult& r : request->results)
        pixels += uint64_t(r.width > 0 ? r.width : 0) * uint64_t(r.height > 0 ? r.height : 0);
      ++delivered;
      // Out of the map first: a completion may submit or abort requests.
      requests_.erase(request->id);
      if (request->completion) request->completion->setDecodeData(request->results, request->success);
    } else {
      requests_.erase(request->id);
    }
    // Recycled only after the completion has returned, so a submission made inside it cannot reuse
    // this record while its results are in use.
    recycle(request);
  }
}

void TexDecoder::recycle(Request* request) {
  // Destroys the images the completion did not move out, along with the source bytes below.
  request->results.clear();
  request->images.clear();
  request->success = true;
  request->status.store(Request::kPending, std::memory_order_relaxed);
  request->progress = 0;
  request->option = 0;
  request->completion = nullptr;
  request->aborted.store(false, std::memory_order_relaxed);
  freeList_.push_back(request);
}

void TexDecoder::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that the worker cannot miss it between testing its wait condition and
    // going to sleep.
    stop_ = true;
  }
  wake_.notify_all();
  // Waits for the request in hand to finish; its remaining images are decoded unless it was
  // aborted. The records may be deleted only after this, as the worker still uses one until then.
  if (worker_.joinable()) worker_.join();
  {
    // The queues only point into the map; empty them with it, so that an
    // update after Stop finds nothing.
    std::lock_guard<std::mutex> lock(mutex_);
    inQueue_.clear();
    outQueue_.clear();
    decoding_ = nullptr;
  }
  // A record is either in the map or on the free list, so the two loops delete each one once. No
  // completion is called for the discarded requests.
  for (auto& [id, request] : requests_) destroyRequest(request);
  requests_.clear();
  for (Request* request : freeList_) destroyRequest(request);
  freeList_.clear();
  staging_.clear();
  stagingOpen_ = false;
}

// Says nothing about the out-queue: decoded requests may still be waiting for update().
bool TexDecoder::workerIdle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inQueue_.empty() && decoding_ == nullptr;
}

bool TexDecoder::validate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::unordered_set<const Request*> seen;
  // Accepts a request only if it has not been seen in an earlier place and the map holds this same
  // record under its id.
  auto place = [&](const Request* r) {
    if (!r || !seen.insert(r).second) return false;
    auto found = requests_.find(r->id);
    return found != requests_.end() && found->second == r;
  };
  for (const Request* r : inQueue_)
    if (!place(r)) return false;
  for (const Request* r : outQueue_)
    if (!place(r)) return false;
  if (decoding_ && !place(decoding_)) return false;
  // Each placed request is in the map, so equal counts mean that no map entry is missing from the
  // queues and the worker.
  if (seen.size() != requests_.size()) return false;
  for (const Request* r : freeList_)
    if (seen.count(r) || r->completion != nullptr) return false;
  return true;
}

}  // namespace kiln
