/*
 * Plays music (kind 0), background sound (kind 1) and sound effects (kind 2), whose lists are
 * system database types 1, 2 and 3. Play chooses a handle, sets fade targets or queues an effect,
 * and UpdateFrame then carries fades and delays forward and releases sounds that have ended.
 * PlayFile loads a file by path, writes it into a spare entry at the end of the list and returns
 * that entry's id for a later Play. A handle can stand in the table by entry id and in the table
 * by path at once, so releasing it has to clear both. MIDI music bypasses the sound layer and goes
 * to an external player through function pointers. The current ids, names and values live in the
 * system state, from which RestoreAfterLoad starts the sounds again.
 */
#include "engine/text_sound/sound_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/data/data_location.h"
#include "engine/data/data_records.h"
#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/data/text_helpers.h"
#include "engine/events/error_location.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_platform.h"
#include "engine/shell/system_state.h"
#include "media/core/handle.h"
#include "media/sound/sound.h"

namespace engine {
namespace sound_manager_detail {

// The last ten entries of each sound list are kept for files requested by path. A list of 25
// entries has 15 ordinary ones, ids 0 to 14, and the spare ids 15 to 24.
constexpr int32_t kSpareEntries = 10;
constexpr int kLoopPlay = ZiDiv::kPlayTypeLoop;
constexpr int kBackPlay = ZiDiv::kPlayTypeBack;

// Products are computed in 64 bits and narrowed here, so an extreme volume or tempo ends at the
// int32 limit instead of wrapping to the other sign.
int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// NaN is the one value unequal to itself and becomes 0. The limits are tested before the cast
// because converting an out-of-range double to an integer is undefined behaviour. Fractions are
// cut towards zero.
int32_t SaturateDouble(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// percent x master / 100 in 64 bits.
int32_t Scaled(int32_t percent, int32_t master) {
  // 80 percent of a master volume of 50 gives 40. The division drops fractions, so 1 percent of 50
  // gives 0, and callers that need an audible minimum apply it themselves.
  return Saturate(static_cast<int64_t>(percent) * master / 100);
}

// A cell that has no numeric address reads as 0, and the play methods take a 0 in volume or tempo
// as "not set".
int32_t ItemNumber(int32_t type, int32_t id, int32_t item) {
  const int32_t* cell = SystemDatabase().NumberCellAddress(type, id, item);
  return cell != nullptr ? *cell : 0;
}

bool IsNumericItem(int32_t type, int32_t id, int32_t item) {
  return SystemDatabase().NumberCellAddress(type, id, item) != nullptr;
}

// The range is checked first and numeric cells are turned away next, so GetText is asked only for
// a cell inside the list that holds no number.
std::string ItemText(int32_t type, int32_t id, int32_t item) {
  Database& system = SystemDatabase();
  if (id < 0 || id >= system.DataCount(type) || item < 0 || item >= system.ItemCount(type)) return std::string();
  if (system.NumberCellAddress(type, id, item) != nullptr) return std::string();
  return system.GetText(type, id, item);
}

// A write outside the list is dropped without a message, so callers must raise the data count
// before they fill a spare entry, as PlayFile and RestoreSavedEntry do.
void SetItemText(int32_t type, int32_t id, int32_t item, const std::string& text) {
  Database& system = SystemDatabase();
  if (id < 0 || id >= system.DataCount(type) || item < 0 || item >= system.ItemCount(type)) return;
  if (system.NumberCellAddress(type, id, item) != nullptr) return;
  system.SetText(type, id, item, text);
}

void SetItemNumber(int32_t type, int32_t id, int32_t item, int32_t value) {
  if (int32_t* cell = SystemDatabase().NumberCellAddress(type, id, item)) *cell = value;
}

// Looks for the ending within the last five bytes, which covers both ".mid" and ".midi". All lower
// or all upper case matches; ".Mid" does not.
bool HasMidiEnding(const std::string& path) {
  const size_t from = path.size() > 5 ? path.size() - 5 : 0;
  for (size_t at = from; at < path.size(); ++at) {
    if (path.compare(at, 4, ".mid") == 0 || path.compare(at, 4, ".MID") == 0) return true;
  }
  return false;
}

// Finds the parts anywhere in the text, not just at its end, so a name such as "a.mid.ogg" also
// counts as containing ".mid".
bool ContainsAny(const std::string& text, std::initializer_list<const char*> parts) {
  for (const char* part : parts) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string Catalog(const char* text) { return MessageCatalog::TextUtf8(text); }

// The message is looked up in the catalog here, while the detail is passed on as it is; callers
// run translatable detail text through Catalog themselves.
void Report(const char* message, const std::string& detail, const std::string& location) {
  GetDataServices().ReportError(Catalog(message), detail, location);
}

// A decimal number after optional blanks and a sign; parsing stops at the first other
// character, nothing parsed gives 0; the value saturates.
int32_t LeadingNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  // The sign is consumed while it is tested, so at stands on the first digit afterwards. A second
  // sign ends the parse with 0.
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // The cap of 2^32 keeps the 64-bit product from overflowing however many digits follow, and
    // still lies beyond int32, so "99999999999" ends as 2147483647 in Saturate.
    value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t{1} << 32);
  }
  return Saturate(negative ? -value : value);
}

// Reads a whole file of the game folder; names that leave the game folder are not opened.
bool ReadSoundFile(const std::string& path, std::vector<uint8_t>& bytes) {
  if (path.empty() || !IsPathInsideGameFolder(path)) return false;
  // A missing file and one that fails to load both come back as false, so callers report them
  // alike.
  return LoadGameFile(path, bytes) == FileLoad::kLoaded;
}

// Adapter from the SoundLayer interface to the media library. The manager makes its sound calls
// through that interface alone, so another layer can be handed to its constructor.
class MediaLayer final : public SoundLayer {
 public:
  int32_t LoadFromMemory(const void* image, int64_t size, int keep_data_type, int data_type) override {
    // The load call takes neither of these two settings, so they are set before each load;
    // otherwise an effect could be loaded with the settings left by the music before it.
    ZiDiv::SetNewSoundKeepDataType(keep_data_type);
    ZiDiv::SetNewSoundDataType(data_type);
    return ZiDiv::LoadSoundFromMemImage(image, size, 3, -1);
  }
  int32_t Frequency(int32_t handle) override { return ZiDiv::GetSoundFrequency(handle); }
  void SetFrequency(int32_t hz, int32_t handle) override { ZiDiv::SetSoundFrequency(hz, handle); }
  void SetVolume(int32_t volume, int32_t handle) override { ZiDiv::SetSoundVolume(volume, handle); }
  void Play(int32_t handle, int play_type, int from_top) override { ZiDiv::PlaySoundHandle(handle, play_type, from_top); }
  void Stop(int32_t handle) override { ZiDiv::StopSoundHandle(handle, 0); }
  // Only a return of exactly 1 counts as playing; any other value reads as not playing.
  bool IsPlaying(int32_t handle) override { return ZiDiv::IsSoundHandlePlaying(handle) == 1; }
  void Delete(int32_t handle) override { ZiDiv::DeleteHandle(handle); }
  int32_t Duplicate(int32_t handle) override { return ZiDiv::DuplicateSoundHandle(handle, 1); }
  void SetPositionMs(int64_t ms, int32_t handle) override { ZiDiv::SetSoundPositionMs(ms, handle); }
  void SetLoopPositionMs(int64_t ms, int32_t handle) override { ZiDiv::SetSoundLoopPositionMs(ms, handle); }
  void SetLoopPositionSamples(int64_t samples, int32_t handle) override {
    ZiDiv::SetSoundLoopPositionSamples(samples, handle);
  }
  void SetLoopStartSamples(int64_t samples, int32_t handle) override {
    ZiDiv::SetSoundLoopStartSamples(samples, handle);
  }
  void DeleteAll() override {
    // The module check lets the manager be cleared before sound output has been started.
    if (ZiDiv::IsSoundModuleStarted() != 0) ZiDiv::DeleteAllSoundHandles();
  }
  int64_t PositionMs(int32_t handle) override { return ZiDiv::GetSoundPositionMs(handle); }
  int64_t LengthMs(int32_t handle) override { return ZiDiv::GetSoundLengthMs(handle); }
};

}  // namespace sound_manager_detail

using namespace sound_manager_detail;

SoundLayer& MediaSoundLayer() {
  static MediaLayer layer;
  return layer;
}

// Finds loop points by searching the raw bytes for the comment text instead of parsing the
// container. "LOOPSTART=44100" gives a start of 44100 samples. If a tag occurs twice, the later
// one wins, and callers take 0 as no tag.
OggLoopComments ReadOggLoopComments(const uint8_t* image, size_t size) {
  OggLoopComments found;
  if (image == nullptr) return found;
  const std::string_view text(reinterpret_cast<const char*>(image), size);
  // A tag has to begin within the first 1000 bytes, which spares a search through the whole file.
  // Its remaining characters and digits may lie past that point, since text spans the full image.
  const size_t scan = std::min<size_t>(size, 1000);
  auto digits_after = [&](size_t at) {
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      // Clamping after each digit keeps the value within int32, so the cast at the end loses
      // nothing.
      value = std::min<int64_t>(value * 10 + (text[at] - '0'), std::numeric_limits<int32_t>::max());
    }
    return static_cast<int32_t>(value);
  };
  for (size_t at = 0; at < scan; ++at) {
    if (text[at] != 'L') continue;
    if (text.compare(at, 10, "LOOPSTART=") == 0) found.start = digits_after(at + 10);
    if (text.compare(at, 11, "LOOPLENGTH=") == 0) found.length = digits_after(at + 11);
  }
  return found;
}

SoundManager::SoundManager(SoundLayer& layer) : layer_(layer) {}

SoundManager::~SoundManager() = default;

// 1 marks a MIDI file that was read, -1 a MIDI file that could not be read, and 0 everything else,
// ids outside the table included.
int32_t SoundManager::MidiEntryState(int32_t id) const {
  return id >= 0 && static_cast<size_t>(id) < midi_entry_state_.size() ? midi_entry_state_[static_cast<size_t>(id)] : 0;
}

// 0 means not loaded, whether the id was never entered or its handle was released and set to 0.
// The other methods rely on 0 never standing for a usable handle.
int32_t SoundManager::LoadedHandle(int32_t kind, int32_t id) const {
  if (kind < 0 || kind > 2) return 0;
  const auto found = loaded_[static_cast<size_t>(kind)].find(id);
  return found == loaded_[static_cast<size_t>(kind)].end() ? 0 : found->second;
}

std::vector<std::string> SoundManager::FilePlayNames() const {
  std::vector<std::string> names;
  for (const FileTable* table : {&bgm_files_, &se_files_}) {
    for (const auto& [path, handle] : *table) names.push_back(path);
  }
  return names;
}

// Recomputes the list sizes and MIDI states from the database without touching loaded sounds;
// ResizeTables calls it and then releases them.
int SoundManager::InitTables() {
  Database& system = SystemDatabase();
  for (int32_t kind = 0; kind < 3; ++kind) {
    // A list with fewer than ten entries gives a negative count, which PlayFile and
    // RestoreSavedEntry take as having no room for a file.
    list_count_[static_cast<size_t>(kind)] = system.DataCount(kind + 1) - kSpareEntries;
    spare_cursor_[static_cast<size_t>(kind)] = 0;
  }
  const int32_t bgm_entries = system.DataCount(1);
  // The extra slots give ids just past the present end of the music list a state as well, because
  // PlayFile may add a spare entry there later.
  midi_entry_state_.assign(static_cast<size_t>(bgm_entries > 0 ? bgm_entries + 20 : 19), 0);
  // Makes the next Play that is not refused scan the music list for MIDI files again.
  midi_scanned_ = false;
  volume_factor_ = 2.5;
  return 1;
}

// Rebuilds the tables and drops all sounds, for a database whose lists may have changed size.
// Returns 1 in every case.
int SoundManager::ResizeTables() {
  InitTables();
  ReleaseLoadedSounds(1);
  for (Background& b : background_) {
    // The release above has deleted these handles, so they must not stay behind as previous or
    // current sound. A fade value of -1 means that no fade is running.
    b.previous_handle = b.current_handle = 0;
    b.fade_left = b.fade_length = -1;
    b.target_volume = 100;
    b.tempo = 100;
  }
  bgm_is_midi_ = false;
  midi_scanned_ = false;
  pending_effects_.clear();
  stale_effect_handles_.clear();
  bgm_files_.clear();
  se_files_.clear();
  return 1;
}

void SoundManager::ClearForRestart() {
  for (int32_t kind = 0; kind < 3; ++kind) Play(kind, -1, 0, 0, -1);
  // A stop with 0 frames still sets a fade of length 1, which needs one update to count from 1 to
  // 0 and another at 0 to stop and release the old sound. Three updates cover both before the
  // handles are deleted.
  for (int i = 0; i < 3; ++i) UpdateFrame();
  layer_.DeleteAll();
  Forget();
}

// Resets the bookkeeping without calling the layer or the MIDI player, so the sounds must already
// have been deleted, as ClearForRestart does first.
void SoundManager::Forget() {
  for (auto& table : loaded_) table.clear();
  base_frequency_.clear();
  loop_start_samples_.clear();
  loop_end_samples_.clear();
  background_ = {};
  pending_effects_.clear();
  stale_effect_handles_.clear();
  // The empty table also tells LoadMidi to run InitTables, so the next Play that is not refused
  // restores the list sizes.
  midi_entry_state_.clear();
  bgm_is_midi_ = previous_bgm_is_midi_ = midi_scanned_ = midi_paused_ = false;
  midi_slot_ = 0;
  last_file_volume_ = 100;
  bgm_files_.clear();
  se_files_.clear();
  // With negative counts no entry is loaded and PlayFile refuses requests until InitTables has
  // run.
  list_count_ = {-11, -11, -11};
  spare_cursor_ = {};
  volume_factor_ = 2.5;
}

// Setting 1 allows effects alone, 2 allows music and background sound, 3 allows all kinds, and any
// other value refuses all of them.
bool SoundManager::Refused(int32_t kind) const {
  const int32_t setting = GetGameIniSettings().sound;
  if (kind == kSoundEffect) return setting != 1 && setting != 3;
  return setting != 2 && setting != 3;
}

int32_t SoundManager::MasterVolume(int32_t kind) const {
  return GetSystemState().sound_volumes[static_cast<size_t>(std::clamp(kind, 0, 2))];
}

// Each kind other than 0 lands on the background sound, so callers have to rule out effects first.
// Writing through the reference changes the system state directly.
int32_t& SoundManager::CurrentIdRef(int32_t kind) {
  SystemState& s = GetSystemState();
  return kind == 0 ? s.current_music : s.current_sound;
}

std::string& SoundManager::SavedFile(int32_t kind) {
  SystemState& s = GetSystemState();
  return kind == 0 ? s.sound_text_1 : s.sound_text_2;
}

// The three values are volume, tempo and item 3, in the order in which RestoreSavedEntry writes
// them back to items 1 to 3.
std::array<int32_t, 3>& SoundManager::SavedValues(int32_t kind) {
  SystemState& s = GetSystemState();
  return kind == 0 ? s.sound_values_1 : s.sound_values_2;
}

// Music and background sound share one table, so a file loaded for one is found for the other. The
// result is 0 when the path is not loaded.
int32_t SoundManager::FileHandle(int32_t kind, const std::string& path) const {
  const FileTable& table = kind < 2 ? bgm_files_ : se_files_;
  for (const auto& [key, handle] : table) {
    if (key == path) return handle;
  }
  return 0;
}

// Several paths can carry the same handle. With all false just the first match goes, otherwise
// each one. Continuing from the iterator that erase returns keeps the loop valid.
void SoundManager::EraseFileEntries(int32_t kind, int32_t handle, bool all) {
  FileTable& table = FileTableOf(kind);
  for (auto it = table.begin(); it != table.end();) {
    if (it->second == handle) {
      it = table.erase(it);
      if (!all) return;
    } else {
      ++it;
    }
  }
}

// One is added so that a request of 0 frames still gets a step in which StepFade sets the final
// volume: 0 becomes 1 and 20 becomes 21. The result is always positive and cannot be mistaken for
// the idle mark -1.
void SoundManager::SetFade(Background& b, int32_t frames) {
  const int32_t length = Saturate(static_cast<int64_t>(std::max(frames, 0)) + 1);
  b.fade_left = b.fade_length = length;
}

// Has to accompany each deletion; a handle number given out again would otherwise inherit the
// frequency and loop points of the old sound.
void SoundManager::ForgetHandle(int32_t handle) {
  base_frequency_.erase(handle);
  loop_start_samples_.erase(handle);
  loop_end_samples_.erase(handle);
}

// Clears just the values stored per handle. The caller must also remove the handle from loaded_,
// the file tables and background_ wherever it stands there.
void SoundManager::DeleteHandleNow(int32_t handle) {
  layer_.Stop(handle);
  layer_.Delete(handle);
  ForgetHandle(handle);
}

void SoundManager::ReportMissingEntry(int32_t type, int32_t id, const std::string& name, const std::string& path) {
  const std::string location = ErrorLocationText();
  if (name.empty()) {
    Report("音声ファイル読み込みエラー",
           FillMessage(Catalog("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"),
                       {IntToText(type), IntToText(id)}),
           location);
  } else {
    Report("音声ファイル読み込みエラー",
           FillMessage(Catalog("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"), {IntToText(type), IntToText(id), path}),
           location);
  }
}

// Makes sure an ordinary entry is loaded. True means that nothing failed, not that a handle
// exists: refused kinds and spare ids also give true, so callers still check LoadedHandle. False
// means a MIDI entry or a failed load.
bool SoundManager::LoadSystemDbSoundEntry(int32_t kind, int32_t id) {
  if (kind < 0 || kind > 2 || id < 0) return true;
  if (Refused(kind)) return true;
  // MIDI entries are played by the MIDI player and never get a handle of the layer.
  if (kind == 0 && MidiEntryState(id) == 1) return false;
  // Spare entries are not loaded here. PlayFile and RestoreSavedEntry have already put their
  // handles into loaded_.
  if (id >= list_count_[static_cast<size_t>(kind)]) return true;
  if (LoadedHandle(kind, id) != 0) return true;
  const int32_t type = kind + 1;
  const std::string name = ItemText(type, id, 0);
  const std::string path = DataRoot() + name;
  std::vector<uint8_t> image;
  if (name.empty() || !ReadSoundFile(path, image)) {
    ReportMissingEntry(type, id, name, GetExecutableFolderUtf8() + path);
    return false;
  }
  if (kind > 0 && ContainsAny(name, {".mid", ".MID"})) {
    Report(kind == 1 ? "音声ファイル読み込みエラー  BGSにMIDIが設定されています"
                     : "音声ファイル読み込みエラー　SEにMIDIが設定されています",
           name, ErrorLocationText());
    return false;
  }
  // Effects use other storage settings than music and background sound. LoadSoundFile makes the
  // same choice, and the two should stay alike.
  const int32_t handle = kind == 2 ? layer_.LoadFromMemory(image.data(), static_cast<int64_t>(image.size()), 1, 0)
                                   : layer_.LoadFromMemory(image.data(), static_cast<int64_t>(image.size()), 0, 2);
  if (handle == -1) return false;
  loaded_[static_cast<size_t>(kind)][id] = handle;
  // Tempo changes work by setting a scaled frequency, so the original one must be read before the
  // first change. At 44100 Hz, a tempo of 150 gives 66150.
  base_frequency_[handle] = layer_.Frequency(handle);
  if (kind < 2) {
    const OggLoopComments loop = ReadOggLoopComments(image.data(), image.size());
    if (loop.start != 0) loop_start_samples_[handle] = loop.start;
    // The tags give a start and a length, but the end is what is stored: a start of 1000 with a
    // length of 5000 is kept as 6000.
    if (loop.length != 0) loop_end_samples_[handle] = Saturate(int64_t{loop.start} + loop.length);
  }
  return true;
}

// Registers the MIDI files among the ordinary music entries with the MIDI player; spare entries
// are handled by LoadSoundFile when they are filled.
void SoundManager::LoadMidi() {
  if (midi_entry_state_.empty()) InitTables();
  for (int32_t id = 0; id < list_count_[0]; ++id) {
    const std::string name = ItemText(1, id, 0);
    const std::string path = DataRoot() + name;
    if (!HasMidiEnding(path) || static_cast<size_t>(id) >= midi_entry_state_.size()) continue;
    std::vector<uint8_t> image;
    if (ReadSoundFile(path, image)) {
      if (midi_.loaded && midi_.add_list_from_memory != nullptr) {
        // The player's list number is the entry id plus 1. PlayMusic and LoadSoundFile use the
        // same numbering, so it must change in all three places together.
        midi_.add_list_from_memory(image.data(), Saturate(static_cast<int64_t>(image.size())), 1, id + 1);
      }
      // Set even without a MIDI player, so that the file is still recognised as MIDI and not
      // handed to the sound layer.
      midi_entry_state_[static_cast<size_t>(id)] = 1;
    } else {
      if (!path.empty()) {
        Report("MIDI読み込みエラー",
               FillMessage(Catalog("[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n"), {"1", IntToText(id), name}),
               std::string());
      }
      // PlayMusic stops at this mark, so the missing file is reported in this scan and not again
      // at each request.
      midi_entry_state_[static_cast<size_t>(id)] = -1;
    }
  }
  midi_scanned_ = true;
}

void SoundManager::MidiVolume(int32_t value) {
  if (midi_.set_master_volume == nullptr) return;
  // Editor versions up to 210 halve values at or below zero, so -100 becomes -50. Later versions
  // halve just the part below -110: -120 becomes -115.
  if (EditorVersion() <= 210) {
    if (value <= 0) value /= 2;
  } else if (value < -110) {
    value -= (value + 110) / 2;
  }
  midi_.set_master_volume(value);
}

void SoundManager::ApplyLoopPoints(int32_t item3, int32_t handle, bool with_end) {
  // An entry's own item 3, in milliseconds, takes precedence over the loop tags of the file, and
  // the stored end is then left out too.
  if (item3 != 0) {
    layer_.SetLoopPositionMs(item3, handle);
    return;
  }
  const auto start = loop_start_samples_.find(handle);
  if (start != loop_start_samples_.end() && start->second != 0) {
    layer_.SetLoopPositionSamples(start->second, handle);
  } else {
    // Position 0 is set explicitly because a loaded handle is used again and could still carry the
    // loop position of an earlier play.
    layer_.SetLoopPositionMs(0, handle);
  }
  if (!with_end) return;
  const auto end = loop_end_samples_.find(handle);
  if (end != loop_end_samples_.end() && end->second != 0) layer_.SetLoopStartSamples(end->second, handle);
}

// Common entry for all kinds. frames is the fade length for music and background sound but the
// delay for an effect. position concerns the first two kinds, tag concerns effects, and id -1
// stops the kind.
void SoundManager::Play(int32_t kind, int32_t id, int32_t frames, int32_t position, int32_t tag) {
  if (kind < 0 || kind > 2) return;
  // 65535 is -1 in an unsigned 16-bit value, so it is taken as the stop request.
  if (id == 65535) id = -1;
  frames = std::max(frames, 0);
  if (Refused(kind)) {
    // A refused sound is still recorded as current, so the system state tells what would be
    // playing.
    if (kind < 2 && id >= -1) CurrentIdRef(kind) = id;
    return;
  }
  // The scan comes before the dispatch because PlayMusic chooses between the MIDI player and the
  // sound layer by the entry state it fills in.
  if (!midi_scanned_) LoadMidi();
  if (kind == 0) PlayMusic(id, frames, position);
  if (kind == 1) PlayBackgroundSound(id, frames, position);
  if (kind == 2) PlayEffect(id, frames, tag);
}

// Changes the music with a crossfade: the current sound becomes the previous one and fades out
// while the new one starts silent and fades in. The volumes are moved later by StepFade. There is
// room for one outgoing sound, so one still fading from an earlier change is released first.
void SoundManager::PlayMusic(int32_t id, int32_t frames, int32_t position) {
  Background& b = background_[0];
  SystemState& s = GetSystemState();
  auto base_of = [](int32_t entry) {
    const int32_t volume = ItemNumber(1, entry, 1);
    return volume == 0 ? 100 : volume;
  };
  // The music already playing is not started again; a nonzero position makes it jump there, and
  // its base volume is read anew.
  if (id == s.current_music) {
    if (id < 0) return;
    if (position != 0) {
      if (bgm_is_midi_) {
        if (midi_.stop != nullptr) midi_.stop(0);
        if (midi_.play != nullptr) midi_.play(1, midi_slot_, position, 0, 0);
      } else {
        layer_.Stop(b.current_handle);
        layer_.SetPositionMs(position, b.current_handle);
        // from_top is 0 so that playback begins at the position just set.
        layer_.Play(b.current_handle, kLoopPlay, 0);
      }
    }
    b.base_volume = b.recorded_volume = base_of(id);
    return;
  }
  // The older outgoing sound is kept if it is the very handle now asked for, since it is about to
  // become the current one again.
  if (b.previous_handle != 0 && b.previous_handle != LoadedHandle(0, id)) {
    layer_.SetVolume(0, b.previous_handle);
    ReleaseHandle(0, b.previous_handle);
  }
  if (previous_bgm_is_midi_ && !bgm_is_midi_) {
    // The MIDI player is given a moment to let its notes go before other music starts.
    if (midi_.stop != nullptr) midi_.stop(0);
    GetShellPlatform().WaitMilliseconds(1);
  }
  // The MIDI flag moves along with the handle, and StepFade uses it to tell which side fades out.
  // The test above needs the old pair, so this must follow it.
  previous_bgm_is_midi_ = bgm_is_midi_;
  b.previous_handle = b.current_handle;
  if (id == -1) {
    bgm_is_midi_ = false;
    b.previous_volume = b.target_volume;
    b.target_volume = 0;
    // An immediate stop of an ordinary entry deletes the sound here. With a fade, or for a spare
    // entry, the handle stays as previous and StepFade releases it when the fade ends.
    if (frames == 0 && s.current_music < list_count_[0] && b.current_handle != 0) {
      const int32_t handle = b.current_handle;
      DeleteHandleNow(handle);
      // Each entry that shares the handle is cleared, or LoadedHandle would go on returning a
      // deleted sound.
      for (auto& [entry, loaded] : loaded_[0]) {
        if (loaded == handle) loaded = 0;
      }
      EraseFileEntries(0, handle, true);
      b.previous_handle = 0;
    }
    // Changed after the test above, which still needs the id of the music being stopped.
    s.current_music = -1;
    b.current_handle = 0;
    SetFade(b, frames);
    b.start_volume = 0;
    s.sound_text_1.clear();
    return;
  }
  s.current_music = id;
  if (id < 0) return;
  if (MidiEntryState(id) == 1) {
    if (!midi_.loaded) return;
    bgm_is_midi_ = true;
    b.current_handle = 0;
    b.previous_volume = b.target_volume;
    // The player is turned down before the piece starts, so no loud note sounds before StepFade
    // raises the volume.
    if (midi_.set_master_volume != nullptr) midi_.set_master_volume(-127);
    const int32_t tempo = ItemNumber(1, id, 2);
    b.tempo = tempo == 0 ? 100 : tempo;
    if (midi_.set_master_tempo != nullptr) midi_.set_master_tempo(static_cast<float>(b.tempo * 0.01));
    b.base_volume = b.recorded_volume = base_of(id);
    b.target_volume = Scaled(b.base_volume, MasterVolume(0));
    b.start_volume = 0;
    SetFade(b, frames);
    midi_slot_ = id + 1;
    // For MIDI, item 3 is passed to the player as a value limited to -24 to 24, whereas for other
    // music the same item is the loop position in milliseconds.
    if (midi_.play != nullptr) midi_.play(1, id + 1, position, 0, std::clamp(ItemNumber(1, id, 3), -24, 24));
    // With nothing to hear the player is paused. StepFade lets it go on once the target is no
    // longer 0.
    if (b.target_volume == 0) {
      if (midi_.pause != nullptr) midi_.pause();
      midi_paused_ = true;
    } else {
      midi_paused_ = false;
    }
    s.sound_text_1 = ItemText(1, id, 0);
    s.sound_values_1 = {base_of(id), b.tempo, 0};
    return;
  }
  if (MidiEntryState(id) == -1) return;
  bgm_is_midi_ = false;
  if (b.previous_handle != 0) ReleaseHandle(1, b.previous_handle);
  const int32_t stored_volume = ItemNumber(1, id, 1);
  const int32_t stored_tempo = ItemNumber(1, id, 2);
  const int32_t item3 = ItemNumber(1, id, 3);
  if (!LoadSystemDbSoundEntry(0, id)) {
    SetFade(b, frames);
    b.target_volume = stored_volume;
    s.sound_values_1 = {stored_volume, stored_tempo, item3};
    return;
  }
  const int32_t handle = LoadedHandle(0, id);
  // Reached when loading reported no failure but left no handle, for example for an empty spare
  // entry. The state is then set as if the music had been stopped.
  if (handle == 0) {
    Report("サウンドデータを正常に読み込めませんでした", ItemText(1, id, 0), std::string());
    s.current_music = -1;
    b.previous_volume = b.target_volume;
    b.target_volume = 0;
    b.current_handle = 0;
    b.start_volume = 0;
    b.base_volume = b.recorded_volume = 0;
    s.sound_text_1.clear();
    return;
  }
  b.current_handle = handle;
  b.previous_volume = b.target_volume;
  b.base_volume = b.recorded_volume = base_of(id);
  b.target_volume = Scaled(b.base_volume, MasterVolume(0));
  b.start_volume = 0;
  SetFade(b, frames);
  ApplyLoopPoints(item3, handle, true);
  int32_t frequency = -1;
  // Without a stored tempo -1 is passed on instead of a frequency. With a tempo of 50, a 44100 Hz
  // sound is set to 22050.
  if (stored_tempo < 1) {
    b.tempo = 100;
  } else {
    frequency = Saturate(static_cast<int64_t>(base_frequency_[handle]) * stored_tempo / 100);
    b.tempo = stored_tempo;
  }
  layer_.SetFrequency(frequency, handle);
  // Two entries can share one handle. The sound is then already playing, so it is neither silenced
  // nor started from the top.
  if (b.previous_handle != handle) layer_.SetVolume(0, handle);
  if (position >= 1) {
    layer_.SetPositionMs(position, handle);
    layer_.Play(handle, kLoopPlay, 0);
  } else if (b.previous_handle != handle) {
    layer_.Play(handle, kLoopPlay, 1);
  }
  s.sound_text_1 = ItemText(1, id, 0);
  s.sound_values_1 = {base_of(id), b.tempo, item3};
}

// Works like PlayMusic without the MIDI branches. Asking for the entry that is already current
// does nothing, even with a position.
void SoundManager::PlayBackgroundSound(int32_t id, int32_t frames, int32_t position) {
  Background& b = background_[1];
  SystemState& s = GetSystemState();
  if (id == s.current_sound) return;
  // The sound still fading out is released unless the asked-for entry is that very sound: an
  // entry not loaded yet gets a handle of its own, and a fading sound kept past this point would
  // play on with nothing left to fade or stop it.
  if (b.previous_handle != 0 && (id == -1 || LoadedHandle(1, id) != b.previous_handle)) {
    layer_.SetVolume(0, b.previous_handle);
    ReleaseHandle(1, b.previous_handle);
  }
  b.previous_handle = b.current_handle;
  if (id == -1) {
    b.previous_volume = b.target_volume;
    b.target_volume = 0;
    if (frames == 0 && s.current_sound < list_count_[1] && b.current_handle != 0) {
      const int32_t handle = b.current_handle;
      DeleteHandleNow(handle);
      for (auto& [entry, loaded] : loaded_[1]) {
        if (loaded == handle) loaded = 0;
      }
      EraseFileEntries(1, handle, true);
      b.previous_handle = 0;
    }
    s.current_sound = -1;
    s.sound_text_2.clear();
    b.current_handle = 0;
    SetFade(b, frames);
    b.start_volume = 0;
    return;
  }
  const int32_t stored_volume = ItemNumber(2, id, 1);
  const int32_t stored_tempo = ItemNumber(2, id, 2);
  const int32_t item3 = ItemNumber(2, id, 3);
  // After a failed load the old sound stands as both previous and current. StepFade then drops the
  // previous one, so the old sound plays on towards the stored volume.
  if (id >= 0 && !LoadSystemDbSoundEntry(1, id)) {
    SetFade(b, frames);
    b.target_volume = stored_volume;
    s.sound_values_2 = {stored_volume, stored_tempo, item3};
    return;
  }
  const int32_t handle = id >= 0 ? LoadedHandle(1, id) : 0;
  if (handle == 0) {
    s.current_sound = -1;
    b.previous_volume = b.target_volume;
    b.target_volume = 0;
    b.current_handle = 0;
    SetFade(b, frames);
    b.start_volume = 0;
    b.base_volume = b.recorded_volume = s.sound_values_2[0];
    s.sound_text_2.clear();
    return;
  }
  s.current_sound = id;
  b.current_handle = handle;
  b.previous_volume = b.target_volume;
  b.base_volume = b.recorded_volume = stored_volume == 0 ? 100 : stored_volume;
  b.start_volume = 0;
  // The target is at least 1 for a started background sound: a volume of 100 with a master of 0
  // gives 0, which is raised to 1.
  b.target_volume = std::max(1, Scaled(b.base_volume, MasterVolume(1)));
  SetFade(b, frames);
  ApplyLoopPoints(item3, handle, false);
  int32_t frequency = -1;
  if (stored_tempo == 0) {
    b.tempo = 100;
  } else {
    b.tempo = stored_tempo;
    frequency = Saturate(static_cast<int64_t>(base_frequency_[handle]) * stored_tempo / 100);
  }
  layer_.SetFrequency(frequency, handle);
  if (position >= 1) layer_.SetPositionMs(position, handle);
  layer_.Play(handle, kLoopPlay, position < 1 ? 1 : 0);
  layer_.SetVolume(0, handle);
  s.sound_text_2 = ItemText(2, id, 0);
  s.sound_values_2 = {stored_volume, stored_tempo, item3};
}

// Prepares an effect and puts it in the queue; UpdateFrame starts it when its delay has run down.
// The request ends at once if the master volume is 0 or less, stop requests included.
void SoundManager::PlayEffect(int32_t id, int32_t delay, int32_t tag) {
  const int32_t master = MasterVolume(2);
  if (master <= 0) return;
  if (id >= 0) LoadSystemDbSoundEntry(2, id);
  if (id == -1) {
    if (delay == 0) {
      StopSounds(tag);
    } else {
      // A handle of -1 in the queue stands for a stop request that comes due later.
      pending_effects_.push_back({-1, delay, tag});
    }
    return;
  }
  if (id < 0) return;
  const int32_t loaded = LoadedHandle(2, id);
  int32_t handle = loaded;
  if (loaded == 0) return;
  // A nonzero tag gets its own copy, so the same effect can sound several times and be stopped by
  // its tag. The queue owns that copy and deletes it; tag 0 uses the shared loaded handle.
  if (tag != 0) handle = layer_.Duplicate(loaded);
  if (handle == 0 || handle == -1) return;
  pending_effects_.push_back({handle, delay, tag});
  const int32_t stored_volume = ItemNumber(3, id, 1);
  // An unset volume takes the master volume. A stored 50 with a master of 80 gives 40, and the
  // factor 2.5 turns that into 100 for the layer.
  const int32_t volume = stored_volume == 0 ? master : std::max(1, Scaled(stored_volume, master));
  layer_.SetVolume(SaturateDouble(volume * volume_factor_), handle);
  const int32_t tempo = ItemNumber(3, id, 2);
  // The base frequency is looked up under the loaded handle because no frequency is recorded for
  // the copy.
  const int32_t frequency = tempo == 0 ? -1 : Saturate(static_cast<int64_t>(base_frequency_[loaded]) * tempo / 100);
  layer_.SetFrequency(frequency, handle);
}

void SoundManager::PlaySystemSoundEffect(int32_t id) {
  // An entry without a name is skipped quietly; through Play it would be reported as a missing
  // file name.
  if (id >= 0 && !ItemText(3, id, 0).empty()) Play(2, id, 0, 0, -1);
}

// Removes queued and running effects with this tag, or all of them for -1. Tags 0 and -1 go on to
// stop the loaded handles as well, because untagged effects play on those directly.
void SoundManager::StopSounds(int32_t tag) {
  for (auto it = pending_effects_.begin(); it != pending_effects_.end();) {
    if (tag == -1 || it->tag == tag) {
      if (it->handle != -1) {
        layer_.Stop(it->handle);
        // Copies made for a tag belong to the queue and are deleted with their entry, while a
        // shared handle stays loaded.
        if (it->tag != 0) layer_.Delete(it->handle);
      }
      it = pending_effects_.erase(it);
    } else {
      ++it;
    }
  }
  if (tag != 0 && tag != -1) return;
  for (const auto& [id, handle] : loaded_[2]) {
    if (handle != 0) layer_.Stop(handle);
  }
  // These sounds were replaced in their spare entry while still playing, so loaded_ no longer
  // leads to them.
  for (int32_t handle : stale_effect_handles_) {
    if (layer_.IsPlaying(handle)) layer_.Stop(handle);
  }
  stale_effect_handles_.clear();
}

// Sets the volumes for one step of the fade of kind 0 or 1. With length 10, 5 left, a previous
// volume of 80, a target of 60 and factor 2.5, the old sound gets 40 x 2.5 = 100 and the new one
// 30 x 2.5 = 75.
void SoundManager::StepFade(int32_t kind) {
  Background& b = background_[static_cast<size_t>(kind)];
  const int32_t r = b.fade_left;
  // Keeps the divisions below from dividing by zero or by the idle value -1.
  const int32_t length = std::max(b.fade_length, 1);
  const double factor = volume_factor_;
  const double left = static_cast<double>(r) / length;
  const double done = static_cast<double>(length - r) / length;
  const int32_t fade_out = SaturateDouble(static_cast<double>(SaturateDouble(left * b.previous_volume)) * factor);
  // start_volume serves a change on a sound that keeps playing: from 80 to 40, halfway through,
  // the sum is 20 + 40 = 60 before the factor. For a newly started sound it is 0.
  const int32_t fade_in = SaturateDouble(
      static_cast<double>(SaturateDouble(done * b.target_volume + Saturate(int64_t{b.start_volume} * r / length))) *
      factor);
  const bool is_music = kind == 0;
  auto midi_fade_out = [&] {
    // Volumes are mapped onto the MIDI player's scale: 100 becomes -12.7 at the start of the fade,
    // and another 127 is taken away by its end.
    MidiVolume(SaturateDouble((b.previous_volume - 110) * 1.27 - (length - r) * 127.0 / length));
    if (r == 0 && midi_.stop != nullptr) midi_.stop(0);
  };
  auto midi_fade_in = [&] {
    return SaturateDouble((done * b.target_volume + Saturate(int64_t{b.start_volume} * r / length) - 110.0) * 1.27);
  };
  // After a stop there is just an outgoing side to fade; otherwise both sides are handled below.
  if (is_music && GetSystemState().current_music == -1) {
    if (!previous_bgm_is_midi_) {
      if (b.previous_handle != 0) {
        layer_.SetVolume(fade_out, b.previous_handle);
        if (r == 0) layer_.Stop(b.previous_handle);
      }
    } else {
      midi_fade_out();
    }
  } else {
    const bool current_midi = is_music && bgm_is_midi_;
    const bool previous_midi = is_music && previous_bgm_is_midi_;
    // One MIDI player serves both sides. When both pieces are MIDI the new one has already
    // replaced the old, so nothing fades out and just the block for the current piece acts.
    if (!previous_midi) {
      // The same handle can be on both sides after a failed load or when two entries share it.
      // Dropping the previous side leaves one volume setting and keeps the sound from being
      // released at the end.
      if (b.previous_handle == b.current_handle) b.previous_handle = 0;
      if (b.previous_handle != 0) layer_.SetVolume(fade_out, b.previous_handle);
      if (!current_midi && b.current_handle != 0) layer_.SetVolume(fade_in, b.current_handle);
    } else if (!current_midi) {
      midi_fade_out();
      if (b.current_handle != 0) layer_.SetVolume(fade_in, b.current_handle);
    }
    if (current_midi) {
      if ((b.target_volume == 0 || MasterVolume(0) == 0) && r == 0) {
        if (!midi_paused_ && midi_.pause != nullptr) midi_.pause();
        midi_paused_ = true;
      } else {
        // A paused player comes back once there is a volume to fade to; a fade towards 0 glides
        // down frame by frame until it pauses at its end.
        if (midi_paused_ && b.target_volume != 0) {
          midi_paused_ = false;
          if (midi_.restart != nullptr) midi_.restart();
        }
        MidiVolume(midi_fade_in());
      }
    }
  }
  if (r == 0 && b.previous_handle != 0) {
    ReleaseHandle(kind, b.previous_handle);
    b.previous_handle = 0;
  }
  // The count stops at 0 even if a step would pass it, because the step at 0 sets the final volume
  // and releases the old sound. From 3 with a step of 2 it runs 3, 1, 0 and then -1 for idle.
  b.fade_left = r <= 0 ? -1 : std::max(0, r - FrameStep());
}

// Advances everything that takes time. Fades come first, then the effect queue, where a positive
// delay is still waiting, 0 is due now and a negative one has been started.
void SoundManager::UpdateFrame() {
  volume_factor_ = EditorVersion() > 210 ? 2.5 : 1.0;
  for (int32_t kind = 0; kind < 2; ++kind) {
    if (background_[static_cast<size_t>(kind)].fade_left != -1) StepFade(kind);
  }
  const int32_t step = FrameStep();
  for (size_t at = 0; at < pending_effects_.size();) {
    // A copy, since the entry may be erased while its handle and tag are still needed.
    PendingEffect effect = pending_effects_[at];
    const bool playing = effect.handle != -1 && layer_.IsPlaying(effect.handle);
    if (effect.handle != -1 && !playing) layer_.Stop(effect.handle);
    if (effect.delay == 0) {
      if (effect.handle == -1) {
        // StopSounds removes entries from this queue, the stop request among them, so the index is
        // no longer reliable. The entries left are handled at the next update.
        StopSounds(effect.tag);
        return;
      }
      layer_.Play(effect.handle, kBackPlay, 1);
    } else if (effect.delay < 0 && !playing) {
      pending_effects_.erase(pending_effects_.begin() + static_cast<std::ptrdiff_t>(at));
      ReleaseHandle(2, effect.handle);
      if (effect.tag != 0) layer_.Delete(effect.handle);
      continue;
    }
    int32_t& delay = pending_effects_[at].delay;
    // With a step of 2, a delay of 5 runs 5, 3, 1, 0; the effect starts at 0, and -1 then marks it
    // as started.
    delay = delay < 1 ? -1 : std::max(0, delay - step);
    ++at;
  }
}

// Unloads a sound that is no longer needed, but leaves it alone if it is the current music or
// background sound of that kind. The handle is deleted if an entry in loaded_ holds it, and its
// path entry goes too, so that a later request loads the file again.
void SoundManager::ReleaseHandle(int32_t kind, int32_t handle) {
  if (handle == 0 || kind < 0 || kind > 2) return;
  if (kind == 0 && handle == background_[0].current_handle) return;
  if (kind == 1 && handle == background_[1].current_handle) return;
  const int32_t count = SystemDatabase().DataCount(kind + 1);
  for (int32_t id = 0; id < count; ++id) {
    auto found = loaded_[static_cast<size_t>(kind)].find(id);
    if (found == loaded_[static_cast<size_t>(kind)].end() || found->second != handle) continue;
    found->second = 0;
    DeleteHandleNow(handle);
    break;
  }
  EraseFileEntries(kind, handle, false);
}

// Unloads one entry unless it is the current music or background sound. The result tells whether
// the handle held in loaded_ was deleted.
bool SoundManager::DeleteSoundEntry(int32_t kind, int32_t id) {
  if (kind < 0 || kind > 2 || id < 0) return false;
  bool deleted = false;
  const int32_t handle = LoadedHandle(kind, id);
  if (handle != 0 && handle != background_[0].current_handle && handle != background_[1].current_handle) {
    DeleteHandleNow(handle);
    loaded_[static_cast<size_t>(kind)][id] = 0;
    deleted = true;
  }
  // Sounds in spare entries were loaded by path, so the path table is cleared as well;
  // LoadSoundFile would otherwise take the file as still loaded.
  if (id >= list_count_[static_cast<size_t>(kind)]) {
    const std::string path = DataRoot() + ItemText(kind + 1, id, 0);
    FileTable& table = FileTableOf(kind);
    for (auto it = table.begin(); it != table.end(); ++it) {
      if (it->first != path) continue;
      if (it->second != 0) DeleteHandleNow(it->second);
      table.erase(it);
      break;
    }
  }
  return deleted;
}

// With all at 0 it frees just the sounds that are idle; any other value frees everything, playing
// sounds included.
int SoundManager::ReleaseLoadedSounds(int32_t all) {
  for (int32_t kind = 0; kind < 3; ++kind) {
    for (auto& [id, handle] : loaded_[static_cast<size_t>(kind)]) {
      if (handle == 0) continue;
      if (all == 0) {
        if (layer_.IsPlaying(handle)) continue;
        const int32_t playing = handle;  // a structured binding cannot be captured by every compiler
        // An effect waiting for its delay is not playing yet, but its handle is still needed.
        if (kind == 2 && std::any_of(pending_effects_.begin(), pending_effects_.end(),
                                     [playing](const PendingEffect& e) { return e.handle == playing; })) {
          continue;
        }
      }
      // The number is kept because handle refers to the table cell, which is set to 0 before the
      // path entries are searched.
      const int32_t released = handle;
      layer_.Delete(released);
      ForgetHandle(released);
      handle = 0;
      EraseFileEntries(kind, released, true);
    }
  }
  if (all != 0) {
    // Also removes what the loop cannot reach, such as copies made for tagged effects and files
    // held by path alone, so the path tables are emptied with it.
    layer_.DeleteAll();
    bgm_files_.clear();
    se_files_.clear();
  }
  return 1;
}

// Loads a file by path and leaves the result in the path table, where the caller fetches it with
// FileHandle. MIDI goes to the player's list instead, so FileHandle gives 0 for it.
void SoundManager::LoadSoundFile(int32_t kind, int32_t id, const std::string& name) {
  if (kind < 0 || kind > 2) return;
  const std::string path = DataRoot() + name;
  bool midi = false;
  if (kind == 0) {
    midi = HasMidiEnding(path);
    if (id >= 0 && static_cast<size_t>(id) < midi_entry_state_.size()) {
      // Spare entries are used in turn, so an id that held MIDI may now hold another format; the
      // state must follow, or PlayMusic would choose the wrong player.
      midi_entry_state_[static_cast<size_t>(id)] = midi ? 1 : 0;
    }
  }
  // A file already loaded is used again. MIDI is registered each time because its place in the
  // player's list depends on the id, not on the path.
  if (!midi) {
    for (const auto& [key, handle] : FileTableOf(kind)) {
      if (key == path) return;
    }
  }
  // This is a warning; loading goes on afterwards.
  if (ContainsAny(path, {".png", ".PNG", ".jpg", ".JPG"})) {
    Report("音声ファイル読み込みエラー　強制終了の可能性があります",
           FillMessage(Catalog("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), {path}), ErrorLocationText());
  }
  std::vector<uint8_t> image;
  if (!ReadSoundFile(path, image)) {
    // The path holds the data folder: an empty name is reported as the folder not found.
    if (!path.empty()) {
      Report("音声ファイル読み込みエラー", FillMessage(Catalog("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), {path}),
             std::string());
    }
    return;
  }
  const int64_t size = static_cast<int64_t>(image.size());
  if (kind == 0 && midi) {
    if (midi_.loaded && midi_.add_list_from_memory != nullptr) {
      midi_.add_list_from_memory(image.data(), Saturate(size), 1, id + 1);
    }
    return;
  }
  // Removes a MIDI piece that an earlier request may have left under this list number.
  if (kind == 0 && midi_.loaded && midi_.delete_list_item != nullptr) midi_.delete_list_item(id + 1);
  const int32_t handle = kind == 2 ? layer_.LoadFromMemory(image.data(), size, 1, 0)
                                   : layer_.LoadFromMemory(image.data(), size, 0, 2);
  // Failed loads stay out of the table, so the next request tries the file again.
  if (handle == -1 || handle == 0) return;
  FileTableOf(kind).emplace_back(path, handle);
  base_frequency_[handle] = layer_.Frequency(handle);
  if (kind == 0) {
    const OggLoopComments loop = ReadOggLoopComments(image.data(), image.size());
    if (loop.start != 0) loop_start_samples_[handle] = loop.start;
    if (loop.length != 0) loop_end_samples_[handle] = Saturate(int64_t{loop.start} + loop.length);
  }
}

void SoundManager::StopBackgroundForLoad() {
  // The ids are read first because the stop requests below set them to -1. The entries can be
  // deleted afterwards, since their handles are then no longer current.
  const int32_t music = GetSystemState().current_music, background = GetSystemState().current_sound;
  Play(0, -1, 0, 0, -1);
  Play(1, -1, 0, 0, -1);
  DeleteSoundEntry(0, music);
  DeleteSoundEntry(1, background);
}

int32_t SoundManager::RestoreSavedEntry(int32_t kind, int32_t id, const std::string& name,
                                        const std::array<int32_t, 3>& values) {
  const size_t k = static_cast<size_t>(kind);
  // An id among the ordinary entries is still valid and is used as it is. The id -3, or one in the
  // spare range, has to be rebuilt from the saved file name.
  if (id != -3 && id < list_count_[k]) return id;
  if (name.empty() || list_count_[k] < 0) return -1;
  const int32_t type = kind + 1;
  const int32_t spare = list_count_[k];
  if (SystemDatabase().DataCount(type) <= spare) SystemDatabase().SetDataCount(type, spare + 1);
  SetItemText(type, spare, 0, name);
  for (int32_t item = 1; item <= 3; ++item) SetItemNumber(type, spare, item, values[static_cast<size_t>(item - 1)]);
  LoadSoundFile(kind, spare, name);
  // Play does not load spare entries itself, so the handle has to be put in place here. It is 0
  // for MIDI, which is played by list number.
  loaded_[k][spare] = FileHandle(kind, DataRoot() + name);
  spare_cursor_[k] = (spare_cursor_[k] + 1) % kSpareEntries;
  return spare;
}

void SoundManager::RestoreAfterLoad() {
  SystemState& s = GetSystemState();
  const int32_t saved_music = s.current_music, saved_background = s.current_sound;
  // Set to an id that matches no entry, because Play would otherwise take the saved ids as already
  // playing and start nothing.
  s.current_music = s.current_sound = -100;
  const int32_t music = RestoreSavedEntry(0, saved_music, s.sound_text_1, s.sound_values_1);
  const int32_t background = RestoreSavedEntry(1, saved_background, s.sound_text_2, s.sound_values_2);
  Play(0, music, 20, 0, -1);
  Play(1, background, 20, 0, -1);
}

void SoundManager::ClearPendingRequests() {
  pending_effects_.clear();
  stale_effect_handles_.clear();
}

// Prepares a file for playing and returns the spare entry that now holds it, to be given to Play.
// If the file is already the current music or background sound, its volume and tempo are changed
// right here and kSoundNothingToStart is returned.
int32_t SoundManager::PlayFile(int32_t kind, int32_t frames, int32_t loop, int32_t volume, int32_t tempo,
                               int32_t position, const std::string& request) {
  if (kind < 0 || kind > 2) return kSoundNothingToStart;
  frames = std::max(frames, 0);
  // This word in place of a file name stops music and background sound and rebuilds all tables.
  if (request == "INITIALIZE") {
    Play(0, -1, 0, 0, -1);
    Play(1, -1, 0, 0, -1);
    ResizeTables();
    return kSoundNothingToStart;
  }
  const int32_t type = kind + 1;
  Database& system = SystemDatabase();
  if (!system.HasType(type) || list_count_[static_cast<size_t>(kind)] < 0) {
    // No sound list to hold the request: reported, nothing plays.
    Report("音声ファイル読み込みエラー", request, ErrorLocationText());
    return kSoundNothingToStart;
  }
  last_file_volume_ = volume;
  // With 15 ordinary entries and the cursor at 3 the file goes into entry 18. The list is extended
  // when that entry does not exist yet.
  const int32_t id = list_count_[static_cast<size_t>(kind)] + spare_cursor_[static_cast<size_t>(kind)];
  if (system.DataCount(type) <= id) system.SetDataCount(type, id + 1);
  std::string text;
  text.reserve(request.size());
  for (char c : request) {
    // Without the carriage returns, Windows line ends and plain ones are split alike.
    if (c != '\r') text += c;
  }
  std::string name = text;
  const size_t first_break = text.find('\n');
  // Lines after the name replace the arguments for volume, tempo and loop, in that order. "a.ogg",
  // "80", "120" on three lines gives volume 80 and tempo 120 and keeps the loop argument; an empty
  // line counts as 0.
  if (first_break != std::string::npos) {
    // A name of at most one character is not accepted; the result is -1, the id that Play takes as
    // a stop.
    if (first_break <= 1) return -1;
    name = text.substr(0, first_break);
    std::vector<std::string_view> lines;
    std::string_view rest = std::string_view(text).substr(first_break + 1);
    for (;;) {
      const size_t next = rest.find('\n');
      lines.push_back(rest.substr(0, next));
      if (next == std::string_view::npos) break;
      rest = rest.substr(next + 1);
    }
    if (lines.size() > 0) volume = last_file_volume_ = LeadingNumber(lines[0]);
    if (lines.size() > 1) tempo = LeadingNumber(lines[1]);
    if (lines.size() > 2) loop = LeadingNumber(lines[2]);
  }
  const std::string path = DataRoot() + name;
  // A start position drops the copy loaded earlier under this path, so LoadSoundFile reads the
  // file anew instead of returning early.
  if (position != 0) {
    for (FileTable* table : {&bgm_files_, &se_files_}) {
      for (auto it = table->begin(); it != table->end(); ++it) {
        if (it->first != path) continue;
        if (it->second != 0) DeleteHandleNow(it->second);
        for (auto& kind_table : loaded_) {
          for (auto& [entry, loaded] : kind_table) {
            if (loaded == it->second) loaded = 0;
          }
        }
        table->erase(it);
        break;
      }
    }
  }
  LoadSoundFile(kind, id, name);
  const int32_t handle = FileHandle(kind, path);
  SystemState& s = GetSystemState();
  if (kind < 2) background_[static_cast<size_t>(kind)].recorded_volume = last_file_volume_;
  if (kind == 0) {
    Background& b = background_[0];
    // MIDI has no handle, so it is recognised by its name; other music is compared by handle.
    const bool same = bgm_is_midi_ ? s.sound_text_1 == name : handle != 0 && handle == b.current_handle;
    if (same) {
      const int32_t fade = std::max(1, Saturate(int64_t{frames} + 1));
      // The running sound glides from its present target to the new one, so the old target becomes
      // the start volume that StepFade blends in.
      b.start_volume = b.previous_volume = b.target_volume;
      b.fade_left = b.fade_length = fade;
      b.target_volume = Scaled(volume, MasterVolume(0));
      b.tempo = tempo;
      if (bgm_is_midi_) {
        if (midi_.set_master_tempo != nullptr) midi_.set_master_tempo(static_cast<float>(tempo * 0.01));
        if (position != 0) {
          if (midi_.stop != nullptr) midi_.stop(0);
          if (midi_.play != nullptr) midi_.play(1, midi_slot_, position, 0, 0);
        }
      } else {
        if (position != 0) {
          layer_.Stop(b.current_handle);
          layer_.SetPositionMs(position, b.current_handle);
          layer_.Play(b.current_handle, kLoopPlay, 0);
        }
        layer_.SetFrequency(Saturate(static_cast<int64_t>(base_frequency_[b.current_handle]) * tempo / 100),
                            b.current_handle);
      }
      s.sound_values_1[0] = b.target_volume;
      s.sound_values_1[1] = b.tempo;
      return kSoundNothingToStart;
    }
  }
  // Unlike the music, a handle of 0 counts as the current background sound: a file that cannot
  // be loaded while none plays moves the stored volume and tempo and starts nothing.
  if (kind == 1 && handle == background_[1].current_handle) {
    Background& b = background_[1];
    const int32_t fade = std::max(1, Saturate(int64_t{frames} + 1));
    b.start_volume = b.previous_volume = b.target_volume;
    b.fade_left = b.fade_length = fade;
    b.target_volume = Scaled(volume, MasterVolume(1));
    b.tempo = tempo;
    layer_.SetFrequency(Saturate(static_cast<int64_t>(base_frequency_[b.current_handle]) * tempo / 100),
                        b.current_handle);
    s.sound_values_2[0] = b.target_volume;
    s.sound_values_2[1] = b.tempo;
    return kSoundNothingToStart;
  }
  if (kind < 2) {
    // Play reads volume, tempo and loop from the database and the handle from loaded_, so the
    // spare entry must be complete before its id is returned.
    loaded_[static_cast<size_t>(kind)][id] = handle;
    SetItemText(type, id, 0, name);
    SetItemNumber(type, id, 1, volume);
    SetItemNumber(type, id, 2, tempo);
    SetItemNumber(type, id, 3, loop);
  } else {
    const int32_t old = LoadedHandle(2, id);
    // A sound still playing in this entry is about to lose its place in loaded_. It is remembered
    // once, so that StopSounds can still stop it.
    if (old != 0 && layer_.IsPlaying(old) &&
        std::find(stale_effect_handles_.begin(), stale_effect_handles_.end(), old) == stale_effect_handles_.end()) {
      stale_effect_handles_.push_back(old);
    }
    loaded_[2][id] = handle;
    SetItemText(type, id, 0, name);
    SetItemNumber(type, id, 1, volume);
    SetItemNumber(type, id, 2, tempo);
  }
  int32_t& cursor = spare_cursor_[static_cast<size_t>(kind)];
  // Blanks the name of the spare entry one place before this one, wrapping at ten: cursor 3 clears
  // 2 and cursor 0 clears 9. If that entry does not exist yet, the write is ignored.
  SetItemText(type, list_count_[static_cast<size_t>(kind)] + (cursor + 9) % kSpareEntries, 0, std::string());
  cursor = (cursor + 1) % kSpareEntries;
  return id;
}

int32_t SoundManager::CurrentId(int32_t kind) { return kind == 0 || kind == 1 ? CurrentIdRef(kind) : -1; }

// Counts the ordinary entries without the spare ones; the result can be negative for a very short
// list.
int32_t SoundManager::TableSize(int32_t kind) {
  return kind >= 0 && kind <= 2 ? list_count_[static_cast<size_t>(kind)] : 0;
}

int32_t SoundManager::PositionMs(int32_t kind) {
  if (kind != 0 && kind != 1) return 0;
  if (kind == 0 && bgm_is_midi_) {
    // The MIDI player's own position: the 32-bit value at byte 8 of its status record.
    std::array<int32_t, 5> status{};
    if (midi_.get_player_status == nullptr) return 0;
    midi_.get_player_status(status.data(), 20);
    return status[2];
  }
  const int32_t handle = background_[static_cast<size_t>(kind)].current_handle;
  // A negative position from the layer is returned as 0, as is the case with no sound at all.
  return handle == 0 ? 0 : Saturate(std::max<int64_t>(layer_.PositionMs(handle), 0));
}

int32_t SoundManager::LengthMs(int32_t kind) {
  if (kind != 0 && kind != 1) return 0;
  if (kind == 0 && bgm_is_midi_) {
    // The length at byte 4 of the playing slot's information record.
    std::array<int32_t, 9> information{};
    if (midi_.get_smf_information == nullptr) return 0;
    // 36 bytes is the size of the array of nine 32-bit values, and the slot is the one PlayMusic
    // last started.
    midi_.get_smf_information(information.data(), 36, midi_slot_);
    return information[1];
  }
  const int32_t handle = background_[static_cast<size_t>(kind)].current_handle;
  return handle == 0 ? 0 : Saturate(std::max<int64_t>(layer_.LengthMs(handle), 0));
}

// Returns the name as stored in the system state, without the data folder in front; effects have
// no such record and give an empty text.
std::string SoundManager::PlayingFile(int32_t kind) {
  return kind == 0 || kind == 1 ? SavedFile(kind) : std::string();
}

int32_t SoundManager::RecordedVolume(int32_t kind) {
  return kind == 0 || kind == 1 ? background_[static_cast<size_t>(kind)].recorded_volume : 100;
}

// The playing sound moves to percent x master / 100: the end of a running fade changes, or a
// fade of fade + 1 frames starts from the present target.
void SoundManager::MoveVolume(int32_t kind, int32_t percent, int32_t fade) {
  Background& b = background_[static_cast<size_t>(kind)];
  b.base_volume = percent;
  const int32_t target = Scaled(percent, MasterVolume(kind));
  if (b.fade_left == -1) {
    // No fade is running, so one begins at the old target. From 80 to 40 over three frames, with a
    // step of 1, the volume before the factor goes 80, 66, 52, 40.
    b.start_volume = b.previous_volume = b.target_volume;
    SetFade(b, fade);
  }
  b.target_volume = target;
}

// A new volume of the playing music or background sound fades in over three frames.
void SoundManager::SetVolume(int32_t kind, int32_t percent) {
  if (kind == 0 || kind == 1) MoveVolume(kind, percent, 2);
}

// A new master volume reaches the playing sound at the next update.
void SoundManager::ApplyMasterVolume(int32_t kind) {
  if (kind == 0 || kind == 1) MoveVolume(kind, SavedValues(kind)[0], 0);
}

int32_t SoundManager::Tempo(int32_t kind) {
  return kind == 0 || kind == 1 ? background_[static_cast<size_t>(kind)].tempo : 100;
}

void SoundManager::SetTempo(int32_t kind, int32_t percent) {
  if (kind != 0 && kind != 1) return;
  Background& b = background_[static_cast<size_t>(kind)];
  b.tempo = percent;
  // Saved even when nothing is playing, so that the value is there when the sound is restored.
  SavedValues(kind)[1] = percent;
  if (kind == 0 && bgm_is_midi_) {
    if (midi_.set_master_tempo != nullptr) midi_.set_master_tempo(static_cast<float>(percent * 0.01));
    return;
  }
  if (b.current_handle == 0) return;
  // Computed from the original frequency and not the present one, so repeated changes do not add
  // up: 48000 Hz at 110 gives 52800 each time.
  layer_.SetFrequency(Saturate(static_cast<int64_t>(base_frequency_[b.current_handle]) * percent / 100), b.current_handle);
}

// Unlike SetVolume, it also writes the volume to the saved values, and it uses the shortest fade.
void SoundManager::RestartVolume(int32_t kind, int32_t volume) {
  if (kind != 0 && kind != 1) return;
  SavedValues(kind)[0] = volume;
  MoveVolume(kind, volume, 0);
}

}  // namespace engine
