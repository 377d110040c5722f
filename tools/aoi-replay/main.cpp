// aoi-replay: runs a script of area-of-interest operations through ArraySAP
// and prints what it answers, so a content developer (or a test) can replay
// a frame sequence and compare the events with the map's.
//
//   aoi-replay [FILE]          (standard input without FILE)
//
// Lines (numbers in decimal or 0x hex; blank lines and # comments ignored):
//   add USER GROUP MASK x0 y0 z0 x1 y1 z1   ->  handle H
//   update H x0 y0 z0 x1 y1 z1              ->  result R
//   remove H                                ->  result R
//   report                                  ->  create UA UB / delete UA UB ... then pairs N
// A malformed line is named on standard error and the tool exits 2.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "map/ArraySAP.h"

namespace {

using namespace SweepAndPrune;

class PrintingListener : public SAPCommonListner {
 public:
  void* OnPairCreate(uint32_t a, uint32_t b) override {
    std::printf("create %u %u\n", a, b);
    return nullptr;
  }
  void OnPairDelete(uint32_t a, uint32_t b, void*) override { std::printf("delete %u %u\n", a, b); }
};

bool parseUnsigned(const std::string& word, uint32_t max, uint32_t& out) {
  if (word.empty() || word[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
  if (errno || *end || v > max) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

bool parseFloat(const std::string& word, float& out) {
  errno = 0;
  char* end = nullptr;
  out = std::strtof(word.c_str(), &end);
  return !word.empty() && !*end && errno == 0;
}

bool parseBox(const std::vector<std::string>& w, size_t from, AABB& box) {
  float* fields[] = {&box.minX, &box.minY, &box.minZ, &box.maxX, &box.maxY, &box.maxZ};
  for (size_t i = 0; i < 6; ++i)
    if (!parseFloat(w[from + i], *fields[i])) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")))) {
    std::printf(
        "usage: aoi-replay [FILE]\n"
        "  add USER GROUP MASK x0 y0 z0 x1 y1 z1   prints: handle H\n"
        "  update H x0 y0 z0 x1 y1 z1              prints: result R\n"
        "  remove H                                prints: result R\n"
        "  report                                  prints: create UA UB | delete UA UB ..., pairs N\n");
    return argc > 2 ? 2 : 0;
  }
  std::ifstream file;
  if (argc == 2) {
    file.open(argv[1]);
    if (!file) {
      std::fprintf(stderr, "aoi-replay: cannot read %s: %s\n", argv[1], std::strerror(errno));
      return 2;
    }
  }
  std::istream& in = argc == 2 ? static_cast<std::istream&>(file) : std::cin;
  ArraySAP sap;
  PrintingListener listener;
  sap.SetCommonListner(&listener);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    bool ok = false;
    uint32_t a = 0, b = 0, c = 0;
    AABB box;
    if (w[0] == "add" && w.size() == 10 && parseUnsigned(w[1], 0xFFFFFFFFu, a) && parseUnsigned(w[2], 0xFFFF, b) &&
        parseUnsigned(w[3], 0xFFFF, c) && parseBox(w, 4, box)) {
      const uint32_t handle = sap.AddObject(a, box, static_cast<uint16_t>(b), static_cast<uint16_t>(c));
      std::printf("handle %u\n", handle);
      ok = true;
    } else if (w[0] == "update" && w.size() == 8 && parseUnsigned(w[1], 0xFFFFFFFFu, a) && parseBox(w, 2, box)) {
      std::printf("result %d\n", sap.UpdateObject(a, box));
      ok = true;
    } else if (w[0] == "remove" && w.size() == 2 && parseUnsigned(w[1], 0xFFFFFFFFu, a)) {
      std::printf("result %d\n", sap.RemoveObject(a));
      ok = true;
    } else if (w[0] == "report" && w.size() == 1) {
      const uint32_t pairs = sap.DumpPairs();
      std::printf("pairs %u\n", pairs);
      ok = true;
    }
    if (!ok) {
      std::fflush(stdout);
      std::fprintf(stderr, "aoi-replay: line %d is not an operation: %s\n", number, line.c_str());
      return 2;
    }
  }
  return 0;
}
