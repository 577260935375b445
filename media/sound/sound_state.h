#pragma once
// The module-wide state of the sound module: its lists and their locks, the shared tables,
// the next-load settings and the tone buffers. Internal to media/sound and its tests.
#include <atomic>
#include <cstdint>
#include <functional>

#include "media/sound/sound_types.h"

namespace platform {
class DirectMusicSegment;
}  // namespace platform

namespace ZiDiv {

struct ToneBuffer {
  SoundBuffer buffer;
  int write_position;
  int table_index;
  int table_length;
  int16_t* table;
  int volume_reset_requested;
  int volume_reset_time;
  int stop_requested;
  int stop_time;
  int paused;       // held by PauseAllSounds
  int was_playing;  // it sounded when it was paused
};

// A music handle's record: a MIDI piece played by the platform's MIDI output.
struct MusicHandleData {
  HandleHeader header;
  int playing;         // the platform plays it
  int play_requested;  // a play was asked for
  int volume;          // 255 at creation
  void* midi_image;
  int64_t midi_size;
  void* platform;
  int play_started;  // the performance has been seen playing the segment since the last play
  platform::DirectMusicSegment* segment;
};

struct SoundModuleState {
  std::atomic<int> started;
  std::atomic<int> output_started;
  int output_rate_setting;
  SoundLoadParams next_load;
  float listener_position[3];
  float listener_front[3];
  float listener_right[3];
  float listener_cone[4];  // inner angle, outer angle, inner volume, outer volume
  HandleListNode list_3d_head, list_3d_tail;
  TrackedCriticalSection lock_3d;
  HandleListNode cycle_head, cycle_tail;
  TrackedCriticalSection cycle_lock;
  HandleListNode stream_head, stream_tail;
  TrackedCriticalSection stream_lock;
  HandleListNode player_head, player_tail;  // under the soft-sound handle-type lock
  HandleListNode delete_after_play_head, delete_after_play_tail;
  int16_t sine_table[65536];
  int16_t table_8bit[256];
  ToneBuffer tones[3];
  int tone_playing;
  int tone_current;
  int old_volume_formula;
  // The music that plays now: a sound handle in music mode 1 (music played as a sound), else a
  // music handle; 0 when none. Nothing in this system starts music this way.
  HandleValue current_music_sound;
  int music_mode;
  std::atomic<int> device_changed;
  int lists_ready;
};

SoundModuleState& GetSoundState();
OwnMixerState& GetOwnMixerState();

// The handle-type locks of sound handles and soft sounds.
TrackedCriticalSection* SoundHandleLock();
TrackedCriticalSection* SoftSoundHandleLock();

// The record of a live sound handle or soft sound, or null.
SoundHandleData* GetSoundRecord(HandleValue handle);
SoftSoundData* GetSoftSoundRecord(HandleValue handle);
// The same, after finishing a pending asynchronous load of the handle unless called from it.
SoundHandleData* GetSoundRecordReady(HandleValue handle, int from_async_load);
// The record of a live soft sound once its pending asynchronous load has run (waited for on
// the main thread; a loader thread, which runs the load itself, does not wait), or null.
SoftSoundData* GetSoftSoundRecordReady(HandleValue handle);

// Builds the sine and 8-bit tables.
void BuildSoundTables(SoundModuleState& state);

}  // namespace ZiDiv

namespace ZiDiv {

// Steps shared between the parts of the module.
int InitSoundHandleData(HandleHeader* record);
int DeleteSoundHandleData(HandleHeader* record);
// The stream half of the delete callback: 1 keeps the record for a later deletion.
int ReleaseStreamSoundData(SoundHandleData* record);
// Frees the refills' scratch area.
void FreeStreamScratch();
// Claims the ring a stream sound plays through (or buffer 0 of an in-memory sound).
int GetStreamSoundBuffer(HandleValue handle, SoundHandleData* record, SoundBuffer** ring, int take_over);
int PrepareNextSoundBuffer(SoundHandleData* record, int from_top);
int PrepareStreamPlay(HandleValue handle, SoundHandleData* record, int play_type, int from_top,
                      SoundBuffer** ring);
int InitSoftSoundModule();
int DeleteSoftSoundData(HandleHeader* record);
int IsSoftSoundPlayer(HandleHeader* record);
int IsSoftSoundWaveData(HandleHeader* record);
int InitMusicHandleData(HandleHeader* record);
int DeleteMusicHandleData(HandleHeader* record);
int CreateToneBuffers();
int ReleaseToneBuffers();
// Puts a 3D sound on the cycle list once it plays.
void JoinCycleList(SoundHandleData* record, HandleValue handle);
// Returns once a sound played with play type 0 has ended or the program is ending.
void WaitForSoundEnd(HandleValue handle);
// Applies the handle's channel volumes, pan and frequency to one of its buffers.
void ApplyHandleSettings(SoundHandleData* record, SoundBuffer* buffer);
// Writes an in-memory sound's whole PCM data into one of its buffers (lock, copy both parts,
// unlock); false, with the failure logged, when the lock or the unlock fails.
bool WriteSoundHandleData(SoundHandleData* record, SoundBuffer* buffer);

// Background loads of the module's handles. QueueSoundAsyncLoad sizes a load record with `pack`
// (called with a null block, which only advances the offset), fills it with a second call, sets
// `body` as its load function and queues it, counted as pending on the handle: 0, or -1 with
// nothing queued (the caller deletes the handle). The body ends with FinishSoundAsyncLoad, which
// stores its result (0 or -1), ends the pending load and deletes the handle of a failed one.
int QueueSoundAsyncLoad(HandleValue handle, void (*body)(AsyncLoadData* data),
                        const std::function<void(uint8_t* block, int* offset)>& pack);
void FinishSoundAsyncLoad(HandleValue handle, int result);

}  // namespace ZiDiv
