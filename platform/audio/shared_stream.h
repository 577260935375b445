#pragma once
// Sound that other players of the platform (the filter graph's audio renderer) play into the
// open sound device beside the media layer's own mixing, as a shared-mode device hears more
// than one program: each stream is a queue of PCM written by its owner, converted to the
// device's rate, scaled by its gain and added to what the device's mixing function wrote.
// Streams are heard on float and 16-bit outputs; on a device of another layout, and while no
// device is open, what is written is let go unheard, as by a device that plays in silence.
#include <cstddef>
#include <cstdint>

#include "platform/audio/direct_sound.h"

namespace platform {

struct SharedSoundStream;

// A stream of 8- or 16-bit PCM, one or two channels; null for another format. It starts paused.
SharedSoundStream* OpenSharedSoundStream(const PcmFormat& format);
void CloseSharedSoundStream(SharedSoundStream* stream);
// Queues whole frames of the data (a trailing part frame is dropped); the bytes queued.
size_t WriteSharedSoundStream(SharedSoundStream* stream, const uint8_t* data, size_t bytes);
// A paused stream keeps its queue and is not heard.
void SetSharedSoundStreamPlaying(SharedSoundStream* stream, bool playing);
// Drops what is queued (a seek, a stop).
void FlushSharedSoundStream(SharedSoundStream* stream);
void SetSharedSoundStreamGain(SharedSoundStream* stream, float gain);
// Frames queued and not yet heard.
size_t SharedSoundStreamQueuedFrames(SharedSoundStream* stream);

// When the owner writes the stream's next frames, for an output that advances only as frames are
// asked for (a run that captures its sound frame by frame): the output's time from which it
// writes them, in 100-ns units (FrameDrivenSoundDeviceTime), or one of the two marks below. A
// new stream has kSharedSoundWriteNothing.
inline constexpr int64_t kSharedSoundWriteSoon = INT64_MIN;     // they are on their way now
inline constexpr int64_t kSharedSoundWriteNothing = INT64_MAX;  // none a mix should wait for
void SetSharedSoundStreamNextWrite(SharedSoundStream* stream, int64_t time);

// On such an output, before a mix of `frames` frames: waits until every playing stream holds the
// frames that mix takes from it, or its owner writes next only after the output's present time,
// so that what a mix hears never depends on how the owner's thread was scheduled. An owner that
// leaves the wait unanswered for kSharedSoundWaitLimitMs is waited for no more until it says
// when it writes next. Returns at once on a device that plays in real time.
inline constexpr int kSharedSoundWaitLimitMs = 10000;
void AwaitSharedSoundStreams(int frames);

// Adds every playing stream to frames the device's mixing function has written in its layout
// (left and right destinations, step bytes a frame). The sound device calls it after each mix.
void AddSharedSoundStreams(void* left, void* right, int step, int frames, int channels, int rate, int container_bits,
                           int is_float);

}  // namespace platform
