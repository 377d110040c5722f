#pragma once
// `kiln-sprite info`: what a packed sprite file holds, as text.
#include <cstdint>
#include <string>
#include <vector>

namespace kiln::sprite {

// Describes the file; false (with the reason in `error`) when it does not
// parse. A scrambled file is unscrambled with `key` first.
bool describeSprite(std::vector<uint8_t> bytes, const std::string& key, std::string& text, std::string& error);

}  // namespace kiln::sprite
