/*
 * Carries out each command of the tool and returns its exit code. A command opens its packages
 * through openPackage, does its work, prints one summary to standard output and returns kOk;
 * errors go through fail, which prints to standard error and yields kFailed. PackagePtr and Fd
 * release packages and descriptors on every return path, so the commands can leave early. Names
 * are checked on both ways through: storableName guards what enters a package, while extraction
 * normalizes each name and then walks it with openOutput. Commands that change a package in place
 * open it without OPEN_READONLY, whereas create builds a temporary package and renames it.
 */
#include "Commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "resource/CompressedData.h"
#include "resource/Package.h"
#include "update/SafePath.h"

namespace kilnpack {
namespace {

namespace fs = std::filesystem;

// Deleter for PackagePtr: a package has to be given back through zp::close, not delete. unique_ptr
// skips the deleter for a null pointer, so a failed open needs no special case.
struct Closer {
  void operator()(zp::IPackage* p) const { zp::close(p); }
};
using PackagePtr = std::unique_ptr<zp::IPackage, Closer>;

}  // namespace

// Replaces bytes below 0x20 and the byte 0x7F, so a newline becomes the four characters \x0A.
// Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
std::string escapeControlBytes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Plain char may be signed: the byte 0xE9 would then compare as -23, count as below 0x20 and
    // break UTF-8 text.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      // Backslash, x, two hex digits and the terminating NUL make exactly five bytes.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

namespace {

// Names and paths in these lines come from packages and command lines: a
// control byte must not reach the terminal as itself.
int fail(const std::string& message) {
  std::fprintf(stderr, "kiln-pack: %s\n", escapeControlBytes(message).c_str());
  return kFailed;
}

// A regular file's bytes; false (with why) for a directory, a device or a read error.
bool readBytes(const std::string& path, std::string& out, std::string& why) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the fstat check below then
  // refuses it. O_NOCTTY stops a terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  // Opening a directory read-only succeeds, so the type has to be tested here, on the open
  // descriptor and not on the path, which could change in between.
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) why = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
  out.clear();
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal may interrupt the read before any data arrives; that is a retry, not an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      ok = false;
    }
    // Zero is end of file; a negative count has already set why and cleared ok.
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

// Truncates an existing file. The stream buffers data, so a full disk may only show when close
// flushes it; that is why the result is taken after close.
bool writeBytes(const std::string& path, const void* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  out.close();
  return !out.fail();
}

// Adds OPEN_WAIT when --wait was given; otherwise flags pass through unchanged.
uint32_t openFlags(uint32_t flags, const Options& options) { return flags | (options.wait ? zp::OPEN_WAIT : 0); }

// Prints the reason itself when the open fails, so callers only test for null and return kFailed
// without a second message.
PackagePtr openPackage(const std::string& path, uint32_t flags) {
  zp::OpenError why;
  PackagePtr p(zp::open(path.c_str(), flags, &why));
  if (p) return p;
  switch (why.kind) {
    case zp::OpenError::InUse:
      fail(path + ": package in use");
      break;
    case zp::OpenError::System:
      fail(path + ": " + std::strerror(why.code));
      break;
    default:
      fail(path + ": not a valid package");
      break;
  }
  return nullptr;
}

// The rule extract applies, so that every name a package receives can be extracted.
bool storableName(const std::string& name, const char* verb) {
  if (name.size() > zp::kMaxNameLength || !kiln::IsSafeRelativePath(name)) {
    fail(std::string("refusing to ") + verb + " \"" + name + "\": not a safe relative path");
    return false;
  }
  return true;
}

// Owns one descriptor and closes it on destruction; -1 means it owns nothing. Copying is disabled
// because two owners would close the same number twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Opens outDir/name for writing without following a symbolic link anywhere
// below outDir: each parent is created or opened with O_NOFOLLOW, then the
// file itself. -1 with why on refusal.
int openOutput(int baseFd, const std::string& name, std::string& why) {
  // Works on a duplicate, because the loop closes each level as it steps down and the caller still
  // needs baseFd for the next file.
  Fd dir(::dup(baseFd));
  if (dir.fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  size_t start = 0;
  // Takes one component per round. For "a/b/c.txt" the rounds see "a" (start 0, slash 1) and "b"
  // (start 2, slash 3), then start is 4 and the rest, "c.txt", is the leaf.
  for (size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
    const std::string part = name.substr(start, slash - start);
    // EEXIST is accepted whatever the existing entry is; the openat below decides whether it is a
    // real directory.
    if (::mkdirat(dir.fd, part.c_str(), 0755) != 0 && errno != EEXIST) {
      why = part + ": " + std::strerror(errno);
      return -1;
    }
    // O_NOFOLLOW covers only the last component of a path, which is why the name is opened piece
    // by piece, each relative to the directory just opened, and not in one call.
    const int next = ::openat(dir.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      why = name.substr(0, slash) + " is a symbolic link or not a directory";
      return -1;
    }
    ::close(dir.fd);
    dir.fd = next;
  }
  const std::string leaf = name.substr(start);
  const int fd = ::openat(dir.fd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                                                    O_NONBLOCK, 0644);
  if (fd < 0) {
    // With O_NOFOLLOW, ELOOP is how openat reports that the leaf itself is a symbolic link.
    why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return -1;
  }
  struct stat st{};
  // A device, or a FIFO that has a reader, can still be opened for writing, so the type is
  // confirmed before the descriptor is handed out.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "not a regular file";
    return -1;
  }
  return fd;
}

// write may take fewer bytes than asked, so the loop advances by what was accepted. With size 0 it
// returns true without touching bytes, which may then be null.
bool writeAllTo(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A copy of one table entry, so callers can keep it apart from the package's own storage.
struct Info {
  std::string name;
  uint32_t stored = 0, unpacked = 0, flags = 0, chunk = 0, version = 0;
  uint64_t contentHash = 0;
};

// Walks the entries by index and skips those whose info cannot be fetched. Deleted entries are
// included with FILE_DELETE set in flags; each caller has to filter them.
std::vector<Info> entries(zp::IPackage* p) {
  std::vector<Info> out;
  char name[zp::kMaxNameLength + 1];
  for (uint32_t i = 0; i < p->getFileCount(); ++i) {
    Info info;
    if (!p->getFileInfo(i, name, sizeof name, &info.stored, &info.unpacked, &info.flags, &info.chunk,
                        &info.contentHash, &info.version))
      continue;
    info.name = name;
    out.push_back(info);
  }
  return out;
}

}  // namespace

// Works in a fixed order: collect and check all names, lock the package being replaced, fill the
// temporary one, rename it, sync the directory. A bad name therefore fails before anything is
// written.
int createCommand(const std::string& package, const std::string& directory, const Options& options) {
  if (!fs::is_directory(directory)) return fail(directory + ": not a directory");
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  if (ec) return fail(directory + ": " + ec.message());
  // Directory iteration has no defined order; sorting makes the order of the entries independent
  // of the file system.
  std::sort(files.begin(), files.end());
  const fs::path packagePath = fs::absolute(package).lexically_normal();
  // The package is built beside its place and renamed there once complete: a
  // failed create leaves no package (and an existing one as it was).
  const std::string temp = package + ".create-" + std::to_string(::getpid());
  std::vector<std::pair<std::string, fs::path>> named;
  for (const fs::path& file : files) {
    const fs::path absolute = fs::absolute(file).lexically_normal();
    const std::string& a = absolute.string();
    // The package may lie inside the directory being packed. For /d/a.pk this skips the package
    // itself, names starting with /d/a.pk.bak, such as /d/a.pk.bak.tmp, and the temporary files of
    // any create process.
    if (absolute == packagePath || a.rfind(packagePath.string() + ".bak", 0) == 0 ||
        a.rfind(packagePath.string() + ".create-", 0) == 0)
      continue;
    // With directory "res", the file "res/ui/a.png" becomes "ui/a.png"; generic_string gives "/"
    // as the separator.
    const std::string name = file.lexically_relative(directory).generic_string();
    if (!storableName(name, "add")) return kFailed;
    named.emplace_back(name, file);
  }
  // The package being replaced stays locked until the new one is in its
  // place, so no other writer commits into a file about to be dropped.
  std::unique_ptr<zp::PackageFile> held;
  struct stat st{};
  // Only an existing package needs the lock; a first create has nothing to hold. In Try mode a
  // lock held elsewhere comes back as EWOULDBLOCK and is reported as "package in use".
  if (::lstat(package.c_str(), &st) == 0) {
    int code = 0;
    const auto lock = options.wait ? zp::PackageFile::Lock::Wait : zp::PackageFile::Lock::Try;
    held = zp::PackageFile::openFile(package, false, lock, &code);
    if (!held) return fail(package + ": " + (code == EWOULDBLOCK ? "package in use" : std::strerror(code)));
  }
  // Removes the temporary package and its side files, then reports the message. The message is
  // complete before the unlinks run, so an errno text in it is not overwritten by them.
  auto discard = [&temp](const std::string& message) {
    for (const char* suffix : {"", ".bak", ".bak.tmp"}) ::unlink((temp + suffix).c_str());
    return fail(message);
  };
  size_t added = 0;
  {
    zp::OpenError why;
    PackagePtr p(zp::create(temp.c_str(), options.chunkSize, options.userDataSize, &why));
    if (!p) {
      const std::string reason = why.code ? std::string(": ") + std::strerror(why.code) : std::string();
      return discard(package + ": cannot create the package" + reason);
    }
    for (const auto& [name, file] : named) {
      uint32_t stored = 0, flags = 0;
      if (!p->addFile(name.c_str(), file.c_str(), 0, options.compress ? zp::FILE_COMPRESS : 0, &stored, &flags, 0,
                      options.fileVersion)) {
        // Closes the package before discard unlinks its files.
        p.reset();
        return discard(file.string() + ": cannot add it");
      }
      ++added;
    }
    if (!p->flush()) {
      p.reset();
      return discard(package + ": cannot write the tables");
    }
  }
  // The inner scope has closed the temporary package by now. rename swaps the name in one step, so
  // a reader opening the path finds either the old package or the new one.
  if (::rename(temp.c_str(), package.c_str()) != 0) return discard(package + ": " + std::strerror(errno));
  // The rename is part of the commit: exit 0 only once it is durable.
  const fs::path parent = fs::absolute(package).parent_path();
  // The new name is stored in the parent directory, so it is the directory that has to be synced.
  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0 || ::fsync(dir.fd) != 0) return fail(parent.string() + ": cannot sync: " + std::strerror(errno));
  std::printf("created %s: %zu files\n", package.c_str(), added);
  return kOk;
}

int listCommand(const std::string& package, const Options& options) {
  PackagePtr p = openPackage(package, zp::OPEN_READONLY);
  if (!p) return kFailed;
  std::printf("%-5s %10s %10s %8s  %s\n", "FLAGS", "STORED", "SIZE", "VERSION", "NAME");
  for (const Info& e : entries(p.get())) {
    const bool deleted = e.flags & zp::FILE_DELETE;
    if (deleted && !options.all) continue;
    // The first column shows C or -, the second D or -: a compressed live file prints "C-", a
    // deleted raw one "-D".
    const std::string flags = std::string(e.flags & zp::FILE_COMPRESS ? "C" : "-") + (deleted ? "D" : "-");
    std::printf("%-5s %10u %10u %8u  %s\n", flags.c_str(), e.stored, e.unpacked, e.version, e.name.c_str());
  }
  return kOk;
}

// A null name means every entry that is not deleted; otherwise just the named one, which must
// exist.
int extractCommand(const std::string& package, const std::string& outDir, const std::string* name) {
  PackagePtr p = openPackage(package, zp::OPEN_READONLY);
  if (!p) return kFailed;
  std::vector<std::string> names;
  if (name) {
    if (!p->hasFile(name->c_str())) return fail(package + ": no file " + *name);
    names.push_back(*name);
  } else {
    for (const Info& e : entries(p.get()))
      if (!(e.flags & zp::FILE_DELETE)) names.push_back(e.name);
  }
  // Every name is checked before the first file is written.
  std::vector<std::string> relative;
  for (const std::string& n : names) {
    std::optional<std::string> safe = kiln::normalizeSafeRelativePath(n);
    if (!safe) return fail("refusing to extract \"" + n + "\": not a safe relative path");
    relative.push_back(std::move(*safe));
  }
  std::error_code ec;
  fs::create_directories(outDir, ec);
  Fd base(::open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base.fd < 0) return fail(outDir + ": " + std::strerror(errno));
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    const std::string target = outDir + "/" + relative[i];
    uint32_t stored = 0;
    // The stored size tells an empty file from a failed read: null from readFile is an error only
    // when stored is above 0. An empty entry goes on and produces an empty file.
    p->getFileInfo(n.c_str(), &stored, nullptr, nullptr, nullptr, nullptr, nullptr);
    uint32_t size = 0;
    uint8_t* bytes = p->readFile(n.c_str(), &size, false);
    if (!bytes && stored > 0) return fail(package + ": " + n + " does not read");
    std::string why;
    Fd out(openOutput(base.fd, relative[i], why));
    const bool written = out.fd >= 0 && writeAllTo(out.fd, bytes, size);
    // When the open failed, openOutput has already filled why. errno belongs to the failed write
    // and is read before free, which might change it.
    if (out.fd >= 0 && !written) why = std::strerror(errno);
    std::free(bytes);
    if (!written) return fail(target + ": cannot write it: " + why);
  }
  std::printf("extracted %zu files to %s\n", names.size(), outDir.c_str());
  return kOk;
}

int addCommand(const std::string& package, const std::string& name, const std::string& file, const Options& options) {
  if (!storableName(name, "add")) return kFailed;
  if (!fs::is_regular_file(file)) return fail(file + ": no such file");
  PackagePtr p = openPackage(package, openFlags(0, options));
  if (!p) return kFailed;
  uint32_t stored = 0, flags = 0;
  // stored and flags are results, so the closing message reports what addFile recorded and not
  // merely what the options asked for.
  if (!p->addFile(name.c_str(), file.c_str(), 0, options.compress ? zp::FILE_COMPRESS : 0, &stored, &flags, 0,
                  options.fileVersion))
    return fail(file + ": cannot add it as " + name);
  if (!p->flush()) return fail(package + ": cannot write the tables");
  std::printf("added %s (%u bytes stored%s)\n", name.c_str(), stored, flags & zp::FILE_COMPRESS ? ", compressed" : "");
  return kOk;
}

int removeCommand(const std::string& package, const std::vector<std::string>& names, const Options& options) {
  PackagePtr p = openPackage(package, openFlags(0, options));
  if (!p) return kFailed;
  // All names are checked before the first removal, so one missing name leaves the package
  // unchanged.
  for (const std::string& n : names)
    if (!p->hasFile(n.c_str())) return fail(package + ": no file " + n);
  for (const std::string& n : names) p->removeFile(n.c_str());
  if (!p->flush()) return fail(package + ": cannot write the tables");
  std::printf("removed %zu files\n", names.size());
  return kOk;
}

int patchCommand(const std::string& target, const std::string& source, const Options& options) {
  PackagePtr from = openPackage(source, zp::OPEN_READONLY);
  if (!from) return kFailed;
  PackagePtr to = openPackage(target, openFlags(0, options));
  if (!to) return kFailed;
  size_t files = 0;
  // Passed to patch as a plain function pointer, so it cannot capture; the counter travels through
  // the user argument instead.
  auto count = [](const char*, uint32_t, void* user) {
    ++*static_cast<size_t*>(user);
    return true;
  };
  if (!to->patch(from.get(), count, &files, options.checkVersion)) return fail("patching " + target + " failed");
  std::printf("patched %zu files from %s into %s\n", files, source.c_str(), target.c_str());
  return kOk;
}

int verifyCommand(const std::string& package) {
  PackagePtr p = openPackage(package, zp::OPEN_READONLY);
  if (!p) return kFailed;
  // validate is called on zp::Package, so the cast relies on zp::open returning that class. A
  // problem in the tables ends the check before any entry is read.
  const std::string problem = static_cast<zp::Package*>(p.get())->validate();
  if (!problem.empty()) return fail(package + ": " + problem);
  size_t good = 0, bad = 0;
  for (const Info& e : entries(p.get())) {
    if (e.flags & zp::FILE_DELETE) continue;
    uint32_t size = 0;
    uint8_t* bytes = p->readFile(e.name.c_str(), &size, false);
    // An entry with no stored bytes must also unpack to 0. Otherwise the read has to succeed with
    // the recorded size: stored 120 and unpacked 500 needs exactly 500 bytes back.
    const bool ok = e.stored == 0 ? e.unpacked == 0 : (bytes != nullptr && size == e.unpacked);
    std::free(bytes);
    if (ok) {
      ++good;
    } else {
      ++bad;
      // fail is used here only to print; the loop goes on so that one run names every bad entry.
      fail(package + ": " + e.name + " does not read back");
    }
  }
  std::printf("%s: %zu files verified, %zu failed\n", package.c_str(), good, bad);
  return bad == 0 ? kOk : kFailed;
}

// The input is read whole and closed before the output is opened, so both may be the same path,
// and a failed compression leaves the output untouched.
int wrapCommand(const std::string& input, const std::string& output) {
  std::string bytes, why;
  if (!readBytes(input, bytes, why)) return fail(input + ": cannot read it: " + why);
  if (bytes.size() > kiln::kMaxCompressedDataSize) return fail(input + ": larger than a wrapped file may be");
  const auto wrapped = kiln::wrapCompressedData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (wrapped.empty()) return fail(input + ": cannot compress it");
  if (!writeBytes(output, wrapped.data(), wrapped.size())) return fail(output + ": cannot write it");
  return kOk;
}

int unwrapCommand(const std::string& input, const std::string& output) {
  std::string bytes, why;
  if (!readBytes(input, bytes, why)) return fail(input + ": cannot read it: " + why);
  kiln::Data contents;
  // Only Inflated goes on to the write; the other two results return first, so the output is not
  // truncated for a bad input.
  switch (kiln::unwrapCompressedData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), contents)) {
    case kiln::WrappedData::NotWrapped:
      return fail(input + ": not a wrapped file (no valid \"pk2018@lumo\" header)");
    case kiln::WrappedData::Corrupt:
      return fail(input + ": the compressed payload is corrupt");
    case kiln::WrappedData::Inflated:
      break;
  }
  if (!writeBytes(output, contents.getBytes(), contents.getSize())) return fail(output + ": cannot write it");
  return kOk;
}

}  // namespace kilnpack
