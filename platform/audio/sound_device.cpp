/*
 * Keeps at most one sound device open, an endpoint output or the manual one chosen by a stored
 * plan, and answers questions about it by the kind that was opened. Both outputs get the same
 * callback, which runs the opener's mixing and then adds the shared streams to the same frames.
 * Callers read the state under its mutex, while the callback takes the mix and layout from
 * atomics. The plan is copied when an open begins, so a change made later counts only for the next
 * open.
 */
#include "platform/audio/sound_device.h"

#include <atomic>
#include <mutex>

#include "platform/audio/device_output.h"
#include "platform/audio/shared_stream.h"

namespace platform {
namespace sound_device_detail {

struct State {
  std::mutex lock;
  SoundDevicePlan plan;
  SoundDeviceKind kind = kNoSoundDevice;
  AudioOutputFormat layout{};
  bool busy = false;  // a device is being opened
  int frame_driven = 0;  // the open device is the manual output with no clock thread
};

State& GetState() {
  static State state;
  return state;
}

// The open device's mixing function and layout, read by every fill without the state's lock.
std::atomic<AudioMixFunction> device_mix{nullptr};
std::atomic<int> layout_channels{0}, layout_rate{0}, layout_bits{0}, layout_float{0};

void KeepLayout(const AudioOutputFormat& layout) {
  layout_channels = layout.channels;
  layout_rate = layout.rate;
  layout_bits = layout.container_bits;
  layout_float = layout.is_float;
}

// What each output calls for its frames: the opener's mixing, and then the shared streams.
int MixWithSharedStreams(void* left, void* right, int step, int frames) {
  const AudioMixFunction mix = device_mix.load();
  const int result = mix != nullptr ? mix(left, right, step, frames) : 0;
  AddSharedSoundStreams(left, right, step, frames, layout_channels.load(), layout_rate.load(), layout_bits.load(),
                        layout_float.load());
  return result;
}

}  // namespace sound_device_detail

void SetSoundDevicePlan(const SoundDevicePlan& plan) {
  sound_device_detail::State& s = sound_device_detail::GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.plan = plan;
}

SoundDevicePlan GetSoundDevicePlan() {
  sound_device_detail::State& s = sound_device_detail::GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.plan;
}

// Opening and closing run outside the lock: the device's mixing runs under the device's own
// lock, and may call back into whoever asks here.
int32_t CheckSoundDevicePeriod(int64_t period, int rate, uint32_t* buffer_frames) {
  if (period <= 0 || rate <= 0) return -1;
  // The 128-bit product cannot overflow, and the division rounds up so that the buffer covers the
  // whole period. At 44100 Hz a period of 30000 (3 ms) is 132.3 frames and becomes 133.
  const unsigned __int128 covered = static_cast<unsigned __int128>(period) * static_cast<unsigned>(rate);
  const unsigned __int128 frames = (covered + 9999999) / 10000000;
  if (frames > 0xFFFFFFFFu) return -1;
  *buffer_frames = static_cast<uint32_t>(frames);
  // The period those whole frames really last, rounded down: 133 frames at 44100 Hz give 30158,
  // not 30000, so the caller is told of the misalignment but still gets the 133. Asking again with
  // 30158 yields 133 frames and passes.
  const unsigned __int128 own = frames * 10000000 / static_cast<unsigned>(rate);
  return own == static_cast<unsigned __int128>(period) ? 0 : kSoundDeviceBufferNotAligned;
}

int OpenSoundDevice(const AudioOutputFormat& format, AudioMixFunction mix, int manual_fallback) {
  sound_device_detail::State& s = sound_device_detail::GetState();
  SoundDevicePlan plan;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.kind != kNoSoundDevice || s.busy || mix == nullptr) return -1;
    // Claims the device before the lock is released, so a second opener is refused while this one
    // is still trying.
    s.busy = true;
    plan = s.plan;
  }
  // The layout is set before each try: a device mixes its first frames while it opens.
  auto expect = [&s](const AudioOutputFormat& layout) {
    std::lock_guard<std::mutex> guard(s.lock);
    s.layout = layout;
    sound_device_detail::KeepLayout(layout);
  };
  // Stored only after the claim, so a refused call cannot replace the mixing of a device already
  // open.
  sound_device_detail::device_mix = mix;
  SoundDeviceKind kind = kNoSoundDevice;
  int result = -1;
  if (plan.endpoint != nullptr) {
    // The endpoint is always opened as stereo 32-bit float; only the rate and the frames per fill
    // come from the caller.
    expect(AudioOutputFormat{2, format.rate, 32, 32, 1, format.frames_per_fill});
    result = OpenDeviceAudioOutput(format.rate, format.frames_per_fill, sound_device_detail::MixWithSharedStreams,
                                   plan.endpoint);
    if (result == 0) kind = kEndpointDevice;
  }
  // With an endpoint in the plan, the manual output is tried only if that endpoint failed and the
  // caller allows the fallback; it then uses the caller's own format.
  if (kind == kNoSoundDevice && (plan.endpoint == nullptr || manual_fallback != 0)) {
    expect(format);
    result = OpenManualAudioOutput(format, sound_device_detail::MixWithSharedStreams, plan.clock_driven);
    if (result == 0) kind = kManualDevice;
  }
  std::lock_guard<std::mutex> guard(s.lock);
  s.busy = false;
  s.kind = kind;
  s.frame_driven = kind == kManualDevice && plan.clock_driven == 0 ? 1 : 0;
  if (kind == kNoSoundDevice) s.layout = AudioOutputFormat{};
  if (kind != kNoSoundDevice) return 0;
  // The result is that of the last try, so a refused thread is reported only if the final attempt
  // met it.
  return result == kAudioThreadRefused ? kAudioThreadRefused : -1;
}

void CloseSoundDevice() {
  sound_device_detail::State& s = sound_device_detail::GetState();
  SoundDeviceKind kind;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    kind = s.kind;
    // Cleared before the output closes, so a repeated close finds no device and does nothing.
    s.kind = kNoSoundDevice;
    s.layout = AudioOutputFormat{};
  }
  if (kind == kEndpointDevice) CloseDeviceAudioOutput();
  if (kind == kManualDevice) CloseManualAudioOutput();
}

SoundDeviceKind OpenSoundDeviceKind() {
  sound_device_detail::State& s = sound_device_detail::GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.kind;
}

AudioOutputFormat SoundDeviceLayout() {
  sound_device_detail::State& s = sound_device_detail::GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.layout;
}

uint64_t SoundDeviceFramesPlayed() {
  const SoundDeviceKind kind = OpenSoundDeviceKind();
  if (kind == kEndpointDevice) return GetDeviceAudioFramesPlayed();
  if (kind == kManualDevice) return GetManualAudioFramesRendered();
  return 0;
}

int64_t FrameDrivenSoundDeviceTime() {
  sound_device_detail::State& s = sound_device_detail::GetState();
  int rate = 0;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // The negative answer makes AwaitSharedSoundStreams return without waiting.
    if (s.kind != kManualDevice || s.frame_driven == 0 || s.layout.rate <= 0) return -1;
    rate = s.layout.rate;
  }
  // Rendered frames in 100-ns units: 441 frames at 44100 Hz give 100000, which is 10 ms.
  return static_cast<int64_t>(GetManualAudioFramesRendered() * 10000000ull / static_cast<uint64_t>(rate));
}

std::string SoundDeviceName() {
  return OpenSoundDeviceKind() == kEndpointDevice ? GetDeviceAudioOutputInfo().device_name : std::string();
}

}  // namespace platform
