#pragma once
// A byte stream through which one producer thread hands variable-sized
// records to one consumer thread, without a lock on the common path.
//
// Threaded mode is a ring: the writer takes space at its position, fills it
// in place and publishes it with WriteSubmitData(); the reader takes the same
// sequence of (size, alignment) requests, so both sides make the same wrap
// decisions, and hands space back with ReadReleaseData(). Each side counts
// the times it wrapped to offset 0 (its lap), so positions alone never have to
// tell "full" from "empty". A side that finds no room raises its waiting
// counter and sleeps on its semaphore (after spinning a few microseconds for
// the other side to move, which it usually does); the other side wakes it only
// through a successful compare-and-swap of that counter from 1 to 0, so every
// raise gets at most one signal.
//
// The same class is a plain growable write buffer (one thread) and a reader
// over memory owned elsewhere (read-only).
//
// Rules the users keep:
//   - no single request may be larger than the ring (it is refused: null and
//     a log line); a command with its inline data should stay well below half
//     of it so that a reader holding one command never starves the writer;
//   - the reader releases whenever nothing it still uses lies in the stream
//     (at the latest before it blocks for more data);
//   - larger data moves with the streaming operations, in submitted chunks.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "renderer/Semaphore.h"

namespace kiln {

class ThreadedStreamBuffer {
 public:
  enum Mode : int32_t {
    kModeThreaded = 0,  // ring between two threads
    kModeReadOnly = 1,  // memory owned elsewhere
    kModeGrowable = 2,  // one thread, grows on demand
  };

  // Each side's fields sit apart from the other side's on their own cache
  // lines, so the writer filling records and the reader consuming them never
  // touch a line the other writes on every record.
  static constexpr size_t kCacheLine = 128;

  // One side's progress. Only the published pair crosses threads; it has a
  // line of its own, written once per submission or release.
  struct BufferState {
    alignas(kCacheLine) uint32_t position = 0;  // next offset to read or write
    uint32_t limit = 0;     // offset up to which requests need no check
    uint32_t lap = 0;       // times this side wrapped to offset 0
    uint32_t total = 0;     // bytes taken so far (wraps at 4 GiB; a statistic)
    // Writer: everything before it may be read. Reader: everything before it
    // may be overwritten.
    alignas(kCacheLine) std::atomic<uint32_t> publishedPosition{0};
    std::atomic<uint32_t> publishedLap{0};
    void reset();
  };

  static constexpr uint32_t kDefaultGrowStep = 8192;
  static constexpr uint32_t kStreamingMarker = 1234;

  // Fills a streaming block: at most `capacity` bytes at `block`, the count in
  // *bytesWritten; returns whether more blocks follow.
  using StreamProducer = bool (*)(void* block, uint32_t capacity, uint32_t* bytesWritten, void* userData);
  using StreamConsumer = void (*)(const void* block, uint32_t bytes, void* userData);

  ThreadedStreamBuffer() { SetDefaults(); }
  ~ThreadedStreamBuffer() { Destroy(); }
  ThreadedStreamBuffer(const ThreadedStreamBuffer&) = delete;
  ThreadedStreamBuffer& operator=(const ThreadedStreamBuffer&) = delete;

  // Set-up. Create returns false when the memory could not be allocated.
  bool Create(Mode mode, uint32_t size);
  void CreateReadOnly(const void* data, uint32_t size);
  void ResetGrowable();
  void Destroy();
  uint8_t* GetBuffer() const { return data_; }
  uint32_t GetCurrentSize() const { return mode_ == kModeGrowable ? writer_.position : size_; }
  Mode GetMode() const { return mode_; }
  uint32_t GetSize() const { return size_; }

  // ---- writer side
  // Space for `size` bytes (rounded up to `alignment`, a power of two) at the
  // writer position rounded up to `alignment`. Null when the request can
  // never be met (larger than the ring, growth beyond 4 GiB, a read-only
  // buffer); nothing moves then.
  void* GetWriteDataPointer(uint32_t size, uint32_t alignment) {
    const uint64_t rounded = roundUp(size, alignment);
    uint64_t start = roundUp(writer_.position, alignment);
    uint64_t end = start + rounded;
    if (end > writer_.limit && !HandleWriteOverflow(start, end)) return nullptr;
    writer_.position = static_cast<uint32_t>(end);
    writer_.total += static_cast<uint32_t>(rounded);
    return data_ + start;
  }
  // The same request, but only when it fits below the writer limit: no wrap,
  // no wait and no publication; otherwise null and nothing moves. A writer
  // that extends a record it has not submitted yet uses it, so the record's
  // bytes stay one contiguous request for the reader.
  void* TryGetWriteDataPointer(uint32_t size, uint32_t alignment) {
    const uint64_t rounded = roundUp(size, alignment);
    const uint64_t start = roundUp(writer_.position, alignment);
    const uint64_t end = start + rounded;
    if (end > writer_.limit || mode_ == kModeReadOnly) return nullptr;
    writer_.position = static_cast<uint32_t>(end);
    writer_.total += static_cast<uint32_t>(rounded);
    return data_ + start;
  }
  // Copies a trivially copyable value in, at its own alignment (at least 4).
  template <class T>
  bool WriteValue(const T& value) {
    void* p = GetWriteDataPointer(sizeof(T), recordAlignment<T>());
    if (!p) return false;
    std::memcpy(p, &value, sizeof(T));
    return true;
  }
  // Publishes everything written so far.
  void WriteSubmitData();
  // The size as a 4-byte value, then pieces of at most chunkSize bytes, each
  // followed by the marker 1234 and a submission.
  bool WriteStreamingData(const void* source, uint32_t size, uint32_t alignment, uint32_t chunkSize);
  // Blocks of chunkSize filled by the producer until it reports no more.
  bool WriteStreamingData(StreamProducer producer, void* userData, uint32_t alignment, uint32_t chunkSize);

  // ---- reader side
  // The same rule against the reader position; blocks in threaded mode until
  // the data has been submitted. Null when the request can never be met
  // (larger than the ring, past the end of a read-only or growable buffer).
  const void* GetReadDataPointer(uint32_t size, uint32_t alignment) {
    const uint64_t rounded = roundUp(size, alignment);
    uint64_t start = roundUp(reader_.position, alignment);
    uint64_t end = start + rounded;
    if (end > reader_.limit && !HandleReadOverflow(start, end)) return nullptr;
    reader_.position = static_cast<uint32_t>(end);
    reader_.total += static_cast<uint32_t>(rounded);
    return data_ + start;
  }
  template <class T>
  bool ReadValue(T& out) {
    const void* p = GetReadDataPointer(sizeof(T), recordAlignment<T>());
    if (!p) return false;
    std::memcpy(&out, p, sizeof(T));
    return true;
  }
  // Releases everything read so far.
  void ReadReleaseData();
  bool HasDataToRead() const {
    // The reader's own limit first: within it, no line the writer writes is read.
    if (mode_ == kModeThreaded && reader_.position < reader_.limit) return true;
    return HasSubmittedDataToRead();
  }
  // Mirrors of the writers. A block whose marker is not 1234 means the two
  // sides disagree about the stream: "stream desync" is logged and false (or,
  // for the consumer form, the bytes so far) comes back with HasFailed() set.
  bool ReadStreamingData(void* target, uint32_t size, uint32_t alignment, uint32_t chunkSize);
  uint32_t ReadStreamingData(StreamConsumer consumer, void* userData, uint32_t alignment, uint32_t chunkSize);

  // ---- statistics and checks
  double GetReaderWaitTime() const { return readerWaitTime_.load(); }
  double GetWriterWaitTime() const { return writerWaitTime_.load(); }
  uint32_t GetReadTotal() const { return reader_.total; }
  uint32_t GetWriteTotal() const { return writer_.total; }
  // A request was refused or a streaming marker was wrong.
  bool HasFailed() const { return failed_.load(); }
  // Whether a side is asleep waiting for the other (tests and diagnostics).
  bool IsWriterWaiting() const { return writerWaiting_.load() != 0; }
  bool IsReaderWaiting() const { return readerWaiting_.load() != 0; }
  // Checks the invariants between the two sides; quiescent use only (tests).
  bool validate(std::string* why = nullptr) const;

  template <class T>
  static constexpr uint32_t recordAlignment() {
    return alignof(T) > 4 ? static_cast<uint32_t>(alignof(T)) : 4u;
  }

 private:
  static uint64_t roundUp(uint64_t value, uint32_t alignment) {
    return (value + alignment - 1) & ~static_cast<uint64_t>(alignment - 1);
  }
  void SetDefaults();
  bool HasSubmittedDataToRead() const;
  bool HandleWriteOverflow(uint64_t& start, uint64_t& end);
  bool HandleReadOverflow(uint64_t& start, uint64_t& end);
  // Spins a few microseconds while the other side's published pair still
  // reads (position, lap); true when it moved.
  static bool SpinWhileUnchanged(const BufferState& other, uint32_t position, uint32_t lap);
  void SendWriteSignal();
  void SendReadSignal();
  void fail(const char* what, uint64_t bytes);

  Mode mode_ = kModeReadOnly;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t growStep_ = kDefaultGrowStep;
  BufferState reader_;
  BufferState writer_;
  alignas(kCacheLine) std::mutex mutex_;  // lap changes and the overflow handling
  Semaphore spaceSemaphore_;  // the writer waits here for space
  Semaphore dataSemaphore_;   // the reader waits here for data
  alignas(kCacheLine) std::atomic<int32_t> writerWaiting_{0};
  std::atomic<int32_t> readerWaiting_{0};
  std::atomic<double> readerWaitTime_{0};
  std::atomic<double> writerWaitTime_{0};
  std::atomic<bool> failed_{false};
};

}  // namespace kiln
