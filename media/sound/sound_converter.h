#pragma once
// The sound converter. Until the decoders of compressed formats are built, one converter
// exists: the PCM WAVE converter, which reads RIFF WAVE data of 8-, 16-, 24- or 32-bit integer
// samples or 32-bit float samples. Any other data is refused.
#include <cstdint>

#include "media/sound/sound_types.h"

namespace ZiDiv {

// Opens a decoder over the data; -1 when no converter accepts it. The stream stays the
// caller's until SoundConverter_Terminate (which does not close it).
int SoundConverter_Setup(SoundConverter* converter, const StreamData* data, int option1,
                         int option2, int option3);
int SoundConverter_Terminate(SoundConverter* converter);
// Decodes up to bytes (whole frames); the bytes written, 0 at the end or on a read failure.
int SoundConverter_Run(SoundConverter* converter, void* destination, int bytes);
// Decodes everything into new tracked memory; -1 on failure.
int SoundConverter_DecodeAll(SoundConverter* converter, SoundFormat* format, void** data,
                             int64_t* size);
int64_t SoundConverter_GetDestSize(const SoundConverter* converter);
const SoundFormat* SoundConverter_GetFormat(const SoundConverter* converter);
// The loop area the data carries (sampler chunk): loop position and the sample at which the
// jump happens; both -1 and a result of -1 when there is none.
int SoundConverter_GetLoopArea(const SoundConverter* converter, int64_t* loop_position,
                               int64_t* loop_start);
int SoundConverter_IsEnd(const SoundConverter* converter);
int SoundConverter_SetSampleTime(SoundConverter* converter, int64_t sample);
int SoundConverter_StoreSampleOffset(SoundConverter* converter, int64_t sample);

inline constexpr uint32_t kSoundRateLimit = 384000;
inline constexpr int kSoundChannelLimit = 8;

// Checks a decoded format: integer PCM of 8, 16, 24 or 32 bits or 32-bit float, with 1 to 8
// channels, a rate of 1 to 384,000 Hz, and a block align of channels x bytes per sample.
bool IsUsableSoundFormat(const SoundFormat& format);

}  // namespace ZiDiv
