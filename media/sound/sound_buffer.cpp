/*
 * Runs a play buffer from set-up or duplication through locking, playing, positioning, volume and
 * 3D placement to release. SetupSoundBuffer decides once, from OwnMixing, whether the buffer is
 * mixed in software or played by a platform half, and later calls branch on that stored choice.
 * Playing an own-mixed buffer puts it on the mixer's play list; list membership and the mixing
 * position change under the mixer's lock. Volume, pan and 3D values are folded into one gain and
 * one pan factor. Set-up raises the valid flag that the calls check, and release clears it after
 * giving back the sample block.
 */
#include "media/sound/sound_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/memory_arith.h"
#include "media/core/thread.h"
#include "media/sound/sound_buffer_platform.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_state.h"
#include "platform/audio/device_output.h"
#include "platform/audio/mix_source.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

namespace sound_buffer_detail {

int DataRate(const SoundBuffer* b) { return static_cast<int>(b->format.samples_per_second); }

// The 3D form of the volume law: channel volumes, 3D pan and 3D gain folded into one gain and
// one pan.
void RefreshVolume3D(SoundBuffer* b) {
  // Volumes are hundredths of a decibel, so dividing by 2000 gives the power of ten: 0 becomes 1.0
  // and -2000 becomes 0.1.
  float left = PowFloat(10.0f, static_cast<float>(b->channel_volumes[0]) / 2000.0f);
  float right = PowFloat(10.0f, static_cast<float>(b->channel_volumes[1]) / 2000.0f);
  if (b->pan_3d < 0.0f) left *= b->pan_3d + 1.0f;
  if (b->pan_3d > 0.0f) right *= 1.0f - b->pan_3d;
  left *= b->gain_3d;
  right *= b->gain_3d;
  auto to_level = [](float factor) {
    // A factor of 0 has no logarithm. The smallest normal float takes its place, comes out near
    // -75860 and is then held at -10000.
    if (factor <= 0.0f) factor = 1.17549435e-38f;
    int level = static_cast<int>(static_cast<float>(std::log10(static_cast<double>(factor))) * 2000.0f);
    if (level < -10000) level = -10000;
    if (level > 0) level = 0;
    return level;
  };
  const int L = to_level(left), R = to_level(right);
  const int p = b->pan;
  // The buffer's own pan scales the opposite side on a 0 to 10000 scale, and the pair is then
  // turned back into the louder level and a pan. With L and R both -2000 and a pan of 5000, A is
  // 4000 and B is 8000, which gives pan 5000, level -2000 and gain 0.1.
  const int left_scale = p >= 0 ? 10000 - p : 10000;
  const int right_scale = p < 0 ? 10000 + p : 10000;
  const int A = (L + 10000) * left_scale / 10000;
  const int B = (R + 10000) * right_scale / 10000;
  int louder = A, pan = 0;
  if (A > B) {
    pan = -10000 - static_cast<int>(-10000.0f / static_cast<float>(A) * static_cast<float>(B));
  } else if (B > A) {
    louder = B;
    pan = 10000 - static_cast<int>(10000.0f / static_cast<float>(B) * static_cast<float>(A));
  }
  const int level = louder - 10000;
  // The bottom of the scale is made true silence, where the power law would still leave 0.00001.
  b->gain.store(level <= -10000 ? 0.0f : PowFloat(10.0f, static_cast<float>(level) / 2000.0f));
  b->pan_factor.store(platform::PanShare(pan));
}

// The buffer was set up while a buffer output ran: its platform half plays it.
bool OnPlatform(const SoundBuffer* b) { return b->on_platform != 0; }

// The play cursor of an own-mixed buffer from the output clock (the played frames of the default
// device output), in bytes; the given cursor when the clock does not apply or cannot be read.
uint32_t ClockCursor(const SoundBuffer* b, uint32_t cursor) {
  // The clock counts device time, so it maps onto the data only while the buffer plays at its
  // data's own rate from a start noted by PlaySoundBuffer. A call of SetSoundBufferFrequency rules
  // the clock out afterwards, whatever rate it set.
  const int frequency = b->frequency.load();
  if (b->playing.load() == 0 || b->clock_started == 0 || b->frequency_changed != 0 ||
      (frequency > 0 && frequency != DataRate(b))) {
    return cursor;
  }
  int64_t played = 0, clock_rate = 0;
  if (ReadWasapiClock(&played, &clock_rate) < 0 || played < 0 || clock_rate <= 0) return cursor;
  // Seconds of the clock times the data rate: data frames since the output started.
  const int64_t s = static_cast<int64_t>(static_cast<__int128>(played) * DataRate(b) / clock_rate);
  // The start is counted in mixed frames, which run ahead of the played ones, so the clock may not
  // have reached it yet.
  if (s < b->start_sample) return 0;
  const int64_t d = s - b->start_sample;
  const uint32_t align = b->format.block_align;
  if (d < b->length) return static_cast<uint32_t>(d) * align;
  // With 1000 frames of 4 bytes and d at 2500, a loop gives frame 500, byte 2000; without one the
  // cursor rests at the end, byte 4000.
  if (b->loop.load() == 1 && b->length > 0) return static_cast<uint32_t>(d % b->length) * align;
  return static_cast<uint32_t>(b->length) * align;
}

}  // namespace sound_buffer_detail

// One zeroed allocation holds the header, the samples and, if asked, a second area of twice their
// size, so one free gives back all of it. Rounding an area up to 16 bytes costs at most 15, which
// the extra 32 and 16 bytes cover. The caller owns the first reference.
SoundWaveBlock* AllocSoundWaveBlock(int64_t size, int stereo_copy) {
  const size_t copy = stereo_copy != 0 ? static_cast<size_t>(size) * 2 + 16 : 0;
  const size_t bytes = sizeof(SoundWaveBlock) + static_cast<size_t>(size) + 32 + copy;
  uint8_t* memory = static_cast<uint8_t*>(ZIDIV_ALLOC_ZEROED(bytes));
  if (memory == nullptr) return nullptr;
  SoundWaveBlock* block = reinterpret_cast<SoundWaveBlock*>(memory);
  const uintptr_t data = reinterpret_cast<uintptr_t>(memory + sizeof(SoundWaveBlock));
  block->samples = reinterpret_cast<uint8_t*>((data + 15) & ~uintptr_t{15});
  block->converted = nullptr;
  if (stereo_copy != 0) {
    const uintptr_t second = reinterpret_cast<uintptr_t>(block->samples + size);
    block->converted = reinterpret_cast<uint8_t*>((second + 15) & ~uintptr_t{15});
  }
  block->size = size;
  block->references.store(1);
  return block;
}

SoundWaveBlock* RetainSoundWaveBlock(SoundWaveBlock* block) {
  if (block != nullptr) block->references.fetch_add(1);
  return block;
}

// fetch_sub returns the count before the drop, so 1 means that this was the last holder, and only
// that one frees the block.
void DropSoundWaveBlock(SoundWaveBlock* block) {
  if (block == nullptr) return;
  if (block->references.fetch_sub(1) == 1) ZIDIV_FREE(block);
}

// ---- buffers ----

int SetupSoundBuffer(SoundBuffer* b, int64_t byte_size, const SoundFormat* format,
                     SoundBuffer* source, int data_kept, int ring, int is_3d) {
  using namespace sound_buffer_detail;
  // A buffer already set up is refused, since the fields below are overwritten without giving back
  // what they hold.
  if (b->valid != 0) return -1;
  if (source == nullptr && (format == nullptr || format->block_align == 0 || byte_size < 0 ||
                            byte_size / format->block_align > INT32_MAX)) {
    return -1;
  }
  const bool on_platform = OwnMixing() == 0;
  if (source != nullptr && (source->valid == 0 || (!on_platform && source->wave == nullptr))) return -1;
  b->wave = nullptr;
  b->data_kept = data_kept;
  b->ring = ring;
  b->is_3d = is_3d;
  b->on_platform = on_platform ? 1 : 0;
  b->platform_buffer = b->effect_voice = b->reverb_effect = b->callback = nullptr;
  if (!on_platform) {
    // A copy holds a further reference to the same block: data written through one is heard in the
    // other, and the block lives until the last of them is released.
    b->wave = source != nullptr ? RetainSoundWaveBlock(source->wave) : AllocSoundWaveBlock(byte_size, 0);
    if (b->wave == nullptr) return -1;
  }
  b->playing.store(0);
  b->play_position.store(0);
  b->mixing_position = 0;
  b->fractional_position = 0.0;
  b->resampling.store(0);
  b->loop.store(0);
  b->pan_factor.store(0.0f);
  b->gain.store(1.0f);
  b->clock_started = 0;
  b->start_sample = 0;
  b->frequency_changed = 0;
  b->on_play_list = 0;
  if (source != nullptr) {
    b->pan = source->pan;
    std::memcpy(b->channel_volumes, source->channel_volumes, sizeof(b->channel_volumes));
    b->frequency.store(source->frequency.load());
    b->length = source->length;
    b->format = source->format;
  } else {
    b->pan = 0;
    std::memset(b->channel_volumes, 0, sizeof(b->channel_volumes));
    b->frequency.store(-1);
    b->length = static_cast<int>(byte_size / format->block_align);
    b->format = *format;
  }
  if (is_3d != 0) {
    b->changed_3d = 1;
    if (source != nullptr) {
      std::memcpy(b->position_3d, source->position_3d, sizeof(b->position_3d));
      std::memcpy(b->front_3d, source->front_3d, sizeof(b->front_3d));
      std::memcpy(b->top_3d, source->top_3d, sizeof(b->top_3d));
      std::memcpy(b->velocity_3d, source->velocity_3d, sizeof(b->velocity_3d));
      std::memcpy(b->emitter_3d, source->emitter_3d, sizeof(b->emitter_3d));
      b->radius_3d = source->radius_3d;
      b->emitter_flag_3d = source->emitter_flag_3d;
    } else {
      std::memset(b->position_3d, 0, sizeof(b->position_3d));
      const float front[3] = {0, 0, 1}, top[3] = {0, 1, 0};
      std::memcpy(b->front_3d, front, sizeof(front));
      std::memcpy(b->top_3d, top, sizeof(top));
      std::memset(b->velocity_3d, 0, sizeof(b->velocity_3d));
      // The emitter's cone (inner angle, outer angle, inner volume, outer volume) and the
      // audible radius a new 3D buffer starts with.
      const float cone[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      std::memcpy(b->emitter_3d, cone, sizeof(cone));
      b->radius_3d = 14.0f;
    }
  }
  b->gain_3d = 1.0f;
  b->pan_3d = 0.0f;
  if (on_platform && SetupSoundBufferPlatform(b, byte_size, format, source, is_3d) != 0) return -1;
  if (on_platform &&
      InitSoundBuffer3DPlatform(b, source != nullptr && source->is_3d != 0 ? source : nullptr, is_3d) != 0) {
    // The set-up is undone.
    ReleaseSoundBufferPlatform(b);
    // The platform half goes before the block, because a voice plays straight from the block's
    // samples.
    DropSoundWaveBlock(b->wave);
    b->wave = nullptr;
    return -1;
  }
  // Has to be set before the refresh below, which refuses a buffer that is not valid.
  b->valid = 1;
  if (on_platform) {
    // A new platform buffer takes the volumes, pan and frequency it was given.
    RefreshSoundBufferVolume(b);
    const int frequency = b->frequency.load();
    if (frequency > 0) SetSoundBufferFrequencyPlatform(b, frequency);
  }
  return 0;
}

// The source is read before any check, so it must not be null. Size and format can stay empty
// because set-up takes both from the source.
int DuplicateSoundBuffer(SoundBuffer* b, SoundBuffer* source, int is_3d) {
  return SetupSoundBuffer(b, 0, nullptr, source, source->data_kept, source->ring, is_3d);
}

// The data is treated as a ring: a range that runs past the end comes back as two parts. With 100
// frames of 4 bytes, offset 360 and count 80, the first part is the last 40 bytes of the data and
// the second is its first 40 bytes.
int LockSoundBuffer(SoundBuffer* b, uint32_t offset, uint32_t count, void** first,
                    uint32_t* first_length, void** second, uint32_t* second_length) {
  if (b->valid == 0) return -1;
  if (sound_buffer_detail::OnPlatform(b)) {
    const int locked = LockSoundBufferPlatform(b, offset, count, first, first_length, second, second_length);
    if (locked != 2) return locked;
  }
  if (b->wave == nullptr) return -1;
  const uint32_t align = b->format.block_align;
  const uint64_t size = static_cast<uint64_t>(b->length) * align;
  // An offset outside the buffer or a count larger than it would reach past the block.
  if (offset >= size || count > size) return -1;
  uint8_t* samples = b->wave->samples;
  *first = samples + offset;
  const uint64_t start = offset / align, frames = count / align;
  if (start + frames > static_cast<uint64_t>(b->length)) {
    *first_length = static_cast<uint32_t>(align * (b->length - start));
    *second = samples;
    *second_length = static_cast<uint32_t>(align * (frames + start - b->length));
  } else {
    *first_length = count;
    *second = nullptr;
    *second_length = 0;
  }
  return 0;
}

int UnlockSoundBuffer(SoundBuffer* b, void* first, uint32_t first_length, void* second, uint32_t second_length) {
  if (b->valid == 0) return -1;
  if (sound_buffer_detail::OnPlatform(b)) return UnlockSoundBufferPlatform(b, first, first_length, second, second_length);
  return 0;
}

int PlaySoundBuffer(SoundBuffer* b, int loop) {
  if (b->valid == 0) return -1;
  b->loop.store(loop);
  if (sound_buffer_detail::OnPlatform(b)) return PlaySoundBufferPlatform(b, loop);
  OwnMixerState& m = GetOwnMixerState();
  EnterTrackedCriticalSection(&m.lock, __FILE__, __LINE__);
  if (b->on_play_list == 0) {
    AddDataListNode(&m.play_head, &b->play_node, b);
    b->on_play_list = 1;
    // The output frames mixed so far are turned into frames of the data, and the place playing
    // resumes from is taken off, so that ClockCursor can count from there. With data at 22050,
    // output at 44100, 88200 frames mixed and a resume at frame 1000, the start is 44100 - 1000 =
    // 43100.
    const unsigned __int128 product =
        static_cast<unsigned __int128>(b->format.samples_per_second) * m.total_mixed_frames.load();
    const uint32_t output_rate = m.output_format.samples_per_second;
    b->start_sample = (output_rate != 0 ? static_cast<int64_t>(product / output_rate) : 0) -
                      b->mixing_position;
    b->clock_started = 1;
  }
  b->playing.store(1);
  LeaveTrackedCriticalSection(&m.lock);
  return 0;
}

// The positions are left alone, so a later PlaySoundBuffer goes on from the same place. effect_off
// matters only to a platform half.
int StopSoundBuffer(SoundBuffer* b, int effect_off) {
  if (b->valid == 0) return -1;
  if (sound_buffer_detail::OnPlatform(b)) return StopSoundBufferPlatform(b, effect_off);
  OwnMixerState& m = GetOwnMixerState();
  EnterTrackedCriticalSection(&m.lock, __FILE__, __LINE__);
  if (b->on_play_list != 0) {
    RemoveDataListNode(&b->play_node);
    b->on_play_list = 0;
  }
  b->playing.store(0);
  LeaveTrackedCriticalSection(&m.lock);
  return 0;
}

int EndSoundBufferLoop(SoundBuffer* b) {
  if (b->valid == 0) return -1;
  // A voice needs no more than the flag, because its callback reads it when the data runs out.
  b->loop.store(0);
  // A classic buffer plays on without its loop once played again without it.
  if (sound_buffer_detail::OnPlatform(b) && IsSoundBufferPlayingPlatform(b) == 1 &&
      GetSoundOutputSettings().use_xaudio2 == 0) {
    return PlaySoundBufferPlatform(b, 0);
  }
  return 0;
}

int IsSoundBufferPlaying(SoundBuffer* b) {
  if (b->valid == 0) return -1;
  if (sound_buffer_detail::OnPlatform(b)) return IsSoundBufferPlayingPlatform(b);
  return b->playing.load();
}

int GetSoundBufferPosition(SoundBuffer* b, uint32_t* play_cursor, uint32_t* write_cursor) {
  if (b->valid == 0) return -1;
  if (sound_buffer_detail::OnPlatform(b)) {
    const int read = GetSoundBufferPositionPlatform(b, play_cursor, write_cursor);
    if (read != 2) return read;
  }
  // The write cursor stands at the mixer's play position; so does the play cursor, unless the
  // buffer's start was pinned to the output clock and it plays at its data's own rate: then the
  // clock tells how much of it the device has played.
  const uint32_t align = b->format.block_align;
  const uint32_t cursor = static_cast<uint32_t>(b->play_position.load()) * align;
  if (play_cursor != nullptr) *play_cursor = sound_buffer_detail::ClockCursor(b, cursor);
  if (write_cursor != nullptr) *write_cursor = cursor;
  return 0;
}

// The offset is rounded down to a whole frame: with 4-byte frames, 10 becomes frame 2, byte 8. The
// end itself is refused, and so is every offset into an empty buffer.
int SetSoundBufferPosition(SoundBuffer* b, uint32_t offset) {
  if (b->valid == 0 || b->format.block_align == 0) return -1;
  const uint32_t frame = offset / b->format.block_align;
  if (frame >= static_cast<uint32_t>(b->length)) return -1;
  if (sound_buffer_detail::OnPlatform(b)) return SetSoundBufferPositionPlatform(b, frame * b->format.block_align);
  OwnMixerState& m = GetOwnMixerState();
  EnterTrackedCriticalSection(&m.lock, __FILE__, __LINE__);
  b->play_position.store(static_cast<int>(frame));
  b->mixing_position = static_cast<int>(frame);
  b->fractional_position = frame;
  const int frequency = b->frequency.load();
  if (frequency <= 0 || frequency == sound_buffer_detail::DataRate(b)) b->resampling.store(0);
  // The noted start no longer fits the new place, so the play cursor follows the mixer until the
  // buffer next joins the play list.
  b->clock_started = 0;
  LeaveTrackedCriticalSection(&m.lock);
  return 0;
}

int GetSoundBufferFrequency(SoundBuffer* b, int* hz) {
  if (b->valid == 0) return -1;
  if (sound_buffer_detail::OnPlatform(b)) {
    const int read = GetSoundBufferFrequencyPlatform(b, hz);
    if (read != 2) return read;
  }
  const int frequency = b->frequency.load();
  *hz = frequency > 0 ? frequency : sound_buffer_detail::DataRate(b);
  return 0;
}

int SetSoundBufferFrequency(SoundBuffer* b, int hz) {
  if (b->valid == 0) return -1;
  // 0 asks for the data's own rate. It is stored as -1, and the platform half gets it as 0 again.
  const int stored = hz == 0 ? -1 : hz;
  b->frequency.store(stored);
  if (sound_buffer_detail::OnPlatform(b)) {
    b->frequency_changed = 1;
    return SetSoundBufferFrequencyPlatform(b, stored > 0 ? stored : 0);
  }
  // The fractional position belongs to the mixer: it changes between mixing calls.
  OwnMixerState& m = GetOwnMixerState();
  EnterTrackedCriticalSection(&m.lock, __FILE__, __LINE__);
  if (stored > 0 && stored != sound_buffer_detail::DataRate(b)) {
    b->fractional_position = b->mixing_position;
    b->resampling.store(1);
  } else if (std::fabs(b->fractional_position - b->mixing_position) < 0.0001) {
    // Back at the data's own rate, resampling ends only when the place lies on a whole frame. At
    // 100.5 against 100 it stays on, since dropping the half frame would make a jump.
    b->resampling.store(0);
  }
  LeaveTrackedCriticalSection(&m.lock);
  b->frequency_changed = 1;
  return 0;
}

int GetSoundBufferPan(SoundBuffer* b, int* pan) {
  if (b->valid == 0) return -1;
  *pan = b->pan;
  return 0;
}

int SetSoundBufferPan(SoundBuffer* b, int pan) {
  if (b->valid == 0) return -1;
  // Held to this range because the pan scales in RefreshVolume3D would turn negative beyond it.
  b->pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
  return RefreshSoundBufferVolume(b);
}

int GetSoundBufferChannelVolume(SoundBuffer* b, int channel, int* volume) {
  if (b->valid == 0 || channel < 0 || channel > 7) return -1;
  *volume = b->channel_volumes[channel];
  return 0;
}

// The volume is stored as given, without clamping. An own-mixed buffer uses channel 0, and channel
// 1 as well when it is 3D.
int SetSoundBufferChannelVolume(SoundBuffer* b, int channel, int volume) {
  if (b->valid == 0 || channel < 0 || channel > 7) return -1;
  b->channel_volumes[channel] = volume;
  return RefreshSoundBufferVolume(b);
}

int SetSoundBufferVolumeAll(SoundBuffer* b, int volume) {
  if (b->valid == 0) return -1;
  for (int& v : b->channel_volumes) v = volume;
  return RefreshSoundBufferVolume(b);
}

int RefreshSoundBufferVolume(SoundBuffer* b) {
  using namespace sound_buffer_detail;
  if (b->valid == 0) return -1;
  if (OnPlatform(b)) return RefreshSoundBufferVolumePlatform(b);
  if (b->is_3d != 0) {
    RefreshVolume3D(b);
    return 0;
  }
  const int c = b->channel_volumes[0];
  b->gain.store(platform::VolumeGain(c));
  b->pan_factor.store(platform::PanShare(b->pan));
  return 0;
}

namespace sound_buffer_detail {

// The comparison is with the stored value, which Store3D leaves alone for a small step, so slow
// movement adds up: three steps of 0.0004 make 0.0012, and the third one counts.
bool Moved(const float* stored, const float* value, int count) {
  for (int i = 0; i < count; ++i) {
    if (std::fabs(stored[i] - value[i]) >= 0.001f) return true;
  }
  return false;
}

// Shared by the three setters. The address of the field tells which platform setter has to hear of
// the value, so callers must pass the buffer's own members.
int Store3D(SoundBuffer* b, float* stored, const float* value, int count) {
  if (b->is_3d == 0) return -1;
  if (!Moved(stored, value, count)) return 0;
  std::memcpy(stored, value, sizeof(float) * count);
  int handed = 0;
  if (stored == b->position_3d) handed = SetSoundBufferPosition3DPlatform(b, value);
  if (stored == b->velocity_3d) handed = SetSoundBufferVelocity3DPlatform(b, value);
  if (stored == &b->radius_3d) handed = SetSoundBufferRadius3DPlatform(b, *value);
  if (handed != 0) return -1;
  b->changed_3d = 1;
  // A buffer that is not playing only keeps the changed mark; an unforced RefreshSoundBuffer3D
  // picks it up later.
  if (b->valid != 0 && IsSoundBufferPlaying(b) != 1) return 0;
  return RefreshSoundBuffer3D(b, 1);
}

}  // namespace sound_buffer_detail

int SetSoundBufferPosition3D(SoundBuffer* b, const float position[3]) {
  return sound_buffer_detail::Store3D(b, b->position_3d, position, 3);
}

int SetSoundBufferRadius3D(SoundBuffer* b, float radius) {
  return sound_buffer_detail::Store3D(b, &b->radius_3d, &radius, 1);
}

int SetSoundBufferVelocity3D(SoundBuffer* b, const float velocity[3]) {
  return sound_buffer_detail::Store3D(b, b->velocity_3d, velocity, 3);
}

Sound3DResult Compute3DSound(const float position[3], float radius, const float listener_position[3],
                             const float listener_front[3], const float listener_right[3],
                             const float listener_cone[4]) {
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = position[i] - listener_position[i];
  float d = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  // Keeps the divisions by the distance defined when the sound stands on the listener. The
  // direction is then zero, and so is the pan.
  if (d < 1e-13f) d = 1e-13f;
  // A radius of 0 or less hears nothing: every distance lies beyond it.
  const float audible = d > radius ? 0.0f : 1.0f - d / radius;
  float u[3];
  for (int i = 0; i < 3; ++i) u[i] = r[i] / d;
  const float facing = listener_front[0] * u[0] + listener_front[1] * u[1] + listener_front[2] * u[2];
  // Doubled because the cone angles are full openings: a sound 90 degrees off the front gives pi.
  // Rounding can push the product just past 1, where the arc cosine is not defined, hence the
  // clamp.
  const float angle = 2.0f * AcosFloat(std::clamp(facing, -1.0f, 1.0f));
  const float inner = listener_cone[0], outer = listener_cone[1];
  float cone = listener_cone[2];
  if (angle > outer) {
    cone = listener_cone[3];
  } else if (angle >= inner && outer > inner) {
    // Between the angles the volume moves from the inner to the outer one (a cone whose two
    // angles are equal has no such band).
    cone = listener_cone[2] + (angle - inner) / (outer - inner) * (listener_cone[3] - listener_cone[2]);
  }
  const float side = listener_right[0] * u[0] + listener_right[1] * u[1] + listener_right[2] * u[2];
  // At the limit of 0.8 the side that RefreshVolume3D lowers keeps a fifth of its gain, so panning
  // alone does not silence a channel.
  return Sound3DResult{cone * audible, std::clamp(side, -0.8f, 0.8f)};
}

int RefreshSoundBuffer3D(SoundBuffer* b, int force) {
  if (b->is_3d == 0 || b->valid == 0) return -1;
  if (force == 0 && b->changed_3d == 0) return 0;
  // The mark goes only when the refresh worked, so a failed one is tried again by the next
  // unforced call.
  if (RefreshSoundBuffer3DPlatform(b, force) == 0) b->changed_3d = 0;
  return 0;
}

// Stopping comes while the buffer is still valid, since StopSoundBuffer refuses it afterwards. The
// block is dropped when neither the play list nor a voice can read it any more. A second release
// returns -1.
int ReleaseSoundBuffer(SoundBuffer* b) {
  if (b->valid == 0) return -1;
  StopSoundBuffer(b, 0);  // leaves the play list under the mixing lock
  if (sound_buffer_detail::OnPlatform(b)) ReleaseSoundBufferPlatform(b);
  DropSoundWaveBlock(b->wave);
  b->wave = nullptr;
  b->valid = 0;
  return 0;
}

// ---- output ----

int SetupOwnMixBuffer(int float_accumulator, int frames) {
  // Under the mixing lock: an output that already runs may be mixing into the old buffer.
  OwnMixerState& m = GetOwnMixerState();
  EnterTrackedCriticalSection(&m.lock, __FILE__, __LINE__);
  m.float_accumulator = float_accumulator;
  m.capacity = frames;
  ZIDIV_FREE(m.accumulator);
  m.accumulator = ZIDIV_ALLOC_ZEROED(static_cast<size_t>(frames) * 8);
  const bool made = m.accumulator != nullptr;
  // Without memory the capacity has to read 0, so that it does not promise frames that are not
  // there.
  if (!made) m.capacity = 0;
  LeaveTrackedCriticalSection(&m.lock);
  if (!made) {
    LogAddUtf16Text(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
    return -1;
  }
  return 0;
}

void FreeOwnMixBuffer() {
  OwnMixerState& m = GetOwnMixerState();
  EnterTrackedCriticalSection(&m.lock, __FILE__, __LINE__);
  ZIDIV_FREE(m.accumulator);
  m.accumulator = nullptr;
  m.capacity = 0;
  LeaveTrackedCriticalSection(&m.lock);
}

}  // namespace ZiDiv
