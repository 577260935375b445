#pragma once
// Where the platform's sound outputs are heard: the device output on an endpoint (SDL's, or one
// a test hands in), or the manual output. The sound module plans it before an output starts;
// each output then opens the device in the layout it mixes.
#include <cstdint>
#include <string>

#include "platform/audio/manual_output.h"

namespace platform {

class AudioEndpoint;

struct SoundDevicePlan {
  AudioEndpoint* endpoint = nullptr;  // tried first; null: only the manual output
  int clock_driven = 1;               // the manual output consumes frames in real time
};
void SetSoundDevicePlan(const SoundDevicePlan& plan);
SoundDevicePlan GetSoundDevicePlan();

enum SoundDeviceKind : int { kNoSoundDevice = 0, kEndpointDevice = 1, kManualDevice = 2 };

// Opens the device for the mixing function: the planned endpoint (always float stereo at the
// format's rate, a period of the format's frames a fill) and, when it does not open or none is
// planned and manual_fallback is set, the manual output in the format itself. -1 when nothing
// opens or a device is open already; kAudioThreadRefused when the last device tried opened but
// the thread it runs on could not be made.
int OpenSoundDevice(const AudioOutputFormat& format, AudioMixFunction mix, int manual_fallback);
void CloseSoundDevice();
SoundDeviceKind OpenSoundDeviceKind();
// The layout the mixing function writes: the format it opened with on the manual output, float
// stereo on an endpoint (already while the device opens). The mixing function may ask.
AudioOutputFormat SoundDeviceLayout();
// Frames the device has taken since it opened.
uint64_t SoundDeviceFramesPlayed();
// The position of a device that advances only as its driver asks for frames (the manual output
// without a clock of its own, as in a run that captures its sound game frame by game frame), in
// 100-ns units: its frames over its rate. -1 for a device that plays in real time, or none.
int64_t FrameDrivenSoundDeviceTime();
// An endpoint plays a period of whole frames: the buffer for a period (100-ns units) is the
// frames the period covers, rounded up. 0 when the period is exactly its buffer's period
// (10,000,000 x frames / rate, whole units); kSoundDeviceBufferNotAligned when it is not, and
// the period of the buffer it gives is to be asked for instead. buffer_frames gets the buffer's
// frames either way. -1 for a rate or period of 0 or less.
inline constexpr int32_t kSoundDeviceBufferNotAligned = static_cast<int32_t>(0x88890019u);
int32_t CheckSoundDevicePeriod(int64_t period, int rate, uint32_t* buffer_frames);

// The endpoint's own name ("" for the manual output).
std::string SoundDeviceName();

}  // namespace platform
