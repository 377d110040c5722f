// Saving a frame: complete files only, a reason (errno) for a failure, and no
// partial file left behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "engine/render/PngWriter.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

CapturedFrame noisyFrame(int side) {
  CapturedFrame frame;
  frame.width = frame.height = side;
  frame.pixels.resize(static_cast<size_t>(side) * side * 4);
  uint32_t x = 12345;
  for (uint8_t& b : frame.pixels) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return frame;
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

TEST(PngWriterTest, FailuresSayWhyAndLeaveNoPartialFile) {
  test::TempDir dir;
  const CapturedFrame frame = noisyFrame(64);
  std::string error;
  ASSERT_TRUE(writePng(dir.file("ok.png"), frame, error)) << error;
  EXPECT_GT(test::readFile(dir.file("ok.png")).size(), 1000u);
  EXPECT_FALSE(exists(dir.file("ok.png.part")));

  // The target is a directory: nothing replaces it.
  ::mkdir(dir.file("taken.png").c_str(), 0755);
  EXPECT_FALSE(writePng(dir.file("taken.png"), frame, error));
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
  EXPECT_FALSE(exists(dir.file("taken.png.part")));

  // A file that cannot grow past 1000 bytes: the write fails half way.
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = writePng(dir.file("big.png"), frame, error);
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_FALSE(exists(dir.file("big.png")));
  EXPECT_FALSE(exists(dir.file("big.png.part")));
}

}  // namespace
}  // namespace kiln
