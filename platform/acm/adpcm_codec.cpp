/*
 * Turns one block of IMA or Microsoft ADPCM at a time into interleaved 16-bit samples.
 * ParseAdpcmFormat checks the format record first, and the decoders lean on its limits: at most
 * eight channels, and no more frames than a block has bytes for. DecodeAdpcmBlock then asks
 * AdpcmBlockFrames how many frames the bytes give and passes that count to the decoder the tag
 * picks. Nothing is kept between blocks, since the block header reloads the predictor state.
 */
#include "platform/acm/adpcm_codec.h"

#include <algorithm>

namespace platform {
namespace adpcm_detail {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }
int16_t GetSigned16(const uint8_t* p) { return static_cast<int16_t>(Get16(p)); }

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

constexpr int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexShift[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
// In 256ths, indexed by the raw nibble: small differences (0 to 3, 13 to 15) shrink the step to
// about 0.9 of itself, while nibble 8, which stands for -8, triples it.
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

constexpr uint32_t kHeadBytes = 18;
// Keeps the products in 32 bits: 768 * 2^20 is 805,306,368, below 2^31.
constexpr int32_t kMsDeltaLimit = 1 << 20;

// The header's 4 bytes a channel carry one sample and every later byte two: a stereo block of 1024
// bytes gives (512 - 4) * 2 + 1 = 1017 frames.
uint32_t ImaWholeFrames(uint32_t block_align, uint32_t channels) { return (block_align / channels - 4) * 2 + 1; }
// Here the 7 header bytes a channel carry two samples: 1024 stereo bytes give 1010 * 2 / 2 + 2 =
// 1012 frames.
uint32_t MsWholeFrames(uint32_t block_align, uint32_t channels) { return (block_align - 7 * channels) * 2 / channels + 2; }

struct ImaChannel {
  int32_t predictor;
  int index;
  // The low three bits add step, step/2 and step/4 to a base of step/8; bit 3 is the sign. At
  // index 0 (step 7), nibble 7 gives 0 + 1 + 3 + 7 = 11 and moves the index to 8; nibble 15 gives
  // -11 with the same move.
  int16_t Next(int nibble) {
    const int32_t step = kImaSteps[index];
    int32_t diff = step >> 3;
    if (nibble & 1) diff += step >> 2;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 4) diff += step;
    predictor = Clamp16((nibble & 8) != 0 ? predictor - diff : predictor + diff);
    index = std::clamp(index + kImaIndexShift[nibble & 7], 0, 88);
    return static_cast<int16_t>(predictor);
  }
};

bool DecodeIma(const AdpcmFormat& f, const uint8_t* block, uint32_t frames, int16_t* out) {
  const uint32_t channels = f.channels;
  // Eight entries are enough because ParseAdpcmFormat refuses more channels.
  ImaChannel state[8];
  for (uint32_t ch = 0; ch < channels; ++ch) {
    state[ch].predictor = GetSigned16(block + 4 * ch);
    // The header byte can hold up to 255, so it is capped to the last entry of the step table.
    state[ch].index = std::min<int>(block[4 * ch + 2], 88);
    out[ch] = static_cast<int16_t>(state[ch].predictor);
  }
  // After the header, each channel in turn holds 4 bytes of 8 samples, low nibble first.
  const uint8_t* data = block + 4 * channels;
  for (uint32_t first = 1; first < frames; first += 8) {
    // A group falls short of 8 only when samples_per_block declares fewer frames than the bytes
    // allow. Its 4 bytes a channel are still present, so data moves on by whole groups regardless.
    const uint32_t count = std::min<uint32_t>(8, frames - first);
    for (uint32_t ch = 0; ch < channels; ++ch) {
      for (uint32_t k = 0; k < count; ++k) {
        const int nibble = (data[k / 2] >> ((k & 1) * 4)) & 0x0F;
        out[(first + k) * channels + ch] = state[ch].Next(nibble);
      }
      data += 4;
    }
  }
  return true;
}

bool DecodeMs(const AdpcmFormat& f, const uint8_t* block, uint32_t frames, int16_t* out) {
  const uint32_t channels = f.channels;
  const uint32_t pairs = static_cast<uint32_t>(f.coefficients.size() / 2);
  int32_t c1[8], c2[8], delta[8], s1[8], s2[8];
  for (uint32_t ch = 0; ch < channels; ++ch) {
    const uint32_t predictor = block[ch];
    // Returns before the coefficient table is read past its end; frames of earlier channels may
    // already be in out.
    if (predictor >= pairs) return false;
    c1[ch] = f.coefficients[2 * predictor];
    c2[ch] = f.coefficients[2 * predictor + 1];
    delta[ch] = GetSigned16(block + channels + 2 * ch);
    s1[ch] = GetSigned16(block + 3 * channels + 2 * ch);
    s2[ch] = GetSigned16(block + 5 * channels + 2 * ch);
    // s2 is the older of the two header samples, so it is played first. A format may declare a
    // single frame a block, and then out has no room for s1.
    out[ch] = static_cast<int16_t>(s2[ch]);
    if (frames > 1) out[channels + ch] = static_cast<int16_t>(s1[ch]);
  }
  // The nibbles run through the channels in turn, high nibble first.
  const uint8_t* data = block + 7 * channels;
  const uint32_t samples = frames > 2 ? (frames - 2) * channels : 0;
  for (uint32_t i = 0; i < samples; ++i) {
    const uint32_t ch = i % channels;
    const int nibble = (data[i / 2] >> ((i & 1) != 0 ? 0 : 4)) & 0x0F;
    const int32_t signed_nibble = nibble >= 8 ? nibble - 16 : nibble;
    // 64-bit: two products of extreme samples and coefficients overflow 32 bits.
    const int64_t predicted = (int64_t{s1[ch]} * c1[ch] + int64_t{s2[ch]} * c2[ch]) >> 8;
    const int16_t sample = Clamp16(predicted + signed_nibble * delta[ch]);
    s2[ch] = s1[ch];
    s1[ch] = sample;
    // Damaged data can grow the step without end: it is held at kMsDeltaLimit, far above any
    // step that data staying within 16 bits reaches.
    delta[ch] = std::clamp<int32_t>(kMsAdaptation[nibble] * delta[ch] / 256, 16, kMsDeltaLimit);
    out[2 * channels + i] = sample;
  }
  return true;
}

}  // namespace adpcm_detail

bool ParseAdpcmFormat(const uint8_t* format, uint32_t size, AdpcmFormat* out) {
  using namespace adpcm_detail;
  if (format == nullptr || size < kHeadBytes + 2) return false;
  // Filled locally and moved out at the end, so a refused record leaves *out untouched.
  AdpcmFormat f;
  f.tag = Get16(format);
  f.channels = Get16(format + 2);
  f.rate = Get32(format + 4);
  f.block_align = Get16(format + 12);
  const uint32_t extra = Get16(format + 16);
  const uint32_t declared = Get16(format + 18);
  // A rate past the highest one audio hardware plays is a damaged header: the converter sizes its
  // buffers by the rate.
  constexpr uint32_t kHighestRate = 384000;
  // The subtraction cannot wrap, as size is already known to be at least 20.
  if (f.channels == 0 || f.channels > 8 || f.rate == 0 || f.rate > kHighestRate || extra > size - kHeadBytes ||
      extra < 2) {
    return false;
  }
  uint32_t whole = 0;
  if (f.tag == kAcmTagImaAdpcm) {
    // Demands the header and at least one 4-byte group for each channel.
    if (Get16(format + 14) != 4 || f.block_align % (4u * f.channels) != 0 || f.block_align < 8u * f.channels) return false;
    whole = ImaWholeFrames(f.block_align, f.channels);
  } else if (f.tag == kAcmTagMsAdpcm) {
    if (Get16(format + 14) != 4 || f.block_align < 7u * f.channels + f.channels || extra < 4) return false;
    const uint32_t pairs = Get16(format + 20);
    // Bounds the reads below by the extra bytes: 32 of them leave room for (32 - 4) / 4 = 7 pairs.
    if (pairs == 0 || pairs > (extra - 4) / 4) return false;
    f.coefficients.resize(pairs * 2);
    for (uint32_t i = 0; i < pairs * 2; ++i) f.coefficients[i] = GetSigned16(format + 22 + 2 * i);
    whole = MsWholeFrames(f.block_align, f.channels);
  } else {
    return false;
  }
  // A block may be declared to hold fewer frames than its bytes allow, never more.
  if (declared == 0 || declared > whole) return false;
  f.samples_per_block = declared;
  *out = std::move(f);
  return true;
}

uint32_t AdpcmBlockFrames(const AdpcmFormat& f, uint32_t bytes) {
  bytes = std::min(bytes, f.block_align);
  uint32_t frames = 0;
  if (f.tag == kAcmTagImaAdpcm) {
    if (bytes < 4u * f.channels) return 0;
    // The division drops an incomplete group: 15 mono bytes give 1 + 11 / 4 * 8 = 17 frames, and
    // the last 3 bytes are ignored.
    frames = 1 + (bytes - 4u * f.channels) / (4u * f.channels) * 8;
  } else {
    if (bytes < 7u * f.channels) return 0;
    frames = 2 + (bytes - 7u * f.channels) * 2 / f.channels;
  }
  return std::min(frames, f.samples_per_block);
}

bool DecodeAdpcmBlock(const AdpcmFormat& f, const uint8_t* block, uint32_t bytes, int16_t* out) {
  const uint32_t frames = AdpcmBlockFrames(f, bytes);
  // A tail too short for its header counts as success with nothing written, so a cut file does not
  // end in an error.
  if (frames == 0) return true;
  return f.tag == kAcmTagImaAdpcm ? adpcm_detail::DecodeIma(f, block, frames, out)
                                  : adpcm_detail::DecodeMs(f, block, frames, out);
}

}  // namespace platform
