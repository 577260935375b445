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

// Adds every playing stream to frames the device's mixing function has written in its layout
// (left and right destinations, step bytes a frame). The sound device calls it after each mix.
void AddSharedSoundStreams(void* left, void* right, int step, int frames, int channels, int rate, int container_bits,
                           int is_float);

}  // namespace platform
