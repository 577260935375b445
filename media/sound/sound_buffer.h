#pragma once
// Play buffers, the sound output and the software mixer.
//
// Under an own-mixed output (the default) a playing buffer sits on the mixer's play list, and
// the output calls MixOwnSoundBuffers whenever it needs frames. Under a buffer output each
// buffer set up has a platform half (sound_buffer_platform.h) that the output plays.
#include <cstdint>

#include "media/sound/sound_types.h"
#include "platform/audio/manual_output.h"

namespace platform {
class AudioEndpoint;
struct MixSource;
}

namespace ZiDiv {

// ---- buffers ----
int SetupSoundBuffer(SoundBuffer* buffer, int64_t byte_size, const SoundFormat* format,
                     SoundBuffer* source, int data_kept, int ring, int is_3d);
int DuplicateSoundBuffer(SoundBuffer* buffer, SoundBuffer* source, int is_3d);
int LockSoundBuffer(SoundBuffer* buffer, uint32_t offset, uint32_t count, void** first,
                    uint32_t* first_length, void** second, uint32_t* second_length);
int UnlockSoundBuffer(SoundBuffer* buffer, void* first, uint32_t first_length, void* second,
                      uint32_t second_length);
int PlaySoundBuffer(SoundBuffer* buffer, int loop);
int StopSoundBuffer(SoundBuffer* buffer, int effect_off);
// A looping buffer that plays goes on to its end and stops there.
int EndSoundBufferLoop(SoundBuffer* buffer);
int IsSoundBufferPlaying(SoundBuffer* buffer);
int GetSoundBufferPosition(SoundBuffer* buffer, uint32_t* play_cursor, uint32_t* write_cursor);
int SetSoundBufferPosition(SoundBuffer* buffer, uint32_t offset);
int GetSoundBufferFrequency(SoundBuffer* buffer, int* hz);
int SetSoundBufferFrequency(SoundBuffer* buffer, int hz);
int GetSoundBufferPan(SoundBuffer* buffer, int* pan);
int SetSoundBufferPan(SoundBuffer* buffer, int pan);
int GetSoundBufferChannelVolume(SoundBuffer* buffer, int channel, int* volume);
int SetSoundBufferChannelVolume(SoundBuffer* buffer, int channel, int volume);
int SetSoundBufferVolumeAll(SoundBuffer* buffer, int volume);
int RefreshSoundBufferVolume(SoundBuffer* buffer);
int SetSoundBufferPosition3D(SoundBuffer* buffer, const float position[3]);
int SetSoundBufferRadius3D(SoundBuffer* buffer, float radius);
int SetSoundBufferVelocity3D(SoundBuffer* buffer, const float velocity[3]);
int RefreshSoundBuffer3D(SoundBuffer* buffer, int force);
// The media layer's own 3D rule: the gain falls linearly with the distance to 0 at the audible
// radius, times the listener cone's volume for the direction; the pan is the direction's share
// to the listener's right, limited to -0.8 .. 0.8.
struct Sound3DResult {
  float volume;
  float pan;
};
Sound3DResult Compute3DSound(const float position[3], float radius, const float listener_position[3],
                             const float listener_front[3], const float listener_right[3],
                             const float listener_cone[4]);
int ReleaseSoundBuffer(SoundBuffer* buffer);

// ---- output ----
// The layout the next StartSoundOutput opens the manual output with, and whether its clock
// consumes frames in real time. The default is 2 channels of 32-bit float at the module's
// output rate, 10 ms a fill, clock-driven.
void SetSoundOutputLayout(const platform::AudioOutputFormat& format, int clock_driven);
void ResetSoundOutputLayout();
// The endpoint the next start tries before the manual output (null: the SDL endpoint, tried
// only while a display exists).
void SetSoundOutputEndpoint(platform::AudioEndpoint* endpoint);
int StartSoundOutput();
// Starts the sound stream thread when the machine has more than one logical processor.
int FinishSoundOutputStart();
// Ends the stream thread and waits for it; 0 also when none runs.
int StopSoundStreamThread();
// 1 while the stream thread runs (the message pump then leaves the stream services to it).
int IsSoundStreamThreadRunning();
// Tests: the processor count the next start sees (0: the machine's), and a thread creation
// that fails.
void SetSoundStreamProcessorCount(int count);
void SetSoundStreamThreadRefused(int refused);
// Tests: waits until the running thread has made `count` more passes of its services; -1 when
// no thread runs or it ends first.
int WaitForSoundStreamThreadPasses(int count);
int StopSoundOutput();
int IsSoundOutputStarted();
// 1: every output of this system mixes its buffers itself.
int OwnMixing();
int SetupOwnMixBuffer(int float_accumulator, int frames);
void FreeOwnMixBuffer();

// ---- mixer ----
int MixOwnSoundBuffers(void* left, void* right, int step, int frames);
// The mixing of the buffer outputs' stand-ins (platform::MixSourceFunction): the own mixer's
// arithmetic for one of their buffers or voices.
int MixPlatformSource(platform::MixSource* source, float* stereo, int frames);

}  // namespace ZiDiv
