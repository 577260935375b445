#pragma once
// The platform halves of play buffers under a buffer output: a buffer of the classic output,
// or a source voice of the voice output (chosen by the voice output's setting). The front
// (sound_buffer.h) calls them whenever no own-mixed output runs. Results: 0 success, -1
// failure or no platform buffer, 2 when the platform does not keep the value and the front
// keeps it. Internal to media/sound and its tests.
#include <cstdint>

#include "media/sound/sound_types.h"

namespace ZiDiv {

int HasSoundBufferPlatform(SoundBuffer* buffer);
int IsSoundBufferPlayingPlatform(SoundBuffer* buffer);
// A voice whose reverb is still sounding after a stop: 0 while it sounds (3 s after the stop),
// -1 once it is done (or for any other buffer), so that the cycle list lets it go.
int CycleSoundBufferPlatform(SoundBuffer* buffer);
int GetSoundBufferPositionPlatform(SoundBuffer* buffer, uint32_t* play_cursor, uint32_t* write_cursor);
int GetSoundBufferFrequencyPlatform(SoundBuffer* buffer, int* hz);
// size in bytes and format, or the source buffer to share data (voices) or copy it (classic
// buffers) from.
int SetupSoundBufferPlatform(SoundBuffer* buffer, int64_t size, const SoundFormat* format, SoundBuffer* source,
                             int is_3d);
int LockSoundBufferPlatform(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** first,
                            uint32_t* first_bytes, void** second, uint32_t* second_bytes);
int UnlockSoundBufferPlatform(SoundBuffer* buffer, void* first, uint32_t first_bytes, void* second,
                              uint32_t second_bytes);
int PlaySoundBufferPlatform(SoundBuffer* buffer, int loop);
int StopSoundBufferPlatform(SoundBuffer* buffer, int effect_off);
int SetSoundBufferPositionPlatform(SoundBuffer* buffer, uint32_t bytes);
int SetSoundBufferFrequencyPlatform(SoundBuffer* buffer, int hz);
int RefreshSoundBufferVolumePlatform(SoundBuffer* buffer);
int ReleaseSoundBufferPlatform(SoundBuffer* buffer);
// Tests: the wave-data block of a new voice cannot be had, as when memory runs out.
void SetVoiceWaveBlocksRefused(int refused);
// A moved buffer record: the voice's callback follows it.
void RebindSoundBufferPlatform(SoundBuffer* buffer);

// The 3D halves: the emitter of a new 3D buffer (its defaults, or the source's), the stores of
// position, velocity and radius into it, and the refresh of a 3D buffer's output: the voice
// output's 3D calculation, or the own rule (distance, cone and pan) that every other output
// applies through the volume.
int InitSoundBuffer3DPlatform(SoundBuffer* buffer, SoundBuffer* source, int is_3d);
int SetSoundBufferPosition3DPlatform(SoundBuffer* buffer, const float position[3]);
int SetSoundBufferVelocity3DPlatform(SoundBuffer* buffer, const float velocity[3]);
int SetSoundBufferRadius3DPlatform(SoundBuffer* buffer, float radius);
int RefreshSoundBuffer3DPlatform(SoundBuffer* buffer, int unused);

// Wave-data blocks: size bytes of samples (16-byte aligned) and, with stereo_copy, a second area
// of twice the size for a voice's two-channel copy of one-channel data.
SoundWaveBlock* AllocSoundWaveBlock(int64_t size, int stereo_copy);
SoundWaveBlock* RetainSoundWaveBlock(SoundWaveBlock* block);
void DropSoundWaveBlock(SoundWaveBlock* block);

}  // namespace ZiDiv
