#pragma once
// The sound output's choice, its outputs and their state, as the sound handles and their
// platform halves read it. Internal to media/sound and its tests.
//
// The output is chosen by the settings below (all 0 at start; nothing in the program changes
// them, tests do): the default device output, and the classic buffer output when that cannot
// start; the block output, the voice output and the low-latency driver output on request (the
// last one does not exist here and reports so); MIDI through the performance interface when
// midi_mode asks for it.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/audio/device_watch.h"
#include "platform/audio/direct_sound.h"
#include "platform/audio/spatial_audio.h"
#include "platform/audio/xaudio2.h"
#include "platform/midi/direct_music.h"

namespace ZiDiv {

struct SoundOutputSettings {
  int midi_mode;     // 0 sequencer device; 1, 2 the performance (two audio paths); else no output
  int use_asio;
  int use_wave_out;
  int wasapi_disabled;  // set for good once the default device output cannot start
  int use_xaudio2;
  int software_sound_buffers;
};

struct WasapiSettings {
  int exclusive;     // tried when set; cleared when it cannot start
  int user_settings;
  int user_latency;  // 100-ns units; ignored when negative
  int user_rate;
};

struct WaveOutSettings {
  int user_settings;
  int user_rate;
  int user_block_frames;  // used when greater than 0
};

SoundOutputSettings& GetSoundOutputSettings();
WasapiSettings& GetWasapiSettings();
WaveOutSettings& GetWaveOutSettings();
// Every setting back to 0.
void ResetSoundOutputSettings();

// The default device output: 0 when it runs; -1 when it cannot (exclusive cleared for a shared
// retry, or the output given up: wasapi_disabled set).
int StartWasapiOutput();
int StopWasapiOutput();
// The default-device watcher the default device output registers: a change of the console's
// default render device asks the message pump to restart the output; every other notification
// is answered S_OK and changes nothing. Made with one reference; Release at 0 deletes it.
class D_CMMNotificationClient final : public platform::DeviceNotificationClient {
 public:
  platform::com::HRESULT QueryInterface(const platform::com::IID& id, void** object) override;
  int32_t AddRef() override;
  int32_t Release() override;
  int32_t OnDeviceStateChanged(const char16_t* device, uint32_t state) override;
  int32_t OnDeviceAdded(const char16_t* device) override;
  int32_t OnDeviceRemoved(const char16_t* device) override;
  int32_t OnDefaultDeviceChanged(platform::DataFlow flow, platform::DeviceRole role, const char16_t* device) override;
  int32_t OnPropertyValueChanged(const char16_t* device, uint64_t key) override;

 private:
  ~D_CMMNotificationClient() override = default;
  std::atomic<int32_t> references_{1};
};

// The frames the device output has played and their rate; -1 (outputs untouched) when it does
// not run.
int ReadWasapiClock(int64_t* position, int64_t* frequency);
// 1 once a change of the default device has asked for a restart (cleared by the restart).
int IsSoundRestartRequested();

// The enumeration callback of the device log.
int LogSoundDeviceDescription(const std::string& description, const std::string& module, void* context);

// The objects of the buffer output that runs (null when none does).
platform::DirectSound* CurrentDirectSound();
platform::XAudio2Engine* CurrentXAudio2();
platform::XAudio2MasteringVoice* CurrentMasteringVoice();
// The rate the output runs at (its setting, or 44,100 Hz).
int OutputSampleRate();
const platform::SpatialInstance* CurrentSpatialInstance();  // null before the voice output's tail
const platform::SpatialListener& CurrentSpatialListener();
uint32_t CurrentOutputChannelMask();
// The performance interface's objects while midi_mode 1 or 2 runs (else null).
platform::DirectMusicPerformance* CurrentMusicPerformance();
platform::DirectMusicLoader* CurrentMusicLoader();
int CurrentOutputChannels();

// 20 log10(gain); the most negative float for a gain of 0.
float GainToDecibels(float gain);

// The millisecond counter that times the voices' reverb tail (null: the media layer's own).
void SetSoundCycleClock(int (*clock)());
int SoundCycleMilliseconds();

}  // namespace ZiDiv
