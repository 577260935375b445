#pragma once
// The device sound output: one SDL audio endpoint in 32-bit float stereo. A render thread of
// its own keeps a ring of mixed frames filled (every half period it mixes the free part with
// the mixing function), and the endpoint's callback drains the ring; the clock counts the
// frames the endpoint has taken. When the ring runs dry the endpoint gets silence.
//
// The endpoint is an interface so that tests can use one that fails on demand.
#include <cstdint>
#include <string>

#include "platform/audio/manual_output.h"

namespace platform {

// Fills frames of interleaved float stereo for the endpoint.
using AudioPullFunction = void (*)(void* user, float* frames, int count);

class AudioEndpoint {
 public:
  virtual ~AudioEndpoint() = default;
  // Opens the default device for float stereo at rate, asking pull for frames_per_call frames
  // at a time on the device's own thread, and starts it. False when no device opens.
  virtual bool Open(int rate, int frames_per_call, AudioPullFunction pull, void* user) = 0;
  // Stops the device; no pull runs once it returns.
  virtual void Close() = 0;
  // The device's name for the log ("" when it has none).
  virtual std::string Name() = 0;
};

// The SDL audio endpoint (SDL's audio subsystem is started and ended with it).
AudioEndpoint& SdlAudioEndpoint();
// The name SDL gives the default output device; "" while SDL's audio does not run or when it
// names none.
std::string DefaultAudioDeviceName();

struct DeviceOutputInfo {
  int rate = 0;
  int period_frames = 0;  // frames of one device period
  int ring_frames = 0;    // frames the ring holds
  std::string device_name;
};

// Asks the system to run the calling thread at the time-critical priority of sound threads:
// 0 when granted, -1 when the system refuses (the thread runs on at the priority it had).
int RaiseAudioThreadPriority();
// How many times a thread has asked (the render thread at its start, the media layer's sound
// stream thread at its own).
uint64_t AudioThreadPriorityRequests();

// How long the render thread sleeps between fills: half the period in whole milliseconds (the
// remainder dropped), never below 1 ms.
int64_t DeviceRenderSleepMicroseconds(int rate, int period_frames);

// Opens the output on the endpoint (the SDL one when null): float stereo at rate, a period of
// period_frames. -1 when it is open already, the arguments are unusable or the endpoint does
// not open; kAudioThreadRefused (the endpoint closed again) when the render thread cannot be
// made.
int OpenDeviceAudioOutput(int rate, int period_frames, AudioMixFunction mix, AudioEndpoint* endpoint = nullptr);
// Ends the render thread and closes the endpoint; -1 when it is not open.
int CloseDeviceAudioOutput();
int IsDeviceAudioOutputOpen();
DeviceOutputInfo GetDeviceAudioOutputInfo();
// The clock: frames the endpoint has taken since the output opened.
uint64_t GetDeviceAudioFramesPlayed();
// Frames the endpoint took while the ring was empty (played as silence).
uint64_t GetDeviceAudioFramesStarved();

}  // namespace platform
