#pragma once
// Whole-file saves that never leave a half-written file behind: the bytes go
// to a temporary file in the target's directory, which is flushed to disk
// and then renamed over the target, and the directory is flushed too. A
// short write, a failed flush or a failed rename is a failure; on any
// failure the temporary file is removed and the old target stays as it was.
#include <cstddef>
#include <string>

namespace kiln {

enum class AtomicSaveMode {
  Replace,       // the new bytes take the target's place
  KeepExisting,  // an existing target is left alone (and counts as success)
};

enum class AtomicSaveResult {
  Saved,
  AlreadyExists,  // KeepExisting found the target present: nothing written
  OpenFailed,     // the temporary file could not be created
  WriteFailed,    // a short write, or the flush or close failed
  RenameFailed,   // the finished file could not take the target's name
};

// The target's parent directory must exist (PathTool creates it).
AtomicSaveResult saveFileAtomically(const std::string& path, const void* bytes, size_t length,
                                    AtomicSaveMode mode);

inline bool saveSucceeded(AtomicSaveResult r) {
  return r == AtomicSaveResult::Saved || r == AtomicSaveResult::AlreadyExists;
}

}  // namespace kiln
