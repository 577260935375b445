// The sound module's start-up and shutdown, its per-pass services, tone buffers and the music
// handle type.
#include <cmath>
#include <cstring>

#include "media/core/async_load.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/thread.h"
#include "media/file/plain_stream.h"
#include "media/sound/reverb_presets.h"
#include "media/sound/sound_converter.h"
#include "media/sound/soft_sound.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_buffer_platform.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_state.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "platform/midi/direct_music.h"
#include "platform/midi/midi_player.h"

namespace ZiDiv {

namespace sound_module_detail {

// The module's single state objects, zeroed before any code runs, so started and lists_ready read
// 0 until InitializeSoundModule sets them. Other files reach them through GetSoundState and
// GetOwnMixerState.
SoundModuleState g_state{};
OwnMixerState g_mixer{};

// Half a second of 16-bit mono sound at 44100 samples per second: 22050 samples of 2 bytes. The
// two constants must change together, since one sizes the buffer and the other wraps positions in
// it.
constexpr int kToneBytes = 44100;
constexpr int kToneSamples = 22050;

// Joins each head to its tail. The list walks recognise the tail and stop there, so this has to
// run before anything walks or adds to a list.
void InitLists(SoundModuleState& s) {
  InitHandleList(&s.list_3d_head, &s.list_3d_tail);
  InitHandleList(&s.stream_head, &s.stream_tail);
  InitHandleList(&s.player_head, &s.player_tail);
  InitHandleList(&s.delete_after_play_head, &s.delete_after_play_tail);
  InitHandleList(&s.cycle_head, &s.cycle_tail);
  InitDataList(&g_mixer.play_head, &g_mixer.play_tail);
}

// Writes the next 5512 samples of a repeating tone into its ring buffer, starting at
// write_position. UpdateStreamSounds calls it when the play cursor has come close to that
// position.
void RefillToneBuffer(ToneBuffer* tone) {
  void *first, *second;
  uint32_t first_length, second_length;
  // write_position counts samples while the lock takes bytes, hence the doubling. A region that
  // crosses the buffer's end comes back as two parts: from sample 20000, 2050 samples fit before
  // the end and 3462 go to the start, leaving write_position at 3462.
  if (LockSoundBuffer(&tone->buffer, static_cast<uint32_t>(tone->write_position) * 2, 11024, &first, &first_length,
                      &second, &second_length) != 0) {
    LogAddUtf16Text(u"BEEP音用のサウンドバッファのロックに失敗しました\n");
    return;
  }
  // The parts are filled in this order because write_position and table_index run on from the
  // first into the second.
  for (int part = 0; part < 2; ++part) {
    int16_t* samples = static_cast<int16_t*>(part == 0 ? first : second);
    const uint32_t count = (part == 0 ? first_length : second_length) / 2;
    // Without a table nothing is written and both positions stay put, but the buffer is still
    // unlocked below.
    for (uint32_t i = 0; i < count && tone->table != nullptr && tone->table_length > 0; ++i) {
      samples[i] = tone->table[tone->table_index];
      // The two positions wrap independently, one at the buffer's end and one at the table's. A
      // table whose length does not divide 22050 therefore keeps its phase when the buffer starts
      // over.
      if (++tone->write_position >= kToneSamples) tone->write_position = 0;
      if (++tone->table_index >= tone->table_length) tone->table_index = 0;
    }
  }
  UnlockSoundBuffer(&tone->buffer, first, first_length, second, second_length);
}

}  // namespace sound_module_detail

SoundModuleState& GetSoundState() { return sound_module_detail::g_state; }
OwnMixerState& GetOwnMixerState() { return sound_module_detail::g_mixer; }

void BuildSoundTables(SoundModuleState& s) {
  for (int n = 0; n < 65536; ++n) {
    // One full sine period over 65536 steps with a peak of 16384, half of the 16-bit range; the
    // peak falls at n = 16384, a quarter turn.
    s.sine_table[n] = static_cast<int16_t>(16384.0f * std::sin(static_cast<float>(n) * 3.14159265358979f * 2.0f * (1.0f / 65536.0f)));
  }
  // Spreads an unsigned 8-bit sample over the whole signed 16-bit range: 0 gives -32768, 128 gives
  // 128 and 255 gives 32767. The mixer's Fetch reads 8-bit frames through this table.
  for (int i = 0; i < 256; ++i) s.table_8bit[i] = static_cast<int16_t>(257 * i - 32768);
}

int IsSoundModuleStarted() { return sound_module_detail::g_state.started.load(); }

// Only records the rate. InitializeSoundModule turns a setting of 0 into 44100 before it starts
// the output.
int SetSoundOutputRate(int rate) {
  sound_module_detail::g_state.output_rate_setting = rate;
  return 0;
}

int CreateToneBuffers() {
  SoundFormat format{kSoundFormatTagPcm, 1, 44100, 88200, 2, 16, 0};
  for (ToneBuffer& tone : sound_module_detail::g_state.tones) {
    // A buffer that already exists counts as a failure, just like a setup that fails. Tones set up
    // earlier in the loop are left in place; InitializeSoundModule then calls
    // TerminateSoundModule, whose ReleaseToneBuffers frees them.
    if (tone.buffer.valid != 0 ||
        SetupSoundBuffer(&tone.buffer, sound_module_detail::kToneBytes, &format, nullptr, 1, 0, 0) != 0) {
      LogAddUtf16Text(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
      return -1;
    }
    tone.write_position = 0;
    tone.table_index = 0;
    tone.paused = tone.was_playing = 0;
  }
  return 0;
}

// Copes with tones that were never set up, or only partly, by testing valid before it touches the
// buffer. The table is dropped in either case, and pending stop and volume requests are cleared so
// that none carries over to a later start.
int ReleaseToneBuffers() {
  SoundModuleState& s = sound_module_detail::g_state;
  for (ToneBuffer& tone : s.tones) {
    if (tone.buffer.valid != 0) {
      if (tone.buffer.playing.load() != 0) StopSoundBuffer(&tone.buffer, 0);
      ReleaseSoundBuffer(&tone.buffer);
    }
    ZIDIV_FREE(tone.table);
    tone.table = nullptr;
    tone.table_length = 0;
    tone.volume_reset_requested = tone.stop_requested = 0;
  }
  s.tone_playing = 0;
  s.tone_current = 0;
  return 0;
}

// Brings the module up in dependency order: handle types, locks, lists and tables first, then the
// output, then the listener, tone buffers and the rest of the output's start. A second call while
// started returns -1 and changes nothing.
int InitializeSoundModule() {
  namespace d = sound_module_detail;
  SoundModuleState& s = d::g_state;
  if (s.started.load() != 0) return -1;
  if (s.output_rate_setting == 0) s.output_rate_setting = 44100;
  InitHandleType(HandleType::Sound, sizeof(SoundHandleData), 32768, InitSoundHandleData, DeleteSoundHandleData, u"Sound");
  InitHandleType(HandleType::SoftSound, sizeof(SoftSoundData), 8192, nullptr, DeleteSoftSoundData, u"SoftSound");
  InitHandleType(HandleType::Music, sizeof(MusicHandleData), 256, InitMusicHandleData, DeleteMusicHandleData, u"Music");
  InitializeTrackedCriticalSection(&s.lock_3d);
  InitializeTrackedCriticalSection(&s.cycle_lock);
  InitializeTrackedCriticalSection(&d::g_mixer.lock);
  InitializeTrackedCriticalSection(&s.stream_lock);
  // Records that the locks exist. TerminateSoundModule deletes them only while this is set, and
  // the per-pass services refuse to run without it.
  s.lists_ready = 1;
  d::InitLists(s);
  BuildSoundTables(s);
  d::g_mixer.total_mixed_frames.store(0);
  d::g_mixer.limiter_active = 0;
  d::g_mixer.limiter_position = 0;
  if (StartSoundOutput() != 0) {
    // An output that cannot start ends the module as every other failed start does, with the
    // end's own log lines.
    TerminateSoundModule();
    return -1;
  }
  // The listener at the origin looking along +z with +x to its right; its cone 150 and 330
  // degrees wide, full volume inside, 0.75 outside.
  const float position[3] = {0, 0, 0}, front[3] = {0, 0, 1}, right[3] = {1, 0, 0};
  const float cone[4] = {2.617994f, 5.759587f, 1.0f, 0.75f};
  std::memcpy(s.listener_position, position, sizeof(position));
  std::memcpy(s.listener_front, front, sizeof(front));
  std::memcpy(s.listener_right, right, sizeof(right));
  std::memcpy(s.listener_cone, cone, sizeof(cone));
  s.next_load = SoundLoadParams{0, 0, 0, 0, 1.0f, 0, 1.0f, 0, 0, 0, 0, 0, {0, 2, 0}};
  // Set before the remaining steps that can fail, because TerminateSoundModule deletes the sound
  // and soft sound handles only when started is nonzero.
  s.started.store(1);
  DeleteAllSoundHandles();
  DeleteAllHandlesOfType(HandleType::SoftSound, IsSoftSoundPlayer);
  DeleteAllHandlesOfType(HandleType::SoftSound, IsSoftSoundWaveData);
  // The tone buffers exist before the stream thread starts serving them (and only with an
  // output: without one every sound routine fails).
  if (IsSoundOutputStarted() != 0 && CreateToneBuffers() != 0) {
    TerminateSoundModule();
    return -1;
  }
  // Only a negative result fails the start here, whereas any nonzero result of StartSoundOutput
  // does.
  if (FinishSoundOutputStart() < 0) {
    TerminateSoundModule();
    return -1;
  }
  return 0;
}

// Undoes the start, and also serves a start that failed halfway, so each part must tolerate never
// having been set up. The stream thread is stopped before the tone buffers it serves are released.
int TerminateSoundModule() {
  namespace d = sound_module_detail;
  SoundModuleState& s = d::g_state;
  LogAddUtf16Text(u"サウンド関連の終了処理... ");
  StopSoundStreamThread();
  ReleaseToneBuffers();
  EndSoundCapture();
  const int started = s.started.load();
  if (started != 0) {
    DeleteAllSoundHandles();
    DeleteAllHandlesOfType(HandleType::SoftSound, IsSoftSoundPlayer);
    DeleteAllHandlesOfType(HandleType::SoftSound, IsSoftSoundWaveData);
  }
  DeleteAllHandlesOfType(HandleType::Music, nullptr);
  TerminateHandleType(HandleType::Sound);
  TerminateHandleType(HandleType::SoftSound);
  TerminateHandleType(HandleType::Music);
  // Clearing the flag along with the locks keeps a second call from deleting them twice.
  if (s.lists_ready != 0) {
    DeleteTrackedCriticalSection(&s.lock_3d);
    DeleteTrackedCriticalSection(&s.cycle_lock);
    DeleteTrackedCriticalSection(&s.stream_lock);
    s.lists_ready = 0;
  }
  // The result is held until the end, so a failed stop still frees the buffers and clears started
  // before -1 is returned. The mix buffer goes after the output has stopped, since mixing writes
  // into it.
  const int stopped = StopSoundOutput();
  FreeOwnMixBuffer();
  FreeStreamScratch();
  s.started.store(0);
  if (stopped < 0) return -1;
  LogAddUtf16Text(u"完了\n");
  return 0;
}

// Refills the active streams, then serves the tone buffers: topping up their samples and carrying
// out delayed volume resets and stops.
int UpdateStreamSounds() {
  namespace d = sound_module_detail;
  SoundModuleState& s = d::g_state;
  if (IsSoundOutputStarted() == 0 || s.lists_ready == 0) return -1;
  // The handle lock is taken before the stream lock and held through the tone work too. Code that
  // needs both must keep this order, or two threads could wait on each other.
  TrackedCriticalSection* lock = SoundHandleLock();
  EnterTrackedCriticalSection(lock, __FILE__, __LINE__);
  EnterTrackedCriticalSection(&s.stream_lock, __FILE__, __LINE__);
  for (HandleListNode* node = s.stream_head.next; node != nullptr && node->next != nullptr; node = node->next) {
    SoundHandleData* r = static_cast<SoundHandleData*>(node->data);
    if (r->active.load() != 0) RefillStreamSound(node->handle, 0);
  }
  LeaveTrackedCriticalSection(&s.stream_lock);
  const int now = GetMillisecondCount();
  for (ToneBuffer& tone : s.tones) {
    if (tone.buffer.valid != 0 && IsSoundBufferPlaying(&tone.buffer) != 0) {
      uint32_t cursor = 0;
      GetSoundBufferPosition(&tone.buffer, &cursor, nullptr);
      const int c = static_cast<int>(cursor / 2), w = tone.write_position;
      // Counts how many samples are still unplayed ahead of the cursor, adding the buffer's length
      // when the write position has wrapped. With w = 1000 and c = 20000 that is 3050, so a refill
      // follows. Equal positions count as a full 22050 and bring none.
      if ((w > c ? w - c : w - c + d::kToneSamples) <= 5512) d::RefillToneBuffer(&tone);
    }
    // The request waits 16 milliseconds. If the millisecond counter has gone back below the
    // recorded time, it is carried out at once rather than left waiting for the counter to catch
    // up.
    if (tone.volume_reset_requested != 0 && (now - tone.volume_reset_time >= 16 || now < tone.volume_reset_time)) {
      if (tone.buffer.valid != 0) {
        tone.buffer.channel_volumes[0] = 0;
        RefreshSoundBufferVolume(&tone.buffer);
      }
      tone.volume_reset_requested = 0;
    }
    if (tone.stop_requested != 0 && (now - tone.stop_time >= 16 || now < tone.stop_time)) {
      if (tone.buffer.valid != 0) StopSoundBuffer(&tone.buffer, 0);
      tone.stop_requested = 0;
    }
  }
  LeaveTrackedCriticalSection(lock);
  return 0;
}

int ProcessSoundBufferCycles() {
  SoundModuleState& s = sound_module_detail::g_state;
  if (IsSoundOutputStarted() == 0 || s.lists_ready == 0) return -1;
  // A handle stays on the list while any of its buffers still needs the cycle step (a voice
  // whose reverb sounds on after its stop).
  EnterTrackedCriticalSection(&s.cycle_lock, __FILE__, __LINE__);
  for (HandleListNode* node = s.cycle_head.next; node != nullptr && node != &s.cycle_tail;) {
    // Taken before the step, because the node may be removed below.
    HandleListNode* next = node->next;
    SoundHandleData* r = static_cast<SoundHandleData*>(node->data);
    // Stays 0 when the output mixes the buffers itself, as the loop is then skipped, so the handle
    // leaves the list on this pass.
    int kept = 0;
    // Buffers the output mixes itself take no cycle step.
    for (int i = 0; i < r->buffer_count && OwnMixing() == 0; ++i) {
      // A result of 0 means the buffer needs further steps. The loop goes on after the first such
      // buffer so that the others get their step as well.
      if (r->buffers[i].valid != 0 && CycleSoundBufferPlatform(&r->buffers[i]) == 0) kept = 1;
    }
    if (kept == 0) {
      r->on_cycle_list = 0;
      RemoveHandleListNode(node);
    }
    node = next;
  }
  LeaveTrackedCriticalSection(&s.cycle_lock);
  return 0;
}

// Deletes the listed sounds that have finished. Deleting a handle can invalidate the node being
// visited, so the walk starts again from the head after each deletion and ends with a pass that
// deletes nothing: three finished sounds take four passes.
int DeleteSoundsAfterPlay() {
  SoundModuleState& s = sound_module_detail::g_state;
  if (s.started.load() == 0) return 0;
  bool again = true;
  while (again) {
    again = false;
    for (HandleListNode* node = s.delete_after_play_head.next; node != nullptr && node->next != nullptr;
         node = node->next) {
      if (GetSoundRecord(node->handle) == nullptr) continue;
      // Only a result of exactly 0 deletes the sound; any other value leaves it listed.
      if (IsSoundHandlePlaying(node->handle) == 0) {
        DeleteHandle(node->handle);
        again = true;
        break;
      }
    }
  }
  return 0;
}

int EndSoundCapture() { return -1; }

int CopyReverbPresetParams(void* record, int preset) {
  // Tested before the preset, so a null record gives 0 even with a preset out of range.
  if (record == nullptr) return 0;
  if (preset < 0 || preset >= kReverbPresetCount) return -1;
  const ReverbNative native = ConvertReverbPresetToNative(ReverbPreset(preset));
  // Copies only the leading kReverbNativeOlderBytes bytes of the converted preset. The caller's
  // record must have room for that many, and anything beyond them is left untouched.
  std::memcpy(record, &native, kReverbNativeOlderBytes);
  return 0;
}

// ---- music handles ----

namespace sound_module_detail {

// The media layer's MIDI output: the sequencer device of the MIDI player (the music of a
// handle in a slot of the player's own), looping when asked to by the end's notification.
constexpr int kMusicSlot = -1;

// There is one sequencer device, so this state belongs to the module and not to a music handle.
struct MidiOutputState {
  int loop = 0;     // the music starts again when its play ends
  int playing = 0;  // the device plays
};
MidiOutputState g_midi;
TempMidiFileState g_temp_midi;

// Turns a handle into its music record, or null when the output is not started, the handle is gone
// or it is of another type. Off the main thread a pending load is not waited for, so the record
// may still be loading.
MusicHandleData* Music(HandleValue handle) {
  if (IsSoundOutputStarted() == 0 || GetHandleRecord(handle) == nullptr || HandleTypeOf(handle) != HandleType::Music) {
    return nullptr;
  }
  // A load still pending on the handle is completed first; the handle must still be there after.
  if (IsMainThread() != 0 && IsHandleAsyncLoading(handle) == 1) {
    WaitHandleAsyncLoad(handle);
    if (GetHandleRecord(handle) == nullptr) return nullptr;
  }
  // Looked up afresh rather than reusing an earlier pointer, since the wait above can change what
  // the handle refers to.
  return reinterpret_cast<MusicHandleData*>(GetHandleRecord(handle));
}

int MidiMode() { return GetSoundOutputSettings().midi_mode; }
// Mode 0 plays through the sequencer device and modes 1 and 2 through the performance. In any
// other mode IsMusicPlayingPlatform answers -1.
bool PerformanceMode() { return MidiMode() == 1 || MidiMode() == 2; }

int IsMusicPlayingPlatform(MusicHandleData* music) {
  // The device is shared, so every music handle gets the same answer in this mode.
  if (MidiMode() == 0) return g_midi.playing;
  return PerformanceMode() ? music->playing : -1;
}

// Per frame, under the performance: a segment counts as ended only once it has been seen
// playing (one that is queued but not yet audible keeps the play call's state).
int UpdateMusicStatePlatform(MusicHandleData* music) {
  platform::DirectMusicPerformance* performance = CurrentMusicPerformance();
  if (!PerformanceMode() || performance == nullptr) return 0;
  // IsPlaying returns 0 for a segment that is playing. If successive passes see stopped, playing,
  // playing, stopped, the first leaves the record alone, the second sets play_started, the third
  // stores playing = 1 and the fourth 0.
  const int playing = performance->IsPlaying(music->segment) == 0 ? 1 : 0;
  if (music->play_started == 0) {
    if (playing != 0) music->play_started = 1;
  } else {
    music->playing = playing;
  }
  return 0;
}

int StopMusicPlatform(MusicHandleData* music) {
  if (MidiMode() == 0) {
    // HandleMidiNotify stops the device only when loop is not 1; otherwise it would start the song
    // again. Callers therefore clear g_midi.loop before they come here.
    HandleMidiNotify();
    // The device's last notifications are let through before the stop returns.
    for (int pass = 0; pass < 5; ++pass) PumpWindowMessagesBody();
  } else if (PerformanceMode() && CurrentMusicPerformance() != nullptr) {
    CurrentMusicPerformance()->StopEx(music->segment);
  }
  // The temporary file is deleted only after the stop, and clearing the mark keeps a later stop
  // from deleting it again.
  if (g_temp_midi.temp_midi_file_marked == 1) {
    DeleteTemporaryFile(g_temp_midi.temp_midi_file.c_str());
    g_temp_midi.temp_midi_file_marked = 0;
  }
  return 0;
}

// The segment is unloaded from the performance and released by the loader while the pointer is
// still held. Clearing the pointer makes a repeated call do nothing.
int ReleaseMusicSegmentPlatform(MusicHandleData* music) {
  if (music->segment == nullptr) return 0;
  if (CurrentMusicPerformance() != nullptr) CurrentMusicPerformance()->Unload(music->segment);
  if (CurrentMusicLoader() != nullptr) CurrentMusicLoader()->ReleaseObjectByUnknown(music->segment);
  music->segment = nullptr;
  return 0;
}

}  // namespace sound_module_detail

TempMidiFileState& GetTempMidiFileState() { return sound_module_detail::g_temp_midi; }

// Serves both as the handler of the device's end-of-play notification and as the way to stop it:
// loop 1 plays the song again, otherwise a playing device is stopped. With neither flag at 1 it
// does nothing.
int HandleMidiNotify() {
  sound_module_detail::MidiOutputState& midi = sound_module_detail::g_midi;
  if (midi.loop == 1) {
    platform::PlayMidiSong(sound_module_detail::kMusicSlot, 0, 0, 0, 0);
    midi.playing = 1;
  } else if (midi.playing == 1) {
    platform::StopMidiSong(0);
    midi.playing = 0;
  }
  return 0;
}

int InitMusicHandleData(HandleHeader* header) {
  reinterpret_cast<MusicHandleData*>(header)->volume = 255;
  return 0;
}

int DeleteMusicHandleData(HandleHeader* header) {
  auto* music = reinterpret_cast<MusicHandleData*>(header);
  if (music->playing != 0) {
    // Without this the stop below would restart a looping song.
    sound_module_detail::g_midi.loop = 0;
    sound_module_detail::StopMusicPlatform(music);
  }
  const int released = sound_module_detail::ReleaseMusicSegmentPlatform(music);
  // The image is freed whatever the segment's release returned; that result only decides the
  // return value.
  ZIDIV_FREE(music->midi_image);
  music->midi_image = nullptr;
  music->midi_size = 0;
  return released != 0 ? -1 : 0;
}

namespace sound_module_detail {

// Music played as a sound handle (music mode 1).
bool MusicPlaysAsSound() {
  const SoundModuleState& s = g_state;
  return s.current_music_sound != 0 && s.music_mode == 1;
}

}  // namespace sound_module_detail

int IsMusicHandlePlaying(HandleValue handle) {
  auto* music = sound_module_detail::Music(handle);
  if (music == nullptr) return -1;
  // The answer is about the current music sound, whichever music handle was passed in.
  if (sound_module_detail::MusicPlaysAsSound()) return IsSoundHandlePlaying(sound_module_detail::g_state.current_music_sound);
  return sound_module_detail::IsMusicPlayingPlatform(music);
}

// The handle must be a valid music handle even when the music plays as a sound. In that case the
// current sound is stopped and deleted, and the record's own flags are not touched.
int StopMusicHandle(HandleValue handle) {
  auto* music = sound_module_detail::Music(handle);
  if (music == nullptr) return -1;
  SoundModuleState& s = sound_module_detail::g_state;
  if (sound_module_detail::MusicPlaysAsSound()) {
    StopSoundHandle(s.current_music_sound, 0);
    DeleteHandle(s.current_music_sound);
    s.current_music_sound = 0;
    return 0;
  }
  sound_module_detail::g_midi.loop = 0;
  if (sound_module_detail::StopMusicPlatform(music) != 0) return -1;
  music->playing = music->play_requested = 0;
  return 0;
}

int UpdateMusicHandles() {
  if (IsSoundOutputStarted() == 0) return -1;
  HandleManager* manager = GetHandleManager(HandleType::Music);
  // A handle type that is not set up counts as having no music to update, not as a failure.
  if (manager == nullptr || manager->initialised == 0) return 0;
  int result = 0;
  EnterTrackedCriticalSection(&manager->lock, __FILE__, __LINE__);
  // The walk covers only the slots between lowest and highest, under the manager's lock. The count
  // test ends it at once when no handle exists, and empty slots within the range are skipped.
  for (int i = manager->lowest; manager->count > 0 && i <= manager->highest && i < manager->limit; ++i) {
    auto* music = reinterpret_cast<MusicHandleData*>(manager->slots[i]);
    if (music != nullptr && music->playing != 0 && sound_module_detail::UpdateMusicStatePlatform(music) != 0) {
      result = -1;  // the first failure ends the walk
      break;
    }
  }
  LeaveTrackedCriticalSection(&manager->lock);
  return result;
}

// Stops and deletes the current music, whose handle is a sound in mode 1 and a music handle
// otherwise. Outside mode 1 StopMusicHandle does not delete the handle itself, so the DeleteHandle
// below is the only deletion.
int StopCurrentMusic() {
  SoundModuleState& s = sound_module_detail::g_state;
  const HandleValue current = s.current_music_sound;
  if (current == 0) return 0;
  if (s.music_mode == 1) {
    StopSoundHandle(current, 0);
  } else {
    StopMusicHandle(current);
  }
  DeleteHandle(current);
  s.current_music_sound = 0;
  return 0;
}

// Fills the function table returned by GetSoundModule, through which the module's services can be
// called without naming them directly.
void InstallSoundModule() {
  SoundModule& m = GetSoundModule();
  m.initialize_sound_module = InitializeSoundModule;
  m.terminate_sound_module = TerminateSoundModule;
  m.stop_current_music = StopCurrentMusic;
  m.delete_sounds_after_play = DeleteSoundsAfterPlay;
  m.update_stream_sounds = UpdateStreamSounds;
  m.update_soft_sound_players = UpdateSoftSoundPlayers;
  m.process_sound_buffer_cycles = ProcessSoundBufferCycles;
  m.sound_stream_thread_running = IsSoundStreamThreadRunning;
  m.update_music_handles = UpdateMusicHandles;
  m.restart_sound_output_if_device_changed = RestartSoundOutputIfDeviceChanged;
  m.initialize_sound_convert_module = InitializeSoundConvertModule;
  m.terminate_sound_convert_module = TerminateSoundConvertModule;
  // The table's entry takes two arguments that the handler has no use for, so the lambda drops
  // them.
  m.handle_midi_notify = [](uint64_t, int64_t) { return HandleMidiNotify(); };
  m.pause_all_sounds = PauseAllSounds;
  m.pause_soft_sound_players = PauseSoftSoundPlayers;
}

}  // namespace ZiDiv
