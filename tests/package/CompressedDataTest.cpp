// The compressed-file wrapper, alone and through the file utilities' raw read.
#include <gtest/gtest.h>
#include <zlib.h>

#include "PackageTestUtil.h"
#include "app/SystemServices.h"
#include "engine/io/FileUtils.h"
#include "resource/CompressedData.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

// Builds files in the wrapped form, a marker, a decimal size and a zlib stream joined by "&", most
// of them with one part damaged, and checks how each is classified. A file whose header does not
// parse leaves the output alone, while one whose header parses but whose payload does not inflate
// to exactly the stated size gives a null result. Later tests pin the zlib codes behind such
// failures, a round trip through the real wrapper, and the same unwrapping when files are read
// from disk.
std::string zlibStream(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(),
            9);
  out.resize(size);
  return out;
}

// The size goes in as text, unchecked against the payload, so that a caller can state a wrong,
// signed or empty one.
std::string wrapped(const std::string& sizeText, const std::string& payload) {
  return std::string(kCompressedMarker) + "&" + sizeText + "&" + payload;
}

enum class Expect { AsStored, Contents, Fails };

struct Case {
  const char* what;
  std::string file;
  Expect expect;
  std::string contents;  // for Contents
};

std::vector<Case> cases() {
  const std::string text = compressibleBytes(10000, 1);
  const std::string stream = zlibStream(text);
  std::string corrupt = stream;
  // XOR with a nonzero value is certain to change the byte, and the middle of the stream lies
  // clear of both the zlib header and the trailing checksum.
  corrupt[stream.size() / 2] ^= 0x55;
  // Rows that expect AsStored break the header, and those that expect Fails break only what
  // follows it. "00000010000" still means 10000 but has eleven digits, so the digit count alone
  // refuses it, while "0010000" passes. An empty zlib stream is 8 bytes and deflate expands at
  // most about 1032 times, so a claim of 2000000 can be refused before inflating.
  std::vector<Case> table = {
      {"plain file", "local config = { x = 1 }\n", Expect::AsStored, ""},
      {"shorter than the marker", "pk2018@lum", Expect::AsStored, ""},
      {"empty file", "", Expect::AsStored, ""},
      {"marker only", "pk2018@lumo", Expect::AsStored, ""},
      {"no separator after the marker", "pk2018@lumoX10&" + stream, Expect::AsStored, ""},
      {"no second separator", "pk2018@lumo&10000", Expect::AsStored, ""},
      {"no digits", wrapped("", stream), Expect::AsStored, ""},
      {"non-numeric size", wrapped("12a4", stream), Expect::AsStored, ""},
      {"signed size", wrapped("-5", stream), Expect::AsStored, ""},
      {"eleven digits", wrapped("00000010000", stream), Expect::AsStored, ""},
      {"size beyond the limit", wrapped("4294967295", stream), Expect::AsStored, ""},
      {"size beyond the deflate ratio", wrapped("2000000", zlibStream("")), Expect::AsStored, ""},
      {"valid", wrapped("10000", stream), Expect::Contents, text},
      {"valid with leading zeros", wrapped("0010000", stream), Expect::Contents, text},
      {"valid, trailing bytes after the stream", wrapped("10000", stream + "junk"), Expect::Contents, text},
      {"zero size, empty stream", wrapped("0", zlibStream("")), Expect::Contents, ""},
      {"corrupt payload", wrapped("10000", corrupt), Expect::Fails, ""},
      {"truncated payload", wrapped("10000", stream.substr(0, stream.size() - 9)), Expect::Fails, ""},
      {"inflates to fewer bytes", wrapped("10001", stream), Expect::Fails, ""},
      {"inflates to more bytes", wrapped("9999", stream), Expect::Fails, ""},
      {"raw deflate, not zlib", wrapped("10000", stream.substr(2)), Expect::Fails, ""},
      {"empty payload", wrapped("0", ""), Expect::Fails, ""},
  };
  // A plain file that differs from the marker in any one byte is untouched.
  for (size_t i = 0; i < kCompressedMarker.size(); ++i) {
    // The size and stream stay valid here, so only the marker comparison can turn the file down.
    // Flipping 0x20 changes the case of a letter, which also shows that the match is
    // case-sensitive.
    std::string file = wrapped("10000", stream);
    file[i] ^= 0x20;
    table.push_back({"marker differs in one byte", file, Expect::AsStored, ""});
  }
  return table;
}

TEST(CompressedData, UnwrapsValidFilesAndNothingElse) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.file.data());
    Data out;
    // Filling the output first tells a call that left it alone from one that cleared it.
    out.copy("untouched", 9);
    LogCapture logs;
    // The result says whether the header was recognised, not whether inflating worked: a corrupt
    // payload still returns true, with a null output.
    const bool wrappedFile = getRealFileData(bytes, c.file.size(), out);
    switch (c.expect) {
      case Expect::AsStored:
        EXPECT_FALSE(wrappedFile);
        EXPECT_EQ(out.view(), "untouched");
        break;
      case Expect::Contents:
        EXPECT_TRUE(wrappedFile);
        EXPECT_EQ(out.view(), c.contents);
        break;
      case Expect::Fails:
        EXPECT_TRUE(wrappedFile);
        EXPECT_TRUE(out.isNull());
        EXPECT_EQ(logs.lines().size(), 1u);
        break;
    }
  }
}

TEST(CompressedData, ReportsZlibCodes) {
  const std::string stream = zlibStream("hello hello hello");
  // The text is 17 bytes long, so this buffer fits exactly, with no spare byte for the inflater to
  // rely on.
  std::string out(17, '\0');
  size_t produced = 0;
  EXPECT_EQ(UnZipFunc(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(),
                      reinterpret_cast<uint8_t*>(out.data()), out.size(), &produced),
            Z_OK);
  EXPECT_EQ(produced, 17u);
  EXPECT_EQ(out, "hello hello hello");
  // Only 10 of the 17 bytes fit, which must come back as an error and not as a shortened success.
  EXPECT_EQ(UnZipFunc(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(),
                      reinterpret_cast<uint8_t*>(out.data()), 10, &produced),
            Z_BUF_ERROR);
  const std::string garbage = "this is not zlib";
  EXPECT_EQ(UnZipFunc(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size(),
                      reinterpret_cast<uint8_t*>(out.data()), out.size(), &produced),
            Z_DATA_ERROR);
  LogCapture logs;
  Data data;
  // The header is well formed, so the garbage reaches the inflater; the -3 in the log is
  // Z_DATA_ERROR.
  const std::string file = wrapped("17", garbage);
  EXPECT_TRUE(getRealFileData(reinterpret_cast<const uint8_t*>(file.data()), file.size(), data));
  EXPECT_TRUE(logs.contains("UnZipFunc err! : -3"));
}

TEST(CompressedData, WrapRoundTrips) {
  // The empty text must still produce a stream that inflates, and the incompressible one covers a
  // payload that deflate cannot shrink.
  for (const std::string& text : {std::string(), std::string("x"), compressibleBytes(100000, 2),
                                  incompressibleBytes(5000, 3)}) {
    const std::vector<uint8_t> file = wrapCompressedData(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    Data out;
    ASSERT_EQ(unwrapCompressedData(file.data(), file.size(), out), WrappedData::Inflated);
    EXPECT_EQ(out.view(), text);
  }
}

TEST(CompressedData, TheRawFileReadUnwraps) {
  TempDir dir;
  SystemServices::installFileHooks();
  FileUtils* files = FileUtils::getInstance();
  const std::string text = compressibleBytes(3000, 4);
  const auto file = wrapCompressedData(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  writeFile(dir.file("wrapped.lua"), std::string(file.begin(), file.end()));
  writeFile(dir.file("plain.lua"), text);
  writeFile(dir.file("corrupt.lua"), wrapped("3000", "garbage garbage"));
  EXPECT_EQ(files->readRawFile(dir.file("wrapped.lua")).view(), text);
  EXPECT_EQ(files->readRawFile(dir.file("plain.lua")).view(), text);
  EXPECT_TRUE(files->readRawFile(dir.file("corrupt.lua")).isNull()) << "a failed read, not compressed bytes";
  EXPECT_TRUE(files->readRawFile("").isNull());
  EXPECT_TRUE(files->readRawFile(dir.file("missing.lua")).isNull());
  files->setDefaultResourceRootPath(dir.path());
  EXPECT_EQ(files->getStringFromFile("wrapped.lua"), text);
  // Drops the shared instance, whose resource root was pointed at this test's temporary directory.
  FileUtils::destroyInstance();
}

}  // namespace
}  // namespace kiln::test
