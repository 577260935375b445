#include "media/sound/sound_converter.h"

#include <cstring>

#include "media/core/memory.h"

namespace ZiDiv {

namespace sound_converter_detail {

uint32_t Read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool ReadAt(const StreamData& d, int64_t offset, void* destination, size_t bytes) {
  if (d.ops.seek(d.stream, offset, 0) != 0) return false;
  return d.ops.read(destination, 1, bytes, d.stream) == bytes;
}

int64_t StreamSize(const StreamData& d) {
  if (d.ops.seek(d.stream, 0, 2) != 0) return -1;
  const int64_t size = d.ops.tell(d.stream);
  d.ops.seek(d.stream, 0, 0);
  return size;
}

// Reads the fmt chunk body; an extensible format is taken by its sub-format's tag.
bool ParseFormat(const uint8_t* body, uint32_t size, SoundFormat* format) {
  if (size < 16) return false;
  format->tag = Read16(body);
  format->channels = Read16(body + 2);
  format->samples_per_second = Read32(body + 4);
  format->average_bytes_per_second = Read32(body + 8);
  format->block_align = Read16(body + 12);
  format->bits_per_sample = Read16(body + 14);
  format->extra_size = 0;
  if (format->tag == 0xFFFE) {
    if (size < 40) return false;
    format->tag = Read16(body + 24);  // the sub-format GUID starts with the plain tag
  }
  return true;
}

}  // namespace sound_converter_detail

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

int SoundConverter_Setup(SoundConverter* c, const StreamData* data, int, int, int) {
  using namespace sound_converter_detail;
  std::memset(c, 0, sizeof(*c));
  c->loop_position = c->loop_start = -1;
  const StreamData d = *data;
  const int64_t size = StreamSize(d);
  uint8_t head[12];
  if (size < 12 || !ReadAt(d, 0, head, 12)) return -1;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  bool have_format = false, have_data = false;
  int64_t offset = 12;
  while (offset + 8 <= size) {
    uint8_t chunk[8];
    if (!ReadAt(d, offset, chunk, 8)) break;
    const uint32_t chunk_size = Read32(chunk + 4);
    const int64_t body = offset + 8;
    const int64_t available = size - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t format_body[40] = {};
      const uint32_t take = chunk_size < 40 ? chunk_size : 40;
      if (take > available || !ReadAt(d, body, format_body, take)) return -1;
      if (!ParseFormat(format_body, take, &c->format)) return -1;
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !have_data) {
      c->data_offset = body;
      // A data chunk that claims more than the file holds ends with the file.
      c->data_size = chunk_size < available ? chunk_size : available;
      have_data = true;
    } else if (std::memcmp(chunk, "smpl", 4) == 0 && chunk_size >= 36 + 24 && available >= 36 + 24) {
      uint8_t sampler[36 + 24];
      if (ReadAt(d, body, sampler, sizeof(sampler)) && Read32(sampler + 28) > 0) {
        const int64_t start = Read32(sampler + 36 + 8), end = Read32(sampler + 36 + 12);
        if (start <= end) {
          c->loop_position = start;
          c->loop_start = end + 1;  // the loop's last sample is played before the jump
        }
      }
    }
    offset = body + chunk_size + (chunk_size & 1);
  }
  if (!have_format || !have_data || !IsUsableSoundFormat(c->format)) return -1;
  c->format.average_bytes_per_second = c->format.samples_per_second * c->format.block_align;
  c->data_size -= c->data_size % c->format.block_align;
  const int64_t frames = c->data_size / c->format.block_align;
  if (c->loop_start > frames) c->loop_position = c->loop_start = -1;
  c->stream = d;
  c->kind = 1;
  return 0;
}

int SoundConverter_Terminate(SoundConverter* c) {
  c->kind = 0;
  return 0;
}

int SoundConverter_Run(SoundConverter* c, void* destination, int bytes) {
  if (c->kind == 0 || bytes <= 0) return 0;
  int64_t want = bytes - bytes % c->format.block_align;
  if (want > c->data_size - c->position) want = c->data_size - c->position;
  if (want <= 0) return 0;
  if (c->stream.ops.seek(c->stream.stream, c->data_offset + c->position, 0) != 0) return 0;
  size_t got = c->stream.ops.read(destination, 1, static_cast<size_t>(want), c->stream.stream);
  got -= got % c->format.block_align;
  c->position += static_cast<int64_t>(got);
  return static_cast<int>(got);
}

int SoundConverter_DecodeAll(SoundConverter* c, SoundFormat* format, void** data, int64_t* size) {
  if (c->kind == 0) return -1;
  void* memory = ZIDIV_ALLOC(static_cast<size_t>(c->data_size) + 1);
  if (memory == nullptr) return -1;
  c->position = 0;
  int64_t done = 0;
  while (done < c->data_size) {
    const int64_t step = c->data_size - done < (1 << 30) ? c->data_size - done : (1 << 30);
    const int got = SoundConverter_Run(c, static_cast<uint8_t*>(memory) + done, static_cast<int>(step));
    if (got <= 0) break;
    done += got;
  }
  if (done != c->data_size) {
    ZIDIV_FREE(memory);
    return -1;
  }
  *format = c->format;
  *data = memory;
  *size = done;
  return 0;
}

int64_t SoundConverter_GetDestSize(const SoundConverter* c) { return c->kind != 0 ? c->data_size : 0; }

const SoundFormat* SoundConverter_GetFormat(const SoundConverter* c) { return &c->format; }

int SoundConverter_GetLoopArea(const SoundConverter* c, int64_t* loop_position, int64_t* loop_start) {
  *loop_position = c->loop_position;
  *loop_start = c->loop_start;
  return c->loop_position >= 0 ? 0 : -1;
}

int SoundConverter_IsEnd(const SoundConverter* c) {
  return c->kind == 0 || c->position >= c->data_size ? 1 : 0;
}

int SoundConverter_SetSampleTime(SoundConverter* c, int64_t sample) {
  if (c->kind == 0 || sample < 0) return -1;
  const int64_t frames = c->data_size / c->format.block_align;
  c->position = (sample < frames ? sample : frames) * c->format.block_align;
  return 0;
}

int SoundConverter_StoreSampleOffset(SoundConverter* c, int64_t sample) {
  if (c->kind == 0) return -1;
  c->stored_offset = sample * c->format.block_align;
  return 0;
}

}  // namespace ZiDiv
