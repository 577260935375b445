#include "media/sound/sound_converter.h"
#include "media/sound/sound_converter_mf.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/core/memory.h"

namespace ZiDiv {

namespace sound_wave {

uint32_t Read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint64_t Read64(const uint8_t* p) { return Read32(p) | static_cast<uint64_t>(Read32(p + 4)) << 32; }

struct WaveState {
  uint8_t* float_block;
  int64_t float_block_size;
  int64_t loop_start;
  int64_t loop_end;
  SoundFormat source_format;
  int64_t stream_size;
};
static_assert(sizeof(WaveState) <= kSoundConverterStateBytes);

WaveState* State(SoundConverter* c) { return reinterpret_cast<WaveState*>(c->decoder_state); }
const WaveState* State(const SoundConverter* c) { return reinterpret_cast<const WaveState*>(c->decoder_state); }

int64_t Tell(const SoundConverter* c) { return c->source.ops.tell(c->source.stream); }
bool SeekTo(const SoundConverter* c, int64_t offset) { return c->source.ops.seek(c->source.stream, offset, 0) == 0; }
size_t ReadBytes(const SoundConverter* c, void* destination, size_t bytes) {
  return bytes == 0 ? 0 : c->source.ops.read(destination, 1, bytes, c->source.stream);
}

// Scans chunk headers from the current position for the identifier; on success the stream
// stands at the body and the body size is returned. Chunks whose body runs past the stream's
// end stop the scan, as does the position limit (chunks must start below it). In an RF64
// file a "data" chunk is skipped by the 64-bit size when rf64_data_size is 0 or more.
bool ScanChunk(SoundConverter* c, const char* id, int64_t limit, int64_t rf64_data_size, uint64_t* size) {
  const int64_t end = State(c)->stream_size;
  for (;;) {
    const int64_t at = Tell(c);
    if (at < 0 || at + 8 > end || at >= limit) return false;
    uint8_t header[8];
    if (ReadBytes(c, header, 8) != 8) return false;
    uint64_t body = Read32(header + 4);
    if (std::memcmp(header, id, 4) == 0) {
      *size = body;
      return true;
    }
    if (rf64_data_size >= 0 && std::memcmp(header, "data", 4) == 0) body = static_cast<uint64_t>(rf64_data_size);
    const uint64_t skip = body + (body & 1);
    if (skip > static_cast<uint64_t>(end - at - 8)) return false;
    if (!SeekTo(c, at + 8 + static_cast<int64_t>(skip))) return false;
  }
}

void Release(SoundConverter* c) {
  WaveState* w = State(c);
  if (w->float_block != nullptr) ZIDIV_FREE(w->float_block);
  w->float_block = nullptr;
}

int Setup(SoundConverter* c) {
  WaveState* w = State(c);
  std::memset(w, 0, sizeof(*w));
  w->loop_start = w->loop_end = -1;
  const int64_t start = Tell(c);
  if (start < 0 || c->source.ops.seek(c->source.stream, 0, 2) != 0) return -1;
  w->stream_size = Tell(c);
  if (w->stream_size < 12 || !SeekTo(c, start)) return -1;
  uint8_t head[12];
  if (ReadBytes(c, head, 12) != 12) return -1;
  const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
  if (!rf64 && std::memcmp(head, "RIFF", 4) != 0) return -1;
  if (std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  const int64_t first_chunk = Tell(c);
  const int64_t no_limit = INT64_MAX;
  uint64_t size = 0;
  int64_t rf64_data_size = -1;
  if (rf64) {
    uint8_t ds64[28];
    if (!ScanChunk(c, "ds64", no_limit, -1, &size) || size < 28 || ReadBytes(c, ds64, 28) != 28) return -1;
    rf64_data_size = static_cast<int64_t>(Read64(ds64 + 8) & INT64_MAX);
    // Scanning goes on right after the fields used; a longer table is skipped as chunk bytes.
    if (size > 28 && !SeekTo(c, Tell(c) + static_cast<int64_t>(size - 28 + (size & 1)))) return -1;
  }
  if (!ScanChunk(c, "fmt ", no_limit, rf64_data_size, &size)) return -1;
  const int64_t body_at = Tell(c);
  // The body must lie inside the stream: a damaged size cannot ask for more memory than that.
  if (size < 16 || static_cast<int64_t>(size) > w->stream_size - body_at) return -1;
  uint8_t* body = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(size)));
  if (body == nullptr) return -1;
  c->format_chunk_position = body_at;
  c->format_chunk_size = static_cast<int64_t>(size);
  std::memset(&c->out_format, 0, sizeof(c->out_format));
  if (ReadBytes(c, body, static_cast<size_t>(size)) != size) {
    ZIDIV_FREE(body);
    return -1;
  }
  std::memcpy(&w->source_format, body, size < 18 ? static_cast<size_t>(size) : 18);
  if (size < 18) w->source_format.extra_size = 0;
  const SoundFormat source = w->source_format;
  ZIDIV_FREE(body);
  const uint16_t tag = source.tag;
  if (tag == kSoundFormatTagPcm) {
    c->out_format = source;
    if (size == 16) {
      c->out_format.bits_per_sample = source.channels == 0 ? 0 : static_cast<uint16_t>(source.block_align / source.channels * 8);
      c->out_format.extra_size = 0;
    }
    if (!IsUsableSoundFormat(c->out_format)) return -1;
    // Blocks are sized from the format's own numbers, never from a stored rate that disagrees.
    c->out_format.average_bytes_per_second = c->out_format.samples_per_second * c->out_format.block_align;
  } else if (tag == kSoundFormatTagFloat) {
    SoundFormat check = source;
    check.bits_per_sample = 32;
    check.block_align = static_cast<uint16_t>(source.channels * 4);
    // A frame must hold its channels' floats; the conversion reads them from each frame's start.
    if (!IsUsableSoundFormat(check) || source.block_align < check.block_align) return -1;
    c->out_format.tag = kSoundFormatTagPcm;
    c->out_format.channels = source.channels;
    c->out_format.samples_per_second = source.samples_per_second;
    c->out_format.bits_per_sample = 16;
    c->out_format.block_align = static_cast<uint16_t>(source.channels * 16 / 8);
    c->out_format.average_bytes_per_second = c->out_format.block_align * source.samples_per_second;
    c->out_format.extra_size = 0;
    w->float_block_size = static_cast<int64_t>(source.block_align) * source.samples_per_second;
  } else {
    return -1;
  }
  if (!ScanChunk(c, "data", no_limit, -1, &size)) return Release(c), -1;
  c->data_start = Tell(c);
  int64_t data_size = rf64 ? rf64_data_size : static_cast<int64_t>(size);
  const int64_t left = w->stream_size - c->data_start;
  // A data chunk claiming more than the stream holds ends with the stream.
  if (data_size > left) data_size = left;
  c->data_size = data_size - data_size % c->out_format.block_align;
  c->block_size = c->out_format.average_bytes_per_second;
  if (tag == kSoundFormatTagFloat) {
    // A second of float data, but no more whole frames than the data holds: a frame width that a
    // damaged header claims cannot ask for gigabytes.
    const int64_t source_align = source.block_align;
    const int64_t frames_held = c->data_size / source_align + 1;
    if (w->float_block_size > frames_held * source_align) w->float_block_size = frames_held * source_align;
    w->float_block = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(w->float_block_size)));
    if (w->float_block == nullptr) return -1;
  }
  // The loop: a "smpl" chunk after the data, else one before it.
  const int64_t data_chunk_size = rf64 ? rf64_data_size : static_cast<int64_t>(size);
  bool found = false;
  // A data chunk that runs to the stream's end or past it leaves nothing after it to search (an
  // RF64 size may be near the largest 64-bit value: compared, never added).
  const int64_t after_data_left = w->stream_size - c->data_start;
  if (data_chunk_size < after_data_left &&
      data_chunk_size + (data_chunk_size & 1) <= after_data_left &&
      SeekTo(c, c->data_start + data_chunk_size + (data_chunk_size & 1)))
    found = ScanChunk(c, "smpl", no_limit, rf64_data_size, &size);
  if (!found && SeekTo(c, first_chunk)) found = ScanChunk(c, "smpl", c->data_start, rf64_data_size, &size);
  if (found && size >= 60 && static_cast<int64_t>(size) <= w->stream_size - Tell(c)) {
    uint8_t sampler[52];
    if (ReadBytes(c, sampler, sizeof(sampler)) == sizeof(sampler)) {
      w->loop_start = Read32(sampler + 44);
      w->loop_end = Read32(sampler + 48);
    }
  }
  if (!SeekTo(c, c->data_start)) return Release(c), -1;
  c->kind = kSoundConvertWave;
  return 0;
}

int64_t Remaining(const SoundConverter* c) {
  const int64_t at = Tell(c);
  if (at < c->data_start) return 0;
  const int64_t left = c->data_size - (at - c->data_start);
  return left > 0 ? left : 0;
}

int Step(SoundConverter* c) {
  WaveState* w = State(c);
  const int64_t remaining = Remaining(c);
  if (remaining == 0) return -1;
  if (w->source_format.tag == kSoundFormatTagPcm) {
    const int64_t n = remaining < c->block_size ? remaining : c->block_size;
    const size_t got = ReadBytes(c, c->block, static_cast<size_t>(n));
    // Only bytes actually read count: a stream shorter than it claims ends on a read of 0.
    if (got == 0) return -1;
    c->block_valid = static_cast<int64_t>(got);
    return 0;
  }
  const int64_t n = remaining < w->float_block_size ? remaining : w->float_block_size;
  const size_t got = ReadBytes(c, w->float_block, static_cast<size_t>(n));
  const int source_align = w->source_format.block_align;
  const int64_t frames = static_cast<int64_t>(got) / source_align;
  if (frames == 0) return -1;
  const int channels = c->out_format.channels;
  int16_t* out = reinterpret_cast<int16_t*>(c->block);
  for (int64_t f = 0; f < frames; ++f) {
    const uint8_t* frame = w->float_block + f * source_align;
    for (int ch = 0; ch < channels; ++ch) {
      float value;
      std::memcpy(&value, frame + ch * 4, 4);
      const double scaled = static_cast<double>(value) * 32768.0;
      int16_t sample;
      if (!(scaled > -32768.0)) {
        sample = scaled != scaled ? 0 : -32768;
      } else if (scaled > 32767.0) {
        sample = 32767;
      } else {
        sample = static_cast<int16_t>(static_cast<int>(scaled));
      }
      *out++ = sample;
    }
  }
  c->block_valid = frames * c->out_format.block_align;
  return 0;
}

int Seek(SoundConverter* c, int64_t sample) {
  const WaveState* w = State(c);
  if (sample < 0) sample = 0;
  const int64_t frames = c->data_size / w->source_format.block_align + 1;
  if (sample > frames) sample = frames;  // past the end: the next step finds nothing left
  SeekTo(c, c->data_start + sample * w->source_format.block_align);
  c->position = sample * c->out_format.block_align;
  c->block_valid = c->block_consumed = 0;
  return 0;
}

int64_t DestSize(const SoundConverter* c) {
  const uint16_t tag = State(c)->source_format.tag;
  if (tag == kSoundFormatTagPcm) return c->data_size;
  if (tag == kSoundFormatTagFloat) return c->data_size / 2;
  return -1;
}

}  // namespace sound_wave

bool IsUsableSoundFormat(const SoundFormat& f) {
  if (f.channels == 0 || f.samples_per_second == 0 || f.bits_per_sample == 0 || f.block_align == 0) return false;
  // Rings and fills are sized in seconds of data: a damaged rate or channel count would ask for
  // gigabytes.
  if (f.samples_per_second > kSoundRateLimit || f.channels > kSoundChannelLimit) return false;
  if (f.tag == kSoundFormatTagPcm) {
    if (f.bits_per_sample != 8 && f.bits_per_sample != 16 && f.bits_per_sample != 24 && f.bits_per_sample != 32) return false;
  } else if (f.tag == kSoundFormatTagFloat) {
    if (f.bits_per_sample != 32) return false;
  } else {
    return false;
  }
  return f.block_align == f.channels * (f.bits_per_sample / 8);
}

namespace sound_front {

bool Rewind(SoundConverter* c) { return c->source.ops.seek(c->source.stream, 0, 0) == 0; }

void ReleaseDecoder(SoundConverter* c) {
  switch (c->kind) {
    case kSoundConvertWave: sound_wave::Release(c); break;
    case kSoundConvertOggVorbis: sound_ogg::TerminateVorbis(c); break;
    case kSoundConvertOpus: sound_ogg::TerminateOpus(c); break;
    case kSoundConvertAcm: sound_acm::Terminate(c); break;
    case kSoundConvertDirectShow: sound_dshow::Terminate(c); break;
    case kSoundConvertMediaFoundation: sound_mf::Terminate(c); break;
    default: break;
  }
}

int Step(SoundConverter* c) {
  switch (c->kind) {
    case kSoundConvertWave: return sound_wave::Step(c);
    case kSoundConvertOggVorbis: return sound_ogg::StepVorbis(c);
    case kSoundConvertOpus: return sound_ogg::StepOpus(c);
    case kSoundConvertAcm: return sound_acm::Step(c);
    case kSoundConvertDirectShow: return sound_dshow::Step(c);
    case kSoundConvertMediaFoundation: return sound_mf::Step(c);
    default: return -1;
  }
}

}  // namespace sound_front

int SoundConverter_Setup(SoundConverter* c, const StreamData* data, int flags, int ogg_bytes_per_sample,
                         int alternate_vorbis) {
  using namespace sound_front;
  std::memset(static_cast<void*>(c), 0, sizeof(*c));
  c->kind = -1;
  c->ogg_bytes_per_sample = ogg_bytes_per_sample == 1 ? 1 : 2;
  c->use_alternate_vorbis_reader = alternate_vorbis;
  c->source = *data;
  c->loop_back_hint = 0;
  if (!Rewind(c)) return -1;
  bool accepted = false;
  if ((flags & kSoundConvertSkipWave) == 0) {
    accepted = sound_wave::Setup(c) == 0;
    if (!accepted) Rewind(c);
  }
  if (!accepted && (flags & kSoundConvertSkipOggVorbis) == 0) {
    accepted = sound_ogg::SetupVorbis(c) == 0;
    if (!accepted) Rewind(c);
  }
  if (!accepted && (flags & kSoundConvertSkipOpus) == 0) {
    accepted = sound_ogg::SetupOpus(c) == 0;
    if (!accepted) Rewind(c);
  }
  if (!accepted && (flags & kSoundConvertSkipAcmWave) == 0) {
    accepted = sound_acm::SetupWave(c) == 0;
    if (!accepted) Rewind(c);
  }
  // MP3 positions the source itself.
  if (!accepted && (flags & kSoundConvertSkipAcmMp3) == 0) accepted = sound_acm::SetupMp3(c) == 0;
  // The graph decoding takes the whole file and leaves the source at its end when it fails.
  if (!accepted && (flags & kSoundConvertSkipDirectShow) == 0) accepted = sound_platform::SetupDirectShow(c) == 0;
  if (!accepted && (flags & kSoundConvertSkipMediaFoundation) == 0) {
    accepted = sound_platform::SetupMediaFoundation(c) == 0;
    if (!accepted) Rewind(c);
  }
  if (!accepted) {
    c->kind = -1;
    return -1;
  }
  c->is_set_up = c->is_end = 0;
  c->block = c->block_size > 0 ? static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(c->block_size))) : nullptr;
  if (c->block == nullptr) {
    ReleaseDecoder(c);
    return -1;
  }
  c->block_valid = c->block_consumed = c->position = 0;
  c->is_set_up = 1;
  return 0;
}

int SoundConverter_Terminate(SoundConverter* c) {
  if (c->is_set_up == 0) return -1;
  ZIDIV_FREE(c->block);
  c->block = nullptr;
  sound_front::ReleaseDecoder(c);
  c->is_set_up = 0;
  return 0;
}

int SoundConverter_Run(SoundConverter* c, void* destination, int bytes) {
  if (c->is_set_up == 0 || c->is_end == 1 || bytes <= 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(destination);
  int64_t written = 0;
  for (;;) {
    if (c->block_valid == 0) {
      c->block_consumed = 0;
      // Vorbis decodes straight into the caller's bytes when a whole block fits there, sparing
      // the copy through the block.
      if (c->kind == kSoundConvertOggVorbis && bytes - written >= c->block_size) {
        const int64_t got = sound_ogg::DecodeVorbisInto(c, out + written);
        if (got < 0) {
          c->is_end = 1;
          return static_cast<int>(written);
        }
        c->position += got;
        written += got;
        if (written == bytes) return static_cast<int>(written);
        continue;
      }
      if (sound_front::Step(c) != 0) {
        c->is_end = 1;
        return static_cast<int>(written);
      }
    }
    const int64_t wanted = bytes - written;
    const int64_t k = c->block_valid < wanted ? c->block_valid : wanted;
    std::memcpy(out + written, c->block + c->block_consumed, static_cast<size_t>(k));
    c->block_valid -= k;
    c->block_consumed += k;
    c->position += k;
    written += k;
    if (written == bytes) return static_cast<int>(written);
  }
}

namespace {

// A sample count in bytes of the output format, held within half the 64-bit range, so that the
// sums and differences taken of it stay within range: a seek or loop point a game gives past any
// sound's length stays past it.
int64_t SampleBytes(int64_t sample, uint16_t block_align) {
  constexpr int64_t kHeld = INT64_MAX / 2;
  int64_t bytes = 0;
  if (__builtin_mul_overflow(sample, int64_t{block_align}, &bytes)) return sample < 0 ? -kHeld : kHeld;
  return std::clamp(bytes, -kHeld, kHeld);
}

}  // namespace

int SoundConverter_SetSampleTime(SoundConverter* c, int64_t sample) {
  if (c->is_set_up == 0) return -1;
  const int64_t target = SampleBytes(sample, c->out_format.block_align);
  const int64_t distance = target - c->position;
  if (distance >= -15 && distance <= 15) return 0;
  int result;
  switch (c->kind) {
    case kSoundConvertWave: result = sound_wave::Seek(c, sample); break;
    case kSoundConvertOggVorbis: result = sound_ogg::SeekVorbis(c, sample); break;
    case kSoundConvertOpus: result = sound_ogg::SeekOpus(c, sample); break;
    case kSoundConvertAcm: result = sound_acm::Seek(c, sample); break;
    case kSoundConvertDirectShow: result = sound_dshow::Seek(c, sample); break;
    case kSoundConvertMediaFoundation: result = sound_mf::Seek(c, sample); break;
    default: result = -1; break;
  }
  c->is_end = 0;
  return result;
}

int SoundConverter_StoreSampleOffset(SoundConverter* c, int64_t sample) {
  c->loop_back_hint = SampleBytes(sample, c->out_format.block_align);
  return 0;
}

void SoundConverter_KeepLoopArea(SoundConverter* c, int64_t loop_start, int64_t loop_end) {
  if (c->is_set_up == 0 || c->kind != kSoundConvertWave) return;
  sound_wave::State(c)->loop_start = loop_start;
  sound_wave::State(c)->loop_end = loop_end;
}

int SoundConverter_IsEnd(const SoundConverter* c) { return c->is_end; }

const SoundFormat* SoundConverter_GetFormat(const SoundConverter* c) { return &c->out_format; }

int64_t SoundConverter_GetDestSize(const SoundConverter* c) {
  if (c->is_set_up == 0) return 0;
  switch (c->kind) {
    case kSoundConvertWave: return sound_wave::DestSize(c);
    case kSoundConvertOggVorbis: return sound_ogg::VorbisDestSize(c);
    case kSoundConvertOpus: return sound_ogg::OpusDestSize(c);
    case kSoundConvertAcm: return sound_acm::DestSize(c);
    case kSoundConvertDirectShow: return sound_dshow::DestSize(c);
    case kSoundConvertMediaFoundation: return sound_mf::DestSize(c);
    default: return 0;
  }
}

int SoundConverter_GetLoopArea(const SoundConverter* c, int64_t* loop_start, int64_t* loop_end) {
  if (loop_start != nullptr) *loop_start = -1;
  if (loop_end != nullptr) *loop_end = -1;
  if (c->is_set_up == 0) return -1;
  int64_t start = -1, end = -1;
  if (c->kind == kSoundConvertWave) {
    start = sound_wave::State(c)->loop_start;
    end = sound_wave::State(c)->loop_end;
  } else if (c->kind == kSoundConvertOggVorbis) {
    sound_ogg::VorbisLoopArea(c, &start, &end);
  } else {
    return -1;
  }
  // The area is reported as the data stores it; the loop setters judge it against the length.
  if (start < 0 || end < 0) return -1;
  if (loop_start != nullptr) *loop_start = start;
  if (loop_end != nullptr) *loop_end = end;
  return 0;
}

int SoundConverter_DecodeAll(SoundConverter* c, SoundFormat* format, void** data, int64_t* size) {
  if (c->is_set_up == 0) return -1;
  int64_t total = SoundConverter_GetDestSize(c);
  if (total < 0) total = 0;
  if (total > INT32_MAX) total = INT32_MAX;  // one Run call delivers at most that much
  const bool pcm_wave = c->kind == kSoundConvertWave && sound_wave::State(c)->source_format.tag == kSoundFormatTagPcm;
  // A PCM WAVE file's size is bounded by the stream. The other kinds' sizes come from headers and
  // durations a damaged file may set to days: their buffer starts at no more than a bounded size
  // and grows with the data decoded, up to the size claimed.
  int64_t capacity = total;
  if (!pcm_wave && capacity > kDecodeAllFirstBytes) capacity = kDecodeAllFirstBytes;
  uint8_t* memory = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(capacity) + 1));
  if (memory == nullptr) return -1;
  SoundConverter_SetSampleTime(c, 0);
  int64_t done;
  if (pcm_wave) {
    sound_wave::SeekTo(c, c->data_start);  // a step before may have read ahead of the position
    done = static_cast<int64_t>(sound_wave::ReadBytes(c, memory, static_cast<size_t>(total)));
  } else {
    done = SoundConverter_Run(c, memory, static_cast<int>(capacity));
    while (done == capacity && capacity < total) {
      const int64_t grown = capacity > total - capacity ? total : capacity * 2;
      uint8_t* larger = static_cast<uint8_t*>(ZIDIV_REALLOC(memory, static_cast<size_t>(grown) + 1));
      if (larger == nullptr) {
        ZIDIV_FREE(memory);
        return -1;
      }
      memory = larger;
      capacity = grown;
      done += SoundConverter_Run(c, memory + done, static_cast<int>(capacity - done));
    }
    if (done < capacity) {
      // What the data did not fill goes back (a failing shrink keeps the larger buffer).
      uint8_t* fitted = static_cast<uint8_t*>(ZIDIV_REALLOC(memory, static_cast<size_t>(done) + 1));
      if (fitted != nullptr) memory = fitted;
    }
  }
  *format = c->out_format;
  *data = memory;
  *size = done;
  return 0;
}

}  // namespace ZiDiv
