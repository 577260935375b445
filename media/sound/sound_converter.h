#pragma once
// The sound converter: turns a sound file read through a StreamData into linear PCM block by
// block. Decoders are tried in a fixed order (WAVE, Ogg Vorbis, Opus, then the compressed
// WAVE and MP3 decoders of the platform group) until one accepts the data.
#include <cstdint>

#include "media/sound/sound_types.h"

namespace platform {
struct AcmStream;
}  // namespace platform

namespace ZiDiv {

// The compressed-sound decoder's state inside the converter's decoder state: the source format
// record handed to the codec, the main conversion stream and the look-ahead one that runs ahead
// toward the converter's loop-back hint, the whole compressed data and where each stream reads
// it, the MP3 sample count (-1 for WAVE data) and the look-ahead's output so far.
struct AcmDecoderState {
  uint8_t* format;
  uint32_t format_size;
  platform::AcmStream* main;
  platform::AcmStream* ahead;
  uint8_t* compressed;
  int64_t compressed_size;
  int64_t main_read;
  int64_t sample_count;
  int64_t ahead_read;
  int64_t ahead_output;
  uint8_t* ahead_scratch;
};

// Opens a decoder over the data; -1 when no decoder accepts it. flags skip decoders
// (kSoundConvertSkip*), ogg_bytes_per_sample is 1 (unsigned 8-bit) or 2 (signed 16-bit) for
// Ogg Vorbis, alternate_vorbis selects the two-stage Vorbis open. The stream stays the caller's
// until SoundConverter_Terminate (which does not close it).
int SoundConverter_Setup(SoundConverter* converter, const StreamData* data, int flags,
                         int ogg_bytes_per_sample, int alternate_vorbis);
// 0; -1 when the converter is not set up.
int SoundConverter_Terminate(SoundConverter* converter);
// The converter module's start (the compressed-sound codecs made ready) and end, once each at
// library start and end: -1 when started twice or ended while not started, or when the codecs
// cannot be had.
int InitializeSoundConvertModule();
int TerminateSoundConvertModule();
// The compressed-sound codec binding the module's start loads (0 also when loaded already, -1
// when the codecs are not there) and its end lets go; the compressed decoders refuse every
// file while it is not loaded.
int InitializeSoundConvertPlatform();
int TerminateSoundConvertPlatform();
// Copies the next decoded bytes; fewer than asked only when the data ended during this call.
int SoundConverter_Run(SoundConverter* converter, void* destination, int bytes);
// Decodes everything into new tracked memory (the caller frees it); -1 when it cannot be
// allocated. The size is the bytes actually decoded.
int SoundConverter_DecodeAll(SoundConverter* converter, SoundFormat* format, void** data,
                             int64_t* size);
int64_t SoundConverter_GetDestSize(const SoundConverter* converter);
const SoundFormat* SoundConverter_GetFormat(const SoundConverter* converter);
// The loop area the data carries, in sample frames: loop start and loop end, as the data stores
// them (the loop setters judge them against the length); both -1 and a result of -1 when there
// is none.
int SoundConverter_GetLoopArea(const SoundConverter* converter, int64_t* loop_start,
                               int64_t* loop_end);
// Gives a WAVE converter over an image built from decoded data the loop area of that data.
void SoundConverter_KeepLoopArea(SoundConverter* converter, int64_t loop_start, int64_t loop_end);
int SoundConverter_IsEnd(const SoundConverter* converter);
// Seeks to a sample frame of the output; a target within 15 bytes of the position does nothing.
int SoundConverter_SetSampleTime(SoundConverter* converter, int64_t sample);
int SoundConverter_StoreSampleOffset(SoundConverter* converter, int64_t sample);

inline constexpr uint32_t kSoundRateLimit = 384000;
inline constexpr int kSoundChannelLimit = 8;
// The first buffer of a whole decode of data whose size comes from a header or a duration (not a
// PCM WAVE file's data): it grows with the data decoded, so that a size a damaged file claims
// takes no memory the data does not fill.
inline constexpr int64_t kDecodeAllFirstBytes = 1 << 20;

// Checks a decoded format: integer PCM of 8, 16, 24 or 32 bits or 32-bit float, with 1 to 8
// channels, a rate of 1 to 384,000 Hz, and a block align of channels x bytes per sample.
bool IsUsableSoundFormat(const SoundFormat& format);

// Parses the four bytes of an MPEG audio frame header: 0; -1 for a reserved or invalid field
// (the free format included); -2 when the bytes carry no frame sync.
int ParseMp3FrameHeader(const uint8_t bytes[4], Mp3FrameHeader* header);

// The compressed WAVE and MP3 decoder (sound_converter_acm.cpp), reached through the front only.
namespace sound_acm {
int SetupWave(SoundConverter* c);
int SetupMp3(SoundConverter* c);
int Step(SoundConverter* c);
int Seek(SoundConverter* c, int64_t sample);
int64_t DestSize(const SoundConverter* c);
void Terminate(SoundConverter* c);
}  // namespace sound_acm

// The system decoders (sound_converter_platform.cpp): the graph decoding
// (sound_converter_dshow.cpp) and the media framework's reader (sound_converter_mf.cpp).
namespace sound_platform {
int SetupDirectShow(SoundConverter* c);
int SetupMediaFoundation(SoundConverter* c);
}  // namespace sound_platform

namespace sound_dshow {
int Setup(SoundConverter* c);
int Step(SoundConverter* c);
int Seek(SoundConverter* c, int64_t sample);
int64_t DestSize(const SoundConverter* c);
void Terminate(SoundConverter* c);
}  // namespace sound_dshow

// The Ogg decoders (sound_converter_ogg.cpp), reached through the front only.
namespace sound_ogg {
int SetupVorbis(SoundConverter* c);
int StepVorbis(SoundConverter* c);
// Decodes up to one block's bytes into destination (room for block_size bytes), not through
// the block; the bytes decoded, -1 at the end.
int64_t DecodeVorbisInto(SoundConverter* c, uint8_t* destination);
int SeekVorbis(SoundConverter* c, int64_t sample);
void TerminateVorbis(SoundConverter* c);
int64_t VorbisDestSize(const SoundConverter* c);
void VorbisLoopArea(const SoundConverter* c, int64_t* start, int64_t* end);
int SetupOpus(SoundConverter* c);
int StepOpus(SoundConverter* c);
int SeekOpus(SoundConverter* c, int64_t sample);
void TerminateOpus(SoundConverter* c);
int64_t OpusDestSize(const SoundConverter* c);
}  // namespace sound_ogg

}  // namespace ZiDiv
