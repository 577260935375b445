/*
 * Creates sound handles, gives each one or more buffers, and plays, stops, seeks, adjusts, pauses
 * and deletes them. Calls on a handle go through Record, which fails until the output is started
 * and waits for a pending load; stream sounds (kind 1) then branch to the stream functions where
 * playback differs, while memory sounds (kind 0) work on their own buffers. Settings live in the
 * handle as well as in its buffers, because a play moves on to the next buffer and
 * ApplyHandleSettings must bring that one up to date. Changes to the 3D, cycle and stream lists
 * are made under each list's own lock.
 */
#include <cmath>
#include <cstring>

#include "media/core/async_load.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/thread.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_buffer_platform.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_state.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace sound_handle_detail {

bool Ready() { return IsSoundOutputStarted() != 0; }

// Null covers both an output that is not started and a handle that is unknown or whose load
// failed, so callers need a single check. May block, as it waits for an asynchronous load of the
// handle.
SoundHandleData* Record(HandleValue handle) {
  if (!Ready()) return nullptr;
  return GetSoundRecordReady(handle, 0);
}

// The buffer whose settings the getters report: the shared ring for a stream sound, the buffer of
// the latest play for a memory sound. Null when that buffer is not set up.
SoundBuffer* CurrentBuffer(SoundHandleData* r) {
  if (r->kind == 1) {
    SoundBuffer* ring = nullptr;
    if (GetStreamSoundBuffer(r->header.handle, r, &ring, 0) != 0) {
      // Another handle plays through the ring; its settings are still the ring's.
      HandleValue owner = r->ring_owner;
      // An owner of -1, the value set by InitSoundHandleData, means no other handle is recorded,
      // so the handle's own first buffer answers.
      SoundHandleData* o = owner == -1 ? r : GetSoundRecord(owner);
      return o != nullptr && o->buffers[0].valid != 0 ? &o->buffers[0] : nullptr;
    }
    return ring;
  }
  SoundBuffer* b = &r->buffers[r->current_buffer];
  return b->valid != 0 ? b : nullptr;
}

}  // namespace sound_handle_detail

// The same lock PauseAllSounds holds while it walks the handle list.
TrackedCriticalSection* SoundHandleLock() {
  HandleManager* manager = GetHandleManager(HandleType::Sound);
  return &manager->lock;
}

TrackedCriticalSection* SoftSoundHandleLock() {
  HandleManager* manager = GetHandleManager(HandleType::SoftSound);
  return &manager->lock;
}

// The type is checked before the cast: a handle of another type leads to a record of another
// layout. Does not wait for a load, unlike GetSoundRecordReady.
SoundHandleData* GetSoundRecord(HandleValue handle) {
  if (HandleTypeOf(handle) != HandleType::Sound || handle < 0) return nullptr;
  return reinterpret_cast<SoundHandleData*>(GetHandleRecord(handle));
}

SoftSoundData* GetSoftSoundRecord(HandleValue handle) {
  if (HandleTypeOf(handle) != HandleType::SoftSound || handle < 0) return nullptr;
  return reinterpret_cast<SoftSoundData*>(GetHandleRecord(handle));
}

SoftSoundData* GetSoftSoundRecordReady(HandleValue handle) {
  // Only the main thread waits here; on another thread the record is returned even while its load
  // is still running.
  if (IsMainThread() != 0 && IsHandleAsyncLoading(handle) == 1) WaitHandleAsyncLoad(handle);
  return GetSoftSoundRecord(handle);  // null when a failed load took the handle away
}

// Waits on whichever thread calls, unless from_async_load is set: code running as part of the load
// must not wait for that same load to finish.
SoundHandleData* GetSoundRecordReady(HandleValue handle, int from_async_load) {
  SoundHandleData* r = GetSoundRecord(handle);
  if (r == nullptr) return nullptr;
  if (from_async_load == 0 && IsHandleAsyncLoading(handle) == 1) {
    WaitHandleAsyncLoad(handle);
    r = GetSoundRecord(handle);  // the handle may have vanished meanwhile
  }
  return r;
}

// The product is taken in 128 bits so that a large ms cannot overflow before the division. At
// 44100 Hz, 1500 ms gives 66150 samples. A rate of 0 gives 0.
int64_t MsToSamples(int rate, int64_t ms) {
  if (rate == 0) return 0;
  return static_cast<int64_t>(static_cast<__int128>(ms) * rate / 1000);
}

// Both conversions drop the fraction, so a round trip can lose a millisecond: 1 ms at 44100 Hz is
// 44 samples, and 44 samples come back as 0 ms.
int64_t SamplesToMs(int rate, int64_t samples) {
  if (rate == 0) return 0;
  return static_cast<int64_t>(static_cast<__int128>(samples) * 1000 / rate);
}

// Sets the values a first play relies on: volume level 0 is unattenuated, frequency 0 stands for
// the data's own rate, and cleared next-play flags make ApplyHandleSettings use the stored values.
int InitSoundHandleData(HandleHeader* header) {
  SoundHandleData* r = reinterpret_cast<SoundHandleData*>(header);
  r->reverb_enabled = 0;
  // Reverb preset 0, where the started output has reverb presets (the voice output).
  std::memset(r->reverb_parameters, 0, sizeof(r->reverb_parameters));
  if (IsSoundOutputStarted() != 0) GetReverbPresetParams(r->reverb_parameters, 0);
  std::memset(r->channel_volumes, 0, sizeof(r->channel_volumes));
  std::memset(r->position_3d, 0, sizeof(r->position_3d));
  std::memset(r->velocity_3d, 0, sizeof(r->velocity_3d));
  r->pan = 0;
  r->frequency = 0;
  r->radius_3d = 14.0f;
  std::memset(r->next_volume_set, 0, sizeof(r->next_volume_set));
  r->next_pan_set = r->next_frequency_set = 0;
  r->next_position_3d_set = r->next_radius_3d_set = r->next_velocity_3d_set = 0;
  r->frequency_scale_on = 0;
  r->frequency_scale = 1.0f;
  r->on_delete_after_play_list = 0;
  r->file_stream = 0;
  r->source_count = 0;
  r->ring_owner = -1;
  r->ring_user = -1;
  return 0;
}

// The handle has no buffers yet; CreateSoundHandleBuffers must follow before it can play. A 3D
// handle joins the 3D list at once and stays there until DeleteSoundHandleData unlinks it.
HandleValue CreateSoundHandle(int is_3d, int kept_by_delete_all, int async) {
  const HandleValue handle = CreateHandle(HandleType::Sound, async, -1);
  if (handle < 0) return -1;
  SoundHandleData* r = GetSoundRecord(handle);
  r->is_3d = is_3d;
  r->kept_by_delete_all = kept_by_delete_all;
  if (is_3d != 0) {
    SoundModuleState& s = GetSoundState();
    EnterTrackedCriticalSection(&s.lock_3d, __FILE__, __LINE__);
    AddHandleListNode(&s.list_3d_head, &r->node_3d, handle, r);
    LeaveTrackedCriticalSection(&s.lock_3d);
  }
  return handle;
}

// The order matters: playback stops first, then the record leaves the lists that point into it,
// and only then are the buffers and sample data released. Otherwise a list walk could reach a
// record that is already torn down.
int DeleteSoundHandleData(HandleHeader* header) {
  SoundHandleData* r = reinterpret_cast<SoundHandleData*>(header);
  SoundModuleState& s = GetSoundState();
  const HandleValue handle = header->handle;
  if (r->kind == 1) {
    StopStreamSound(handle, 0);
  } else if (r->buffers[0].valid != 0) {
    StopSoundHandle(handle, 0);
  }
  if (r->is_3d != 0) {
    EnterTrackedCriticalSection(&s.lock_3d, __FILE__, __LINE__);
    if (r->node_3d.next != nullptr) RemoveHandleListNode(&r->node_3d);
    LeaveTrackedCriticalSection(&s.lock_3d);
    // Checked only for 3D handles, since JoinCycleList adds no others.
    if (r->on_cycle_list != 0) {
      EnterTrackedCriticalSection(&s.cycle_lock, __FILE__, __LINE__);
      RemoveHandleListNode(&r->cycle_node);
      r->on_cycle_list = 0;
      LeaveTrackedCriticalSection(&s.cycle_lock);
    }
  }
  if (r->on_delete_after_play_list != 0) {
    RemoveHandleListNode(&r->delete_after_play_node);
    r->on_delete_after_play_list = 0;
  }
  // A stream sound leaves here, so the buffer and PCM release below applies to memory sounds only.
  if (r->kind == 1) return ReleaseStreamSoundData(r);
  for (SoundBuffer& b : r->buffers) {
    if (b.valid != 0) ReleaseSoundBuffer(&b);
  }
  // Duplicated handles share one PCM block and one counter. With a source and one copy the count
  // goes 2, 1, 0, and only the last deletion frees both allocations.
  if (r->pcm_references != nullptr && --*r->pcm_references == 0) {
    ZIDIV_FREE(r->pcm_data);
    ZIDIV_FREE(r->pcm_references);
  }
  r->pcm_data = nullptr;
  r->pcm_references = nullptr;
  return 0;
}

// With a source handle, the format and byte_size arguments are ignored and taken from the source,
// which is why DuplicateSoundHandle can pass null and 0. After a failure the record keeps its old
// kind and buffer_count, and the caller must delete the handle.
int CreateSoundHandleBuffers(const SoundFormat* format, uint32_t byte_size, int stream,
                             int buffer_count, HandleValue handle, HandleValue source_handle, int async) {
  SoundHandleData* r = GetSoundRecordReady(handle, async);
  if (r == nullptr) return -1;
  SoundHandleData* source = nullptr;
  if (source_handle != -1) {
    source = GetSoundRecordReady(source_handle, 0);
    // A source can only be used for a memory sound; a stream request with one is refused.
    if (source == nullptr || stream != 0) return -1;
    format = &source->format;
    byte_size = source->pcm_size;
  }
  if (buffer_count < 1) buffer_count = 1;
  if (buffer_count > kSoundBufferLimit) buffer_count = kSoundBufferLimit;
  if (stream == 0) {
    int made = 0;
    // If the source's buffer cannot be duplicated, or there is no source, a fresh buffer of the
    // same size and format is set up instead.
    int result = source != nullptr ? DuplicateSoundBuffer(&r->buffers[0], &source->buffers[0], r->is_3d) : -1;
    if (result != 0) result = SetupSoundBuffer(&r->buffers[0], byte_size, format, nullptr, 1, 0, r->is_3d);
    if (result != 0) {
      LogAddUtf16Text(u"DirectSoundBuffer の作成に失敗しました\n");
      return -1;
    }
    made = 1;
    for (int i = 1; i < buffer_count; ++i) {
      SoundBuffer* from = source != nullptr ? &source->buffers[0] : &r->buffers[0];
      // A failure here is not an error: the handle works with the buffers it got. If three are
      // asked for and the third fails, buffer_count becomes 2 and fewer plays can overlap.
      if (DuplicateSoundBuffer(&r->buffers[i], from, r->is_3d) != 0) break;
      ++made;
    }
    r->buffer_count = made;
  } else {
    if (SetupSoundBuffer(&r->buffers[0], byte_size, format, nullptr, 1, 1, r->is_3d) != 0) {
      LogAddUtf16Text(u"ストリーム風サウンドバッファの作成に失敗しました\n");
      return -1;
    }
    r->buffer_count = 1;
  }
  r->kind = stream;
  // Listed only after the buffer exists, so a walk of the stream list does not meet a stream
  // without one.
  if (stream != 0) {
    SoundModuleState& s = GetSoundState();
    EnterTrackedCriticalSection(&s.stream_lock, __FILE__, __LINE__);
    AddHandleListNode(&s.stream_head, &r->stream_node, handle, r);
    LeaveTrackedCriticalSection(&s.stream_lock);
  }
  return 0;
}

namespace sound_handle_detail {

// The next-play value when one is pending (the flag is cleared), else the stored one.
template <typename T>
const T& Due(uint8_t& pending, const T& next, const T& stored) {
  // Reading a pending value uses it up, so a next-play setting lasts for one play and the stored
  // value returns with the one after. Call it once per setting and play.
  if (pending == 0) return stored;
  pending = 0;
  return next;
}

}  // namespace sound_handle_detail

// Runs for each play of a memory sound, because the buffer chosen may have missed earlier changes
// or still carry another play's one-shot values.
void ApplyHandleSettings(SoundHandleData* r, SoundBuffer* b) {
  using sound_handle_detail::Due;
  for (int c = 0; c < 8; ++c) b->channel_volumes[c] = Due(r->next_volume_set[c], r->next_volume[c], r->channel_volumes[c]);
  RefreshSoundBufferVolume(b);
  const int pan = Due(r->next_pan_set, r->next_pan, r->pan);
  // Clamped here because SetNextPlaySoundPan stores its value unchecked.
  b->pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
  RefreshSoundBufferVolume(b);
  int hz = Due(r->next_frequency_set, r->next_frequency, r->frequency);
  if (r->frequency_scale_on != 0) {
    // The data's own rate (0) is scaled as well: the scale would do nothing to it otherwise.
    const int base = hz > 0 ? hz : static_cast<int>(b->format.samples_per_second);
    hz = static_cast<int>(static_cast<float>(base) * r->frequency_scale);
    // A tiny or zero scale must not end at 0, which would mean the data's own rate. For
    // comparison, 44100 Hz at scale 1.5 gives 66150.
    if (hz <= 0) hz = 1;
  }
  SetSoundBufferFrequency(b, hz);
  if (r->is_3d != 0) {
    SetSoundBufferPosition3D(b, Due(r->next_position_3d_set, r->next_position_3d, r->position_3d));
    SetSoundBufferRadius3D(b, Due(r->next_radius_3d_set, r->next_radius_3d, r->radius_3d));
    SetSoundBufferVelocity3D(b, Due(r->next_velocity_3d_set, r->next_velocity_3d, r->velocity_3d));
    if (b->is_3d != 0 && b->valid != 0 && b->changed_3d != 0) RefreshSoundBuffer3D(b, 0);
  }
}

// Restart mode 0 leaves a busy buffer alone, 1 starts from the top, any other stops a busy
// buffer and goes on from where the previous buffer stands.
int PrepareNextSoundBuffer(SoundHandleData* r, int from_top) {
  if (r->buffer_count <= 0) return -1;
  uint32_t previous_cursor = 0;
  // Read before the index moves on and before a busy buffer is stopped, so it is the position the
  // previous play had reached. If the call fails, the cursor stays 0.
  GetSoundBufferPosition(&r->buffers[r->current_buffer], &previous_cursor, nullptr);
  // Round robin: with three buffers the index runs 0, 1, 2, 0, so a new play overlaps the earlier
  // ones. With a single buffer, the next buffer is the one just used.
  r->current_buffer = r->current_buffer + 1 >= r->buffer_count ? 0 : r->current_buffer + 1;
  SoundBuffer* b = &r->buffers[r->current_buffer];
  if (b->valid == 0) return -1;
  const int playing = IsSoundBufferPlaying(b);
  if (playing == -1) return -1;
  if (playing == 1) {
    // The index has already advanced at this point, so the following play tries the buffer after
    // this one.
    if (from_top == 0) return 1;
    StopSoundBuffer(b, 0);
  }
  // With mode 0 an idle buffer also goes on from the previous cursor; only mode 1 rewinds.
  SetSoundBufferPosition(b, from_top == 1 ? 0 : previous_cursor);
  ApplyHandleSettings(r, b);
  return 0;
}

// Returns 0 without starting anything when the next buffer is busy and from_top is 0. A normal
// play blocks until the sound ends, while the other types return at once.
int PlaySoundHandle(HandleValue handle, int play_type, int from_top) {
  if (GetWindowActiveFlag() == 0) WaitWhileInactive();
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  if (r->kind == 1) return PlayStreamSound(handle, play_type, from_top);
  const int prepared = PrepareNextSoundBuffer(r, from_top);
  if (prepared == 1) return 0;
  if (prepared != 0) return -1;
  if (PlaySoundBuffer(&r->buffers[r->current_buffer], play_type == kPlayTypeLoop ? 1 : 0) != 0) return -1;
  JoinCycleList(r, handle);
  if (play_type == kPlayTypeNormal) WaitForSoundEnd(handle);
  return 0;
}

// Can be called at every play: the flag keeps a handle from being linked twice, which would
// corrupt the list.
void JoinCycleList(SoundHandleData* r, HandleValue handle) {
  if (r->is_3d == 0 || r->on_cycle_list != 0) return;
  SoundModuleState& s = GetSoundState();
  EnterTrackedCriticalSection(&s.cycle_lock, __FILE__, __LINE__);
  AddHandleListNode(&s.cycle_head, &r->cycle_node, handle, r);
  r->on_cycle_list = 1;
  LeaveTrackedCriticalSection(&s.cycle_lock);
}

// Ends when the sound stops, when the message pump returns nonzero, or when the handle is gone, as
// IsSoundHandlePlaying then returns -1.
void WaitForSoundEnd(HandleValue handle) {
  // No sound stream thread runs: the wait feeds the streams itself.
  while (PumpWindowMessagesBody() == 0 && IsSoundHandlePlaying(handle) == 1) {
    UpdateStreamSounds();
    SleepMilliseconds(1);
  }
}

// With finish 0 the sound is cut off now; otherwise the buffers only leave their loops and play
// out to the end.
int StopSoundHandle(HandleValue handle, int finish) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  if (r->kind == 1) return StopStreamSound(handle, finish);
  for (int i = 0; i < r->buffer_count; ++i) {
    SoundBuffer* b = &r->buffers[i];
    if (b->valid == 0) continue;
    // Clearing the pause flags keeps a later PauseAllSounds(0) from restarting a sound that was
    // stopped while paused.
    if (finish == 0) {
      r->paused[i] = 0;
      r->was_playing[i] = 0;
    }
    const int playing = IsSoundBufferPlaying(b);
    if (playing == -1) return -1;
    if (playing == 0) continue;
    if (finish == 0) StopSoundBuffer(b, 1);
    else EndSoundBufferLoop(b);
  }
  return 0;
}

int IsSoundHandlePlaying(HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  if (r->kind == 1) return IsStreamSoundPlaying(handle);
  for (int i = 0; i < r->buffer_count; ++i) {
    if (r->paused[i] != 0) return r->was_playing[i];
    if (IsSoundBufferPlaying(&r->buffers[i]) != 0) return 1;
  }
  return 0;
}

namespace sound_handle_detail {

// Sets the live buffers for sounds already playing and the handle's own levels for later plays,
// which read them in ApplyHandleSettings.
int SetAllVolumes(SoundHandleData* r, int level) {
  for (int i = 0; i < kSoundBufferLimit; ++i) {
    if (r->buffers[i].valid != 0) SetSoundBufferVolumeAll(&r->buffers[i], level);
  }
  for (int& v : r->channel_volumes) v = level;
  return 0;
}

}  // namespace sound_handle_detail

// Turns a linear 0 to 255 volume into a logarithmic level where 0 is full and -10000 is silence. A
// volume of 128 gives 5000 * log10(128 / 255), about -1496, or -299 with the old formula; a volume
// of 1 falls below the floor and becomes -10000. Zero skips the logarithm, which has no finite
// value there.
int SetSoundVolume(int volume, HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  if (volume < 0) volume = 0;
  int level = -10000;
  if (volume != 0) {
    const double factor = GetSoundState().old_volume_formula != 0 ? 10.0 : 50.0;
    const double value = 100.0 * factor * std::log10(static_cast<double>(volume) / 255.0);
    level = value < -10000.0 ? -10000 : static_cast<int>(value);
  }
  return sound_handle_detail::SetAllVolumes(r, level);
}

// Takes the level shifted up by 10000: 10000 is full volume, 8500 becomes -1500, and 0 is silence.
// GetSoundChannelVolume reports on this same scale.
int SetSoundVolumeDirect(int volume, HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  // Any level below silence is silence; the difference is taken wide so that no value wraps.
  const int64_t level = static_cast<int64_t>(volume) - 10000;
  return sound_handle_detail::SetAllVolumes(r, level < -10000 ? -10000 : static_cast<int>(level));
}

int SetOldVolumeFormula(int flag) {
  GetSoundState().old_volume_formula = flag;
  return 0;
}

int GetSoundChannelVolume(int channel, HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr || channel < 0 || channel > 7) return -1;
  SoundBuffer* b = sound_handle_detail::CurrentBuffer(r);
  int volume = 0;
  if (b == nullptr || GetSoundBufferChannelVolume(b, channel, &volume) != 0) return -1;
  return volume + 10000;
}

int SetSoundPan(int pan, HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
  for (SoundBuffer& b : r->buffers) {
    if (b.valid != 0) SetSoundBufferPan(&b, pan);
  }
  // Kept so that later plays on other buffers get the same pan.
  r->pan = pan;
  return 0;
}

// Asks the buffer, not the handle, so a one-shot pan from SetNextPlaySoundPan shows up here once
// its play has begun.
int GetSoundPan(HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  SoundBuffer* b = sound_handle_detail::CurrentBuffer(r);
  int pan = 0;
  if (b == nullptr || GetSoundBufferPan(b, &pan) != 0) return -1;
  return pan;
}

// Both -1 and 0 select the data's own rate. The frequency scale is not applied to buffers already
// playing; it comes in at the next play.
int SetSoundFrequency(int hz, HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  if (hz == -1) hz = 0;
  for (SoundBuffer& b : r->buffers) {
    if (b.valid != 0) SetSoundBufferFrequency(&b, hz);
  }
  r->frequency = hz;
  return 0;
}

// The value reaches the buffer unconverted at the next play, so it is a level as computed by
// SetSoundVolume, not a 0 to 255 volume.
int SetNextPlaySoundChannelVolume(int channel, int volume, HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr || channel < 0 || channel > 7) return -1;
  r->next_volume[channel] = volume;
  r->next_volume_set[channel] = 1;
  return 0;
}

int SetNextPlaySoundPan(int pan, HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  r->next_pan = pan;
  r->next_pan_set = 1;
  return 0;
}

int SetNextPlaySoundFrequency(int hz, HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  r->next_frequency = hz == -1 ? 0 : hz;
  r->next_frequency_set = 1;
  return 0;
}

int SetNextPlaySoundPosition3D(const float position[3], HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  // Refused for a handle that is not 3D: ApplyHandleSettings would never read the value, and the
  // flag would stay pending.
  if (r == nullptr || r->is_3d == 0) return -1;
  std::memcpy(r->next_position_3d, position, sizeof(r->next_position_3d));
  r->next_position_3d_set = 1;
  return 0;
}

int SetNextPlaySoundRadius3D(float radius, HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr || r->is_3d == 0) return -1;
  r->next_radius_3d = radius;
  r->next_radius_3d_set = 1;
  return 0;
}

int SetNextPlaySoundVelocity3D(const float velocity[3], HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr || r->is_3d == 0) return -1;
  std::memcpy(r->next_velocity_3d, velocity, sizeof(r->next_velocity_3d));
  r->next_velocity_3d_set = 1;
  return 0;
}

// Only recorded here; ApplyHandleSettings uses it from the next play on, so a sound already
// playing keeps its rate.
int SetSoundFrequencyScale(int on, float scale, HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  r->frequency_scale_on = on != 0 ? 1 : 0;
  r->frequency_scale = scale;
  return 0;
}

int GetSoundFrequency(HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  SoundBuffer* b = sound_handle_detail::CurrentBuffer(r);
  int hz = 0;
  if (b == nullptr || GetSoundBufferFrequency(b, &hz) != 0) return -1;
  return hz;
}

int64_t GetSoundPositionBytes(HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  if (r->kind == 1) return GetStreamSoundPositionBytes(handle);
  uint32_t cursor = 0;
  if (GetSoundBufferPosition(&r->buffers[r->current_buffer], &cursor, nullptr) != 0) return -1;
  return cursor;
}

// Whole sample frames are counted: 176400 bytes of 16-bit stereo at 44100 Hz are 44100 frames,
// hence 1000 ms.
int64_t GetSoundPositionMs(HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  if (r->kind == 1) return GetStreamSoundPositionMs(handle);
  const int64_t bytes = GetSoundPositionBytes(handle);
  if (bytes < 0 || r->format.block_align == 0) return -1;
  return SamplesToMs(static_cast<int>(r->format.samples_per_second), bytes / r->format.block_align);
}

// Memory sounds derive the length from the PCM size, stream sounds use the count stored in the
// record. A block_align of 0 means no format is set yet and gives -1.
int64_t GetSoundLengthSamples(HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr || r->format.block_align == 0) return -1;
  if (r->kind == 0) return r->pcm_size / r->format.block_align;
  if (r->kind == 1) return r->total_samples;
  return -1;
}

int64_t GetSoundLengthMs(HandleValue handle) {
  const int64_t samples = GetSoundLengthSamples(handle);
  if (samples < 0) return -1;
  SoundHandleData* r = GetSoundRecord(handle);
  return SamplesToMs(static_cast<int>(r->format.samples_per_second), samples);
}

int SetSoundPositionBytes(int64_t bytes, HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  if (r->kind == 1) return SetStreamSoundPositionBytes(bytes, handle);
  // Buffer positions are 32-bit, so a larger value is refused instead of being cut to a wrong
  // position.
  if (bytes < 0 || bytes > UINT32_MAX) return -1;
  return SetSoundBufferPosition(&r->buffers[r->current_buffer], static_cast<uint32_t>(bytes));
}

int SetSoundPositionMs(int64_t ms, HandleValue handle) {
  SoundHandleData* r = sound_handle_detail::Record(handle);
  if (r == nullptr) return -1;
  const int64_t samples = MsToSamples(static_cast<int>(r->format.samples_per_second), ms);
  // Rejects a negative time and any sample count whose product with block_align would overflow;
  // the inner test avoids dividing by 0. For example, 1500 ms at 44100 Hz and 4 bytes a frame is
  // 66150 samples, or byte 264600.
  if (samples < 0 || samples > INT64_MAX / (r->format.block_align > 0 ? r->format.block_align : 1)) return -1;
  const int64_t bytes = samples * r->format.block_align;
  if (r->kind == 1) return SetStreamSoundPositionBytes(bytes, handle);
  return SetSoundPositionBytes(bytes, handle);
}

// Copies a memory sound only. The PCM data is shared, the buffers are the copy's own, and the
// source's volume, pan and 3D settings are not carried over.
HandleValue DuplicateSoundHandle(HandleValue handle, int buffer_count) {
  SoundHandleData* source = sound_handle_detail::Record(handle);
  if (source == nullptr || source->kind != 0) return -1;
  const HandleValue copy = CreateSoundHandle(source->is_3d, source->kept_by_delete_all, 0);
  if (copy < 0) return -1;
  source = GetSoundRecord(handle);
  SoundHandleData* r = GetSoundRecord(copy);
  r->format = source->format;
  r->pcm_size = source->pcm_size;
  r->pcm_data = source->pcm_data;
  r->pcm_references = source->pcm_references;
  // Counted before anything below can fail, since deleting the copy gives one reference back;
  // without this the source's data could be freed under it.
  if (r->pcm_references != nullptr) ++*r->pcm_references;
  // A 3D copy gets a single buffer whatever was asked; a count below 1 is raised to 1 by
  // CreateSoundHandleBuffers.
  const int count = source->is_3d != 0 ? 1 : (buffer_count > kSoundBufferLimit ? kSoundBufferLimit : buffer_count);
  if (CreateSoundHandleBuffers(nullptr, 0, 0, count, copy, handle, 0) != 0) {
    LogAddUtf16Text(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
    DeleteHandle(copy);
    return -1;
  }
  r->frequency = static_cast<int>(r->format.samples_per_second);
  for (int i = 0; i < r->buffer_count; ++i) {
    // Every buffer is filled from the shared PCM, as one may have been freshly set up instead of
    // duplicated.
    if (!WriteSoundHandleData(r, &r->buffers[i])) {
      DeleteHandle(copy);
      return -1;
    }
  }
  return copy;
}

bool WriteSoundHandleData(SoundHandleData* r, SoundBuffer* b) {
  if (r->pcm_size == 0) return true;
  void *first, *second;
  uint32_t first_length, second_length;
  if (LockSoundBuffer(b, 0, r->pcm_size, &first, &first_length, &second, &second_length) != 0) {
    LogAddUtf16Text(u"サウンドデータの転送に失敗しました_1");
    return false;
  }
  // The lock may return the range in two pieces where it wraps round the end of the buffer; the
  // second piece continues the data right after the first.
  std::memcpy(first, r->pcm_data, first_length);
  if (second_length != 0) std::memcpy(second, static_cast<uint8_t*>(r->pcm_data) + first_length, second_length);
  if (UnlockSoundBuffer(b, first, first_length, second, second_length) != 0) {
    LogAddUtf16Text(u"サウンドデータの転送に失敗しました_2");
    return false;
  }
  return true;
}

namespace sound_handle_detail {

// Pauses or resumes one buffer with its paused and was-playing flags. A buffer that is not set
// up, or that has no platform half while the output does not mix itself, is left as it is.
void PauseBuffer(SoundBuffer* b, int pause, int* paused, int* was_playing) {
  if (b->valid == 0 || (OwnMixing() == 0 && HasSoundBufferPlatform(b) == 0)) return;
  if (pause != 0) {
    // A second pause must not look at the buffer again: it is already stopped, so was_playing
    // would turn from 1 to 0 and the resume would stay silent.
    if (*paused != 0) return;
    const int playing = IsSoundBufferPlaying(b);
    if (playing == -1) return;
    *paused = 1;
    *was_playing = playing;
    if (playing == 1) StopSoundBuffer(b, 1);
  } else {
    // Only a buffer that the pause itself stopped is started again, with the loop setting it had.
    if (*paused != 0 && *was_playing != 0) PlaySoundBuffer(b, b->loop.load());
    *paused = 0;
  }
}

}  // namespace sound_handle_detail

int PauseAllSounds(int pause) {
  if (IsSoundOutputStarted() == 0) return -1;
  HandleManager* manager = GetHandleManager(HandleType::Sound);
  // Held through the handles and the tones alike, so the list cannot change during the walk by
  // code that takes SoundHandleLock.
  EnterTrackedCriticalSection(&manager->lock, __FILE__, __LINE__);
  // The last node of the list is an end marker without a sound, recognised by its null next
  // pointer, so the walk stops before reading its data.
  for (HandleListNode* node = manager->list_head.next; node != nullptr && node->next != nullptr; node = node->next) {
    SoundHandleData* r = static_cast<SoundHandleData*>(node->data);
    for (int i = 0; i < kSoundBufferLimit; ++i) {
      sound_handle_detail::PauseBuffer(&r->buffers[i], pause, &r->paused[i], &r->was_playing[i]);
    }
  }
  // The tone buffers pause and resume with the sounds.
  for (ToneBuffer& tone : GetSoundState().tones) {
    sound_handle_detail::PauseBuffer(&tone.buffer, pause, &tone.paused, &tone.was_playing);
  }
  LeaveTrackedCriticalSection(&manager->lock);
  return 0;
}

namespace sound_handle_detail {
int KeptByDeleteAll(HandleHeader* header) {
  return reinterpret_cast<SoundHandleData*>(header)->kept_by_delete_all;
}
}  // namespace sound_handle_detail

// Passes along the flag given to CreateSoundHandle, which lets chosen sounds outlive a general
// deletion. Returns -1 when the sound output is not started.
int DeleteAllSoundHandles() {
  if (GetSoundState().started.load() == 0) return -1;
  return DeleteAllHandlesOfType(HandleType::Sound, sound_handle_detail::KeptByDeleteAll);
}

}  // namespace ZiDiv
