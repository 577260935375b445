/*
 * Gives a buffer its platform half under a buffer output: a classic DirectSound buffer with its
 * own data, or an XAudio2 source voice that plays from the buffer's sample block. Voices() tells
 * which output runs, and one field holds either object. The classic path hands calls on, while a
 * voice is fed by a callback that submits pieces of the block, advances the submit position and
 * stops the sound at its end. A result of 2 sends the caller back to its own fields. A 3D voice
 * also sends to a submix voice with a reverb.
 */
#include "media/sound/sound_buffer_platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/core/memory_arith.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_state.h"

namespace ZiDiv {

// The voice's callback: feeds the voice from the buffer's data at the start of each pass and
// moves the play cursor when a piece has been played.
struct SOUNDBUFFER_CALLBACK final : public platform::XAudio2VoiceCallback {
  explicit SOUNDBUFFER_CALLBACK(SoundBuffer* owner) : buffer(owner) {}
  void OnVoiceProcessingPassStart(uint32_t bytes_required) override;
  void OnVoiceProcessingPassEnd() override {}
  void OnStreamEnd() override {}
  void OnBufferStart(void*) override {}
  // The context is the SoundBuffer handed over with the piece. The play cursor takes the place up
  // to which data has been submitted, so it can stand ahead of the end of the piece that finished.
  void OnBufferEnd(void* context) override {
    SoundBuffer* b = static_cast<SoundBuffer*>(context);
    b->play_position.store(b->submit_position.load());
  }
  void OnLoopEnd(void*) override {}
  void OnVoiceError(void*, int32_t) override {}

  SoundBuffer* buffer;
};

namespace sound_buffer_platform_detail {

int g_wave_blocks_refused = 0;

// The voice output runs (else the classic one).
bool Voices() { return GetSoundOutputSettings().use_xaudio2 != 0 && CurrentXAudio2() != nullptr; }

// The type behind platform_buffer is not stored with it, so this cast holds only for a buffer made
// by SetupClassic, and Voice only for one made by SetupVoice.
platform::DirectSoundBuffer* Classic(SoundBuffer* b) { return static_cast<platform::DirectSoundBuffer*>(b->platform_buffer); }
platform::XAudio2SourceVoice* Voice(SoundBuffer* b) { return static_cast<platform::XAudio2SourceVoice*>(b->platform_buffer); }
platform::XAudio2SubmixVoice* EffectVoice(SoundBuffer* b) {
  return static_cast<platform::XAudio2SubmixVoice*>(b->effect_voice);
}

platform::PcmFormat PcmOf(const SoundFormat& f) {
  platform::PcmFormat p;
  p.tag = f.tag;
  p.channels = f.channels;
  p.rate = f.samples_per_second;
  p.average_bytes = f.average_bytes_per_second;
  p.block_align = f.block_align;
  p.bits = f.bits_per_sample;
  return p;
}

int SetupClassic(SoundBuffer* b, int64_t size, const SoundFormat& format) {
  platform::DirectSound* ds = CurrentDirectSound();
  if (ds == nullptr || size <= 0 || size > UINT32_MAX) return -1;
  const platform::PcmFormat pcm = PcmOf(format);
  const uint32_t location = GetSoundOutputSettings().software_sound_buffers != 0 ? platform::kSoundBufferSoftware
                                                                                 : platform::kSoundBufferStatic;
  platform::SoundBufferDescription d;
  d.bytes = static_cast<uint32_t>(size);
  d.format = &pcm;
  d.flags = location | platform::kSoundBufferControlFrequency | platform::kSoundBufferControlPan |
            platform::kSoundBufferControlVolume | platform::kSoundBufferGlobalFocus | platform::kSoundBufferCursor2;
  platform::DirectSoundBuffer* made = nullptr;
  if (ds->CreateSoundBuffer(d, &made) != 0) {
    // The second try asks for less, leaving out frequency control, global focus and the cursor
    // flag. Volume and pan control are needed either way.
    d.flags = location | platform::kSoundBufferControlPan | platform::kSoundBufferControlVolume;
    if (ds->CreateSoundBuffer(d, &made) != 0) return -1;
  }
  b->platform_buffer = made;
  return 0;
}

// A classic copy gets the source's data through a lock of each; both are unlocked again, so
// that the source (and its other copies) can be locked later.
int CopyClassicData(SoundBuffer* source, SoundBuffer* b, int64_t size) {
  void *to = nullptr, *to_second = nullptr, *from = nullptr, *from_second = nullptr;
  uint32_t to_bytes = 0, to_second_bytes = 0, from_bytes = 0, from_second_bytes = 0;
  const uint32_t bytes = static_cast<uint32_t>(size);
  if (Classic(source)->Lock(0, bytes, &from, &from_bytes, &from_second, &from_second_bytes) != 0) return -1;
  int result = -1;
  if (Classic(b)->Lock(0, bytes, &to, &to_bytes, &to_second, &to_second_bytes) == 0) {
    std::memcpy(to, from, std::min(to_bytes, from_bytes));
    result = Classic(b)->Unlock(to, to_bytes, to_second, to_second_bytes);
  }
  // The source is unlocked even when the copy could not be locked, and a failed unlock on either
  // side fails the whole copy.
  if (Classic(source)->Unlock(from, from_bytes, from_second, from_second_bytes) != 0) result = -1;
  return result;
}

// The source voice goes first because it sends to the submix voice, and the callback is deleted
// only when no voice can call it any more. The reverb pointer is just cleared, as the submix voice
// owns that effect. Null members are skipped, so a half-finished set-up can be undone here too.
// The sample block is left to the caller.
void DestroyVoices(SoundBuffer* b) {
  if (b->platform_buffer != nullptr) Voice(b)->DestroyVoice();
  if (b->effect_voice != nullptr) EffectVoice(b)->DestroyVoice();
  delete static_cast<SOUNDBUFFER_CALLBACK*>(b->callback);
  b->platform_buffer = b->effect_voice = b->reverb_effect = b->callback = nullptr;
}

int SetupVoice(SoundBuffer* b, int64_t size, const SoundFormat& format, SoundBuffer* source, int is_3d) {
  platform::XAudio2Engine* engine = CurrentXAudio2();
  if (engine == nullptr || size <= 0 || size > INT32_MAX) return -1;
  // A 3D voice's reverb: the effect on a submix voice of the data's channels, holding preset 0
  // (the older layout's fields, the last one 0), disabled until the buffer plays.
  if (is_3d != 0) {
    if (platform::CreateAudioReverb(&b->reverb_effect) != 0) return -1;
    const platform::XAudio2EffectDescriptor chain{b->reverb_effect, 1, format.channels};
    platform::XAudio2SubmixVoice* submix = nullptr;
    if (engine->CreateSubmixVoice(format.channels, OutputSampleRate(), &chain, 1, &submix) != 0) {
      // No submix voice has taken the effect over yet, so it has to be released by hand here.
      platform::ReleaseAudioEffect(b->reverb_effect);
      b->reverb_effect = nullptr;
      return -1;
    }
    b->effect_voice = submix;  // which owns the effect now
    std::memset(b->reverb_parameters, 0, sizeof(b->reverb_parameters));
    if (GetReverbPresetParams(b->reverb_parameters, 0) != 0 ||
        submix->SetEffectParameters(0, b->reverb_parameters, sizeof(b->reverb_parameters)) != 0) {
      DestroyVoices(b);
      return -1;
    }
    submix->DisableEffect(0);
  }
  platform::PcmFormat voice = PcmOf(format);
  // One-channel data that is not 3D is played from a two-channel copy, which gives the pan two
  // sides to act on. For 16 bits at 44100 a frame becomes 16 / 8 * 2 = 4 bytes and a second 176400
  // bytes.
  const bool stereo_copy = is_3d == 0 && format.channels == 1;
  if (stereo_copy) {
    voice.channels = 2;
    voice.block_align = static_cast<uint16_t>(voice.bits / 8 * 2);
    voice.average_bytes = voice.block_align * voice.rate;
  }
  b->voice_channels = voice.channels;
  b->wave = source != nullptr ? RetainSoundWaveBlock(source->wave)
            : g_wave_blocks_refused != 0 ? nullptr
                                         : AllocSoundWaveBlock(size, stereo_copy ? 1 : 0);
  if (b->wave == nullptr) {
    // A 3D buffer's submix voice and reverb are made already: they go with the failure.
    DestroyVoices(b);
    return -1;
  }
  auto* callback = new SOUNDBUFFER_CALLBACK(b);
  // Stored before the voice is made, so that DestroyVoices also frees it when CreateSourceVoice
  // fails.
  b->callback = callback;
  platform::XAudio2SourceVoice* made = nullptr;
  platform::XAudio2Voice* sends[2] = {CurrentMasteringVoice(), EffectVoice(b)};
  if (engine->CreateSourceVoice(voice, 2.0f, callback, sends, b->effect_voice != nullptr ? 2 : 1, &made) != 0) {
    DestroyVoices(b);
    DropSoundWaveBlock(b->wave);
    b->wave = nullptr;
    return -1;
  }
  b->platform_buffer = made;
  b->submit_position.store(0);
  b->effect_cycle_state = 0;
  b->effect_stop_time = 0;
  return 0;
}

// Copies the written parts of one-channel data into the two-channel copy the voice plays.
void RefreshStereoCopy(SoundBuffer* b, const void* part, uint32_t bytes) {
  if (part == nullptr || bytes == 0) return;
  // The part has to point into the block's samples, as a lock hands it out, because its place in
  // the copy is worked out from the pointer. Each sample is written twice: a 16-bit sample at byte
  // 6 lands at bytes 12 and 14.
  const size_t offset = static_cast<size_t>(static_cast<const uint8_t*>(part) - b->wave->samples);
  uint8_t* target = b->wave->converted + 2 * offset;
  const uint8_t* from = static_cast<const uint8_t*>(part);
  if (b->format.bits_per_sample == 16) {
    for (uint32_t i = 0; i + 2 <= bytes; i += 2) {
      std::memcpy(target + 2 * i, from + i, 2);
      std::memcpy(target + 2 * i + 2, from + i, 2);
    }
  } else if (b->format.bits_per_sample == 8) {
    for (uint32_t i = 0; i < bytes; ++i) target[2 * i] = target[2 * i + 1] = from[i];
  }
}

// The classic output's volume and pan of a buffer, from its channel volumes, pan and 3D values.
void ClassicVolumeAndPan(SoundBuffer* b, int* volume, int* pan) {
  if (b->format.channels > 2) {
    *volume = std::clamp(b->channel_volumes[0], -10000, 0);
    *pan = b->pan;
    return;
  }
  int v = b->channel_volumes[0];
  if (b->is_3d != 0) {
    // The classic buffer has one volume: the left side's 3D gain (the right side's share of
    // the 3D pan does not reach it); its pan stays the buffer's own.
    float left = PowFloat(10.0f, static_cast<float>(b->channel_volumes[0]) / 2000.0f);
    if (b->pan_3d < 0.0f) left *= 1.0f + b->pan_3d;
    // A silent side (gain 0) is -10000 and no lower: its decibels are the most negative float,
    // which no integer holds.
    v = static_cast<int>(std::max(100.0f * GainToDecibels(left * b->gain_3d), -10000.0f));
  }
  // Moves the range to 0 .. 10000 so that the pan can scale each side, then goes back to one
  // volume and one pan. Volume -6000 with pan -7500 gives L = 4000 and R = 1000, so the pan is
  // -10000 + 2500 = -7500 and the volume -6000.
  const int a = std::clamp(v, -10000, 0) + 10000;
  const int left_factor = b->pan < 0 ? 10000 : 10000 - b->pan;
  const int right_factor = b->pan < 0 ? 10000 + b->pan : 10000;
  const int L = a * left_factor / 10000;
  const int R = a * right_factor / 10000;
  // Equal sides, two silent ones included, skip the divisions, so the side divided by is above 0.
  if (L > R) {
    *pan = -10000 + static_cast<int>(10000.0f / static_cast<float>(L) * static_cast<float>(R));
    *volume = L - 10000;
  } else if (L < R) {
    *pan = 10000 - static_cast<int>(10000.0f / static_cast<float>(R) * static_cast<float>(L));
    *volume = R - 10000;
  } else {
    *pan = 0;
    *volume = L - 10000;
  }
}

}  // namespace sound_buffer_platform_detail

// Submits pieces from the submit position on until the request is covered, going back to the start
// for a loop. A piece is a sixtieth of a second: 735 frames at 44100.
void SOUNDBUFFER_CALLBACK::OnVoiceProcessingPassStart(uint32_t bytes_required) {
  SoundBuffer* b = buffer;
  // At least one frame a piece: data slower than 60 frames a second would otherwise never be
  // fed, and a sound that does not loop would play on unheard without end.
  const int chunk = std::max(1, static_cast<int>(b->format.samples_per_second / 60));
  // The voice's channels count here, not the data's, since one-channel data may be read from its
  // two-channel copy.
  const int frame_bytes = b->format.bits_per_sample * b->voice_channels / 8;
  if (frame_bytes <= 0 || b->wave == nullptr) return;
  const uint8_t* data = b->wave->converted != nullptr ? b->wave->converted : b->wave->samples;
  int position = b->submit_position.load();
  uint32_t submitted = 0;
  auto* voice = static_cast<platform::XAudio2SourceVoice*>(b->platform_buffer);
  while (submitted < bytes_required) {
    if (position >= b->length) {
      if (b->loop.load() == 0) {
        // Stops without switching the effect off, so that the reverb can ring on until
        // CycleSoundBufferPlatform ends it. The position stays at the end, so without a loop the
        // sound has to be moved back before it is heard again.
        StopSoundBuffer(b, 0);
        break;
      }
      position = 0;
    }
    int n = std::min(chunk, b->length - position);
    uint32_t bytes = static_cast<uint32_t>(n * frame_bytes);
    // A piece is cut against the whole request, not against what is still wanted, so the pieces of
    // one pass can add up to more than was asked. With 4-byte frames and a request of 1000 bytes,
    // 735 frames become 250.
    if (bytes > bytes_required) {
      n = static_cast<int>(bytes_required / static_cast<uint32_t>(frame_bytes));
      bytes = static_cast<uint32_t>(n * frame_bytes);
    }
    // Reached with an empty looping buffer or a request smaller than one frame. Without this exit
    // the loop would not end, as nothing more is submitted.
    if (n == 0) break;
    platform::XAudio2Buffer piece;
    piece.bytes = bytes;
    piece.data = data + static_cast<size_t>(position) * frame_bytes;
    piece.context = b;
    voice->SubmitSourceBuffer(piece);
    submitted += bytes;
    position += n;
  }
  b->submit_position.store(position);
}

int HasSoundBufferPlatform(SoundBuffer* b) { return b->platform_buffer != nullptr ? 1 : 0; }

int IsSoundBufferPlayingPlatform(SoundBuffer* b) {
  using namespace sound_buffer_platform_detail;
  if (Voices()) return b->playing.load();
  if (b->platform_buffer == nullptr) return -1;
  uint32_t status = 0;
  if (Classic(b)->GetStatus(&status) != 0) return -1;
  return (status & platform::kSoundBufferStatusPlaying) != 0 ? 1 : 0;
}

// Lets the reverb ring for 3 seconds after the sound has stopped. It returns 0 while the sound or
// its tail lasts and -1 when there is nothing to wait for. State 1, set by playing, means that the
// stop has not been noticed yet; state 2 means that the time is running. The time starts at the
// first call that finds the buffer stopped, so the caller has to poll.
int CycleSoundBufferPlatform(SoundBuffer* b) {
  using namespace sound_buffer_platform_detail;
  if (!Voices() || b->effect_voice == nullptr || b->effect_cycle_state == 0) return -1;
  if (b->playing.load() != 0) return 0;
  const int now = SoundCycleMilliseconds() & 0x7FFFFFFF;
  if (b->effect_cycle_state == 1) {
    b->effect_cycle_state = 2;
    b->effect_stop_time = now;
    return 0;
  }
  int elapsed = now - b->effect_stop_time;
  // The masked clock wraps at 31 bits. With a stop noted 1000 ms below 0x7FFFFFFF and a clock now
  // at 500, the sum comes out as 1500.
  if (now < b->effect_stop_time) elapsed += 0x7FFFFFFF;
  if (elapsed < 3000) return 0;
  b->effect_cycle_state = 0;
  EffectVoice(b)->DisableEffect(0);
  return -1;
}

int GetSoundBufferPositionPlatform(SoundBuffer* b, uint32_t* play_cursor, uint32_t* write_cursor) {
  using namespace sound_buffer_platform_detail;
  // 2 leaves the answer to the caller, which finds a voice's positions in the buffer's own fields.
  if (Voices()) return 2;
  if (b->platform_buffer == nullptr) return -1;
  uint32_t play = 0, write = 0;
  Classic(b)->GetCurrentPosition(&play, &write);
  if (play_cursor != nullptr) *play_cursor = play;
  if (write_cursor != nullptr) *write_cursor = write;
  return 0;
}

int GetSoundBufferFrequencyPlatform(SoundBuffer* b, int* hz) {
  using namespace sound_buffer_platform_detail;
  if (Voices()) return 2;
  if (b->platform_buffer == nullptr) return -1;
  uint32_t value = 0;
  if (Classic(b)->GetFrequency(&value) != 0) return -1;
  *hz = static_cast<int>(value);
  return 0;
}

int SetupSoundBufferPlatform(SoundBuffer* b, int64_t size, const SoundFormat* format, SoundBuffer* source,
                             int is_3d) {
  using namespace sound_buffer_platform_detail;
  b->platform_buffer = b->effect_voice = b->reverb_effect = b->callback = nullptr;
  SoundFormat f = format != nullptr ? *format : SoundFormat{};
  if (source != nullptr) {
    f = source->format;
    size = static_cast<int64_t>(source->length) * f.block_align;
  }
  if (Voices()) return SetupVoice(b, size, f, source, is_3d);
  if (SetupClassic(b, size, f) != 0) return -1;
  // Classic buffers share no block, so a duplicate gets its own copy of the data, and later writes
  // to one are not heard in the other.
  if (source != nullptr && source->platform_buffer != nullptr && CopyClassicData(source, b, size) != 0) {
    // A copy without the source's data would play silence: the duplicate fails instead.
    Classic(b)->Release();
    b->platform_buffer = nullptr;
    return -1;
  }
  return 0;
}

int LockSoundBufferPlatform(SoundBuffer* b, uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes,
                            void** second, uint32_t* second_bytes) {
  using namespace sound_buffer_platform_detail;
  if (Voices()) return 2;
  if (b->platform_buffer == nullptr) return -1;
  return Classic(b)->Lock(offset, bytes, first, first_bytes, second, second_bytes) == 0 ? 0 : -1;
}

int UnlockSoundBufferPlatform(SoundBuffer* b, void* first, uint32_t first_bytes, void* second,
                              uint32_t second_bytes) {
  using namespace sound_buffer_platform_detail;
  if (Voices()) {
    // The voice reads the two-channel copy, so data written through a lock is heard only after
    // this unlock has carried it over. A block without such a copy is played as it lies.
    if (b->wave != nullptr && b->wave->converted != nullptr) {
      RefreshStereoCopy(b, first, first_bytes);
      RefreshStereoCopy(b, second, second_bytes);
    }
    return 0;
  }
  if (b->platform_buffer == nullptr) return -1;
  return Classic(b)->Unlock(first, first_bytes, second, second_bytes) == 0 ? 0 : -1;
}

int PlaySoundBufferPlatform(SoundBuffer* b, int loop) {
  using namespace sound_buffer_platform_detail;
  if (b->platform_buffer == nullptr) return -1;
  if (Voices()) {
    // Set before the start: the callback may run at once and stop a sound that is at its end, and
    // a flag set afterwards would hide that.
    b->playing.store(1);
    Voice(b)->Start();
    if (b->effect_voice != nullptr) EffectVoice(b)->EnableEffect(0);
    // Restarts the tail count of CycleSoundBufferPlatform, also when the sound is played again
    // while its reverb still rings.
    b->effect_cycle_state = 1;
    b->effect_stop_time = 0;
    return 0;
  }
  return Classic(b)->Play(loop != 0 ? platform::kSoundBufferPlayLooping : 0) == 0 ? 0 : -1;
}

int StopSoundBufferPlatform(SoundBuffer* b, int effect_off) {
  using namespace sound_buffer_platform_detail;
  if (b->platform_buffer == nullptr) return -1;
  if (Voices()) {
    Voice(b)->Stop();
    if (b->effect_voice != nullptr && effect_off != 0) EffectVoice(b)->DisableEffect(0);
    b->playing.store(0);
    return 0;
  }
  Classic(b)->Stop();
  return 0;
}

int SetSoundBufferPositionPlatform(SoundBuffer* b, uint32_t bytes) {
  using namespace sound_buffer_platform_detail;
  if (b->platform_buffer == nullptr) return -1;
  if (Voices()) {
    const int frames = static_cast<int>(bytes / b->format.block_align);
    b->play_position.store(frames);
    // The submit position moves before the queue is emptied, so the next pass feeds from the new
    // place. Without the flush, pieces queued from the old place would be heard first.
    b->submit_position.store(frames);
    Voice(b)->FlushSourceBuffers();
    return 0;
  }
  Classic(b)->SetCurrentPosition(bytes);
  return 0;
}

int SetSoundBufferFrequencyPlatform(SoundBuffer* b, int hz) {
  using namespace sound_buffer_platform_detail;
  if (b->platform_buffer == nullptr) return -1;
  if (Voices()) {
    // A voice takes a ratio to the data's rate: 22050 asked of 44100 data is 0.5. 0 or less means
    // the data's own rate, which the classic buffer takes as frequency 0.
    const float ratio =
        hz <= 0 ? 1.0f : static_cast<float>(hz) / static_cast<float>(b->format.samples_per_second);
    Voice(b)->SetFrequencyRatio(ratio);
    return 0;
  }
  Classic(b)->SetFrequency(hz <= 0 ? 0u : static_cast<uint32_t>(hz));
  return 0;
}

int RefreshSoundBufferVolumePlatform(SoundBuffer* b) {
  using namespace sound_buffer_platform_detail;
  if (b->platform_buffer == nullptr) return -1;
  if (Voices()) {
    float g[8];
    for (int i = 0; i < 8; ++i) g[i] = PowFloat(10.0f, static_cast<float>(b->channel_volumes[i]) / 100.0f / 20.0f);
    if (b->format.channels <= 2) {
      // One-channel data may play as two channels, so the second starts from the same gain. The
      // pan then lowers only one side: -2000 leaves the second channel at a tenth.
      if (b->format.channels == 1) g[1] = g[0];
      if (b->pan < 0) g[1] *= PowFloat(10.0f, static_cast<float>(b->pan) / 100.0f / 20.0f);
      if (b->pan > 0) g[0] *= PowFloat(10.0f, static_cast<float>(-b->pan) / 100.0f / 20.0f);
    }
    Voice(b)->SetChannelVolumes(b->voice_channels, g);
    return 0;
  }
  int volume = 0, pan = 0;
  ClassicVolumeAndPan(b, &volume, &pan);
  Classic(b)->SetPan(pan);
  Classic(b)->SetVolume(volume);
  return 0;
}

int ReleaseSoundBufferPlatform(SoundBuffer* b) {
  using namespace sound_buffer_platform_detail;
  // Goes by the members and not by Voices(), so a voice is destroyed as one even when the voice
  // output no longer runs. The sample block is not dropped here; the caller does that.
  if (b->callback != nullptr || b->effect_voice != nullptr) {
    DestroyVoices(b);
    return 0;
  }
  if (b->platform_buffer != nullptr) Classic(b)->Release();
  b->platform_buffer = nullptr;
  return 0;
}

void SetVoiceWaveBlocksRefused(int refused) { sound_buffer_platform_detail::g_wave_blocks_refused = refused; }

// The callback keeps the address of the buffer's record, so this has to follow whenever the record
// is moved; otherwise the next pass would work on the old place.
void RebindSoundBufferPlatform(SoundBuffer* b) {
  if (b->callback != nullptr) static_cast<SOUNDBUFFER_CALLBACK*>(b->callback)->buffer = b;
}

// The format has to be set before this call, as a new emitter takes its channel count from it.
// Pointers copied along with a source's emitter are replaced by RefreshVoice3D before they are
// used.
int InitSoundBuffer3DPlatform(SoundBuffer* b, SoundBuffer* source, int is_3d) {
  if (is_3d == 0) return 0;
  if (source != nullptr) {
    b->emitter_cone = source->emitter_cone;
    b->emitter = source->emitter;
    std::memcpy(b->emitter_azimuths, source->emitter_azimuths, sizeof(b->emitter_azimuths));
    b->inner_radius_3d = source->inner_radius_3d;
  } else {
    constexpr float kPi = 3.14159265358979f;
    b->emitter_cone = platform::SpatialCone{0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    b->emitter = platform::SpatialEmitter{};
    b->emitter.front[2] = 1.0f;
    b->emitter.top[1] = 1.0f;
    b->emitter.inner_radius = 2.0f;
    b->emitter.inner_radius_angle = kPi / 4.0f;
    b->emitter.channel_count = b->format.channels;
    b->emitter.channel_radius = 0.1f;
    std::memset(b->emitter_azimuths, 0, sizeof(b->emitter_azimuths));
    // Has to match the radius_3d that SetupSoundBuffer gives a new buffer, since Store3D passes on
    // only a radius that differs from the stored one.
    b->emitter.curve_distance_scaler = 14.0f;
    b->emitter.doppler_scaler = 1.0f;
    b->inner_radius_3d = 2.0f;
  }
  return 0;
}

int SetSoundBufferPosition3DPlatform(SoundBuffer* b, const float position[3]) {
  std::memcpy(b->emitter.position, position, sizeof(b->emitter.position));
  return 0;
}

int SetSoundBufferVelocity3DPlatform(SoundBuffer* b, const float velocity[3]) {
  std::memcpy(b->emitter.velocity, velocity, sizeof(b->emitter.velocity));
  return 0;
}

int SetSoundBufferRadius3DPlatform(SoundBuffer* b, float radius) {
  b->emitter.curve_distance_scaler = radius;
  return 0;
}

namespace sound_buffer_platform_detail {

// The emitter's curves: the volume falls from 1 to 0 over the radius, the low frequencies
// from 1 to 0 over its first quarter, and the reverb rises from a half to full at three
// quarters and falls to 0 at the radius.
const platform::SpatialCurvePoint kVolumePoints[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
// Curve distances are shares of the radius: with a radius of 14 the low frequencies reach 0 at
// 3.5, and the reverb peaks at 10.5.
const platform::SpatialCurvePoint kLfePoints[] = {{0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
const platform::SpatialCurvePoint kReverbPoints[] = {{0.0f, 0.5f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
const platform::SpatialCurve kVolumeCurve{kVolumePoints, 2};
const platform::SpatialCurve kLfeCurve{kLfePoints, 3};
const platform::SpatialCurve kReverbCurve{kReverbPoints, 3};

// Works out the emitter against the listener and hands the voice its pitch, channel levels and
// filters. Without a spatial instance or a voice there is nothing to set, which counts as success.
int RefreshVoice3D(SoundBuffer* b) {
  const platform::SpatialInstance* instance = CurrentSpatialInstance();
  if (instance == nullptr || b->platform_buffer == nullptr) return 0;
  // The emitter's pointers follow the record, wherever it has been moved.
  b->emitter.cone = &b->emitter_cone;
  b->emitter.azimuths = b->emitter_azimuths;
  b->emitter.volume_curve = &kVolumeCurve;
  b->emitter.lfe_curve = &kLfeCurve;
  b->emitter.lpf_direct_curve = nullptr;
  b->emitter.lpf_reverb_curve = nullptr;
  b->emitter.reverb_curve = &kReverbCurve;
  uint32_t flags = platform::kSpatialMatrix | platform::kSpatialDoppler | platform::kSpatialLpfDirect |
                   platform::kSpatialLpfReverb | platform::kSpatialReverb;
  if ((CurrentOutputChannelMask() & 0x8) != 0) flags |= platform::kSpatialRedirectToLfe;
  float matrix[256] = {};
  platform::SpatialResult result{};
  result.matrix = matrix;
  // Both counts are held to 1 .. 8, so at most 64 of the matrix entries are used, and the 64
  // reverb levels below are enough.
  result.source_channels = std::clamp(static_cast<int>(b->format.channels), 1, 8);
  result.destination_channels = std::clamp(CurrentOutputChannels(), 1, 8);
  platform::CalculateSpatialAudio(*instance, CurrentSpatialListener(), b->emitter, flags, &result);
  platform::XAudio2SourceVoice* voice = Voice(b);
  voice->SetFrequencyRatio(result.doppler_factor);
  voice->SetOutputMatrix(CurrentMasteringVoice(), result.source_channels, result.destination_channels, matrix);
  if (b->effect_voice != nullptr) {
    float reverb[64];
    std::fill(reverb, reverb + 64, result.reverb_level);
    voice->SetOutputMatrix(EffectVoice(b), result.source_channels, result.source_channels, reverb);
  }
  constexpr float kPi = 3.14159265358979f;
  // Turns the filter coefficient into the voice's filter frequency: 1 gives 2 * sin(pi / 6) = 1,
  // the fully open filter, and 0 gives 0.
  voice->SetOutputFilterParameters(CurrentMasteringVoice(), 2.0f * std::sin(kPi / 6.0f * result.lpf_direct), 1.0f);
  if (b->effect_voice != nullptr) {
    voice->SetOutputFilterParameters(EffectVoice(b), 2.0f * std::sin(kPi / 6.0f * result.lpf_reverb), 1.0f);
  }
  return 0;
}

}  // namespace sound_buffer_platform_detail

// Voices take the platform's spatial calculation; own-mixed and classic buffers take
// Compute3DSound. That only yields gain_3d and pan_3d, so the volume has to be refreshed before
// they are heard. The force argument has no effect here.
int RefreshSoundBuffer3DPlatform(SoundBuffer* b, int) {
  using namespace sound_buffer_platform_detail;
  if (OwnMixing() == 0 && Voices()) return RefreshVoice3D(b);
  const SoundModuleState& s = GetSoundState();
  const Sound3DResult result = Compute3DSound(b->position_3d, b->radius_3d, s.listener_position, s.listener_front,
                                              s.listener_right, s.listener_cone);
  b->gain_3d = result.volume;
  b->pan_3d = result.pan;
  RefreshSoundBufferVolume(b);
  return 0;
}

}  // namespace ZiDiv
