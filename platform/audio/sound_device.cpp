#include "platform/audio/sound_device.h"

#include <mutex>

#include "platform/audio/device_output.h"

namespace platform {
namespace sound_device_detail {

struct State {
  std::mutex lock;
  SoundDevicePlan plan;
  SoundDeviceKind kind = kNoSoundDevice;
  AudioOutputFormat layout{};
};

State& GetState() {
  static State state;
  return state;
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

int OpenSoundDevice(const AudioOutputFormat& format, AudioMixFunction mix, int manual_fallback) {
  sound_device_detail::State& s = sound_device_detail::GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.kind != kNoSoundDevice || mix == nullptr) return -1;
  if (s.plan.endpoint != nullptr &&
      OpenDeviceAudioOutput(format.rate, format.frames_per_fill, mix, s.plan.endpoint) == 0) {
    s.kind = kEndpointDevice;
    s.layout = AudioOutputFormat{2, format.rate, 32, 32, 1, format.frames_per_fill};
    return 0;
  }
  if ((s.plan.endpoint == nullptr || manual_fallback != 0) &&
      OpenManualAudioOutput(format, mix, s.plan.clock_driven) == 0) {
    s.kind = kManualDevice;
    s.layout = format;
    return 0;
  }
  return -1;
}

void CloseSoundDevice() {
  sound_device_detail::State& s = sound_device_detail::GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.kind == kEndpointDevice) CloseDeviceAudioOutput();
  if (s.kind == kManualDevice) CloseManualAudioOutput();
  s.kind = kNoSoundDevice;
  s.layout = AudioOutputFormat{};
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

std::string SoundDeviceName() {
  return OpenSoundDeviceKind() == kEndpointDevice ? GetDeviceAudioOutputInfo().device_name : std::string();
}

}  // namespace platform
