#pragma once
// SoundManager: the engine's background music (kind 0), background sound (kind 1) and sound
// effects (kind 2). It loads the entries of the system database's sound lists (types 1, 2 and
// 3) into sound handles of the media layer on first use, keeps one handle per entry,
// cross-fades music and background sound over a number of frames, queues effects with a delay
// and a tag, and plays files named directly through the last ten (spare) entries of each list.
//
// The media layer is reached through SoundLayer, so that tests can record its calls; the MIDI
// player through MidiPlayerCalls, whose entries stay null while no MIDI library is loaded (MIDI
// music is then silent).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/events/media_operations.h"

namespace engine {

// What the manager asks of the media layer's sound handles. Handles are the media layer's
// values; 0 and -1 name no handle.
class SoundLayer {
 public:
  virtual ~SoundLayer() = default;
  // Sets the data types of the next load, then loads the image with three play buffers.
  virtual int32_t LoadFromMemory(const void* image, int64_t size, int keep_data_type, int data_type) = 0;
  virtual int32_t Frequency(int32_t handle) = 0;
  virtual void SetFrequency(int32_t hz, int32_t handle) = 0;
  virtual void SetVolume(int32_t volume, int32_t handle) = 0;
  virtual void Play(int32_t handle, int play_type, int from_top) = 0;
  virtual void Stop(int32_t handle) = 0;
  virtual bool IsPlaying(int32_t handle) = 0;
  virtual void Delete(int32_t handle) = 0;
  // A new handle with one play buffer sharing the data; -1 when it cannot be made.
  virtual int32_t Duplicate(int32_t handle) = 0;
  virtual void SetPositionMs(int64_t ms, int32_t handle) = 0;
  virtual void SetLoopPositionMs(int64_t ms, int32_t handle) = 0;
  virtual void SetLoopPositionSamples(int64_t samples, int32_t handle) = 0;
  virtual void SetLoopStartSamples(int64_t samples, int32_t handle) = 0;
  virtual void DeleteAll() = 0;
  virtual int64_t PositionMs(int32_t handle) = 0;
  virtual int64_t LengthMs(int32_t handle) = 0;
};

// The media layer's own sound handles.
SoundLayer& MediaSoundLayer();

// The MIDI player's entry points; a null entry is skipped. The two queries fill a record whose
// fields the manager reads: the position at byte 8 of the 20-byte status, the length at byte 4
// of the 36-byte song information (both in the player's ticks).
struct MidiPlayerCalls {
  int32_t (*play)(int32_t option, int32_t list_id, int32_t position, int32_t b, int32_t c) = nullptr;
  int32_t (*stop)(int32_t fade) = nullptr;
  int32_t (*pause)() = nullptr;
  int32_t (*restart)() = nullptr;
  int32_t (*set_master_tempo)(float tempo) = nullptr;
  int32_t (*set_master_volume)(int32_t volume) = nullptr;
  int32_t (*add_list_from_memory)(const void* data, int32_t size, int32_t option, int32_t list_id) = nullptr;
  int32_t (*delete_list_item)(int32_t list_id) = nullptr;
  int32_t (*get_player_status)(void* record, int32_t size) = nullptr;
  int32_t (*get_smf_information)(void* record, int32_t size, int32_t list_id) = nullptr;
  // True once the library itself is loaded.
  bool loaded = false;
};

// The Ogg loop comments of a file image: "LOOPSTART=" and "LOOPLENGTH=" starting within the
// first 1,000 bytes (case-sensitive, the last of each wins, a key without digits gives 0).
// Values saturate at the int32 range.
struct OggLoopComments {
  int32_t start = 0;
  int32_t length = 0;
};
OggLoopComments ReadOggLoopComments(const uint8_t* image, size_t size);

class SoundManager final : public SoundOperations {
 public:
  explicit SoundManager(SoundLayer& layer = MediaSoundLayer());
  ~SoundManager() override;
  SoundManager(const SoundManager&) = delete;
  SoundManager& operator=(const SoundManager&) = delete;

  void SetMidiPlayer(const MidiPlayerCalls& calls) { midi_ = calls; }

  // Sizes the tables for the loaded system database (list counts, spare cursors, MIDI states).
  int InitTables();
  // InitTables, every loaded handle released, the fades and queues emptied.
  int ResizeTables();
  // The restart's first half: all three kinds stopped, three updates, every handle deleted and
  // the state as new. Once the new records are built, InitTables and UpdateFrame follow.
  void ClearForRestart();
  // The state of a new manager, with no call to the media layer or the records (the handles it
  // held are the media layer's to delete).
  void Forget();

  void LoadMidi();
  bool LoadSystemDbSoundEntry(int32_t kind, int32_t id);
  void PlaySystemSoundEffect(int32_t id) override;
  void StopSounds(int32_t tag);
  void UpdateFrame();
  void ReleaseHandle(int32_t kind, int32_t handle);
  bool DeleteSoundEntry(int32_t kind, int32_t id);
  int ReleaseLoadedSounds(int32_t all);
  void LoadSoundFile(int32_t kind, int32_t id, const std::string& name);
  // A load into the live game: music and background sound stop at once and the entries that
  // were current are unloaded.
  void StopBackgroundForLoad();
  // A load into the live game: queued effects and replaced effect handles are forgotten.
  void ClearPendingRequests();
  // The frame after a load: the saved music and background sound play again over 20 frames; one
  // that was played by file name gets the first spare entry of its list, loaded from its file.
  void RestoreAfterLoad();

  // SoundOperations.
  int32_t PlayFile(int32_t kind, int32_t frames, int32_t loop_ms, int32_t volume, int32_t tempo,
                   int32_t start_ms, const std::string& name) override;
  void Play(int32_t kind, int32_t id, int32_t frames, int32_t start_ms, int32_t effect_option) override;
  void LoadSystemDbSound(int32_t kind, int32_t id) override { LoadSystemDbSoundEntry(kind, id); }
  void DeleteSound(int32_t kind, int32_t id) override { DeleteSoundEntry(kind, id); }
  void ReleaseLoaded(int32_t all) override { ReleaseLoadedSounds(all); }
  int32_t CurrentId(int32_t kind) override;
  int32_t TableSize(int32_t kind) override;
  int32_t PositionMs(int32_t kind) override;
  int32_t LengthMs(int32_t kind) override;
  std::string PlayingFile(int32_t kind) override;
  int32_t RecordedVolume(int32_t kind) override;
  void SetVolume(int32_t kind, int32_t percent) override;
  void ApplyMasterVolume(int32_t kind) override;
  int32_t Tempo(int32_t kind) override;
  void SetTempo(int32_t kind, int32_t percent) override;
  void RestartVolume(int32_t kind, int32_t volume) override;
  void ResizeSoundTables() override { ResizeTables(); }

  // The state of one background kind (0 music, 1 background sound).
  struct Background {
    int32_t previous_handle = 0, current_handle = 0;
    int32_t fade_left = -1, fade_length = -1;
    int32_t target_volume = 100;
    int32_t tempo = 100;
    int32_t previous_volume = 0;
    int32_t start_volume = 0;
    int32_t base_volume = 100;  // before the master volume
    int32_t recorded_volume = 100;
  };
  struct PendingEffect {
    int32_t handle;
    int32_t delay;
    int32_t tag;
  };

  const Background& background(int kind) const { return background_[kind == 0 ? 0 : 1]; }
  const std::vector<PendingEffect>& pending_effects() const { return pending_effects_; }
  int32_t LoadedHandle(int32_t kind, int32_t id) const;
  // The paths of the sounds played by file name: music and background sound first, then the
  // effects, each in the order they were loaded.
  std::vector<std::string> FilePlayNames() const;
  int32_t list_count(int32_t kind) const { return list_count_[static_cast<size_t>(kind)]; }
  int32_t spare_cursor(int32_t kind) const { return spare_cursor_[static_cast<size_t>(kind)]; }
  double volume_factor() const { return volume_factor_; }
  int32_t MidiEntryState(int32_t id) const;
  bool bgm_is_midi() const { return bgm_is_midi_; }

 private:
  using FileTable = std::vector<std::pair<std::string, int32_t>>;

  bool Refused(int32_t kind) const;
  int32_t MasterVolume(int32_t kind) const;
  int32_t& CurrentIdRef(int32_t kind);
  std::string& SavedFile(int32_t kind);
  std::array<int32_t, 3>& SavedValues(int32_t kind);
  FileTable& FileTableOf(int32_t kind) { return kind < 2 ? bgm_files_ : se_files_; }
  int32_t FileHandle(int32_t kind, const std::string& path) const;
  void EraseFileEntries(int32_t kind, int32_t handle, bool all);
  void SetFade(Background& b, int32_t frames);
  void DeleteHandleNow(int32_t handle);
  void ForgetHandle(int32_t handle);
  void PlayMusic(int32_t id, int32_t frames, int32_t position);
  void PlayBackgroundSound(int32_t id, int32_t frames, int32_t position);
  void PlayEffect(int32_t id, int32_t delay, int32_t tag);
  void MoveVolume(int32_t kind, int32_t percent, int32_t fade);
  void ApplyLoopPoints(int32_t id_item3, int32_t handle, bool with_end);
  void StepFade(int32_t kind);
  void MidiVolume(int32_t value);
  int32_t RestoreSavedEntry(int32_t kind, int32_t id, const std::string& name, const std::array<int32_t, 3>& values);
  void ReportMissingEntry(int32_t type, int32_t id, const std::string& name, const std::string& path);

  SoundLayer& layer_;
  MidiPlayerCalls midi_;
  std::array<std::map<int32_t, int32_t>, 3> loaded_;
  std::map<int32_t, int32_t> base_frequency_;
  std::map<int32_t, int32_t> loop_start_samples_;
  std::map<int32_t, int32_t> loop_end_samples_;
  std::array<Background, 2> background_;
  std::vector<PendingEffect> pending_effects_;
  std::vector<int32_t> stale_effect_handles_;
  std::vector<int32_t> midi_entry_state_;
  bool bgm_is_midi_ = false;
  bool previous_bgm_is_midi_ = false;
  bool midi_scanned_ = false;
  bool midi_paused_ = false;
  int32_t midi_slot_ = 0;
  double volume_factor_ = 2.5;
  std::array<int32_t, 3> list_count_{-11, -11, -11};
  std::array<int32_t, 3> spare_cursor_{};
  int32_t last_file_volume_ = 100;
  FileTable bgm_files_;
  FileTable se_files_;
};

}  // namespace engine
