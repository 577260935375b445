#pragma once
// The voice-based buffer output: an engine with a mastering voice that opens the sound device,
// source voices that play the pieces of PCM queued on them, asking their callback for more at
// the start of each processing pass and telling it when a piece has been played, and submix
// voices that run what is sent to them through their effects (the reverb). The engine mixes its
// voices itself (with the media layer's mixing arithmetic, handed in at creation), each through
// its channel volumes and, to each of its destinations, an output matrix and a low-pass filter,
// together with the music. Our own declarations of the calls the media
// layer makes; results are 0 for success, -1 for failure.
//
// One engine exists at a time; the callbacks run on the mixing thread, which holds the
// engine's lock then (so that a callback may call the voices again).
#include <cstdint>

#include "platform/audio/direct_sound.h"
#include "platform/audio/mix_source.h"

namespace platform {

// One piece of PCM queued on a source voice; context comes back in OnBufferEnd.
struct XAudio2Buffer {
  uint32_t flags = 0;
  uint32_t bytes = 0;
  const uint8_t* data = nullptr;
  void* context = nullptr;
};

class XAudio2VoiceCallback {
 public:
  virtual ~XAudio2VoiceCallback() = default;
  virtual void OnVoiceProcessingPassStart(uint32_t bytes_required) = 0;
  virtual void OnVoiceProcessingPassEnd() = 0;
  virtual void OnStreamEnd() = 0;
  virtual void OnBufferStart(void* context) = 0;
  virtual void OnBufferEnd(void* context) = 0;
  virtual void OnLoopEnd(void* context) = 0;
  virtual void OnVoiceError(void* context, int32_t error) = 0;
};

class XAudio2Engine;

class XAudio2Voice {
 public:
  virtual ~XAudio2Voice() = default;
  virtual void DestroyVoice() = 0;
};

class XAudio2MasteringVoice : public XAudio2Voice {
 public:
  virtual uint32_t GetChannelMask() = 0;
  virtual int GetChannels() = 0;
};

// One effect of a voice's chain: the effect (made by CreateAudioReverb; the voice takes it
// over and deletes it with itself), whether it starts enabled, and its output channels.
struct XAudio2EffectDescriptor {
  void* effect = nullptr;
  int initially_enabled = 1;
  int output_channels = 0;
};

// A voice that sums what the source voices send it, runs the sum through its effects and plays
// the result on the mastering voice. A disabled effect passes the sum through unchanged.
class XAudio2SubmixVoice : public XAudio2Voice {
 public:
  virtual int EnableEffect(int index) = 0;
  virtual int DisableEffect(int index) = 0;
  virtual int IsEffectEnabled(int index) = 0;  // 1, 0, or -1 without such an effect
  // Hands the effect its parameters (for the reverb, the layout of reverb_effect.h, whole or
  // the older one); -1 for no such effect or parameters it refuses.
  virtual int SetEffectParameters(int index, const void* parameters, uint32_t bytes) = 0;
};

class XAudio2SourceVoice : public XAudio2Voice {
 public:
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual int SubmitSourceBuffer(const XAudio2Buffer& buffer) = 0;
  // Drops every queued piece.
  virtual int FlushSourceBuffers() = 0;
  virtual int SetFrequencyRatio(float ratio) = 0;
  virtual int SetChannelVolumes(int channels, const float* gains) = 0;
  // The gains from each of the voice's channels to each channel of the destination, source
  // channel by source channel (source_channels x destination_channels).
  virtual int SetOutputMatrix(XAudio2Voice* destination, int source_channels, int destination_channels,
                              const float* matrix) = 0;
  // The low-pass filter on the way to the destination: frequency 2 sin(pi fc / rate) in 0 .. 1
  // (1 leaves the sound as it is), and 1/Q.
  virtual int SetOutputFilterParameters(XAudio2Voice* destination, float frequency, float one_over_q) = 0;
};

// The engine's counts of its voices.
struct XAudio2PerformanceData {
  int total_source_voices = 0;
  int active_source_voices = 0;  // started and not stopped
  int submix_voices = 0;
};

class XAudio2Engine {
 public:
  virtual ~XAudio2Engine() = default;
  virtual void GetPerformanceData(XAudio2PerformanceData* data) = 0;
  // Opens the sound device: float stereo at the rate. channels 0 asks for the device's own.
  virtual int CreateMasteringVoice(int channels, int rate, XAudio2MasteringVoice** voice) = 0;
  // A source voice for the format, up to max_ratio times its rate, fed through the callback;
  // with a send list the voice plays to those voices (the mastering voice and submix voices),
  // else to the mastering voice.
  virtual int CreateSourceVoice(const PcmFormat& format, float max_ratio, XAudio2VoiceCallback* callback,
                                XAudio2Voice* const* sends, int send_count, XAudio2SourceVoice** voice) = 0;
  // A submix voice of one or two channels with its chain of effect_count effects (chain may
  // be null for none).
  virtual int CreateSubmixVoice(int channels, int rate, const XAudio2EffectDescriptor* chain, int effect_count,
                                XAudio2SubmixVoice** voice) = 0;
  // Closes the device; the voices must have been destroyed.
  virtual void Release() = 0;
};

// Makes the engine; null when one exists already or no mixer is given.
XAudio2Engine* CreateXAudio2(const SoftwareMixer& mixer);
// The engine's reverb effect, on libsox's reverb (reverb_effect.h): 0, or -1 when that cannot
// be had. Until a voice's chain takes it over, its maker releases it with ReleaseAudioEffect.
int CreateAudioReverb(void** effect);
void ReleaseAudioEffect(void* effect);

}  // namespace platform
