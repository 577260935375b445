#pragma once
// The WAVE data forms the codec stand-in decodes a block at a time into 16-bit frames: integer
// PCM of 8, 16, 24 or 32 bits (tag 1), G.711 A-law (tag 6) and mu-law (tag 7) by their
// tables, GSM 6.10 in its WAVE form (tag 0x31: blocks of 65 bytes, two frames of 160 samples)
// through libgsm, and the two ADPCM forms of adpcm_codec.h. A block is the unit gathered
// before it decodes: the format's own block, or 1,024 frames of a sample-by-sample form.
#include <cstdint>

#include "platform/acm/adpcm_codec.h"

namespace platform {

inline constexpr uint16_t kAcmTagPcm = 0x01;
inline constexpr uint16_t kAcmTagALaw = 0x06;
inline constexpr uint16_t kAcmTagMuLaw = 0x07;
inline constexpr uint16_t kAcmTagGsm610 = 0x31;

enum class WaveCodecKind { kAdpcm, kPcm, kALaw, kMuLaw, kGsm610 };

struct WaveCodecFormat {
  WaveCodecKind kind = WaveCodecKind::kPcm;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t block_bytes = 0;       // bytes gathered before a block decodes
  uint32_t frames_per_block = 0;  // sample frames of a whole block
  uint32_t sample_bytes = 0;      // PCM: bytes of one sample
  AdpcmFormat adpcm;              // the ADPCM forms' own record
};

// Reads a WAVE format record of one of the forms above; false for another tag, or for fields
// the form cannot have (no channels or rate, a PCM sample size other than 8 to 32 bits, a GSM
// record that is not mono with blocks of 65 bytes and 320 samples, an ADPCM record
// ParseAdpcmFormat refuses).
bool ParseWaveCodecFormat(const uint8_t* format, uint32_t size, WaveCodecFormat* out);

// Sample frames the first bytes of a block decode to: frames_per_block for a whole block; for
// a cut last block, what its whole frames (whole ADPCM sample groups) hold; a cut GSM block
// decodes to nothing.
uint32_t WaveCodecBlockFrames(const WaveCodecFormat& format, uint32_t bytes);

// What decodes one stream of a form: GSM keeps its synthesis filter from block to block.
struct WaveCodecState;
WaveCodecState* OpenWaveCodecState(const WaveCodecFormat& format);
void CloseWaveCodecState(WaveCodecState* state);

// Decodes a block (bytes at most block_bytes) into interleaved 16-bit frames, as many as
// WaveCodecBlockFrames gives. False when the block cannot be decoded (an ADPCM predictor the
// format lacks).
bool DecodeWaveCodecBlock(const WaveCodecFormat& format, WaveCodecState* state, const uint8_t* block, uint32_t bytes,
                          int16_t* out);

}  // namespace platform
