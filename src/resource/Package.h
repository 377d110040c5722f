#pragma once
// Resource packages: one file holding many named files, each stored raw or as
// one zlib stream, found through a 64-bit hash of the name. The application
// ships a read-only package opened from memory; a writable patch package in
// the external data directory receives updated files and is changed in place.
//
// Thread safety: every operation takes the package's one mutex, so any thread
// may read while another adds or patches; patch() takes it once per file.
// Buffers returned by readFile and readPackData are malloc'd; the caller frees
// them with free().
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "resource/PackageFile.h"
#include "resource/PackageFormat.h"
#include "resource/PackageSpace.h"

namespace zp {

struct PackageTables;

// open() / openStream() flags.
constexpr uint32_t OPEN_READONLY = 1;
constexpr uint32_t OPEN_NO_FILENAME = 2;  // skip the name table (read-only only)
// A writable open holds an exclusive lock on the file until close, so two
// writers never interleave their commits; without OPEN_WAIT a package another
// writer holds fails at once (OpenError::InUse). Read-only opens take no lock.
constexpr uint32_t OPEN_WAIT = 4;

// Why open() or create() gave null.
struct OpenError {
  enum Kind { None, System, InUse, NotValid } kind = None;
  int code = 0;  // the errno for System
};

// Called once per file by patch() with the file's name and stored size.
using Callback = bool (*)(const char* name, uint32_t storedSize, void* userData);

class IPackage {
 public:
  virtual bool readonly() const = 0;
  virtual const char* packageFilename() const = 0;
  virtual bool hasFile(const char* name) = 0;
  // The file's bytes (inflated), or null when absent, empty or unreadable.
  virtual uint8_t* readFile(const char* name, uint32_t* size, bool addTerminator) = 0;
  // Entries in the entry table, deleted ones included.
  virtual uint32_t getFileCount() = 0;
  virtual bool getFileInfo(uint32_t index, char* nameBuffer, uint32_t nameCapacity, uint32_t* storedSize,
                           uint32_t* unpackedSize, uint32_t* flags, uint32_t* chunkSize, uint64_t* contentHash,
                           uint32_t* version) = 0;
  virtual bool getFileInfo(const char* name, uint32_t* storedSize, uint32_t* unpackedSize, uint32_t* flags,
                           uint32_t* chunkSize, uint64_t* contentHash, uint32_t* version) = 0;
  // Stores the file at sourcePath (size 0 or its exact size) under name;
  // FILE_COMPRESS in flags asks for compression.
  virtual bool addFile(const char* name, const char* sourcePath, uint32_t size, uint32_t flags,
                       uint32_t* storedSizeOut, uint32_t* flagsOut, uint32_t chunkSize, uint32_t version) = 0;
  virtual bool removeFile(const char* name) = 0;
  virtual bool dirty() = 0;
  // Commits every change since the last flush; false leaves the last
  // committed state on disk (and its recovery armed).
  virtual bool flush() = 0;
  virtual bool defrag(Callback callback, void* userData) = 0;  // not supported: false
  virtual uint32_t getFileUserDataSize() = 0;
  virtual bool writeFileUserData(const char* name, const uint8_t* bytes, uint32_t size) = 0;
  virtual bool readFileUserData(const char* name, uint8_t* bytes, uint32_t size) = 0;
  // Adds every live file of source (stored bytes as they are), then flushes.
  virtual bool patch(IPackage* source, Callback callback, void* userData, bool checkVersion) = 0;
  virtual ~IPackage() = default;
  // The stored (possibly compressed) bytes; null when absent or empty (the
  // outputs are still filled for an empty file).
  virtual uint8_t* readPackData(const char* name, uint64_t* hash, uint32_t* unpackedSize, uint32_t* flags,
                                uint32_t* storedSize) = 0;
  virtual bool addPackData(const char* name, uint64_t hash, const uint8_t* data, uint32_t unpackedSize,
                           uint32_t flags, uint32_t storedSize, uint32_t version, bool checkVersion) = 0;
};

IPackage* open(const char* path, uint32_t flags, OpenError* error = nullptr);
// The package keeps its own copy of the bytes; it is always read-only.
IPackage* openStream(const uint8_t* bytes, size_t size, uint32_t flags);
// A new empty package at path (replacing a file there that no writer holds).
IPackage* create(const char* path, uint32_t chunkSize, uint32_t userDataSize, OpenError* error = nullptr);
void close(IPackage* package);

class Package final : public IPackage {
 public:
  Package(std::string filename, std::unique_ptr<PackageFile> file, bool readOnly);
  ~Package() override;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // Reads the header and tables (restoring from the backup when a flush was
  // interrupted); false when the package is not valid.
  bool load(bool readNames);

  bool readonly() const override { return readOnly_; }
  const char* packageFilename() const override { return filename_.c_str(); }
  bool hasFile(const char* name) override;
  uint8_t* readFile(const char* name, uint32_t* size, bool addTerminator) override;
  uint32_t getFileCount() override;
  bool getFileInfo(uint32_t index, char* nameBuffer, uint32_t nameCapacity, uint32_t* storedSize,
                   uint32_t* unpackedSize, uint32_t* flags, uint32_t* chunkSize, uint64_t* contentHash,
                   uint32_t* version) override;
  bool getFileInfo(const char* name, uint32_t* storedSize, uint32_t* unpackedSize, uint32_t* flags,
                   uint32_t* chunkSize, uint64_t* contentHash, uint32_t* version) override;
  bool addFile(const char* name, const char* sourcePath, uint32_t size, uint32_t flags, uint32_t* storedSizeOut,
               uint32_t* flagsOut, uint32_t chunkSize, uint32_t version) override;
  bool removeFile(const char* name) override;
  bool dirty() override;
  bool flush() override;
  bool defrag(Callback callback, void* userData) override;
  uint32_t getFileUserDataSize() override;
  bool writeFileUserData(const char* name, const uint8_t* bytes, uint32_t size) override;
  bool readFileUserData(const char* name, uint8_t* bytes, uint32_t size) override;
  bool patch(IPackage* source, Callback callback, void* userData, bool checkVersion) override;
  uint8_t* readPackData(const char* name, uint64_t* hash, uint32_t* unpackedSize, uint32_t* flags,
                        uint32_t* storedSize) override;
  bool addPackData(const char* name, uint64_t hash, const uint8_t* data, uint32_t unpackedSize, uint32_t flags,
                   uint32_t storedSize, uint32_t version, bool checkVersion) override;

  // Checks every invariant of the tables, the hash table and the free space;
  // "" when they hold, else what is wrong.
  std::string validate();

 private:
  using Tables = PackageTables;

  std::string backupPath() const { return filename_ + ".bak"; }
  bool adoptTables(const PackageHeader& header, Tables&& tables);
  // Drops every change since the last flush: the tables return to the
  // committed ones and the space they free is free again.
  bool rollbackLocked();
  bool restoreFromBackup(bool readNames, const PackageHeader& fileHeader);
  // One reading of the tables a clean header names; false with the reason.
  bool loadTables(bool readNames, const PackageHeader& header, std::string& why);
  bool buildHashTable();
  bool insertHash(uint32_t index);
  int64_t findEntry(uint64_t hash) const;  // index of the live entry, or -1
  void resetSpace();
  uint32_t userDataSize() const { return header_.entrySize() - kEntryBaseSize; }
  bool flushLocked();
  // Where a new file's stored bytes come from: memory, or another package's
  // file (copied in the kernel where it can be).
  struct StoredBytes {
    const uint8_t* data = nullptr;
    const PackageFile* from = nullptr;
    uint64_t fromOffset = 0;
  };
  bool addPackDataLocked(const char* name, StoredBytes bytes, uint32_t unpackedSize, uint32_t flags,
                         uint32_t storedSize, uint32_t version, bool checkVersion, uint32_t chunkSize);
  std::string_view nameAt(size_t index) const {
    return {reinterpret_cast<const char*>(nameText_.data()) + nameStart_[index],
            nameStart_[index + 1] - nameStart_[index] - 1};
  }
  bool readStored(const FileEntry& entry, uint8_t* out) const;
  void dropDeletedAndSort();

  mutable std::mutex mutex_;
  const std::string filename_;
  std::unique_ptr<PackageFile> file_;
  const bool readOnly_;
  bool dirty_ = false;
  bool loaded_ = false;  // only a loaded package flushes when destroyed
  bool hasNames_ = false;

  // The last committed state: its header and its tables as stored, which are
  // what the backup holds during a flush.
  PackageHeader header_;
  Bytes committedEntryTable_;
  Bytes committedNameTable_;

  std::vector<FileEntry> entries_;  // offset order after open and flush; added entries at the end
  size_t sortedPrefix_ = 0;         // entries_[0, sortedPrefix_) are in offset order
  Bytes userData_;                  // userDataSize() bytes per entry
  // Every name in entry order, each followed by '\n' (after a flush, the
  // name table itself), and where each starts, plus the end: both empty when
  // names were not read.
  Bytes nameText_;
  std::vector<uint32_t> nameStart_;
  std::vector<int32_t> hashTable_;  // entry index, -1 empty
  uint32_t hashBits_ = 0;
  uint32_t hashMask_ = 0;
  PackageSpace space_;

  mutable std::vector<uint8_t> readScratch_;
  // Reused by every flush: the tables grow by a little at a time, and fresh
  // multi-megabyte buffers cost a page fault per 4 KiB.
  Bytes entryRawScratch_, entryTableScratch_, nameTableScratch_, nameTextScratch_, userDataScratch_;
  std::vector<FileEntry> entriesScratch_;
  std::vector<uint32_t> orderScratch_, nameStartScratch_;
};

}  // namespace zp
