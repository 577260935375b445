#include "platform/acm/acm_codec.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>

namespace platform {
namespace acm_codec_detail {

constexpr uint32_t kFormatHeadBytes = 18;

struct Head {
  uint16_t tag, channels;
  uint32_t rate;
};

bool ReadHead(const uint8_t* format, uint32_t size, Head* head) {
  if (format == nullptr || size < kFormatHeadBytes) return false;
  head->tag = static_cast<uint16_t>(format[0] | format[1] << 8);
  head->channels = static_cast<uint16_t>(format[2] | format[3] << 8);
  head->rate = static_cast<uint32_t>(format[4] | format[5] << 8 | format[6] << 16) |
               static_cast<uint32_t>(format[7]) << 24;
  return true;
}

bool Library() {
  static const bool ready = mpg123_init() == MPG123_OK;
  return ready;
}

}  // namespace acm_codec_detail

struct AcmStream {
  mpg123_handle* decoder = nullptr;
};

bool AcmAvailable() { return acm_codec_detail::Library(); }

int AcmFormatSuggest(const uint8_t* source_format, uint32_t size, AcmPcmFormat* out) {
  acm_codec_detail::Head head{};
  if (!AcmAvailable() || !acm_codec_detail::ReadHead(source_format, size, &head)) return -1;
  if (head.tag != kAcmTagMpegLayer3 || (head.channels != 1 && head.channels != 2) || head.rate == 0) return -1;
  out->channels = head.channels;
  out->rate = head.rate;
  out->block_align = static_cast<uint16_t>(head.channels * 2);
  out->average_bytes_per_second = head.rate * out->block_align;
  return 0;
}

AcmStream* AcmStreamOpen(const uint8_t* source_format, uint32_t size) {
  AcmPcmFormat pcm;
  if (AcmFormatSuggest(source_format, size, &pcm) != 0) return nullptr;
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
  mpg123_delete(stream->decoder);
  delete stream;
}

int AcmStreamConvert(AcmStream* stream, const uint8_t* source, uint32_t source_bytes, uint8_t* destination,
                     uint32_t destination_bytes, uint32_t* source_used, uint32_t* destination_used) {
  *source_used = 0;
  *destination_used = 0;
  if (stream == nullptr) return -1;
  if (source_bytes > 0) {
    if (mpg123_feed(stream->decoder, source, source_bytes) != MPG123_OK) return -1;
    *source_used = source_bytes;
  }
  uint32_t written = 0;
  while (written < destination_bytes) {
    size_t done = 0;
    const int result = mpg123_read(stream->decoder, destination + written, destination_bytes - written, &done);
    written += static_cast<uint32_t>(done);
    if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && done > 0)) continue;
    if (result == MPG123_NEED_MORE || result == MPG123_DONE || result == MPG123_OK) break;
    // A damaged frame: what was decoded so far stands, the rest of this piece is dropped.
    break;
  }
  *destination_used = written;
  return 0;
}

}  // namespace platform
