#pragma once
// Raw recordings (mono 16-bit little-endian PCM at 8 kHz) into AMR-NB files.
#include <string>

namespace kiln {

// Encodes the whole input at 12.2 kbit/s (mode 7) with discontinuous
// transmission on and writes "#!AMR\n" plus the frames to `outPath`. A
// trailing partial frame is padded with silence; an odd trailing byte is
// dropped. On failure (unreadable input, encoder, write) logs, leaves no
// output file and returns false.
bool changePcmToAmrAndSave(const std::string& inPath, const std::string& outPath);

}  // namespace kiln
