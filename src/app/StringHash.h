#pragma once
// The 32-bit string hash that keys resources, requests, properties, styles,
// particle keywords, factory and shader names: the MPQ archive one-way hash
// with ASCII lower-case folding, so "UI/Main.png" and "ui/main.png" are one
// key while "ui\main.png" is another.
//
// Bytes are read as unsigned, so texts with bytes above 127 hash the same
// on every target. Hash type 0 is the one every key of this system uses;
// types 1..4 select the other rows of the table.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiln {

// Hash types are 0..kStringHashTypes - 1.
inline constexpr unsigned kStringHashTypes = 5;

// The table is built at compile time; this stays for callers that prepare
// the hash at start-up and does nothing.
void initStringHashBuffer();

// Hash of a NUL-terminated text (null hashes as the empty text, 0x7FED7FED).
// A hash type outside 0..4 is refused: it logs and returns 0.
uint32_t hashString(const char* text, unsigned hashType = 0);
// Hash of every byte of `text`; equal to the C-text form when it holds no NUL.
uint32_t hashString(std::string_view text, unsigned hashType = 0);
// Hash type 0 of a NUL-terminated text (null as empty) and, in the same
// pass, its length: for callers that compare the text next.
uint32_t hashStringMeasured(const char* text, size_t* length);

}  // namespace kiln
