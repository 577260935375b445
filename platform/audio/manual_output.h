#pragma once
// The manual sound output: an output without a device that mixes on demand.
//
// It keeps the layout its opener picks and the mixing function to call. Whoever drives it asks
// for frames with RenderManualAudio and gets them in that layout (tests read the exact output
// this way). When the opener asks for the clock to drive it, a thread of its own consumes the
// frames in real time into a scratch buffer, so that sounds end and waits for them end as they
// would on a device.
#include <cstdint>

namespace platform {

// Writes frames: left and right destinations, each advanced by step bytes per frame.
using AudioMixFunction = int (*)(void* left, void* right, int step, int frames);

struct AudioOutputFormat {
  int channels;         // 1 or 2
  int rate;             // frames per second
  int container_bits;   // 16, 24 or 32
  int valid_bits;       // bits of the container that carry the sample
  int is_float;         // 1: 32-bit float samples
  int frames_per_fill;  // frames the output asks for at a time
};

// Opens the output; -1 when it is open already, the layout is not one of the above or the
// function is null. With clock_driven set a thread mixes in real time until the output closes.
// What an output's open returns when the system refused the thread the output runs on; the
// output is then closed again.
inline constexpr int kAudioThreadRefused = -2;

int OpenManualAudioOutput(const AudioOutputFormat& format, AudioMixFunction mix, int clock_driven);
// kAudioThreadRefused when the clock's thread cannot be made.
// Stops the clock thread and closes the output. -1 when it is not open.
int CloseManualAudioOutput();
int IsManualAudioOutputOpen();
// The layout of the open output (zeroed when closed).
AudioOutputFormat GetManualAudioFormat();
// Bytes of one output frame.
int ManualAudioFrameBytes(const AudioOutputFormat& format);
// Mixes frames into destination as interleaved frames of the output's layout; the mixing
// function's result, or -1 when the output is closed. Without a clock thread it first waits for
// the shared sound streams (AwaitSharedSoundStreams), so the mix never depends on their timing.
int RenderManualAudio(void* destination, int frames);
// Frames mixed since the output opened, by the clock and by RenderManualAudio together.
uint64_t GetManualAudioFramesRendered();

}  // namespace platform
