// kiln-pack run as a process: twenty concurrent writers of one package, and a
// table of hostile names, paths and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PackageTestUtil.h"
#include "resource/Package.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

namespace fs = std::filesystem;

// Starts the kiln-pack binary as a child process, captures its exit status and combined output,
// then opens the package through the library to see what really reached the disk. spawnKilnPack
// starts a run without waiting and finish collects it; kilnPack joins the two for one run at a
// time, while concurrentAdds keeps them apart so that its writers overlap. A spawned pid has to go
// through finish, which reaps it. makePackage prepares packages through the library, including
// ones with names the tool would refuse.
struct ToolRun {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Builds the argument array before forking, so the child has only open, dup2 and execv left to do.
// raw points into the strings of argv, which must stay alive and unchanged until then. A failed
// execv ends the child with 127, which no test mistakes for the 0 or 1 it expects from the tool.
pid_t spawnKilnPack(const std::vector<std::string>& args, const std::string& outputPath) {
  std::vector<std::string> argv{KILN_PACK};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // O_TRUNC drops the text of an earlier run with the same path. Both streams are duplicated
    // from one descriptor and share its offset, so they append to each other instead of
    // overwriting.
    const int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  return pid;
}

ToolRun finish(pid_t pid, const std::string& outputPath) {
  ToolRun run;
  int status = 0;
  // The status stays -1 when a signal killed the child, so a crash matches neither 0 nor 1.
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.output = readFile(outputPath);
  return run;
}

// Runs in one directory share an output file, so they must follow one another; overlapping runs
// need a path each, as in concurrentAdds.
ToolRun kilnPack(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string out = dir.file("kiln-pack.out");
  return finish(spawnKilnPack(args, out), out);
}

// Twenty `kiln-pack add` at once; while they run, read-only opens keep
// finding a valid package.
void concurrentAdds(bool wait) {
  TempDir dir;
  const std::string pack = dir.file("p.pak");
  writeFile(dir.file("tree/original.txt"), compressibleBytes(20000, 1));
  ASSERT_EQ(kilnPack(dir, {"create", pack, dir.file("tree")}).status, 0);
  constexpr int kWriters = 20;
  std::vector<pid_t> pids;
  for (int i = 0; i < kWriters; ++i) {
    const std::string source = dir.file("source" + std::to_string(i));
    // Size and seed both depend on i, from 5000 bytes with seed 100 up to 23943 bytes with seed
    // 119, so content stored under another writer's name shows up in the comparison below.
    writeFile(source, compressibleBytes(5000 + 997 * i, 100 + i));
    std::vector<std::string> args{"add", pack, "file" + std::to_string(i) + ".txt", source};
    // The option goes between the subcommand and the package path.
    if (wait) args.insert(args.begin() + 1, "--wait");
    pids.push_back(spawnKilnPack(args, dir.file("out" + std::to_string(i))));
  }
  // These opens race with the writers on purpose: whichever commit a probe lands on, the package
  // must validate and still hold the first file intact.
  for (int probe = 0; probe < 50; ++probe) {
    PackagePtr reader(zp::open(pack.c_str(), zp::OPEN_READONLY));
    ASSERT_TRUE(reader) << "probe " << probe;
    EXPECT_EQ(asPackage(reader)->validate(), "");
    EXPECT_EQ(readAll(reader.get(), "original.txt"), compressibleBytes(20000, 1));
  }
  // Every writer is reaped before the package is opened again, so the checks below see the final
  // state. A child that ended early keeps its status until it is waited for.
  std::vector<ToolRun> runs;
  for (int i = 0; i < kWriters; ++i) runs.push_back(finish(pids[i], dir.file("out" + std::to_string(i))));

  PackagePtr p(zp::open(pack.c_str(), zp::OPEN_READONLY));
  ASSERT_TRUE(p);
  EXPECT_EQ(asPackage(p)->validate(), "");
  EXPECT_EQ(readAll(p.get(), "original.txt"), compressibleBytes(20000, 1));
  int committed = 0;
  for (int i = 0; i < kWriters; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    // Exit status 0 is a promise that the file is in the package, byte for byte, even though other
    // writers committed before or after it.
    if (runs[i].status == 0) {
      ++committed;
      EXPECT_EQ(readAll(p.get(), name), compressibleBytes(5000 + 997 * i, 100 + i)) << name << " exited 0";
    } else {
      // With --wait no writer may end up here. Without it, the one accepted failure is a busy
      // package, and the refused file must have left no trace.
      EXPECT_FALSE(wait) << name << ": " << runs[i].output;
      EXPECT_EQ(runs[i].status, 1) << runs[i].output;
      EXPECT_NE(runs[i].output.find("package in use"), std::string::npos) << runs[i].output;
      EXPECT_FALSE(p->hasFile(name.c_str())) << name;
    }
  }
  // Without --wait the number of commits depends on timing, but one writer at least must find the
  // package free.
  EXPECT_GE(committed, 1);
  if (wait) {
    EXPECT_EQ(committed, kWriters);
  }
  EXPECT_EQ(kilnPack(dir, {"verify", pack}).status, 0);
}

TEST(KilnPackToolTest, ConcurrentAddsCommitOrSayThePackageIsInUse) { concurrentAdds(false); }
TEST(KilnPackToolTest, ConcurrentAddsWithWaitAllCommit) { concurrentAdds(true); }

// A package holding names of its own choosing (the library stores any name
// without control bytes; the tool refuses unsafe ones).
void makePackage(const TempDir& dir, const std::string& path, const std::vector<std::string>& names) {
  // p closes when the function returns, which releases the write lock; otherwise the tool would
  // find the package in use.
  PackagePtr p(zp::create(path.c_str(), 4096, 0));
  ASSERT_TRUE(p);
  writeFile(dir.file("payload"), "payload");
  for (const std::string& n : names)
    ASSERT_TRUE(p->addFile(n.c_str(), dir.file("payload").c_str(), 0, 0, nullptr, nullptr, 0, 0)) << n;
}

TEST(KilnPackToolTest, RefusalsTable) {
  struct Case {
    const char* what;
    // Prepares the directory; returns the arguments.
    std::vector<std::string> (*setup)(const TempDir& dir);
    std::string expect;  // in the output
    // Checked afterwards; "" when all is well.
    std::string (*after)(const TempDir& dir) = nullptr;
    bool needsNonRoot = false;
  };
  // The lambdas capture nothing, since they have to convert to plain function pointers; that is
  // why the directory is passed to both setup and after.
  static const Case cases[] = {
      {"an unwritable package says why",
       [](const TempDir& d) {
         // The package has to be complete before chmod takes the write permission away.
         makePackage(d, d.file("p.pak"), {"a"});
         ::chmod(d.file("p.pak").c_str(), 0444);
         writeFile(d.file("f"), "x");
         return std::vector<std::string>{"add", d.file("p.pak"), "b", d.file("f")};
       },
       "Permission denied", nullptr, true},
      {"a directory as the package says why",
       [](const TempDir& d) { return std::vector<std::string>{"list", d.path()}; }, "Is a directory", nullptr},
      {"a missing package says why",
       [](const TempDir& d) { return std::vector<std::string>{"list", d.file("none.pak")}; },
       "No such file or directory", nullptr},
      {"add of a name that leaves the tree",
       [](const TempDir& d) {
         makePackage(d, d.file("p.pak"), {"a"});
         writeFile(d.file("f"), "x");
         return std::vector<std::string>{"add", d.file("p.pak"), "../escape", d.file("f")};
       },
       "refusing to add \"../escape\": not a safe relative path",
       [](const TempDir& d) {
         PackagePtr p(zp::open(d.file("p.pak").c_str(), zp::OPEN_READONLY));
         // A package that no longer opens counts as changed too, because p is tested first.
         return p && p->getFileCount() == 1 ? std::string() : std::string("package changed");
       }},
      {"add of an absolute name",
       [](const TempDir& d) {
         makePackage(d, d.file("p.pak"), {"a"});
         writeFile(d.file("f"), "x");
         return std::vector<std::string>{"add", d.file("p.pak"), "/etc/passwd", d.file("f")};
       },
       "not a safe relative path", nullptr},
      {"a control byte in a name is escaped in the refusal",
       [](const TempDir& d) {
         makePackage(d, d.file("p.pak"), {"a"});
         writeFile(d.file("f"), "x");
         // The hex escape ends at '[', which is no hex digit, so the name holds one raw 0x1B byte.
         // The expected text has it spelled out as \x1B.
         return std::vector<std::string>{"add", d.file("p.pak"), "bad\x1b[2Jname", d.file("f")};
       },
       "refusing to add \"bad\\x1B[2Jname\"",
       [](const TempDir&) { return std::string(); }},
      {"create refuses an unsafe file name and leaves no package",
       [](const TempDir& d) {
         writeFile(d.file("tree/good.txt"), "x");
         writeFile(d.file("tree/bad\x01name"), "x");
         return std::vector<std::string>{"create", d.file("new.pak"), d.file("tree")};
       },
       "not a safe relative path",
       [](const TempDir& d) {
         // rfind with position 0 is a prefix test, so it finds new.pak itself and also a leftover
         // whose name merely begins with it.
         for (const auto& e : fs::directory_iterator(d.path()))
           if (e.path().filename().string().rfind("new.pak", 0) == 0) return "left behind: " + e.path().string();
         return std::string();
       }},
      {"a failed create leaves the package it would replace",
       [](const TempDir& d) {
         // The target exists already here, so a create that emptied it before checking the names
         // would lose "kept".
         makePackage(d, d.file("p.pak"), {"kept"});
         writeFile(d.file("tree/bad\x01name"), "x");
         return std::vector<std::string>{"create", d.file("p.pak"), d.file("tree")};
       },
       "not a safe relative path",
       [](const TempDir& d) {
         PackagePtr p(zp::open(d.file("p.pak").c_str(), zp::OPEN_READONLY));
         return p && p->hasFile("kept") ? std::string() : std::string("the old package is gone");
       }},
      {"extract checks every name before writing",
       [](const TempDir& d) {
         // The acceptable name is stored ahead of the bad one: a tool that checked each name just
         // before writing it would already have produced a-first.txt.
         makePackage(d, d.file("p.pak"), {"a-first.txt", "../escape.txt"});
         return std::vector<std::string>{"extract", d.file("p.pak"), d.file("out")};
       },
       "refusing to extract \"../escape.txt\"",
       [](const TempDir& d) {
         if (fs::exists(d.file("out/a-first.txt"))) return std::string("a file was written");
         // "../escape.txt" taken relative to out lands beside it, directly in the test directory.
         if (fs::exists(d.file("escape.txt"))) return std::string("escaped");
         return std::string();
       }},
      {"extract does not write through a symlinked directory",
       [](const TempDir& d) {
         makePackage(d, d.file("p.pak"), {"sub/f.txt"});
         fs::create_directories(d.file("out"));
         fs::create_directories(d.file("elsewhere"));
         // If the link were followed, sub/f.txt would end up as elsewhere/f.txt, which is what the
         // check looks for.
         fs::create_directory_symlink(d.file("elsewhere"), d.file("out/sub"));
         return std::vector<std::string>{"extract", d.file("p.pak"), d.file("out")};
       },
       "symbolic link",
       [](const TempDir& d) {
         return fs::exists(d.file("elsewhere/f.txt")) ? std::string("written through the link") : std::string();
       }},
      {"extract does not write through a symlinked file",
       [](const TempDir& d) {
         makePackage(d, d.file("p.pak"), {"f.txt"});
         writeFile(d.file("victim"), "untouched");
         fs::create_directories(d.file("out"));
         fs::create_symlink(d.file("victim"), d.file("out/f.txt"));
         return std::vector<std::string>{"extract", d.file("p.pak"), d.file("out")};
       },
       "symbolic link",
       [](const TempDir& d) {
         // Comparing the content also catches a victim that was merely truncated through the link.
         return readFile(d.file("victim")) == "untouched" ? std::string() : std::string("victim overwritten");
       }},
      {"wrap of a directory fails",
       [](const TempDir& d) { return std::vector<std::string>{"wrap", d.path(), d.file("out.bin")}; },
       "is a directory",
       [](const TempDir& d) {
         return fs::exists(d.file("out.bin")) ? std::string("wrote an output") : std::string();
       }},
      {"unwrap of a directory fails",
       [](const TempDir& d) { return std::vector<std::string>{"unwrap", d.path(), d.file("out.bin")}; },
       "is a directory", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsNonRoot && ::geteuid() == 0) continue;  // root writes a read-only file anyway
    // A new directory for each case, since most of them reuse names such as p.pak and out.
    TempDir dir;
    const std::vector<std::string> args = c.setup(dir);
    const ToolRun run = kilnPack(dir, args);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.expect), std::string::npos) << run.output;
    // Each case has a more precise reason, so the general message about an invalid package must
    // not appear in its place.
    EXPECT_EQ(run.output.find("not a valid package"), std::string::npos) << run.output;
    // Newline is the one byte below 0x20 allowed in the output. The cast keeps bytes from 0x80 up
    // from turning negative and failing the comparison.
    for (char ch : run.output) EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << run.output;
    if (c.after) {
      EXPECT_EQ(c.after(dir), "");
    }
  }
}

TEST(KilnPackToolTest, CreateOverAPackageAnotherWriterHoldsFails) {
  TempDir dir;
  makePackage(dir, dir.file("p.pak"), {"kept"});
  writeFile(dir.file("tree/new.txt"), "new");
  // Flags of 0 open for writing, so this handle keeps the lock until holder.reset(). The tree
  // itself is acceptable, which leaves the lock as the reason for the failure.
  PackagePtr holder(zp::open(dir.file("p.pak").c_str(), 0));
  ASSERT_TRUE(holder);
  const ToolRun run = kilnPack(dir, {"create", dir.file("p.pak"), dir.file("tree")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("package in use"), std::string::npos) << run.output;
  holder.reset();
  PackagePtr p(zp::open(dir.file("p.pak").c_str(), zp::OPEN_READONLY));
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->hasFile("kept"));
  // Once free, create replaces it.
  EXPECT_EQ(kilnPack(dir, {"create", dir.file("p.pak"), dir.file("tree")}).status, 0);
  // The earlier read-only handle was still open during that create; readers take no lock, so it
  // did not stand in the way.
  p.reset(zp::open(dir.file("p.pak").c_str(), zp::OPEN_READONLY));
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->hasFile("new.txt"));
  // create replaces the whole content instead of merging: only what is in the tree remains.
  EXPECT_FALSE(p->hasFile("kept"));
}

}  // namespace
}  // namespace kiln::test
