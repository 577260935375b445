#pragma once
// The two ADPCM forms of WAVE data the codec stand-in decodes itself: IMA ADPCM (tag 0x11) and
// Microsoft ADPCM (tag 0x02). Both store independent blocks of block-align bytes, each opening
// with a per-channel header that restarts the predictor, so a block decodes on its own.
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr uint16_t kAcmTagMsAdpcm = 0x02;
inline constexpr uint16_t kAcmTagImaAdpcm = 0x11;

struct AdpcmFormat {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t block_align = 0;
  uint32_t samples_per_block = 0;  // sample frames of a whole block
  std::vector<int16_t> coefficients;  // Microsoft ADPCM: pairs of predictor coefficients
};

// Reads a WAVE format record of either ADPCM tag; false when it is another tag, or when its
// fields are inconsistent (no channels or rate, a block too small for its header, a sample
// count the block cannot hold, a coefficient table running past the record).
bool ParseAdpcmFormat(const uint8_t* format, uint32_t size, AdpcmFormat* out);

// Sample frames that the first bytes of a block decode to: a whole block gives
// samples_per_block; a cut last block gives the frames its whole sample groups hold; 0 when
// the bytes do not hold the block header.
uint32_t AdpcmBlockFrames(const AdpcmFormat& format, uint32_t bytes);

// Decodes a block (bytes at most block_align) into interleaved 16-bit frames, as many as
// AdpcmBlockFrames gives. False when the block names a predictor the format lacks.
bool DecodeAdpcmBlock(const AdpcmFormat& format, const uint8_t* block, uint32_t bytes, int16_t* out);

}  // namespace platform
