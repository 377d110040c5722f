/*
 * Each hash starts from two fixed seeds and runs every byte through mix, which folds its case,
 * looks it up in one 256-word row of kTable and updates both seeds; the first seed is the result.
 * The tables are compile-time constants and the seeds are locals, so calls share no mutable state
 * and need no set-up.
 */
#include "app/StringHash.h"

#include <array>

#include "engine/core/Log.h"

namespace kiln {
namespace {

constexpr unsigned kRowWords = 256;
constexpr unsigned kTableWords = kStringHashTypes * kRowWords;

// Seed 0x00100001, each step seed = (seed * 125 + 3) mod 0x2AAAAB; a word is
// the low 16 bits of one step over the low 16 bits of the next; filled
// column by column, one word per row in each column.
constexpr std::array<uint32_t, kTableWords> buildTable() {
  std::array<uint32_t, kTableWords> table{};
  uint32_t seed = 0x00100001;
  for (unsigned column = 0; column < kRowWords; ++column) {
    for (unsigned row = 0; row < kStringHashTypes; ++row) {
      seed = (seed * 125 + 3) % 0x2AAAAB;
      const uint32_t high = (seed & 0xFFFF) << 16;
      seed = (seed * 125 + 3) % 0x2AAAAB;
      const uint32_t low = seed & 0xFFFF;
      // Rows lie end to end, so type 1 with folded byte 97 reads word 1 * 256 + 97 = 353.
      table[row * kRowWords + column] = high | low;
    }
  }
  return table;
}

// seed stays below 0x2AAAAB, so seed * 125 + 3 fits in 32 bits.
constexpr std::array<uint32_t, kTableWords> kTable = buildTable();

constexpr std::array<uint8_t, 256> buildFolding() {
  std::array<uint8_t, 256> fold{};
  for (unsigned c = 0; c < 256; ++c) fold[c] = static_cast<uint8_t>((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
  return fold;
}

constexpr std::array<uint8_t, 256> kFold = buildFolding();

// The order matters: seed2 takes in the seed1 just computed, and the folded byte rather than the
// raw one. Sums wrap modulo 2^32; from the starting seeds, seed1 + seed2 is 0x6EDC6EDB before the
// XOR.
inline void mix(const uint32_t* row, unsigned char byte, uint32_t& seed1, uint32_t& seed2) {
  const uint32_t c = kFold[byte];
  seed1 = row[c] ^ (seed1 + seed2);
  seed2 = c + seed1 + seed2 + (seed2 << 5) + 3;
}

bool validType(unsigned hashType) {
  if (hashType < kStringHashTypes) return true;
  log("hashString: hash type %u is outside 0..4", hashType);
  return false;
}

}  // namespace

void initStringHashBuffer() {}

uint32_t hashString(const char* text, unsigned hashType) {
  if (!validType(hashType)) return 0;
  const uint32_t* row = kTable.data() + hashType * kRowWords;
  uint32_t seed1 = 0x7FED7FED;
  uint32_t seed2 = 0xEEEEEEEE;
  if (text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) mix(row, *p, seed1, seed2);
  }
  return seed1;
}

// Uses the table's first row, so the result must stay equal to hashString with type 0. The scan
// stops on the NUL, making the pointer difference the length without it; `length` is always
// written and must not be null.
uint32_t hashStringMeasured(const char* text, size_t* length) {
  uint32_t seed1 = 0x7FED7FED;
  uint32_t seed2 = 0xEEEEEEEE;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (p) {
    for (; *p; ++p) mix(kTable.data(), *p, seed1, seed2);
  }
  *length = p ? static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(text)) : 0;
  return seed1;
}

uint32_t hashString(std::string_view text, unsigned hashType) {
  if (!validType(hashType)) return 0;
  const uint32_t* row = kTable.data() + hashType * kRowWords;
  uint32_t seed1 = 0x7FED7FED;
  uint32_t seed2 = 0xEEEEEEEE;
  // The view's size ends the loop, so a NUL inside it is mixed like any other byte.
  for (char ch : text) mix(row, static_cast<unsigned char>(ch), seed1, seed2);
  return seed1;
}

}  // namespace kiln
