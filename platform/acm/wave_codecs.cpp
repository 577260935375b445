/*
 * Reads a WAVE format record into a WaveCodecFormat and decodes blocks of that form into
 * interleaved 16-bit samples. A caller parses first, opens a state, decodes the blocks in stream
 * order and closes the state. Both the caller's buffer size and the decoding loops can rest on
 * WaveCodecBlockFrames, which gives the frames a block yields. Only GSM uses the state; the other
 * forms decode from the format and the block alone.
 */
#include "platform/acm/wave_codecs.h"

#include <gsm.h>

#include <array>
#include <new>
#include <utility>

namespace platform {
namespace wave_codecs_detail {

constexpr uint32_t kHeadBytes = 16;
constexpr uint32_t kSampleBlockFrames = 1024;
constexpr uint32_t kHighestRate = 384000;  // as the WAVE reader takes
constexpr uint32_t kGsmBlockBytes = 65;
constexpr uint32_t kGsmBlockSamples = 320;
constexpr uint32_t kGsmFirstFrameBytes = 33;  // of the block's two frames, the first has 33 bytes
constexpr uint32_t kGsmFrameSamples = 160;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }

// G.711's expansions: the byte's sign, a 3-bit segment and a 4-bit step within it.
constexpr int16_t MuLawValue(uint8_t byte) {
  // Mu-law bytes are stored inverted. Byte 0x00 becomes 0xFF: segment 7, (120 + 132) << 7 = 32256,
  // less 132, so -32124; byte 0xFF gives 0.
  const int u = static_cast<uint8_t>(~byte);
  const int segment = (u >> 4) & 7;
  const int magnitude = ((((u & 0x0F) << 3) + 0x84) << segment) - 0x84;
  return static_cast<int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}
constexpr int16_t ALawValue(uint8_t byte) {
  // A-law has alternate bits flipped, and a set top bit means positive, the reverse of the mu-law
  // test above. Byte 0xD5 becomes 0x80 and gives 8, byte 0x55 gives -8: there is no exact zero.
  const int a = byte ^ 0x55;
  const int segment = (a >> 4) & 7;
  const int step = (a & 0x0F) << 4;
  const int magnitude = segment == 0 ? step + 8 : (step + 0x108) << (segment - 1);
  return static_cast<int16_t>((a & 0x80) != 0 ? magnitude : -magnitude);
}

// The expansion is a template argument so that both tables are built at compile time by the same
// loop.
template <int16_t (*Value)(uint8_t)>
constexpr std::array<int16_t, 256> Table() {
  std::array<int16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = Value(static_cast<uint8_t>(i));
  return table;
}
constexpr std::array<int16_t, 256> kMuLaw = Table<MuLawValue>();
constexpr std::array<int16_t, 256> kALaw = Table<ALawValue>();

// A PCM sample as 16 bits: 8-bit data is unsigned, wider data keeps its top 16 bits.
int16_t PcmSample(const uint8_t* at, uint32_t bytes) {
  // Centres the unsigned byte before scaling: 0 gives -32768, 128 gives 0 and 255 gives 32512.
  if (bytes == 1) return static_cast<int16_t>((at[0] - 128) * 256);
  // Samples are little-endian, so the top 16 bits are the last two bytes: bytes 1 and 2 of a
  // 24-bit sample.
  return static_cast<int16_t>(Get16(at + bytes - 2));
}

}  // namespace wave_codecs_detail

// The decoder stays null for every form but GSM.
struct WaveCodecState {
  gsm decoder = nullptr;
};

bool ParseWaveCodecFormat(const uint8_t* format, uint32_t size, WaveCodecFormat* out) {
  using namespace wave_codecs_detail;
  if (format == nullptr || size < kHeadBytes) return false;
  const uint16_t tag = Get16(format);
  const uint16_t channels = Get16(format + 2);
  const uint32_t rate = Get32(format + 4);
  const uint16_t block_align = Get16(format + 12);
  const uint16_t bits = Get16(format + 14);
  // Goes ahead of the shared checks because ParseAdpcmFormat makes its own on channels and rate.
  if (tag == kAcmTagImaAdpcm || tag == kAcmTagMsAdpcm) {
    WaveCodecFormat made;
    if (!ParseAdpcmFormat(format, size, &made.adpcm)) return false;
    made.kind = WaveCodecKind::kAdpcm;
    made.channels = made.adpcm.channels;
    made.rate = made.adpcm.rate;
    made.block_bytes = made.adpcm.block_align;
    made.frames_per_block = made.adpcm.samples_per_block;
    *out = std::move(made);
    return true;
  }
  if (channels == 0 || channels > 8 || rate == 0 || rate > kHighestRate) return false;
  WaveCodecFormat made;
  made.channels = channels;
  made.rate = rate;
  switch (tag) {
    case kAcmTagPcm:
      // Block align must be exactly one frame, such as 6 bytes for 24-bit stereo, since the
      // decoder steps by sample size and channels alone.
      if (bits < 8 || bits > 32 || bits % 8 != 0 || block_align != channels * bits / 8) return false;
      made.kind = WaveCodecKind::kPcm;
      made.sample_bytes = bits / 8u;
      break;
    case kAcmTagALaw:
    case kAcmTagMuLaw:
      if (bits != 8 || block_align != channels) return false;
      made.kind = tag == kAcmTagALaw ? WaveCodecKind::kALaw : WaveCodecKind::kMuLaw;
      made.sample_bytes = 1;
      break;
    case kAcmTagGsm610: {
      // The extra field, when the record has one, gives the samples of a block.
      const bool has_extra = size >= kHeadBytes + 4 && Get16(format + 16) >= 2;
      if (channels != 1 || block_align != kGsmBlockBytes ||
          (has_extra && Get16(format + 18) != kGsmBlockSamples)) {
        return false;
      }
      made.kind = WaveCodecKind::kGsm610;
      made.block_bytes = kGsmBlockBytes;
      made.frames_per_block = kGsmBlockSamples;
      *out = std::move(made);
      return true;
    }
    default:
      return false;
  }
  // These forms have no block of their own, so one is made of whole frames: 16-bit stereo gathers
  // 2 * 2 * 1024 = 4096 bytes.
  made.block_bytes = made.sample_bytes * channels * kSampleBlockFrames;
  made.frames_per_block = kSampleBlockFrames;
  *out = std::move(made);
  return true;
}

uint32_t WaveCodecBlockFrames(const WaveCodecFormat& format, uint32_t bytes) {
  switch (format.kind) {
    case WaveCodecKind::kAdpcm:
      return AdpcmBlockFrames(format.adpcm, bytes);
    case WaveCodecKind::kGsm610:
      return bytes >= format.block_bytes ? format.frames_per_block : 0;
    default:
      // Bytes of an unfinished last frame are dropped: 10 bytes of 16-bit stereo give 2 frames.
      return bytes / (format.sample_bytes * format.channels);
  }
}

WaveCodecState* OpenWaveCodecState(const WaveCodecFormat& format) {
  auto* state = new (std::nothrow) WaveCodecState;
  // A failed allocation returns null here too, so null means failure for all forms.
  if (state == nullptr || format.kind != WaveCodecKind::kGsm610) return state;
  state->decoder = gsm_create();
  // Switches libgsm to the WAVE packing of 33 and 32 bytes; without it the decoder expects its
  // native 33-byte frames. It has to be set before the first block.
  int wave_form = 1;
  if (state->decoder == nullptr || gsm_option(state->decoder, GSM_OPT_WAV49, &wave_form) < 0) {
    CloseWaveCodecState(state);
    return nullptr;
  }
  return state;
}

// Accepts null and a state without a decoder, which the failure path of OpenWaveCodecState relies
// on.
void CloseWaveCodecState(WaveCodecState* state) {
  if (state == nullptr) return;
  if (state->decoder != nullptr) gsm_destroy(state->decoder);
  delete state;
}

bool DecodeWaveCodecBlock(const WaveCodecFormat& format, WaveCodecState* state, const uint8_t* block, uint32_t bytes,
                          int16_t* out) {
  using namespace wave_codecs_detail;
  const uint32_t frames = WaveCodecBlockFrames(format, bytes);
  const uint32_t samples = frames * format.channels;
  switch (format.kind) {
    case WaveCodecKind::kAdpcm:
      return DecodeAdpcmBlock(format.adpcm, block, bytes, out);
    case WaveCodecKind::kMuLaw:
      for (uint32_t i = 0; i < samples; ++i) out[i] = kMuLaw[block[i]];
      return true;
    case WaveCodecKind::kALaw:
      for (uint32_t i = 0; i < samples; ++i) out[i] = kALaw[block[i]];
      return true;
    case WaveCodecKind::kPcm:
      for (uint32_t i = 0; i < samples; ++i) out[i] = PcmSample(block + i * format.sample_bytes, format.sample_bytes);
      return true;
    case WaveCodecKind::kGsm610: {
      // A cut GSM block is skipped as a success, before the state is looked at.
      if (frames == 0) return true;
      if (state == nullptr || state->decoder == nullptr) return false;
      // The block's two frames go to the decoder in turn: it reads the first 33 bytes, then
      // the 32 after them.
      auto* data = const_cast<gsm_byte*>(block);
      // The order is fixed, as the filter carries over from the first frame to the second. If the
      // second fails, out already holds the first 160 samples.
      return gsm_decode(state->decoder, data, out) == 0 &&
             gsm_decode(state->decoder, data + kGsmFirstFrameBytes, out + kGsmFrameSamples) == 0;
    }
  }
  return false;
}

}  // namespace platform
