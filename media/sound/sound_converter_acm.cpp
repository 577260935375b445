// The compressed-sound decoder of the converter: WAVE files of compressed data (the format record
// goes to the platform's codec as it stands), and MP3 files, whose frames it walks itself to find
// the audio span, its format and its exact sample count. Both decode through the platform's
// codec stream in pieces of at most 2,048 source bytes. A second stream runs ahead toward the loop
// start the caller keeps seeking back to, so that a seek back there decodes little.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "media/core/memory.h"
#include "media/sound/sound_converter.h"
#include "platform/acm/acm_codec.h"

namespace ZiDiv {
namespace sound_acm {

constexpr int64_t kPieceBytes = 2048;
constexpr int64_t kAheadMargin = 10240;

constexpr uint32_t kMp3FormatBytes = 30;
constexpr int64_t kPlainFormatBytes = 16;  // a WAVE format record without its extra-size field

using AcmState = AcmDecoderState;
static_assert(sizeof(AcmState) <= kSoundConverterStateBytes);

AcmState* State(SoundConverter* c) { return reinterpret_cast<AcmState*>(c->decoder_state); }
const AcmState* State(const SoundConverter* c) { return reinterpret_cast<const AcmState*>(c->decoder_state); }

bool ReadExact(SoundConverter* c, void* destination, size_t bytes) {
  return c->source.ops.read(destination, 1, bytes, c->source.stream) == bytes;
}
bool SeekTo(SoundConverter* c, int64_t position) { return c->source.ops.seek(c->source.stream, position, 0) == 0; }
int64_t Tell(SoundConverter* c) { return c->source.ops.tell(c->source.stream); }

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

void Release(SoundConverter* c) {
  AcmState* s = State(c);
  platform::AcmStreamClose(s->main);
  platform::AcmStreamClose(s->ahead);
  ZIDIV_FREE(s->compressed);
  ZIDIV_FREE(s->ahead_scratch);
  ZIDIV_FREE(s->format);
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
}

int Fail(SoundConverter* c) {
  Release(c);
  return -1;
}

uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void SetPcmOutFormat(SoundConverter* c, const platform::AcmPcmFormat& pcm) {
  c->out_format = SoundFormat{};
  c->out_format.tag = kSoundFormatTagPcm;
  c->out_format.channels = pcm.channels;
  c->out_format.samples_per_second = pcm.rate;
  c->out_format.average_bytes_per_second = pcm.average_bytes_per_second;
  c->out_format.block_align = pcm.block_align;
  c->out_format.bits_per_sample = 16;
}

platform::AcmStream* OpenStream(const AcmState* s) { return platform::AcmStreamOpen(s->format, s->format_size); }

// Converts one piece of up to 2,048 source bytes from read into destination (capacity bytes).
// Source used and output made come back through the pointers; false when the codec fails.
bool ConvertPiece(AcmState* s, platform::AcmStream* stream, int64_t* read, uint8_t* destination, int64_t capacity,
                  int64_t* made) {
  const int64_t left = s->compressed_size - *read;
  const uint32_t take = static_cast<uint32_t>(std::min(left, kPieceBytes));
  uint32_t used = 0, out = 0;
  if (platform::AcmStreamConvert(stream, take == 0 ? nullptr : s->compressed + *read, take, destination,
                                 static_cast<uint32_t>(capacity), &used, &out) != 0) {
    return false;
  }
  *read += used;
  *made = out;
  return true;
}

}  // namespace sound_acm

int ParseMp3FrameHeader(const uint8_t b[4], Mp3FrameHeader* h) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return -2;
  const int version_bits = (b[1] >> 3) & 3, layer_bits = (b[1] >> 1) & 3;
  if (version_bits == 1 || layer_bits == 0) return -1;
  const int bitrate_index = b[2] >> 4, rate_index = (b[2] >> 2) & 3;
  // Index 15 is invalid; index 0 is the free format, whose frame length the header does not
  // give: refused, since the walk could not step over such frames.
  if (bitrate_index == 15 || bitrate_index == 0 || rate_index == 3) return -1;
  static const int kBitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  h->version = version_bits == 3 ? 0 : version_bits == 2 ? 1 : 2;
  h->layer = 3 - layer_bits;
  h->bitrate_index = bitrate_index;
  h->rate_index = rate_index;
  h->padding = (b[2] >> 1) & 1;
  h->channels = (b[3] & 0xC0) == 0xC0 ? 1 : 2;
  h->sample_rate = kRates[h->version][rate_index];
  h->bitrate = kBitrates[h->version == 0 ? 0 : 1][h->layer][bitrate_index];
  if (h->layer == 0) {
    h->samples_per_frame = 384;
    h->frame_length = (12000 * h->bitrate / h->sample_rate + h->padding) * 4;
  } else if (h->layer == 1 || h->version == 0) {
    h->samples_per_frame = 1152;
    h->frame_length = 144000 * h->bitrate / h->sample_rate + h->padding;
  } else {
    h->samples_per_frame = 576;
    h->frame_length = 72000 * h->bitrate / h->sample_rate + h->padding;
  }
  return 0;
}

namespace sound_acm {

// Frames in a row, the first included, that make a chain: each header parses, with the first
// frame's version, layer and rate, at the end of the frame before.
constexpr int kChainFrames = 4;

// Whether the frame at start (header h) starts a chain of kChainFrames frames, or, when it is the
// first thing after the tag, one that ends exactly at the limit (a file of fewer frames). The
// stream is left where it stood.
bool StartsFrameChain(SoundConverter* c, int64_t start, const Mp3FrameHeader& h, int64_t limit, int64_t tag) {
  const int64_t resume = Tell(c);
  bool chained = false;
  int64_t at = start + h.frame_length;
  for (int count = 1;; ++count) {
    if (count == kChainFrames || (at == limit && start == tag)) {
      chained = true;
      break;
    }
    uint8_t b[4];
    Mp3FrameHeader next{};
    if (at + 4 > limit || !SeekTo(c, at) || !ReadExact(c, b, 4) || ParseMp3FrameHeader(b, &next) != 0 ||
        next.frame_length == 0 || next.version != h.version || next.layer != h.layer ||
        next.sample_rate != h.sample_rate) {
      break;
    }
    at += next.frame_length;
  }
  SeekTo(c, resume);
  return chained;
}

// The codec binding, loaded by the converter module's start.
std::atomic<int> g_binding_loaded{0};

int SetupMp3(SoundConverter* c) {
  AcmState* s = State(c);
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  if (g_binding_loaded.load() == 0) return -1;
  if (c->source.ops.seek(c->source.stream, 0, 2) != 0) return -1;
  const int64_t file_size = Tell(c);
  if (file_size <= 0 || !SeekTo(c, 0)) return -1;
  // ID3v2 at the start, ID3v1 at the end.
  int64_t tag = 0;
  uint8_t id3[10];
  if (file_size >= 10 && ReadExact(c, id3, 10) && std::memcmp(id3, "ID3", 3) == 0) {
    tag = ((id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F)) + 10;
    if (id3[3] == 4 && (id3[5] & 0x10) != 0) tag += 10;
  }
  int64_t trailer = 0;
  if (file_size > 128) {
    char tail[3];
    if (SeekTo(c, file_size - 128) && ReadExact(c, tail, 3) && std::memcmp(tail, "TAG", 3) == 0) trailer = 128;
  }
  const int64_t limit = file_size - trailer;
  // Two passes: the first finds the highest sample rate, the second starts at the first frame
  // of that rate and counts the samples.
  Mp3FrameHeader first{};
  int64_t first_position = -1, audio_end = -1, highest_rate = 0, last_end = -1;
  bool walk_ended = false;
  for (int pass = 0; pass < 2 && !walk_ended; ++pass) {
    if (!SeekTo(c, tag)) return -1;
    s->sample_count = 0;
    bool chosen = false;
    // The second pass chooses the first frame afresh: none, unless one starts a chain.
    if (pass == 1) first_position = -1;
    for (;;) {
      uint8_t b[4];
      if (!ReadExact(c, b, 1)) {
        walk_ended = true;
        break;
      }
      if (b[0] != 0xFF) continue;
      if (!ReadExact(c, b + 1, 1)) {
        walk_ended = true;
        break;
      }
      if ((b[1] & 0xE0) != 0xE0) continue;
      if (!ReadExact(c, b + 2, 2)) {
        walk_ended = true;
        break;
      }
      Mp3FrameHeader h{};
      if (ParseMp3FrameHeader(b, &h) != 0 || h.frame_length == 0) return -1;
      const int64_t start = Tell(c) - 4;
      if (pass == 0) {
        // The first frame is the first header that starts a chain of frames (see below).
        if (!chosen && StartsFrameChain(c, start, h, limit, tag)) first = h, first_position = start, chosen = true;
        highest_rate = std::max<int64_t>(highest_rate, h.sample_rate);
      } else if (!chosen) {
        if (h.sample_rate == highest_rate) {
          // Data is taken as MPEG audio only from a frame that starts a chain of frames; a
          // header that starts none is not a frame: the scan goes on from the byte after it.
          if (!StartsFrameChain(c, start, h, limit, tag)) {
            if (!SeekTo(c, start + 1)) return -1;
            continue;
          }
          first = h, first_position = start, chosen = true;
        }
      } else if (h.channels != first.channels || h.sample_rate != first.sample_rate) {
        return -1;
      }
      // A frame cut by the end of the data (or by the trailer) decodes to nothing, and so does a
      // frame ahead of the first (decoding starts at the first frame): only whole frames from
      // the first on count, so that the total size is what the data gives.
      const int64_t end = start + h.frame_length;
      if (chosen && end <= limit) s->sample_count += h.samples_per_frame;
      last_end = end;
      if (end < limit) {
        if (!SeekTo(c, start + h.frame_length)) return -1;
        continue;
      }
      audio_end = std::min(end, limit);
      break;
    }
    // The data ran out inside the walk: the audio ends with the last frame found.
    if (walk_ended) audio_end = std::min(last_end, limit);
  }
  if (first_position < 0 || audio_end <= first_position) return -1;
  // The Layer-3 source format of the first frame.
  s->format = static_cast<uint8_t*>(ZIDIV_ALLOC_ZEROED(kMp3FormatBytes));
  if (s->format == nullptr) return Fail(c);
  s->format_size = kMp3FormatBytes;
  uint8_t* f = s->format;
  Put16(f, platform::kAcmTagMpegLayer3);
  Put16(f + 2, static_cast<uint32_t>(first.channels));
  Put32(f + 4, static_cast<uint32_t>(first.sample_rate));
  Put32(f + 8, static_cast<uint32_t>(first.bitrate * 1000 / 8));
  Put16(f + 12, 1);
  Put16(f + 14, 0);
  Put16(f + 16, 12);
  Put16(f + 18, 1);
  Put32(f + 20, static_cast<uint32_t>(first.padding));
  Put16(f + 24, static_cast<uint32_t>(first.frame_length));
  Put16(f + 26, 1);
  Put16(f + 28, 700);
  c->data_start = first_position;
  c->data_size = audio_end - first_position;
  platform::AcmPcmFormat pcm;
  if (platform::AcmFormatSuggest(s->format, s->format_size, &pcm) != 0) return Fail(c);
  SetPcmOutFormat(c, pcm);
  s->compressed_size = c->data_size;
  s->compressed = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(s->compressed_size)));
  if (s->compressed == nullptr || !SeekTo(c, first_position) ||
      !ReadExact(c, s->compressed, static_cast<size_t>(s->compressed_size)) || !SeekTo(c, first_position)) {
    return Fail(c);
  }
  s->main = OpenStream(s);
  s->ahead = OpenStream(s);
  if (s->main == nullptr || s->ahead == nullptr) return Fail(c);
  c->block_size = static_cast<int64_t>(static_cast<uint32_t>(pcm.average_bytes_per_second * 4ull / 3));
  s->ahead_scratch = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(c->block_size)));
  if (s->ahead_scratch == nullptr) return Fail(c);
  c->kind = kSoundConvertAcm;
  return 0;
}

int SetupWave(SoundConverter* c) {
  AcmState* s = State(c);
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->sample_count = -1;
  if (g_binding_loaded.load() == 0) return -1;
  if (c->source.ops.seek(c->source.stream, 0, 2) != 0) return -1;
  const int64_t file_size = Tell(c);
  if (file_size < 12 || !SeekTo(c, 0)) return -1;
  uint8_t head[12];
  if (!ReadExact(c, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  // Every chunk body is bounded by the bytes the file has left, so that a damaged size can
  // neither ask for more memory nor point past the end.
  uint8_t chunk[8];
  if (!ReadExact(c, chunk, 8)) return -1;
  if (std::memcmp(chunk, "bext", 4) == 0) {
    const int64_t body = Get32(chunk + 4);
    if (body > file_size - Tell(c) || !SeekTo(c, Tell(c) + body) || !ReadExact(c, chunk, 8)) return -1;
  }
  if (std::memcmp(chunk, "fmt ", 4) != 0) return -1;
  const int64_t format_size = Get32(chunk + 4);
  c->format_chunk_position = Tell(c);
  c->format_chunk_size = format_size;
  if (format_size < kPlainFormatBytes || format_size > file_size - c->format_chunk_position) return -1;
  // A record without the extra-size field (16 bytes) is held with it, as 0.
  const int64_t held = std::max<int64_t>(format_size, kSoundFormatBytes);
  s->format = static_cast<uint8_t*>(ZIDIV_ALLOC_ZEROED(static_cast<size_t>(held)));
  if (s->format == nullptr) return -1;
  s->format_size = static_cast<uint32_t>(held);
  if (!ReadExact(c, s->format, static_cast<size_t>(format_size))) return Fail(c);
  // Plain PCM of 16 bytes: its bits per sample follow from the block align.
  if (format_size == kPlainFormatBytes && (s->format[0] | s->format[1] << 8) == kSoundFormatTagPcm) {
    const uint32_t channels = s->format[2] | s->format[3] << 8, block_align = s->format[12] | s->format[13] << 8;
    if (channels != 0) Put16(s->format + 14, block_align / channels * 8);
  }
  if (format_size & 1) SeekTo(c, Tell(c) + 1);
  int64_t data_size = -1;
  for (;;) {
    const int64_t at = Tell(c);
    if (at < 0 || at + 8 > file_size || !ReadExact(c, chunk, 8)) return Fail(c);
    const int64_t body = Get32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      data_size = std::min(body, file_size - at - 8);
      break;
    }
    if (body + (body & 1) > file_size - at - 8 || !SeekTo(c, at + 8 + body + (body & 1))) return Fail(c);
  }
  c->data_start = Tell(c);
  c->data_size = data_size;
  platform::AcmPcmFormat pcm;
  if (platform::AcmFormatSuggest(s->format, s->format_size, &pcm) != 0) return Fail(c);
  SetPcmOutFormat(c, pcm);
  s->compressed_size = data_size;
  s->compressed = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(std::max<int64_t>(data_size, 1))));
  if (s->compressed == nullptr || !ReadExact(c, s->compressed, static_cast<size_t>(data_size)) ||
      !SeekTo(c, c->data_start)) {
    return Fail(c);
  }
  s->main = OpenStream(s);
  s->ahead = OpenStream(s);
  if (s->main == nullptr || s->ahead == nullptr) return Fail(c);
  c->block_size = pcm.average_bytes_per_second;
  s->ahead_scratch = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(c->block_size)));
  if (s->ahead_scratch == nullptr) return Fail(c);
  c->kind = kSoundConvertAcm;
  return 0;
}

int Step(SoundConverter* c) {
  AcmState* s = State(c);
  const int64_t hint = c->loop_back_hint;
  if (hint != s->ahead_output) {
    if (s->ahead_output > hint) {
      platform::AcmStreamClose(s->ahead);
      s->ahead = OpenStream(s);
      s->ahead_read = s->ahead_output = 0;
    }
    if (s->ahead != nullptr && hint - kAheadMargin > s->ahead_output && s->ahead_read < s->compressed_size) {
      int64_t made = 0;
      const int64_t room = std::min<int64_t>(c->block_size, hint - s->ahead_output);
      if (!ConvertPiece(s, s->ahead, &s->ahead_read, s->ahead_scratch, room, &made)) return -1;
      s->ahead_output += made;
    }
  }
  // A piece that gives no output ends the data only once all input is used and the codec has
  // given back what it held.
  for (;;) {
    const bool input_left = s->main_read < s->compressed_size;
    int64_t made = 0;
    if (!ConvertPiece(s, s->main, &s->main_read, c->block, c->block_size, &made)) return -1;
    c->block_valid = made;
    if (made > 0) return 0;
    if (!input_left) {
      c->block_valid = 0;
      return -1;
    }
  }
}

int Seek(SoundConverter* c, int64_t sample) {
  AcmState* s = State(c);
  const int64_t target = sample * c->out_format.block_align;
  if (target >= c->position && target <= c->position + c->block_valid) {
    const int64_t d = target - c->position;
    c->block_valid -= d;
    c->block_consumed += d;
    c->position = target;
    return 0;
  }
  if (target < c->position) {
    if (target >= s->ahead_output && s->ahead != nullptr) {
      std::swap(s->main, s->ahead);
      s->main_read = s->ahead_read;
      c->position = s->ahead_output;
      c->block_valid = c->block_consumed = 0;
      platform::AcmStreamClose(s->ahead);
      s->ahead = OpenStream(s);
      s->ahead_read = s->ahead_output = 0;
    } else {
      platform::AcmStreamClose(s->main);
      s->main = OpenStream(s);
      if (s->main == nullptr) return -1;
      SeekTo(c, c->data_start);
      s->main_read = 0;
      c->block_valid = c->block_consumed = c->position = 0;
    }
  }
  while (c->position + c->block_valid < target) {
    c->position += c->block_valid;
    c->block_valid = c->block_consumed = 0;
    if (Step(c) != 0) {
      c->block_valid = 0;
      return 0;
    }
  }
  const int64_t d = target - c->position;
  c->block_valid -= d;
  c->block_consumed += d;
  c->position = target;
  return 0;
}

int64_t DestSize(const SoundConverter* c) {
  const AcmState* s = State(c);
  if (s->sample_count != -1) return s->sample_count * c->out_format.block_align;
  return platform::AcmStreamSize(s->main, static_cast<uint32_t>(s->compressed_size));
}

void Terminate(SoundConverter* c) { Release(c); }

}  // namespace sound_acm

int InitializeSoundConvertPlatform() {
  if (sound_acm::g_binding_loaded.load() != 0) return 0;
  if (!platform::AcmAvailable()) return -1;
  sound_acm::g_binding_loaded.store(1);
  return 0;
}

int TerminateSoundConvertPlatform() {
  sound_acm::g_binding_loaded.store(0);
  return 0;
}

}  // namespace ZiDiv
