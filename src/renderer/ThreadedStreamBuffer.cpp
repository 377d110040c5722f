/*
 * Passes bytes in order from one writer to one reader, through a ring shared by two threads, a
 * growable block or a read-only view of the caller's memory. Each side keeps a private position,
 * lap and limit, and publishes position and lap for the other: the writer by submitting, the
 * reader by releasing. When a request passes the limit, the overflow handlers wrap, recompute the
 * limit from the other side's published values, and spin and then sleep until there is room or
 * data. The reader must repeat the writer's sizes and alignments in the same order, since both
 * work out their wraps independently.
 */
#include "renderer/ThreadedStreamBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "engine/core/Log.h"
#include "engine/core/Thread.h"

namespace kiln {
namespace {

// Wait times are statistics read from either thread; the monotonic clock is
// safe to read anywhere, unlike a test's stepped clock.
double monotonicNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// How long a side spins for the other before it sleeps: a submission or a
// release usually comes within a few microseconds of running out, and a
// semaphore sleep and wake costs more than that.
constexpr double kSpinSeconds = 20e-6;

}  // namespace

// Returns true as soon as the other side publishes something new and false when the time is up.
// The overflow handlers ignore the result, because they recompute their limit either way.
bool ThreadedStreamBuffer::SpinWhileUnchanged(const BufferState& other, uint32_t position, uint32_t lap) {
  const double deadline = monotonicNow() + kSpinSeconds;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      // The lap is compared too, since the position alone can come round to the same value one lap
      // later.
      if (other.publishedPosition.load(std::memory_order_acquire) != position ||
          other.publishedLap.load(std::memory_order_acquire) != lap)
        return true;
      cpuRelax();
    }
    if (monotonicNow() > deadline) return false;
  }
}

void ThreadedStreamBuffer::BufferState::reset() {
  position = 0;
  limit = 0;
  lap = 0;
  publishedPosition.store(0);
  publishedLap.store(0);
  total = 0;
}

// Only overwrites the fields and frees nothing, so Destroy has to release the block first. The
// result is an empty read-only buffer, which refuses writes.
void ThreadedStreamBuffer::SetDefaults() {
  mode_ = kModeReadOnly;
  growStep_ = kDefaultGrowStep;
  writerWaiting_.store(0);
  readerWaiting_.store(0);
  data_ = nullptr;
  size_ = 0;
  readerWaitTime_.store(0);
  writerWaitTime_.store(0);
  failed_.store(false);
}

bool ThreadedStreamBuffer::Create(Mode mode, uint32_t size) {
  Destroy();
  mode_ = mode;
  // Size 0 leaves data_ null, which suits a growable buffer: its first write calls realloc on
  // null, and that allocates.
  if (size != 0) {
    data_ = static_cast<uint8_t*>(std::malloc(size));
    if (!data_) {
      log("ThreadedStreamBuffer: cannot allocate %u bytes", size);
      SetDefaults();
      return false;
    }
  }
  size_ = size;
  reader_.reset();
  writer_.reset();
  // The reader starts with limit 0 and the writer with the whole block, as nothing has been
  // written yet.
  writer_.limit = size;
  if (mode_ == kModeThreaded) {
    spaceSemaphore_.Create();
    dataSemaphore_.Create();
  }
  return true;
}

void ThreadedStreamBuffer::CreateReadOnly(const void* data, uint32_t size) {
  Destroy();
  mode_ = kModeReadOnly;
  // The memory stays the caller's and must outlive its use here. The const_cast does not lead to
  // writes, because the writer's limit stays 0 and HandleWriteOverflow refuses this mode.
  data_ = static_cast<uint8_t*>(const_cast<void*>(data));
  size_ = size;
  reader_.reset();
  writer_.reset();
  reader_.limit = size;
}

// Keeps the block at its grown size and only rewinds, so refilling it needs no new allocation
// until that size is passed.
void ThreadedStreamBuffer::ResetGrowable() {
  reader_.reset();
  writer_.reset();
  writer_.limit = size_;
}

void ThreadedStreamBuffer::Destroy() {
  // Must run before SetDefaults, which clears both the pointer and the mode that tells whether the
  // block is owned.
  if (data_ && mode_ != kModeReadOnly) std::free(data_);
  reader_.reset();
  writer_.reset();
  spaceSemaphore_.Destroy();
  dataSemaphore_.Destroy();
  SetDefaults();
}

void ThreadedStreamBuffer::fail(const char* what, uint64_t bytes) {
  failed_.store(true);
  log("ThreadedStreamBuffer: %s (%llu bytes, buffer of %u); refused", what, static_cast<unsigned long long>(bytes),
      size_);
}

// ---------------------------------------------------------------- writer

bool ThreadedStreamBuffer::HandleWriteOverflow(uint64_t& start, uint64_t& end) {
  if (mode_ == kModeReadOnly) {
    fail("write into a read-only buffer", end - start);
    return false;
  }
  if (mode_ == kModeGrowable) {
    // The request may start past the old size (alignment padding), so the new
    // size must also cover its end.
    const uint64_t grown = std::max<uint64_t>(size_ + std::max<uint64_t>(end - start, growStep_), end);
    // Positions and sizes are 32-bit. With a size of 101 and a growth step of 64, a 100-byte
    // request aligned to 104 ends at 204; the size plus the request is only 201, so the end
    // decides.
    if (grown > std::numeric_limits<uint32_t>::max()) {
      fail("growth beyond 4 GiB", end - start);
      return false;
    }
    // realloc may move the block, so pointers from earlier requests are invalid afterwards. data_
    // is replaced only on success, which keeps the old block usable after a failure.
    auto* bigger = static_cast<uint8_t*>(std::realloc(data_, grown));
    if (!bigger) {
      fail("cannot grow", grown);
      return false;
    }
    data_ = bigger;
    size_ = static_cast<uint32_t>(grown);
    writer_.limit = size_;
    return true;
  }

  // Compares the length, not the end: in a ring of 100, a request from 90 to 120 is only 30 bytes
  // and fits after a wrap.
  if (end - start > size_) {
    fail("a request larger than the ring", end - start);
    return false;
  }
  // What was written before this request must be readable, or the reader
  // could never release the space this request waits for.
  WriteSubmitData();

  std::unique_lock<std::mutex> lock(mutex_);
  // In a ring of 100, a request from 90 to 120 becomes 0 to 30 on the next lap. No skip mark is
  // written, because the reader makes the same test with the same numbers and wraps at the same
  // place.
  if (end > size_) {
    // The bytes from the old position to the end stay unused for this lap.
    end -= start;
    start = 0;
    writer_.position = 0;
    ++writer_.lap;
  }
  bool spun = false;
  for (;;) {
    // Loaded under the mutex because a release that changes the lap stores both values under it.
    // Otherwise a new position could be paired with an old lap.
    const uint32_t releasedPosition = reader_.publishedPosition.load();
    const uint32_t releasedLap = reader_.publishedLap.load();
    // On the same lap everything up to the end is free. With the reader one lap behind, only what
    // it has released is: released position 40 gives limit 40. Further behind, nothing is free.
    // The unsigned difference stays right when the lap counter itself wraps to 0.
    if (releasedLap == writer_.lap)
      writer_.limit = size_;
    else if (writer_.lap - releasedLap == 1)
      writer_.limit = releasedPosition;
    else
      writer_.limit = 0;
    if (writer_.limit >= end) return true;

    if (!spun) {
      // A reader at work releases soon: wait for that without a system call.
      spun = true;
      // The mutex must be free during the spin and the sleep, since the reader needs it to publish
      // a new lap.
      lock.unlock();
      SpinWhileUnchanged(reader_, releasedPosition, releasedLap);
      lock.lock();
      continue;
    }
    spun = false;
    // The flag is raised before the positions are loaded a second time. In the other order the
    // reader could release in between, see no waiter and send no signal, and this thread would
    // sleep on.
    writerWaiting_.fetch_add(1);
    lock.unlock();
    // The reader moved on meanwhile: cancel our own wait.
    if (reader_.publishedPosition.load() != releasedPosition || reader_.publishedLap.load() != releasedLap)
      SendReadSignal();
    // A waiting reader must consume what was already submitted.
    SendWriteSignal();
    const double began = monotonicNow();
    spaceSemaphore_.WaitForSignal();
    log("HandleWriteOverflow wait~~~");
    writerWaitTime_.store(writerWaitTime_.load() + (monotonicNow() - began));
    lock.lock();
  }
}

// Publishing is a release store of the position (the bytes written before it
// are visible to a reader that loads it with acquire). It is also seq_cst so
// that it and the load of readerWaiting_ in SendWriteSignal stay in one total
// order with the reader's increment of readerWaiting_ and its second load of
// the position: one of the two always sees the other, and no wake-up is lost.
void ThreadedStreamBuffer::WriteSubmitData() {
  // Within a lap a single store is enough and takes no lock. On a new lap both values change, for
  // example from position 90 of lap 3 to 10 of lap 4, and the mutex keeps the handlers from seeing
  // half of that.
  if (writer_.publishedLap.load(std::memory_order_relaxed) == writer_.lap) {
    writer_.publishedPosition.store(writer_.position, std::memory_order_seq_cst);
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    writer_.publishedPosition.store(writer_.position, std::memory_order_seq_cst);
    writer_.publishedLap.store(writer_.lap, std::memory_order_seq_cst);
  }
  SendWriteSignal();
}

// Wakes the reader if it has raised its flag. The reader calls this too, to cancel its own wait,
// and the compare-exchange lets only one of the two turn the 1 into 0 and signal.
void ThreadedStreamBuffer::SendWriteSignal() {
  if (readerWaiting_.load() != 1) return;
  int32_t raised = 1;
  if (readerWaiting_.compare_exchange_strong(raised, 0)) dataSemaphore_.Signal();
}

void ThreadedStreamBuffer::SendReadSignal() {
  if (writerWaiting_.load() != 1) return;
  int32_t raised = 1;
  if (writerWaiting_.compare_exchange_strong(raised, 0)) spaceSemaphore_.Signal();
}

// Writes the size, then each piece followed by a marker: 10 bytes in chunks of 4 travel as 4, 4
// and 2. Each piece is submitted by itself, so the data may be larger than the ring as long as the
// reader keeps releasing.
bool ThreadedStreamBuffer::WriteStreamingData(const void* source, uint32_t size, uint32_t alignment,
                                              uint32_t chunkSize) {
  if (chunkSize == 0) {
    fail("a streaming chunk of 0 bytes", 0);
    return false;
  }
  if (mode_ == kModeThreaded && roundUp(std::min(chunkSize, size), alignment) > size_) {
    fail("a streaming chunk larger than the ring", chunkSize);
    return false;
  }
  if (!WriteValue<uint32_t>(size)) return false;
  const auto* bytes = static_cast<const uint8_t*>(source);
  for (uint32_t offset = 0; offset < size;) {
    const uint32_t piece = std::min(chunkSize, size - offset);
    void* block = GetWriteDataPointer(piece, alignment);
    if (!block) return false;
    std::memcpy(block, bytes + offset, piece);
    if (!WriteValue<uint32_t>(kStreamingMarker)) return false;
    WriteSubmitData();
    offset += piece;
  }
  // With no pieces, nothing in the loop has published the size word, so it is submitted here.
  if (size == 0) WriteSubmitData();
  return true;
}

bool ThreadedStreamBuffer::WriteStreamingData(StreamProducer producer, void* userData, uint32_t alignment,
                                              uint32_t chunkSize) {
  // Keeps chunkSize + 4 below from overflowing 32 bits.
  if (chunkSize == 0 || chunkSize > std::numeric_limits<uint32_t>::max() - 8) {
    fail("a streaming chunk of unusable size", chunkSize);
    return false;
  }
  if (mode_ == kModeThreaded && roundUp(uint64_t(chunkSize) + 4, alignment) > size_) {
    fail("a streaming chunk larger than the ring", chunkSize);
    return false;
  }
  bool more = true;
  while (more) {
    // The full chunk is reserved because the producer's count is known only afterwards. With a
    // chunk of 100 and 30 bytes produced, the block still takes 104 bytes and its first word says
    // 30; the reader must step over the same 104.
    auto* block = static_cast<uint8_t*>(GetWriteDataPointer(chunkSize + 4, alignment));
    if (!block) return false;
    uint32_t written = 0;
    more = producer(block + 4, chunkSize, &written, userData);
    written = std::min(written, chunkSize);
    std::memcpy(block, &written, 4);
    if (!WriteValue<uint32_t>(kStreamingMarker)) return false;
    auto* flag = static_cast<uint8_t*>(GetWriteDataPointer(1, 1));
    if (!flag) return false;
    *flag = more ? 1 : 0;
    WriteSubmitData();
  }
  return true;
}

// ---------------------------------------------------------------- reader

bool ThreadedStreamBuffer::HandleReadOverflow(uint64_t& start, uint64_t& end) {
  if (mode_ == kModeReadOnly) {
    fail("a read past the end of a read-only buffer", end - start);
    return false;
  }
  if (mode_ == kModeGrowable) {
    // Takes the writer's private position, not a published one, so the two sides of a growable
    // buffer must not run at the same time.
    reader_.limit = writer_.position;
    if (end <= reader_.limit) return true;
    fail("a read past what was written", end - start);
    return false;
  }
  if (end - start > size_) {
    fail("a request larger than the ring", end - start);
    return false;
  }

  std::unique_lock<std::mutex> lock(mutex_);
  // Mirrors the writer's wrap. The reader may get here before the writer has submitted anything on
  // the new lap; the lap difference is then 4294967295, the limit becomes 0, and it waits.
  if (end > size_) {
    end -= start;
    start = 0;
    reader_.position = 0;
    ++reader_.lap;
  }
  bool spun = false;
  for (;;) {
    const uint32_t submittedPosition = writer_.publishedPosition.load();
    const uint32_t submittedLap = writer_.publishedLap.load();
    // On the same lap, data reaches to the submitted position. If the writer is one lap ahead, the
    // rest of this lap is complete and readable up to the end of the block.
    if (submittedLap == reader_.lap)
      reader_.limit = submittedPosition;
    else if (submittedLap - reader_.lap == 1)
      reader_.limit = size_;
    else
      reader_.limit = 0;
    if (reader_.limit >= end) return true;

    if (!spun) {
      // A writer in the middle of a frame submits again soon.
      spun = true;
      lock.unlock();
      SpinWhileUnchanged(writer_, submittedPosition, submittedLap);
      lock.lock();
      continue;
    }
    spun = false;
    readerWaiting_.fetch_add(1);
    lock.unlock();
    if (writer_.publishedPosition.load() != submittedPosition || writer_.publishedLap.load() != submittedLap)
      SendWriteSignal();
    SendReadSignal();
    const double began = monotonicNow();
    dataSemaphore_.WaitForSignal();
    readerWaitTime_.store(readerWaitTime_.load() + (monotonicNow() - began));
    lock.lock();
  }
}

// The reader's side of WriteSubmitData: a release store (its reads of the
// bytes are done before the writer may reuse them), seq_cst for the
// handshake with writerWaiting_.
void ThreadedStreamBuffer::ReadReleaseData() {
  // After a release the writer may overwrite everything read so far, so pointers from earlier
  // reads must no longer be used.
  if (reader_.publishedLap.load(std::memory_order_relaxed) == reader_.lap) {
    reader_.publishedPosition.store(reader_.position, std::memory_order_seq_cst);
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    reader_.publishedPosition.store(reader_.position, std::memory_order_seq_cst);
    reader_.publishedLap.store(reader_.lap, std::memory_order_seq_cst);
  }
  SendReadSignal();
}

bool ThreadedStreamBuffer::HasSubmittedDataToRead() const {
  if (mode_ != kModeThreaded) {
    const uint32_t limit = mode_ == kModeGrowable ? writer_.position : reader_.limit;
    return reader_.position < limit;
  }
  // Positions of different laps cannot be compared; a submitted lap other than the reader's means
  // the writer has wrapped and submitted since.
  if (writer_.publishedLap.load() != reader_.lap) return true;
  if (reader_.position < writer_.publishedPosition.load()) return true;
  return reader_.position < reader_.limit;
}

bool ThreadedStreamBuffer::ReadStreamingData(void* target, uint32_t size, uint32_t alignment, uint32_t chunkSize) {
  uint32_t announced = 0;
  if (!ReadValue(announced)) return false;
  if (announced != size || chunkSize == 0) {
    failed_.store(true);
    log("ThreadedStreamBuffer: stream desync (streamed %u bytes, expected %u)", announced, size);
    return false;
  }
  auto* out = static_cast<uint8_t*>(target);
  for (uint32_t offset = 0; offset < size;) {
    const uint32_t piece = std::min(chunkSize, size - offset);
    const void* block = GetReadDataPointer(piece, alignment);
    if (!block) return false;
    // A null target still consumes every piece and marker, which keeps the stream in step when the
    // data is not wanted.
    if (out) std::memcpy(out + offset, block, piece);
    uint32_t marker = 0;
    if (!ReadValue(marker)) return false;
    if (marker != kStreamingMarker) {
      failed_.store(true);
      log("ThreadedStreamBuffer: stream desync (marker %u)", marker);
      return false;
    }
    // Released piece by piece, after the copy, because the writer may be waiting for this very
    // space to send the next piece.
    ReadReleaseData();
    offset += piece;
  }
  return true;
}

uint32_t ThreadedStreamBuffer::ReadStreamingData(StreamConsumer consumer, void* userData, uint32_t alignment,
                                                 uint32_t chunkSize) {
  uint32_t sum = 0;
  for (;;) {
    const auto* block = static_cast<const uint8_t*>(GetReadDataPointer(chunkSize + 4, alignment));
    if (!block) return sum;
    uint32_t count = 0;
    std::memcpy(&count, block, 4);
    uint32_t marker = 0;
    // The count is checked before the consumer sees it, so it never gets more than one chunk. The
    // block stays valid while the marker is read, since nothing is released until later.
    if (count > chunkSize || !ReadValue(marker) || marker != kStreamingMarker) {
      failed_.store(true);
      log("ThreadedStreamBuffer: stream desync (block of %u bytes, marker %u)", count, marker);
      return sum;
    }
    // The consumer must be done with the bytes when it returns, as the release below hands them
    // back to the writer.
    consumer(block + 4, count, userData);
    sum += count;
    const auto* flag = static_cast<const uint8_t*>(GetReadDataPointer(1, 1));
    if (!flag) return sum;
    const bool more = *flag != 0;
    ReadReleaseData();
    if (!more) return sum;
  }
}

// ---------------------------------------------------------------- checks

bool ThreadedStreamBuffer::validate(std::string* why) const {
  auto bad = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (writer_.limit > size_ && mode_ != kModeReadOnly) return bad("writer limit past the end");
  if (reader_.limit > size_) return bad("reader limit past the end");
  if (mode_ == kModeGrowable) {
    if (writer_.position > size_) return bad("growable writer past the end");
    if (reader_.position > writer_.position) return bad("growable reader ahead of the writer");
    return true;
  }
  if (mode_ == kModeReadOnly) {
    if (reader_.position > size_) return bad("reader past the end");
    return true;
  }
  // Private and published values of both sides are read without a lock, so the verdict means
  // something only while neither side is moving.
  const uint32_t submittedPosition = writer_.publishedPosition.load();
  const uint32_t submittedLap = writer_.publishedLap.load();
  const uint32_t releasedPosition = reader_.publishedPosition.load();
  const uint32_t releasedLap = reader_.publishedLap.load();
  if (writer_.position > size_ || reader_.position > size_) return bad("a position past the end");
  // The subtraction is unsigned, so a submitted lap ahead of the writer fails as well: 3 - 4 gives
  // 4294967295.
  if (writer_.lap - submittedLap > 1) return bad("submitted lap behind the writer by more than one");
  if (reader_.lap - releasedLap > 1) return bad("released lap behind the reader by more than one");
  if (writer_.lap - reader_.lap > 1) return bad("writer more than one lap ahead of the reader");
  if (reader_.lap - releasedLap == 0 && releasedPosition > reader_.position)
    return bad("released past the reader position");
  if (submittedLap == reader_.lap && reader_.position > submittedPosition)
    return bad("reader past the submitted position");
  // With the writer at 50 on lap 4 and the release at 40 on lap 3, bytes 40 to 49 would have been
  // overwritten before the reader gave them up.
  if (writer_.lap - releasedLap == 1 && writer_.position > releasedPosition)
    return bad("writer overran data not yet released");
  if (writer_.lap == submittedLap && submittedPosition > writer_.position)
    return bad("submitted past the writer position");
  return true;
}

}  // namespace kiln
