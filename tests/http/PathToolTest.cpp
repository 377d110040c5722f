// File and path helpers, and the atomic saves beneath them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "update/AtomicFile.h"
#include "update/DownloadFileSink.h"
#include "update/PathTool.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names in dir other than the expected ones: left-over temporary files.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PathTool, CreateDirectoryInDiskSplitsOnBothSeparators) {
  test::TempDir dir;
  ASSERT_TRUE(PathTool::CreateDirectoryInDisk(dir.path() + "//a\\b//c/"));
  EXPECT_TRUE(isDirectory(dir.file("a")));
  EXPECT_TRUE(isDirectory(dir.file("a/b")));
  EXPECT_TRUE(isDirectory(dir.file("a/b/c")));
  // Existing directories are fine.
  EXPECT_TRUE(PathTool::CreateDirectoryInDisk(dir.file("a/b")));
}

TEST(PathTool, CreateDirectoryInDiskFailures) {
  test::TempDir dir;
  test::writeFile(dir.file("file"), "x");
  EXPECT_FALSE(PathTool::CreateDirectoryInDisk(dir.file("file")));
  EXPECT_FALSE(PathTool::CreateDirectoryInDisk(dir.file("file/below")));
  EXPECT_FALSE(isDirectory(dir.file("file/below")));

  // The working path is limited to 1023 bytes; nothing is created past it.
  std::string longPath = dir.path();
  while (longPath.size() < 1100) longPath += "/abcdefghij";
  EXPECT_FALSE(PathTool::CreateDirectoryInDisk(longPath));
  EXPECT_FALSE(isDirectory(longPath));
}

TEST(PathTool, GetParentPath) {
  struct Case {
    const char* path;
    const char* parent;
  };
  const Case cases[] = {
      {"/x/y/z.dat", "/x/y"}, {"x\\y\\z.dat", "x/y"}, {"z.dat", ""},   {"/z.dat", "/"},
      {"//a///b/", "/a"},     {"a//b", "a"},          {"\\a\\b", "/a"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PathTool::GetParentPath(c.path), c.parent) << c.path;
}

TEST(PathTool, ExistenceSizeAndDeletion) {
  test::TempDir dir;
  test::writeFile(dir.file("f"), "12345");
  int64_t size = -1;
  EXPECT_TRUE(PathTool::IsFileExsit(dir.file("f")));
  EXPECT_TRUE(PathTool::IsFileExsit(dir.path()));
  EXPECT_TRUE(PathTool::GetFileSize(dir.file("f"), size));
  EXPECT_EQ(size, 5);
  EXPECT_TRUE(PathTool::DeleteFileInDisk(dir.file("f")));
  EXPECT_FALSE(PathTool::IsFileExsit(dir.file("f")));
  EXPECT_FALSE(PathTool::GetFileSize(dir.file("f"), size));
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(PathTool::DeleteFileInDisk(dir.file("f")));
}

TEST(PathTool, SavesReplaceCreateParentsAndLeaveNoTemporaries) {
  test::TempDir dir;
  const std::string path = dir.file("sub/dir/data.bin");
  ASSERT_TRUE(PathTool::SaveDataToFile(path, "first", 5));
  EXPECT_EQ(test::readFile(path), "first");
  ASSERT_TRUE(PathTool::SaveDataToFile(path, "second!", 7));
  EXPECT_EQ(test::readFile(path), "second!");
  ASSERT_TRUE(PathTool::SaveDataToFile(path, nullptr, 0));
  EXPECT_TRUE(PathTool::IsFileExsit(path));
  EXPECT_EQ(test::readFile(path), "");

  // Written only when absent.
  EXPECT_TRUE(PathTool::SaveDataToFileNoExist(path, "other", 5));
  EXPECT_EQ(test::readFile(path), "");
  const std::string fresh = dir.file("sub/fresh.bin");
  EXPECT_TRUE(PathTool::SaveDataToFileNoExist(fresh, "new", 3));
  EXPECT_EQ(test::readFile(fresh), "new");

  EXPECT_EQ(entries(dir.file("sub/dir")), std::vector<std::string>{"data.bin"});
  EXPECT_EQ(entries(dir.file("sub")), (std::vector<std::string>{"dir", "fresh.bin"}));

  // Mode as an ordinary created file would get, not a private temporary's 0600.
  struct stat st;
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST(PathTool, CopyFileToTargetLogsAndRefusesAnEmptyBuffer) {
  test::TempDir dir;
  test::LogCapture logs;
  const std::string path = dir.file("a/CurrentVersion.file");
  ASSERT_TRUE(PathTool::CopyFileToTarget("payload", 7, path));
  EXPECT_TRUE(logs.contains("PathTool::CopyFileToTarget Succeeded!!!  tar_path:" + path));
  EXPECT_EQ(test::readFile(path), "payload");

  // An empty buffer fails and leaves the old file as it was.
  EXPECT_FALSE(PathTool::CopyFileToTarget("", 0, path));
  EXPECT_TRUE(logs.contains("PathTool::CopyFileToTarget failed!!!  tar_path:" + path));
  EXPECT_EQ(test::readFile(path), "payload");

  // The target's directory cannot be made: a regular file is in the way.
  test::writeFile(dir.file("blocker"), "x");
  EXPECT_FALSE(PathTool::CopyFileToTarget("payload", 7, dir.file("blocker/f")));
  EXPECT_TRUE(logs.contains("PathTool::CopyFileToTarget open tar_path failed:" + dir.file("blocker/f")));
}

TEST(PathTool, AFailedRenameKeepsTheTargetAndRemovesTheTemporary) {
  test::TempDir dir;
  // The target is a non-empty directory: the rename over it fails.
  test::writeFile(dir.file("target/inner"), "keep");
  EXPECT_FALSE(PathTool::SaveDataToFile(dir.file("target"), "bytes", 5));
  EXPECT_EQ(saveFileAtomically(dir.file("target"), "bytes", 5, AtomicSaveMode::Replace),
            AtomicSaveResult::RenameFailed);
  EXPECT_EQ(test::readFile(dir.file("target/inner")), "keep");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(saveFileAtomically(dir.file("missing-dir/f"), "b", 1, AtomicSaveMode::Replace),
            AtomicSaveResult::OpenFailed);
}

// A short write (here: the file-size limit, which holds for root as well)
// must fail and leave the old contents in place. Run in a child process so
// the limit does not reach anything else.
TEST(PathTool, AShortWriteFailsAndKeepsTheOldFile) {
  test::TempDir dir;
  const std::string path = dir.file("Version.xml");
  const std::string old(3000, 'o');
  ASSERT_TRUE(PathTool::SaveDataToFile(path, old.data(), old.size()));
  const std::string big(50000, 'n');

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {10000, 10000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool saved = PathTool::SaveDataToFile(path, big.data(), big.size());
    const bool copied = PathTool::CopyFileToTarget(big.data(), big.size(), path);
    const AtomicSaveResult r = saveFileAtomically(path, big.data(), big.size(), AtomicSaveMode::Replace);
    ::_exit(!saved && !copied && r == AtomicSaveResult::WriteFailed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a save past the size limit reported success";
  EXPECT_EQ(test::readFile(path), old);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"Version.xml"});
}

// The download sink reports a full disk as a short count (which stops the
// transfer) and remembers it.
TEST(DownloadFileSink, AShortWriteIsReported) {
  test::TempDir dir;
  const std::string path = dir.file("part.bin");
  test::writeFile(path, std::string(4000, 'p'));
  const std::string block(20000, 'b');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {10000, 10000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    DownloadFileSink sink;
    if (!sink.open(path) || sink.offset() != 4000) ::_exit(2);
    const size_t taken = DownloadFileSink::write(block.data(), 1, block.size(), &sink);
    const bool reported = taken == 6000 && sink.writeFailed() && sink.written() == 6000;
    ::_exit(reported && !sink.close() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::readFile(path), std::string(4000, 'p') + std::string(6000, 'b'));
}

}  // namespace
}  // namespace kiln
