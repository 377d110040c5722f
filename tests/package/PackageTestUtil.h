#pragma once
// Helpers shared by the package tests.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "resource/Package.h"

namespace kiln::test {

struct PackageCloser {
  void operator()(zp::IPackage* p) const { zp::close(p); }
};
using PackagePtr = std::unique_ptr<zp::IPackage, PackageCloser>;

inline zp::Package* asPackage(const PackagePtr& p) { return static_cast<zp::Package*>(p.get()); }

// Text-like bytes that deflate well.
inline std::string compressibleBytes(size_t size, uint32_t seed) {
  static const char* words[] = {"sprite ", "mesh ", "frame ", "layer ", "alpha ", "{ x = 1 } ", "\n"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) s += words[rng() % 7];
  s.resize(size);
  return s;
}

// Random bytes that do not deflate.
inline std::string incompressibleBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// The file's contents, "" for an empty file, nullopt when absent or unreadable.
inline std::optional<std::string> readAll(zp::IPackage* p, const std::string& name) {
  if (!p->hasFile(name.c_str())) return std::nullopt;
  uint32_t size = 0;
  uint8_t* bytes = p->readFile(name.c_str(), &size, false);
  if (!bytes) {
    uint32_t stored = 0;
    if (p->getFileInfo(name.c_str(), &stored, nullptr, nullptr, nullptr, nullptr, nullptr) && stored == 0)
      return std::string();
    return std::nullopt;
  }
  std::string s(reinterpret_cast<const char*>(bytes), size);
  std::free(bytes);
  return s;
}

}  // namespace kiln::test
