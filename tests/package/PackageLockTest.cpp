// One writer at a time: a writable open holds an exclusive lock until close,
// a second writer fails at once (or waits with OPEN_WAIT), readers take no
// lock and see the last committed state. Names with control bytes are
// refused on write and at open.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "PackageTestUtil.h"
#include "resource/Package.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

// Opens the same package through several handles in one process and checks who gets in, what each
// handle sees and which OpenError comes back. addText puts a small text file into a package by way
// of a source file on disk. The added file is visible to other handles only after a flush or a
// close, and the lock tests are built on that difference. The last two tests cover opens that fail
// for other reasons and names that are refused.
void addText(zp::IPackage* p, const TempDir& dir, const std::string& name, const std::string& text) {
  // Hashing the name gives a plain file name whatever characters the package name contains.
  const std::string source = dir.file("source-" + std::to_string(std::hash<std::string>{}(name)));
  writeFile(source, text);
  ASSERT_TRUE(p->addFile(name.c_str(), source.c_str(), 0, zp::FILE_COMPRESS, nullptr, nullptr, 0, 0)) << name;
}

TEST(PackageLockTest, SecondWriterFailsAtOnceReadersSeeTheCommittedState) {
  TempDir dir;
  const std::string path = dir.file("p.pak");
  PackagePtr writer(zp::create(path.c_str(), 4096, 0));
  ASSERT_TRUE(writer);
  addText(writer.get(), dir, "committed.txt", "one");
  ASSERT_TRUE(writer->flush());
  addText(writer.get(), dir, "pending.txt", "two");  // not flushed

  zp::OpenError why;
  PackagePtr second(zp::open(path.c_str(), 0, &why));
  EXPECT_FALSE(second);
  // The kind tells a busy package apart from a damaged or missing one.
  EXPECT_EQ(why.kind, zp::OpenError::InUse);
  // create() must not truncate a package another writer holds.
  PackagePtr recreated(zp::create(path.c_str(), 4096, 0, &why));
  EXPECT_FALSE(recreated);
  EXPECT_EQ(why.kind, zp::OpenError::InUse);

  PackagePtr reader(zp::open(path.c_str(), zp::OPEN_READONLY, &why));
  ASSERT_TRUE(reader) << why.kind;
  EXPECT_EQ(readAll(reader.get(), "committed.txt"), "one");
  EXPECT_FALSE(reader->hasFile("pending.txt"));
  EXPECT_EQ(asPackage(reader)->validate(), "");

  writer.reset();  // flushes and releases the lock
  // Opening for writing shows that the lock is free, and pending.txt shows that closing committed
  // it without an explicit flush.
  PackagePtr next(zp::open(path.c_str(), 0, &why));
  ASSERT_TRUE(next);
  EXPECT_EQ(readAll(next.get(), "pending.txt"), "two");
  EXPECT_EQ(asPackage(next)->validate(), "");
}

TEST(PackageLockTest, WaitingWriterOpensOnceTheFirstCloses) {
  TempDir dir;
  const std::string path = dir.file("p.pak");
  PackagePtr first(zp::create(path.c_str(), 4096, 0));
  ASSERT_TRUE(first);
  std::atomic<bool> opened{false};
  // A plain string is enough: the main thread reads it only after join().
  std::string seen;
  std::thread waiter([&] {
    PackagePtr p(zp::open(path.c_str(), zp::OPEN_WAIT));
    // Set as soon as open returns, even with a null result; seen then stays empty and the last
    // check fails.
    opened = true;
    if (p) seen = readAll(p.get(), "first.txt").value_or("absent");
  });
  // Gives the waiter time to reach the lock. If its thread starts late, opened is still false, so
  // a slow machine cannot fail the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(opened.load());
  addText(first.get(), dir, "first.txt", "from the first writer");
  // Must come before join(), since the waiter cannot finish while this handle holds the lock.
  first.reset();
  waiter.join();
  EXPECT_TRUE(opened.load());
  EXPECT_EQ(seen, "from the first writer");
}

TEST(PackageLockTest, OpenErrorsSayWhy) {
  TempDir dir;
  writeFile(dir.file("not-a-package"), "just some text that is not a package header at all............"
                                       "..................................................................");
  struct Case {
    std::string path;
    uint32_t flags;
    zp::OpenError::Kind kind;
    int code;
  } cases[] = {
      {dir.file("missing.pak"), 0, zp::OpenError::System, ENOENT},
      {dir.file("missing.pak"), zp::OPEN_READONLY, zp::OpenError::System, ENOENT},
      {dir.path(), zp::OPEN_READONLY, zp::OpenError::System, EISDIR},
      {dir.file("not-a-package"), 0, zp::OpenError::NotValid, 0},
  };
  for (const Case& c : cases) {
    zp::OpenError why;
    PackagePtr p(zp::open(c.path.c_str(), c.flags, &why));
    EXPECT_FALSE(p) << c.path;
    EXPECT_EQ(why.kind, c.kind) << c.path;
    // The code is an errno value and is compared for System errors only; the 0 in the NotValid row
    // is a filler.
    if (c.kind == zp::OpenError::System) {
      EXPECT_EQ(why.code, c.code) << c.path << ": " << std::strerror(why.code);
    }
  }
}

TEST(PackageLockTest, ControlByteNamesAreRefusedOnWriteAndAtOpen) {
  TempDir dir;
  const std::string path = dir.file("p.pak");
  {
    PackagePtr p(zp::create(path.c_str(), 4096, 0));
    ASSERT_TRUE(p);
    writeFile(dir.file("src"), "x");
    // The first literal is split because 'b' is a hex digit: written together, \x01b would be the
    // single byte 0x1B.
    for (const char* bad : {"a\x01" "b", "tab\there", "del\x7F", "cr\r"})
      EXPECT_FALSE(p->addFile(bad, dir.file("src").c_str(), 0, 0, nullptr, nullptr, 0, 0)) << bad;
    // Stored raw with a name of the same length, then the name is changed on disk.
    ASSERT_TRUE(p->addFile("aQb", dir.file("src").c_str(), 0, 0, nullptr, nullptr, 0, 0));
  }
  std::string bytes = readFile(path);
  // The newline that ends a stored name makes the match land in the name table.
  const size_t at = bytes.find("aQb\n");
  ASSERT_NE(at, std::string::npos);
  for (const char bad : {'\0', '\x1B'}) {
    // Swapping one byte for another keeps all sizes and offsets as they were.
    bytes[at + 1] = bad;
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // open reads them.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    LogCapture log;
    PackagePtr reopened(zp::open(path.c_str(), zp::OPEN_READONLY));
    EXPECT_FALSE(reopened);
    // Checking the message makes sure the name was the reason for the refusal, not some other
    // check.
    EXPECT_TRUE(log.contains("name holds a NUL or control byte")) << int(bad);
  }
}

}  // namespace
}  // namespace kiln::test
