/*
 * Turns compressed wave audio into 16-bit PCM, through libmpg123 for MPEG layer 3 and through the
 * block decoders of wave_codecs.h for other forms. AcmFormatSuggest names the PCM form for a
 * format description; AcmStreamOpen repeats that check and builds the stream, which
 * AcmStreamConvert then feeds piece by piece until AcmStreamClose. Source bytes and samples that a
 * call cannot finish stay in the stream for the next call, so the pieces of one sound must arrive
 * in order.
 */
#include "platform/acm/acm_codec.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/acm/wave_codecs.h"

namespace platform {
namespace acm_codec_detail {

constexpr uint32_t kFormatHeadBytes = 18;

struct Head {
  uint16_t tag, channels;
  uint32_t rate;
};

// Takes little-endian fields from the first 8 bytes, yet refuses a description shorter than 18.
bool ReadHead(const uint8_t* format, uint32_t size, Head* head) {
  if (format == nullptr || size < kFormatHeadBytes) return false;
  head->tag = static_cast<uint16_t>(format[0] | format[1] << 8);
  head->channels = static_cast<uint16_t>(format[2] | format[3] << 8);
  // The top byte is widened before its shift, since an int shifted by 24 could reach the sign bit.
  head->rate = static_cast<uint32_t>(format[4] | format[5] << 8 | format[6] << 16) |
               static_cast<uint32_t>(format[7]) << 24;
  return true;
}

// The static runs mpg123_init once, on first use; a failure is remembered and not retried.
bool Library() {
  static const bool ready = mpg123_init() == MPG123_OK;
  return ready;
}

// Stereo at 44100 gives a block of 4 bytes and 176400 bytes a second.
void SetPcm(uint16_t channels, uint32_t rate, AcmPcmFormat* out) {
  out->channels = channels;
  out->rate = rate;
  out->block_align = static_cast<uint16_t>(channels * 2);
  out->average_bytes_per_second = rate * out->block_align;
}

}  // namespace acm_codec_detail

// An MPEG stream feeds libmpg123; a stream of another form gathers source bytes until a whole
// block is there and keeps the decoded frames a full destination could not take.
struct AcmStream {
  // Non-null marks an MPEG stream; sizing and conversion choose their path by it.
  mpg123_handle* decoder = nullptr;
  WaveCodecFormat codec;
  WaveCodecState* codec_state = nullptr;
  // Between calls this holds less than one block.
  std::vector<uint8_t> pending_source;
  std::vector<int16_t> decoded;
  size_t decoded_at = 0;  // samples of decoded already handed out
};

bool AcmAvailable() { return acm_codec_detail::Library(); }

// Needs libmpg123 ready even for forms it does not decode. On -1, out is left unwritten.
int AcmFormatSuggest(const uint8_t* source_format, uint32_t size, AcmPcmFormat* out) {
  acm_codec_detail::Head head{};
  if (!AcmAvailable() || !acm_codec_detail::ReadHead(source_format, size, &head)) return -1;
  if (head.tag != kAcmTagMpegLayer3) {
    WaveCodecFormat codec;
    if (!ParseWaveCodecFormat(source_format, size, &codec)) return -1;
    acm_codec_detail::SetPcm(codec.channels, codec.rate, out);
    return 0;
  }
  // The rate is only checked for zero here; one that libmpg123 cannot output makes AcmStreamOpen
  // return null.
  if ((head.channels != 1 && head.channels != 2) || head.rate == 0) return -1;
  acm_codec_detail::SetPcm(head.channels, head.rate, out);
  return 0;
}

AcmStream* AcmStreamOpen(const uint8_t* source_format, uint32_t size) {
  AcmPcmFormat pcm;
  if (AcmFormatSuggest(source_format, size, &pcm) != 0) return nullptr;
  WaveCodecFormat codec;
  if (ParseWaveCodecFormat(source_format, size, &codec)) {
    WaveCodecState* state = OpenWaveCodecState(codec);
    if (state == nullptr) return nullptr;
    AcmStream* stream = new AcmStream;
    stream->codec = std::move(codec);
    stream->codec_state = state;
    stream->pending_source.reserve(stream->codec.block_bytes);
    return stream;
  }
  int error = 0;
  mpg123_handle* decoder = mpg123_new(nullptr, &error);
  if (decoder == nullptr) return nullptr;
  // Every frame decodes to its full length, the information frame too (it holds silence), so
  // that the output is frame-aligned and counts as the frames do.
  const bool set = mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0) == MPG123_OK &&
                   mpg123_param(decoder, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) == MPG123_OK &&
                   mpg123_format_none(decoder) == MPG123_OK &&
                   mpg123_format(decoder, static_cast<long>(pcm.rate), pcm.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                                 MPG123_ENC_SIGNED_16) == MPG123_OK &&
                   mpg123_open_feed(decoder) == MPG123_OK;
  if (!set) {
    mpg123_delete(decoder);
    return nullptr;
  }
  AcmStream* stream = new AcmStream;
  stream->decoder = decoder;
  return stream;
}

void AcmStreamClose(AcmStream* stream) {
  if (stream == nullptr) return;
  if (stream->decoder != nullptr) mpg123_delete(stream->decoder);
  // An MPEG stream has no codec state, so this call must accept null.
  CloseWaveCodecState(stream->codec_state);
  delete stream;
}

// Output bytes for whole blocks plus a cut last one; 0 for an MPEG stream. With 256-byte mono
// blocks of 505 frames, 600 source bytes give 1010 frames plus those of the 88 bytes left over, at
// 2 bytes each. The sum is kept in 64 bits and capped.
uint32_t AcmStreamSize(const AcmStream* stream, uint32_t source_bytes) {
  if (stream == nullptr || stream->decoder != nullptr) return 0;
  const WaveCodecFormat& f = stream->codec;
  const uint64_t frames = static_cast<uint64_t>(source_bytes / f.block_bytes) * f.frames_per_block +
                          WaveCodecBlockFrames(f, source_bytes % f.block_bytes);
  return static_cast<uint32_t>(std::min<uint64_t>(frames * f.channels * 2, UINT32_MAX));
}

namespace acm_codec_detail {

// Hands out decoded frames, decoding the next whole block (or, when draining, the cut block
// left over) whenever the decoded ones are used up.
int ConvertBlocks(AcmStream* s, const uint8_t* source, uint32_t source_bytes, uint8_t* destination,
                 uint32_t destination_bytes, uint32_t* source_used, uint32_t* destination_used) {
  const WaveCodecFormat& f = s->codec;
  const uint32_t frame_bytes = f.channels * 2u;
  const bool drain = source_bytes == 0;
  uint32_t taken = 0, written = 0;
  // Rounds down to whole frames so that no call splits one: stereo with 4099 bytes uses 4096.
  destination_bytes -= destination_bytes % frame_bytes;
  for (;;) {
    if (s->decoded_at < s->decoded.size()) {
      const size_t room = (destination_bytes - written) / 2;
      const size_t count = std::min(room, s->decoded.size() - s->decoded_at);
      // The destination is full: samples left over wait in decoded, and source_used may fall short
      // of source_bytes, so the caller must offer the rest again.
      if (count == 0) break;
      std::memcpy(destination + written, s->decoded.data() + s->decoded_at, count * 2);
      s->decoded_at += count;
      written += static_cast<uint32_t>(count * 2);
      continue;
    }
    // Gather source bytes up to a whole block.
    const uint32_t want = f.block_bytes - static_cast<uint32_t>(s->pending_source.size());
    // With 1024-byte blocks, 1500 bytes give one block and leave 476 pending; the next call first
    // takes 548.
    const uint32_t take = std::min(want, source_bytes - taken);
    s->pending_source.insert(s->pending_source.end(), source + taken, source + taken + take);
    taken += take;
    const bool whole = s->pending_source.size() == f.block_bytes;
    // A cut block is decoded only when the call brought no source; otherwise it waits for more
    // bytes.
    if (!whole && !(drain && !s->pending_source.empty())) break;
    const uint32_t bytes = static_cast<uint32_t>(s->pending_source.size());
    s->decoded.assign(static_cast<size_t>(WaveCodecBlockFrames(f, bytes)) * f.channels, 0);
    s->decoded_at = 0;
    const bool good = DecodeWaveCodecBlock(f, s->codec_state, s->pending_source.data(), bytes, s->decoded.data());
    s->pending_source.clear();
    // The bad block is dropped whole, but both counts are still reported, so earlier output stays
    // valid and the next call starts on the following block.
    if (!good) {
      s->decoded.clear();
      *source_used = taken;
      *destination_used = written;
      return -1;
    }
  }
  *source_used = taken;
  *destination_used = written;
  return 0;
}

}  // namespace acm_codec_detail

int AcmStreamConvert(AcmStream* stream, const uint8_t* source, uint32_t source_bytes, uint8_t* destination,
                     uint32_t destination_bytes, uint32_t* source_used, uint32_t* destination_used) {
  *source_used = 0;
  *destination_used = 0;
  if (stream == nullptr) return -1;
  if (stream->decoder == nullptr) {
    return acm_codec_detail::ConvertBlocks(stream, source, source_bytes, destination, destination_bytes, source_used,
                                          destination_used);
  }
  // libmpg123 buffers the whole piece, so all of it counts as used even when the destination is
  // small; later calls, also without source, read the remaining output.
  if (source_bytes > 0) {
    if (mpg123_feed(stream->decoder, source, source_bytes) != MPG123_OK) return -1;
    *source_used = source_bytes;
  }
  uint32_t written = 0;
  while (written < destination_bytes) {
    size_t done = 0;
    const int result = mpg123_read(stream->decoder, destination + written, destination_bytes - written, &done);
    written += static_cast<uint32_t>(done);
    // A new format is announced before its samples, so reading goes on. An OK without bytes ends
    // the loop, which could otherwise spin.
    if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && done > 0)) continue;
    if (result == MPG123_NEED_MORE || result == MPG123_DONE || result == MPG123_OK) break;
    // A damaged frame: what was decoded so far stands, the rest of this piece is dropped.
    break;
  }
  *destination_used = written;
  return 0;
}

}  // namespace platform
