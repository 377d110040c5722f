// The render-command byte stream: request rounding, wrap-around, growth,
// streaming, and the two-thread blocking rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "renderer/ThreadedStreamBuffer.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;

// A thread that must finish in time; a hang is a failure, not a stuck suite.
template <class F>
void runWithin(std::chrono::seconds limit, F&& body, const char* what) {
  auto done = std::async(std::launch::async, std::forward<F>(body));
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not finish within %lld s (deadlock)\n", what,
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(3);
  }
  done.get();
}

void waitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!condition()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition never became true";
    std::this_thread::sleep_for(1ms);
  }
}

void expectValid(const ThreadedStreamBuffer& stream) {
  std::string why;
  EXPECT_TRUE(stream.validate(&why)) << why;
}

uint32_t offsetOf(const ThreadedStreamBuffer& stream, const void* p) {
  return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - stream.GetBuffer());
}

TEST(StreamBuffer, RequestsAreRoundedAndAlignedAlike) {
  struct Case {
    uint32_t size, alignment;
    uint32_t offset, positionAfter;
  };
  const Case cases[] = {
      {3, 1, 0, 3},     // unaligned inline data
      {4, 4, 4, 8},     // a command id after it starts at the next 4-byte boundary
      {5, 4, 8, 16},    // a payload of 5 takes 8
      {2, 2, 16, 18},   // 16-bit indices
      {8, 8, 24, 32},   // a pointer-sized field
      {0, 4, 32, 32},   // an empty payload takes nothing
  };
  ThreadedStreamBuffer writer;
  ASSERT_TRUE(writer.Create(ThreadedStreamBuffer::kModeThreaded, 256));
  uint32_t total = 0;
  for (const Case& c : cases) {
    void* p = writer.GetWriteDataPointer(c.size, c.alignment);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(offsetOf(writer, p), c.offset) << "size " << c.size << " align " << c.alignment;
    total += (c.size + c.alignment - 1) / c.alignment * c.alignment;
  }
  EXPECT_EQ(writer.GetWriteTotal(), total);
  writer.WriteSubmitData();
  // The reader makes the same requests and lands on the same offsets.
  for (const Case& c : cases) {
    const void* p = writer.GetReadDataPointer(c.size, c.alignment);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(offsetOf(writer, p), c.offset);
  }
  EXPECT_EQ(writer.GetReadTotal(), total);
  EXPECT_FALSE(writer.HasDataToRead());
  expectValid(writer);
}

TEST(StreamBuffer, RequestPastTheEndWrapsOnBothSides) {
  ThreadedStreamBuffer stream;
  ASSERT_TRUE(stream.Create(ThreadedStreamBuffer::kModeThreaded, 64));
  ASSERT_NE(stream.GetWriteDataPointer(56, 4), nullptr);
  stream.WriteSubmitData();
  ASSERT_NE(stream.GetReadDataPointer(56, 4), nullptr);
  stream.ReadReleaseData();

  // 16 bytes at size - 8: placed at 0 in the next lap; the last 8 bytes are skipped.
  auto* w = static_cast<uint8_t*>(stream.GetWriteDataPointer(16, 4));
  ASSERT_EQ(w, stream.GetBuffer());
  for (int i = 0; i < 16; ++i) w[i] = static_cast<uint8_t>(i + 1);
  stream.WriteSubmitData();
  EXPECT_TRUE(stream.HasDataToRead());
  const auto* r = static_cast<const uint8_t*>(stream.GetReadDataPointer(16, 4));
  ASSERT_EQ(r, stream.GetBuffer());
  EXPECT_EQ(r[15], 16);
  stream.ReadReleaseData();
  EXPECT_FALSE(stream.HasDataToRead());
  expectValid(stream);
}

TEST(StreamBuffer, HasDataToReadFollowsTheSubmittedPosition) {
  ThreadedStreamBuffer stream;
  ASSERT_TRUE(stream.Create(ThreadedStreamBuffer::kModeThreaded, 64));
  EXPECT_FALSE(stream.HasDataToRead());
  ASSERT_TRUE(stream.WriteValue<uint32_t>(7));
  EXPECT_FALSE(stream.HasDataToRead()) << "written but not submitted";
  stream.WriteSubmitData();
  EXPECT_TRUE(stream.HasDataToRead());
  uint32_t v = 0;
  ASSERT_TRUE(stream.ReadValue(v));
  EXPECT_EQ(v, 7u);
  EXPECT_FALSE(stream.HasDataToRead());
}

TEST(StreamBuffer, RequestLargerThanTheRingIsRefused) {
  test::LogCapture logs;
  ThreadedStreamBuffer stream;
  ASSERT_TRUE(stream.Create(ThreadedStreamBuffer::kModeThreaded, 64));
  ASSERT_NE(stream.GetWriteDataPointer(8, 4), nullptr);
  EXPECT_EQ(stream.GetWriteDataPointer(65, 1), nullptr);
  EXPECT_TRUE(stream.HasFailed());
  EXPECT_TRUE(logs.contains("a request larger than the ring"));
  // Nothing moved: the stream goes on working.
  ASSERT_NE(stream.GetWriteDataPointer(8, 4), nullptr);
  stream.WriteSubmitData();
  EXPECT_EQ(stream.GetWriteTotal(), 16u);
  expectValid(stream);
}

TEST(StreamBuffer, GrowableBufferGrowsByTheStepAndCoversAlignedEnds) {
  struct Case {
    uint32_t initial, filled, request, alignment, expectedSize;
  };
  const Case cases[] = {
      {100, 90, 50, 1, 8292},       // 100 + max(50, 8192)
      {100, 90, 10000, 1, 10100},   // 100 + max(10000, 8192)
      {101, 101, 10000, 4, 10104},  // the aligned start lies past the old size
  };
  for (const Case& c : cases) {
    ThreadedStreamBuffer buffer;
    ASSERT_TRUE(buffer.Create(ThreadedStreamBuffer::kModeGrowable, c.initial));
    ASSERT_NE(buffer.GetWriteDataPointer(c.filled, 1), nullptr);
    auto* p = static_cast<uint8_t*>(buffer.GetWriteDataPointer(c.request, c.alignment));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, c.request);  // the whole block is ours (ASan would object otherwise)
    EXPECT_EQ(buffer.GetSize(), c.expectedSize);
    EXPECT_GE(buffer.GetSize(), offsetOf(buffer, p) + c.request);
    EXPECT_EQ(buffer.GetCurrentSize(), offsetOf(buffer, p) + c.request);
    expectValid(buffer);
  }
}

TEST(StreamBuffer, ReadOnlyBufferStopsAtItsEnd) {
  test::LogCapture logs;
  const uint8_t bytes[10] = {1, 0, 0, 0, 2, 0, 0, 0, 9, 9};
  ThreadedStreamBuffer reader;
  reader.CreateReadOnly(bytes, sizeof bytes);
  uint32_t a = 0, b = 0, c = 0;
  EXPECT_TRUE(reader.ReadValue(a));
  EXPECT_TRUE(reader.ReadValue(b));
  EXPECT_FALSE(reader.ReadValue(c)) << "only 2 bytes are left";
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_TRUE(reader.HasFailed());
  EXPECT_EQ(reader.GetWriteDataPointer(1, 1), nullptr);
  EXPECT_TRUE(logs.contains("read-only"));
}

TEST(StreamBuffer, StreamingWritesPiecesWithMarkers) {
  ThreadedStreamBuffer buffer;
  ASSERT_TRUE(buffer.Create(ThreadedStreamBuffer::kModeGrowable, 0));
  std::vector<uint8_t> source(10000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(buffer.WriteStreamingData(source.data(), 10000, 4, 4096));

  auto word = [&](uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, buffer.GetBuffer() + offset, 4);
    return v;
  };
  EXPECT_EQ(word(0), 10000u);
  // Pieces of 4096, 4096 and 1808, each followed by the marker.
  const uint32_t pieceStarts[] = {4, 4104, 8204};
  const uint32_t pieceSizes[] = {4096, 4096, 1808};
  uint32_t consumed = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::memcmp(buffer.GetBuffer() + pieceStarts[i], source.data() + consumed, pieceSizes[i]), 0);
    EXPECT_EQ(word(pieceStarts[i] + pieceSizes[i]), ThreadedStreamBuffer::kStreamingMarker) << "piece " << i;
    consumed += pieceSizes[i];
  }
  EXPECT_EQ(buffer.GetCurrentSize(), 8204u + 1808u + 4u);

  std::vector<uint8_t> back(10000);
  EXPECT_TRUE(buffer.ReadStreamingData(back.data(), 10000, 4, 4096));
  EXPECT_EQ(back, source);
}

TEST(StreamBuffer, StreamingDesyncIsDetected) {
  test::LogCapture logs;
  ThreadedStreamBuffer buffer;
  ASSERT_TRUE(buffer.Create(ThreadedStreamBuffer::kModeGrowable, 0));
  std::vector<uint8_t> source(100, 1);
  ASSERT_TRUE(buffer.WriteStreamingData(source.data(), 100, 4, 64));
  std::vector<uint8_t> back(100);
  // The reader believes in another chunk size: its first marker is data.
  EXPECT_FALSE(buffer.ReadStreamingData(back.data(), 100, 4, 32));
  EXPECT_TRUE(buffer.HasFailed());
  EXPECT_TRUE(logs.contains("stream desync"));
}

// Two threads: a large payload through a small ring, in chunks the reader
// consumes while the writer produces.
TEST(StreamBuffer, StreamingThroughASmallRing) {
  ThreadedStreamBuffer stream;
  ASSERT_TRUE(stream.Create(ThreadedStreamBuffer::kModeThreaded, 16 * 1024));
  std::vector<uint8_t> source(1 << 20);
  std::mt19937 rng(5);
  for (auto& b : source) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> back(source.size());
  std::thread reader([&] {
    EXPECT_TRUE(stream.ReadStreamingData(back.data(), static_cast<uint32_t>(back.size()), 4, 4096));
  });
  runWithin(60s, [&] { EXPECT_TRUE(stream.WriteStreamingData(source.data(), static_cast<uint32_t>(source.size()), 4, 4096)); },
            "streaming writer");
  reader.join();
  EXPECT_EQ(back, source);
  EXPECT_FALSE(stream.HasFailed());
}

TEST(StreamBuffer, StreamingProducerAndConsumer) {
  ThreadedStreamBuffer stream;
  ASSERT_TRUE(stream.Create(ThreadedStreamBuffer::kModeThreaded, 8 * 1024));
  struct Source {
    uint32_t produced = 0, total = 100000;
  } source;
  struct Sink {
    std::vector<uint8_t> bytes;
  } sink;
  std::thread reader([&] {
    const uint32_t n = stream.ReadStreamingData(
        [](const void* block, uint32_t bytes, void* user) {
          auto* s = static_cast<Sink*>(user);
          const auto* b = static_cast<const uint8_t*>(block);
          s->bytes.insert(s->bytes.end(), b, b + bytes);
        },
        &sink, 4, 1000);
    EXPECT_EQ(n, 100000u);
  });
  runWithin(60s, [&] {
    EXPECT_TRUE(stream.WriteStreamingData(
        [](void* block, uint32_t capacity, uint32_t* written, void* user) {
          auto* s = static_cast<Source*>(user);
          const uint32_t n = std::min(capacity, s->total - s->produced);
          for (uint32_t i = 0; i < n; ++i) static_cast<uint8_t*>(block)[i] = static_cast<uint8_t>(s->produced + i);
          s->produced += n;
          *written = n;
          return s->produced < s->total;
        },
        &source, 4, 1000));
  }, "streaming producer");
  reader.join();
  ASSERT_EQ(sink.bytes.size(), 100000u);
  for (uint32_t i = 0; i < 100000; i += 997) EXPECT_EQ(sink.bytes[i], static_cast<uint8_t>(i));
}

// A writer one lap ahead may write only up to the released position; when the
// reader releases, the waiting writer wakes exactly once.
TEST(StreamBuffer, WriterOneLapAheadWaitsForTheReleaseAndWakesOnce) {
  test::LogCapture logs;
  ThreadedStreamBuffer stream;
  ASSERT_TRUE(stream.Create(ThreadedStreamBuffer::kModeThreaded, 64));
  ASSERT_NE(stream.GetWriteDataPointer(48, 4), nullptr);
  stream.WriteSubmitData();
  ASSERT_NE(stream.GetReadDataPointer(48, 4), nullptr);  // read, not yet released

  std::atomic<bool> written{false};
  std::thread writer([&] {
    // 32 bytes do not fit behind 48: wrap to lap 1, limited by the released position 0.
    void* p = stream.GetWriteDataPointer(32, 4);
    EXPECT_EQ(p, stream.GetBuffer());
    stream.WriteSubmitData();
    written = true;
  });
  waitUntil([&] { return stream.IsWriterWaiting(); });
  EXPECT_FALSE(written.load());
  stream.ReadReleaseData();
  runWithin(10s, [&] { writer.join(); }, "woken writer");
  EXPECT_TRUE(written.load());
  EXPECT_EQ(logs.count("HandleWriteOverflow wait~~~"), 1u);
  EXPECT_GT(stream.GetWriterWaitTime(), 0.0);
  ASSERT_NE(stream.GetReadDataPointer(32, 4), nullptr);
  expectValid(stream);
}

// A writer that runs out of space publishes what it wrote before sleeping,
// so a reader waiting for those bytes can drain them and release the space.
TEST(StreamBuffer, WriterOutOfSpaceLetsTheWaitingReaderDrain) {
  ThreadedStreamBuffer stream;
  ASSERT_TRUE(stream.Create(ThreadedStreamBuffer::kModeThreaded, 64));
  std::thread reader([&] {
    for (int i = 0; i < 2; ++i) {
      uint8_t block[40];
      const void* p = stream.GetReadDataPointer(40, 4);  // blocks until submitted
      ASSERT_NE(p, nullptr);
      std::memcpy(block, p, 40);
      EXPECT_EQ(block[39], i + 1);
      stream.ReadReleaseData();
    }
  });
  waitUntil([&] { return stream.IsReaderWaiting(); });
  runWithin(10s, [&] {
    for (int i = 0; i < 2; ++i) {
      auto* p = static_cast<uint8_t*>(stream.GetWriteDataPointer(40, 4));  // the second one cannot fit
      ASSERT_NE(p, nullptr);
      std::memset(p, i + 1, 40);
      // No submission between the two writes: the overflow handling has to publish.
    }
    stream.WriteSubmitData();
  }, "writer without submissions");
  runWithin(10s, [&] { reader.join(); }, "reader");
  expectValid(stream);
}

// Many records of random sizes and alignments through a ring that wraps and
// blocks often; every byte arrives in order.
TEST(StreamBuffer, TwoThreadsManyRecordsInOrder) {
  constexpr uint32_t kRecords = 60000;
  constexpr uint32_t kRing = 4096;
  ThreadedStreamBuffer stream;
  ASSERT_TRUE(stream.Create(ThreadedStreamBuffer::kModeThreaded, kRing));
  const uint32_t alignments[] = {1, 2, 4, 8};
  auto shapeOf = [&](std::mt19937& rng, uint32_t& size, uint32_t& alignment) {
    size = 1 + rng() % 300;
    alignment = alignments[rng() % 4];
  };
  std::atomic<uint64_t> mismatches{0};
  std::thread reader([&] {
    std::mt19937 rng(42);
    for (uint32_t i = 0; i < kRecords; ++i) {
      uint32_t size, alignment;
      shapeOf(rng, size, alignment);
      if (!stream.HasDataToRead()) stream.ReadReleaseData();  // nothing held while blocking
      const auto* p = static_cast<const uint8_t*>(stream.GetReadDataPointer(size, alignment));
      if (!p) {
        ++mismatches;
        return;
      }
      if (reinterpret_cast<uintptr_t>(p) % alignment != 0) ++mismatches;
      for (uint32_t k = 0; k < size; ++k)
        if (p[k] != static_cast<uint8_t>(i * 31 + k)) ++mismatches;
      if (i % 7 == 0) stream.ReadReleaseData();
    }
    stream.ReadReleaseData();
  });
  runWithin(120s, [&] {
    std::mt19937 rng(42);
    for (uint32_t i = 0; i < kRecords; ++i) {
      uint32_t size, alignment;
      shapeOf(rng, size, alignment);
      auto* p = static_cast<uint8_t*>(stream.GetWriteDataPointer(size, alignment));
      ASSERT_NE(p, nullptr);
      for (uint32_t k = 0; k < size; ++k) p[k] = static_cast<uint8_t>(i * 31 + k);
      if (i % 5 == 0) stream.WriteSubmitData();
    }
    stream.WriteSubmitData();
  }, "record writer");
  runWithin(120s, [&] { reader.join(); }, "record reader");
  EXPECT_EQ(mismatches.load(), 0u);
  EXPECT_EQ(stream.GetReadTotal(), stream.GetWriteTotal());
  EXPECT_FALSE(stream.HasFailed());
  expectValid(stream);
}

}  // namespace
}  // namespace kiln
