/*
 * Implements the subcommands of kiln-pack, each a function that does one job and returns kOk or
 * kFailed. Package commands hold their package in a PackagePtr, so every early return closes it.
 * Those that add or remove entries call flush last and report success only once it has worked. The
 * wrap and unwrap commands need no package: they read a whole file into memory, convert it and
 * write the result.
 */
#include "Commands.h"

#include <algorithm>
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

// Packages have to go back through zp::close, so unique_ptr must not use its default delete.
struct Closer {
  void operator()(zp::IPackage* p) const { zp::close(p); }
};
using PackagePtr = std::unique_ptr<zp::IPackage, Closer>;

// Returns kFailed so that a command can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "kiln-pack: %s\n", message.c_str());
  return kFailed;
}

// Sets out only on success. An empty file succeeds with an empty string: copying no characters
// sets the fail state of s, but only in is tested.
bool readBytes(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  out = s.str();
  return true;
}

bool writeBytes(const std::string& path, const void* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  // Buffered bytes may reach the disk only here, so the state is tested after closing; a full disk
  // could otherwise pass unnoticed.
  out.close();
  return !out.fail();
}

// Reports the reason itself before returning null, so callers return plain kFailed and print
// nothing more.
PackagePtr openPackage(const std::string& path, uint32_t flags) {
  if (!fs::is_regular_file(path)) {
    fail(path + ": no such file");
    return nullptr;
  }
  PackagePtr p(zp::open(path.c_str(), flags));
  if (!p) fail(path + ": not a valid package");
  return p;
}

struct Info {
  std::string name;
  uint32_t stored = 0, unpacked = 0, flags = 0, chunk = 0, version = 0;
  uint64_t contentHash = 0;
};

// Deleted entries are included, so callers test FILE_DELETE themselves. Indexes for which
// getFileInfo fails are left out.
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

int createCommand(const std::string& package, const std::string& directory, const Options& options) {
  if (!fs::is_directory(directory)) return fail(directory + ": not a directory");
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code overloads keep an unreadable directory from throwing. An error ends the loop
  // and is reported below, so a partial tree is never packed.
  for (fs::recursive_directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  if (ec) return fail(directory + ": " + ec.message());
  // Directory iteration has no specified order; sorting adds the files in the same order on each
  // run.
  std::sort(files.begin(), files.end());
  // Made absolute and normalized like each file path below, so that "./a/../game.data" and
  // "game.data" compare equal.
  const fs::path packagePath = fs::absolute(package).lexically_normal();
  PackagePtr p(zp::create(package.c_str(), options.chunkSize, options.userDataSize));
  if (!p) return fail(package + ": cannot create the package");
  size_t added = 0;
  for (const fs::path& file : files) {
    const fs::path absolute = fs::absolute(file).lexically_normal();
    // The package may lie inside the directory being packed. It must not be added to itself, nor
    // may files whose path starts with its own plus ".bak".
    if (absolute == packagePath || absolute.string().rfind(packagePath.string() + ".bak", 0) == 0) continue;
    // Names are relative to the directory and use forward slashes: packing "res" stores
    // "res/data/f1.txt" as "data/f1.txt".
    const std::string name = file.lexically_relative(directory).generic_string();
    if (name.find('\n') != std::string::npos || name.size() > zp::kMaxNameLength)
      return fail(file.string() + ": the name cannot be stored in a package");
    uint32_t stored = 0, flags = 0;
    if (!p->addFile(name.c_str(), file.c_str(), 0, options.compress ? zp::FILE_COMPRESS : 0, &stored, &flags, 0,
                    options.fileVersion))
      return fail(file.string() + ": cannot add it");
    ++added;
  }
  if (!p->flush()) return fail(package + ": cannot write the tables");
  std::printf("created %s: %zu files\n", package.c_str(), added);
  return kOk;
}

int listCommand(const std::string& package, const Options& options) {
  PackagePtr p = openPackage(package, zp::OPEN_READONLY);
  if (!p) return kFailed;
  std::printf("%-5s %10s %10s %8s  %s\n", "FLAGS", "STORED", "SIZE", "VERSION", "NAME");
  for (const Info& e : entries(p.get())) {
    // Deleted entries appear only with the all option. A compressed, deleted one shows "CD", a
    // plain live one "--".
    const bool deleted = e.flags & zp::FILE_DELETE;
    if (deleted && !options.all) continue;
    const std::string flags = std::string(e.flags & zp::FILE_COMPRESS ? "C" : "-") + (deleted ? "D" : "-");
    std::printf("%-5s %10u %10u %8u  %s\n", flags.c_str(), e.stored, e.unpacked, e.version, e.name.c_str());
  }
  return kOk;
}

// A null name extracts every entry not marked deleted; otherwise only the named one, which must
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
  for (const std::string& n : names) {
    // Entry names come from the package, and one like "../x" would land outside outDir. The first
    // refused name stops the run; files already written stay.
    const std::optional<std::string> joined = kiln::safeJoinPath(outDir, n);
    if (!joined) return fail("refusing to extract \"" + n + "\": not a safe relative path");
    const std::string& target = *joined;
    uint32_t stored = 0;
    p->getFileInfo(n.c_str(), &stored, nullptr, nullptr, nullptr, nullptr, nullptr);
    uint32_t size = 0;
    uint8_t* bytes = p->readFile(n.c_str(), &size, false);
    // A null buffer is an error only if bytes are stored; an empty entry goes on and becomes an
    // empty file.
    if (!bytes && stored > 0) return fail(package + ": " + n + " does not read");
    std::error_code ec;
    // The error code is not examined: if the directory is missing, writeBytes fails and reports
    // the target.
    fs::create_directories(fs::path(target).parent_path(), ec);
    const bool written = writeBytes(target, bytes, size);
    // Freed before the result is tested, so the failing return does not leak the buffer.
    std::free(bytes);
    if (!written) return fail(target + ": cannot write it");
  }
  std::printf("extracted %zu files to %s\n", names.size(), outDir.c_str());
  return kOk;
}

int addCommand(const std::string& package, const std::string& name, const std::string& file, const Options& options) {
  PackagePtr p = openPackage(package, 0);
  if (!p) return kFailed;
  if (!fs::is_regular_file(file)) return fail(file + ": no such file");
  uint32_t stored = 0, flags = 0;
  if (!p->addFile(name.c_str(), file.c_str(), 0, options.compress ? zp::FILE_COMPRESS : 0, &stored, &flags, 0,
                  options.fileVersion))
    return fail(file + ": cannot add it as " + name);
  if (!p->flush()) return fail(package + ": cannot write the tables");
  // The flags are those addFile handed back, not the option that was requested.
  std::printf("added %s (%u bytes stored%s)\n", name.c_str(), stored, flags & zp::FILE_COMPRESS ? ", compressed" : "");
  return kOk;
}

int removeCommand(const std::string& package, const std::vector<std::string>& names) {
  PackagePtr p = openPackage(package, 0);
  if (!p) return kFailed;
  // All names are checked before the first removal, so one mistyped name leaves the package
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
  PackagePtr to = openPackage(target, 0);
  if (!to) return kFailed;
  size_t files = 0;
  // The lambda captures nothing and reaches the counter through the user pointer passed to patch.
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
  // validate is called on the concrete Package, hence the cast; an empty string means no problem
  // was found.
  const std::string problem = static_cast<zp::Package*>(p.get())->validate();
  if (!problem.empty()) return fail(package + ": " + problem);
  size_t good = 0, bad = 0;
  for (const Info& e : entries(p.get())) {
    if (e.flags & zp::FILE_DELETE) continue;
    uint32_t size = 0;
    uint8_t* bytes = p->readFile(e.name.c_str(), &size, false);
    // An entry storing nothing must also unpack to nothing. Otherwise the read must return a
    // buffer of the recorded size: 100 unpacked bytes need exactly 100. A failure is counted and
    // the loop goes on, so one run names every bad entry.
    const bool ok = e.stored == 0 ? e.unpacked == 0 : (bytes != nullptr && size == e.unpacked);
    std::free(bytes);
    if (ok) {
      ++good;
    } else {
      ++bad;
      std::fprintf(stderr, "kiln-pack: %s: %s does not read back\n", package.c_str(), e.name.c_str());
    }
  }
  std::printf("%s: %zu files verified, %zu failed\n", package.c_str(), good, bad);
  return bad == 0 ? kOk : kFailed;
}

int wrapCommand(const std::string& input, const std::string& output) {
  std::string bytes;
  if (!readBytes(input, bytes)) return fail(input + ": cannot read it");
  if (bytes.size() > kiln::kMaxCompressedDataSize) return fail(input + ": larger than a wrapped file may be");
  const auto wrapped = kiln::wrapCompressedData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // An empty result is how wrapCompressedData signals failure, so the output is not opened.
  if (wrapped.empty()) return fail(input + ": cannot compress it");
  if (!writeBytes(output, wrapped.data(), wrapped.size())) return fail(output + ": cannot write it");
  return kOk;
}

int unwrapCommand(const std::string& input, const std::string& output) {
  std::string bytes;
  if (!readBytes(input, bytes)) return fail(input + ": cannot read it");
  kiln::Data contents;
  // Both failure cases return before writeBytes, which truncates, so an existing output file
  // survives a bad input.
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
