// The Ogg Vorbis and Opus decoders of the sound converter. Both read through the converter's
// StreamData by callbacks, so packed archives and memory images work alike.
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "media/core/memory.h"
#include "media/sound/sound_converter.h"

namespace ZiDiv::sound_ogg {

namespace {

struct VorbisState {
  int opened;
  OggVorbis_File* file;
  int bytes_per_sample;
  int64_t loop_start;
  int64_t loop_end;
};

struct OpusState {
  int opened;
  OggOpusFile* file;
  int frame_bytes;
};
static_assert(sizeof(VorbisState) <= kSoundConverterStateBytes && sizeof(OpusState) <= kSoundConverterStateBytes);

VorbisState* Vorbis(SoundConverter* c) { return reinterpret_cast<VorbisState*>(c->decoder_state); }
const VorbisState* Vorbis(const SoundConverter* c) { return reinterpret_cast<const VorbisState*>(c->decoder_state); }
OpusState* Opus(SoundConverter* c) { return reinterpret_cast<OpusState*>(c->decoder_state); }
const OpusState* Opus(const SoundConverter* c) { return reinterpret_cast<const OpusState*>(c->decoder_state); }

size_t OggSourceRead(void* buffer, size_t size, size_t count, void* source) {
  if (source == nullptr) return static_cast<size_t>(-1);
  const StreamData* d = static_cast<const StreamData*>(source);
  return d->ops.read(buffer, size, count, d->stream);
}

int OggSourceSeek(void* source, ogg_int64_t offset, int origin) {
  if (source == nullptr) return -1;
  const StreamData* d = static_cast<const StreamData*>(source);
  return d->ops.seek(d->stream, offset, origin);
}

long OggSourceTell(void* source) {
  if (source == nullptr) return -1;
  const StreamData* d = static_cast<const StreamData*>(source);
  return static_cast<long>(d->ops.tell(d->stream));
}

int OggSourceClose(void*) { return 0; }

int OpusSourceRead(void* source, unsigned char* buffer, int bytes) {
  if (source == nullptr) return -1;
  const StreamData* d = static_cast<const StreamData*>(source);
  return static_cast<int>(d->ops.read(buffer, 1, static_cast<size_t>(bytes), d->stream));
}

opus_int64 OpusSourceTell(void* source) {
  if (source == nullptr) return -1;
  const StreamData* d = static_cast<const StreamData*>(source);
  return d->ops.tell(d->stream);
}

// A decimal 64-bit value after a comment's name; values beyond the range saturate.
int64_t ParseCommentValue(const char* text) {
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const int digit = *text - '0';
    if (value > (INT64_MAX - digit) / 10) {
      value = INT64_MAX;
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// Integer PCM of the given channels, rate and bytes per sample.
void SetPcmFormat(SoundFormat* f, int channels, uint32_t rate, int bytes) {
  f->tag = kSoundFormatTagPcm;
  f->extra_size = 0;
  f->channels = static_cast<uint16_t>(channels);
  f->samples_per_second = rate;
  f->bits_per_sample = static_cast<uint16_t>(bytes * 8);
  f->block_align = static_cast<uint16_t>(bytes * channels);
  f->average_bytes_per_second = f->block_align * rate;
}

// A chained file may change its channels or rate from one link to the next. The output keeps the
// first link's format, so the data ends where a link of another format starts: its samples read
// in the first link's layout would be noise, at the wrong length and pitch.
bool VorbisLinkMatches(OggVorbis_File* file, int link, const SoundFormat& f) {
  const vorbis_info* info = ov_info(file, link);
  return info != nullptr && info->channels == f.channels && info->rate == static_cast<long>(f.samples_per_second);
}

bool OpusLinkMatches(const OggOpusFile* file, int link, const SoundFormat& f) {
  const OpusHead* head = op_head(file, link);
  return head != nullptr && head->channel_count == f.channels;
}

// Sample frames of the leading links that share the output format; a stream whose length is
// unknown counts 0.
int64_t VorbisPlayableFrames(OggVorbis_File* file, const SoundFormat& f) {
  const long links = ov_streams(file);
  if (ov_seekable(file) == 0 || links <= 0) return std::max<int64_t>(ov_pcm_total(file, -1), 0);
  int64_t total = 0;
  for (int link = 0; link < links && VorbisLinkMatches(file, link, f); ++link) {
    const int64_t frames = ov_pcm_total(file, link);
    if (frames > 0) total += frames;
  }
  return total;
}

// After a seek: the block is empty and the position stands at the sample.
int EmptyBlockAt(SoundConverter* c, int64_t sample) {
  c->block_valid = c->block_consumed = 0;
  c->position = sample * c->out_format.block_align;
  return 0;
}

}  // namespace

int SetupVorbis(SoundConverter* c) {
  VorbisState* v = Vorbis(c);
  std::memset(v, 0, sizeof(*v));
  v->loop_start = v->loop_end = -1;
  v->file = static_cast<OggVorbis_File*>(ZIDIV_ALLOC_ZEROED(sizeof(OggVorbis_File)));
  if (v->file == nullptr) return -1;
  const ov_callbacks callbacks{OggSourceRead, OggSourceSeek, OggSourceClose, OggSourceTell};
  int opened;
  if (c->use_alternate_vorbis_reader != 0) {
    opened = ov_test_callbacks(&c->source, v->file, nullptr, 0, callbacks);
    if (opened == 0) {
      opened = ov_test_open(v->file);
      if (opened != 0) ov_clear(v->file);
    }
  } else {
    opened = ov_open_callbacks(&c->source, v->file, nullptr, 0, callbacks);
  }
  if (opened != 0) {
    ZIDIV_FREE(v->file);
    v->file = nullptr;
    return -1;
  }
  v->opened = 1;
  const vorbis_info* info = ov_info(v->file, -1);
  const vorbis_comment* comment = ov_comment(v->file, -1);
  if (info == nullptr || info->channels <= 0 || info->channels > kSoundChannelLimit || info->rate <= 0 ||
      info->rate > static_cast<long>(kSoundRateLimit)) {
    TerminateVorbis(c);
    return -1;
  }
  int64_t start = -1, length = -1;
  for (int i = 0; comment != nullptr && i < comment->comments; ++i) {
    const char* text = comment->user_comments[i];
    const int text_length = comment->comment_lengths[i];
    if (text == nullptr) continue;
    if (text_length >= 10 && std::strncmp(text, "LOOPSTART=", 10) == 0) {
      start = ParseCommentValue(text + 10);
    } else if (text_length >= 11 && std::strncmp(text, "LOOPLENGTH=", 11) == 0) {
      length = ParseCommentValue(text + 11);
    }
  }
  const int bytes = c->ogg_bytes_per_sample;
  SetPcmFormat(&c->out_format, info->channels, static_cast<uint32_t>(info->rate), bytes);
  v->bytes_per_sample = bytes;
  const int64_t total = VorbisPlayableFrames(v->file, c->out_format);
  if (start >= 0 && length > 0) {
    v->loop_start = start;
    v->loop_end = length > INT64_MAX - start ? INT64_MAX : start + length;
  } else if (start >= 0) {
    v->loop_start = start;
    v->loop_end = total;
  } else if (length > 0) {
    v->loop_start = 0;
    v->loop_end = length;
  }
  c->block_size = 4096;
  c->kind = kSoundConvertOggVorbis;
  c->data_size = VorbisDestSize(c);
  return 0;
}

int64_t DecodeVorbisInto(SoundConverter* c, uint8_t* destination) {
  VorbisState* v = Vorbis(c);
  int link = 0;
  const long got = ov_read(v->file, reinterpret_cast<char*>(destination), static_cast<int>(c->block_size), 0,
                           v->bytes_per_sample, v->bytes_per_sample != 1 ? 1 : 0, &link);
  if (got > 0 && !VorbisLinkMatches(v->file, link, c->out_format)) return -1;
  return got <= 0 ? -1 : got;
}

int StepVorbis(SoundConverter* c) {
  const int64_t got = DecodeVorbisInto(c, c->block);
  if (got < 0) return -1;
  c->block_valid = got;
  return 0;
}

int SeekVorbis(SoundConverter* c, int64_t sample) {
  // A failed seek is not reported: the position moves regardless. One past the end leaves the
  // reader at the end, so that no sound from before the seek plays on.
  OggVorbis_File* file = Vorbis(c)->file;
  if (ov_pcm_seek(file, sample) != 0) {
    const int64_t total = ov_pcm_total(file, -1);
    if (total >= 0 && sample > total) ov_pcm_seek(file, total);
  }
  return EmptyBlockAt(c, sample);
}

void TerminateVorbis(SoundConverter* c) {
  VorbisState* v = Vorbis(c);
  if (v->opened == 1) ov_clear(v->file);
  v->opened = 0;
  if (v->file != nullptr) ZIDIV_FREE(v->file);
  v->file = nullptr;
}

int64_t VorbisDestSize(const SoundConverter* c) {
  const VorbisState* v = Vorbis(c);
  return VorbisPlayableFrames(v->file, c->out_format) * v->bytes_per_sample * c->out_format.channels;
}

void VorbisLoopArea(const SoundConverter* c, int64_t* start, int64_t* end) {
  *start = Vorbis(c)->loop_start;
  *end = Vorbis(c)->loop_end;
}

int SetupOpus(SoundConverter* c) {
  OpusState* o = Opus(c);
  std::memset(o, 0, sizeof(*o));
  const OpusFileCallbacks callbacks{OpusSourceRead, OggSourceSeek, OpusSourceTell, OggSourceClose};
  int error = 0;
  o->file = op_open_callbacks(&c->source, &callbacks, nullptr, 0, &error);
  if (o->file == nullptr) return -1;
  o->opened = 1;
  const OpusHead* head = op_head(o->file, -1);
  if (head == nullptr || head->channel_count <= 0 || head->channel_count > kSoundChannelLimit) {
    TerminateOpus(c);
    return -1;
  }
  SetPcmFormat(&c->out_format, head->channel_count, 48000, 2);
  o->frame_bytes = c->out_format.block_align;
  c->block_size = 4096;
  c->kind = kSoundConvertOpus;
  c->data_size = OpusDestSize(c);
  return 0;
}

int StepOpus(SoundConverter* c) {
  OpusState* o = Opus(c);
  // The capacity given is a frame count, though op_read counts values: one call fills at most
  // block / channels of the block, and serves one step.
  int link = 0;
  const int got = op_read(o->file, reinterpret_cast<opus_int16*>(c->block), static_cast<int>(c->block_size / o->frame_bytes),
                          &link);
  if (got <= 0 || !OpusLinkMatches(o->file, link, c->out_format)) return -1;
  c->block_valid = static_cast<int64_t>(got) * o->frame_bytes;
  return 0;
}

int SeekOpus(SoundConverter* c, int64_t sample) {
  // As for Vorbis: unreported, and one past the end leaves the reader at the end.
  OggOpusFile* file = Opus(c)->file;
  if (op_pcm_seek(file, sample) != 0) {
    const int64_t total = op_pcm_total(file, -1);
    if (total >= 0 && sample > total) op_raw_seek(file, op_raw_total(file, -1));
  }
  return EmptyBlockAt(c, sample);
}

void TerminateOpus(SoundConverter* c) {
  OpusState* o = Opus(c);
  if (o->opened == 1) op_free(o->file);
  o->opened = 0;
  o->file = nullptr;
}

int64_t OpusDestSize(const SoundConverter* c) {
  const OggOpusFile* file = Opus(c)->file;
  const int links = op_link_count(file);
  if (op_seekable(file) == 0 || links <= 0) return std::max<int64_t>(op_pcm_total(file, -1), 0) * Opus(c)->frame_bytes;
  int64_t total = 0;
  for (int link = 0; link < links && OpusLinkMatches(file, link, c->out_format); ++link) {
    const int64_t frames = op_pcm_total(file, link);
    if (frames > 0) total += frames;
  }
  return total * Opus(c)->frame_bytes;
}

}  // namespace ZiDiv::sound_ogg
