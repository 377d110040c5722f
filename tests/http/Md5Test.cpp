// MD5 of buffers and files against the system's md5sum, the text form, and
// digest comparisons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "support/TestSupport.h"
#include "update/Md5.h"
#include "update/PathTool.h"

namespace kiln {
namespace {

// A fixed seed gives the same bytes in each run, so a failing digest can be reproduced.
std::string randomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

// md5sum's answer for the file, upper-cased; "" when it cannot run.
std::string md5sumOf(const std::string& path) {
  const std::string command = "md5sum '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "";
  char line[128] = {};
  // The result is kept rather than acted on at once, so that the pipe is closed and the child
  // process collected on both paths.
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  if (!read) return "";
  // The line starts with the 32 hex digits, followed by the file name. The zeroed 128-byte buffer
  // keeps this read in bounds even if the line is short.
  std::string hex(line, 32);
  // The cast matters because std::toupper is undefined for negative char values.
  for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// Goes through the raw digest and MD52String, so the tests can compare this route with the string
// helpers.
std::string bufferText(const std::string& bytes) {
  uint8_t digest[16];
  EXPECT_EQ(MD5_buffer(digest, bytes.data(), bytes.size()), bytes.size());
  char text[33];
  // Filled with a visible character so that the terminator found at index 32 must have been
  // written by MD52String.
  std::memset(text, 'x', sizeof text);
  MD52String(text, digest);
  EXPECT_EQ(text[32], '\0');
  return text;
}

TEST(Md5, BuffersAndFilesMatchMd5sum) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Padding adds one byte and an 8-byte length: 55 + 9 = 64 fits one block, 56 + 9 = 65 needs two.
  // The string with NULs is given its length, since it would otherwise end at the first one.
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "a"},
      {"rfc abc", "abc"},
      {"55 bytes (padding fits one block)", std::string(55, 'q')},
      {"56 bytes (padding needs a second block)", std::string(56, 'q')},
      {"64 bytes", std::string(64, '\xff')},
      {"binary with NULs", std::string("\0\1\2\0\3", 5)},
      {"one file block plus one byte", randomBytes(256 * 1024 + 1, 1)},
      {"5 MiB", randomBytes(5 * 1024 * 1024 + 7, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("input.bin");
    test::writeFile(path, c.bytes);
    const std::string expected = md5sumOf(path);
    // Stops here when md5sum could not run, as its empty answer would make the comparisons below
    // meaningless.
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(bufferText(c.bytes), expected);
    EXPECT_EQ(md5HexUpper(c.bytes.data(), c.bytes.size()), expected);
    EXPECT_EQ(PathTool::GetFileMd5(path), expected);
    // Asserted first because the next line dereferences the optional.
    ASSERT_TRUE(PathTool::GetFileMd5Checked(path).has_value());
    EXPECT_EQ(*PathTool::GetFileMd5Checked(path), expected);
    EXPECT_TRUE(PathTool::FileMatchesMd5(path, expected));
  }
}

// Fixed texts do not depend on the md5sum program, and they pin the letter case of both helpers.
TEST(Md5, KnownDigests) {
  // The script "md5" global and the update lists rely on these exact texts.
  EXPECT_EQ(md5HexUpper("", 0), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(md5HexUpper("abc", 3), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(md5HexLower("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(bufferText("message digest"), "F96B697D7CB7938D525A2F31AAF161D0");
}

TEST(Md5, StreamingInIrregularPiecesEqualsOneShot) {
  const std::string bytes = randomBytes(100000, 3);
  // The sizes fall just below, on and just above the 64-byte block. The zeros check that an empty
  // update changes nothing.
  const size_t pieces[] = {0, 1, 63, 64, 65, 4096, 0, 12345};
  MD5Context context;
  MD5Init(&context);
  size_t at = 0;
  // The loop ends on the bytes consumed, not on the piece count, so a zero piece does not stop it.
  // The sizes add up to 16634. Six rounds take 99804 bytes, and in the seventh the 4096 is cut to
  // the last 3.
  for (size_t i = 0; at < bytes.size(); ++i) {
    const size_t n = std::min(pieces[i % std::size(pieces)], bytes.size() - at);
    MD5Update(&context, bytes.data() + at, n);
    at += n;
  }
  uint8_t digest[16];
  MD5Final(digest, &context);
  char text[33];
  MD52String(text, digest);
  EXPECT_EQ(std::string(text), md5HexUpper(bytes.data(), bytes.size()));

  // A context can be started again after MD5Final.
  MD5Init(&context);
  MD5Update(&context, "abc", 3);
  MD5Final(digest, &context);
  MD52String(text, digest);
  EXPECT_STREQ(text, "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Md5, UnreadableFilesAreToldApart) {
  test::TempDir dir;
  // This form has no way to report failure except the zero text; GetFileMd5Checked returns an
  // empty optional instead.
  EXPECT_EQ(PathTool::GetFileMd5(dir.file("missing")), "00000000000000000000000000000000");
  EXPECT_FALSE(PathTool::GetFileMd5Checked(dir.file("missing")).has_value());
  // On Linux a directory can be opened for reading and fails only at the read, so that error has
  // to be noticed too.
  EXPECT_FALSE(PathTool::GetFileMd5Checked(dir.path()).has_value());  // a directory
  EXPECT_FALSE(md5OfFile(dir.path()).has_value());
  // A missing file matches nothing, not even the zero text.
  EXPECT_FALSE(PathTool::FileMatchesMd5(dir.file("missing"), "00000000000000000000000000000000"));
  // Nor may a missing file be taken for an empty one, whose digest this is.
  EXPECT_FALSE(PathTool::FileMatchesMd5(dir.file("missing"), "D41D8CD98F00B204E9800998ECF8427E"));

  // An empty file matches the standard digest and the zero text older lists carry.
  test::writeFile(dir.file("empty"), "");
  EXPECT_TRUE(PathTool::FileMatchesMd5(dir.file("empty"), "D41D8CD98F00B204E9800998ECF8427E"));
  EXPECT_TRUE(PathTool::FileMatchesMd5(dir.file("empty"), "d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_TRUE(PathTool::FileMatchesMd5(dir.file("empty"), "00000000000000000000000000000000"));
  // ...but a non-empty file never matches zeros.
  test::writeFile(dir.file("abc"), "abc");
  EXPECT_FALSE(PathTool::FileMatchesMd5(dir.file("abc"), "00000000000000000000000000000000"));
  EXPECT_TRUE(PathTool::FileMatchesMd5(dir.file("abc"), "900150983cd24fb0d6963f7d28e17f72"));
  // Only the last digit differs, so the whole text has to be compared.
  EXPECT_FALSE(PathTool::FileMatchesMd5(dir.file("abc"), "900150983CD24FB0D6963F7D28E17F73"));
}

TEST(Md5, TextComparisons) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Two identical texts are still unequal when they are not valid digests, so two empty or damaged
  // entries never count as a match.
  const Case cases[] = {
      {"900150983CD24FB0D6963F7D28E17F72", "900150983CD24FB0D6963F7D28E17F72", true},
      {"900150983CD24FB0D6963F7D28E17F72", "900150983cd24fb0d6963f7d28e17f72", true},
      {"900150983cD24Fb0D6963F7D28E17F72", "900150983Cd24fB0d6963f7d28e17f72", true},
      {"900150983CD24FB0D6963F7D28E17F72", "900150983CD24FB0D6963F7D28E17F73", false},
      {"900150983CD24FB0D6963F7D28E17F7", "900150983CD24FB0D6963F7D28E17F7", false},     // 31 digits
      {"900150983CD24FB0D6963F7D28E17F72 ", "900150983CD24FB0D6963F7D28E17F72", false},  // 33 chars
      {"G00150983CD24FB0D6963F7D28E17F72", "G00150983CD24FB0D6963F7D28E17F72", false},   // not hex
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(md5TextEquals(c.a, c.b), c.equal);
    // Swapped, so that both arguments are shown to be validated.
    EXPECT_EQ(md5TextEquals(c.b, c.a), c.equal);
  }
  EXPECT_TRUE(isMd5Text("0123456789abcdefABCDEF0123456789"));
  // 31 digits and a NUL make 32 characters, so the length alone is right and the last character
  // has to be rejected.
  EXPECT_FALSE(isMd5Text(std::string("0123456789abcdefABCDEF012345678\0", 32)));
}

}  // namespace
}  // namespace kiln
