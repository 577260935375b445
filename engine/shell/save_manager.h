#pragma once
// Save files: SaveState holds the data of one save image; SaveManager writes and reads the
// images, keeps a cache of states by file path for the slot-variable commands, and stages a
// load into the live game until the frame step commits it.
//
// A save image: a 20-byte header (three scrambling seeds at 0, 3 and 9, the sum of the plain
// bytes from 20 at 2, 'U' at 6 for UTF-8 texts), then from byte 20, scrambled: marker 0x19, the
// int16-length title, the int16 version, the sections (map, system, variables, party,
// pictures, the variable database with its 0x6F mark, the replay record) and marker 0x19.
//
// A save is written to a new file beside the target and renamed over it once synced, so an
// interrupted save leaves the previous file as it was. A load is parsed and checked whole into
// a staging state before anything of the running game changes.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/save_section.h"
#include "engine/shell/system_state.h"

namespace engine {

inline constexpr int32_t kSaveVersion = 138;
inline constexpr uint8_t kSaveImageMarker = 0x19;
inline constexpr int32_t kSaveHeaderBytes = 20;
// Bytes the reader lets pass after the sections.
inline constexpr int32_t kSaveTrailingAllowance = 200;
inline const char kDefaultSaveBaseName[] = "Save/SaveData";

class SaveState {
 public:
  // Empty parts: the sections the neighbours make, a new system state, an empty variable
  // database and a replay record holding the current random state.
  SaveState();
  ~SaveState();
  SaveState(const SaveState&) = delete;
  SaveState& operator=(const SaveState&) = delete;

  // Every part but the replay record back to empty; the saved-image flag cleared.
  void ResetParts();
  // The section of a kind, null when no owner makes it.
  SaveSectionState* section(SaveSectionId id) { return sections_[static_cast<int>(id)].get(); }
  VariableSaveSection* variables();

  // The sections from the map to the replay record, at the save cursor.
  void WriteSections(BinaryCursor& cursor);
  // Reads them; false at the first that fails (the cursor's overrun flag says why). A state
  // read for a load into the running game (live_load) changes its map to the saved one.
  bool ReadSections(BinaryCursor& cursor);

  // True when the last image read held a replay record.
  bool replay_stored() const { return replay_stored_; }

  SystemState system_state;
  Database variable_database;
  InputReplay replay;
  // The state stages a load into the running game; false: a state of the slot cache.
  bool live_load = false;

 private:
  void MakeSections();

  bool replay_stored_ = false;
  std::array<std::unique_ptr<SaveSectionState>, kSaveSectionKinds> sections_;
};

// The file steps of an atomic save, one call each so that tests can fail any of them. The
// default is the POSIX one.
class SaveFileLayer {
 public:
  virtual ~SaveFileLayer() = default;
  // Creates a new file with a unique name in folder (which ends with "/"); its path in
  // temp_path. -1 on failure.
  virtual int CreateTemporary(const std::string& folder, const std::string& stem, std::string& temp_path);
  // Removes the files CreateTemporary made for stem in folder that a save killed before its
  // rename left behind, so that they never pile up nor show among the saves.
  virtual void RemoveLeftTemporaries(const std::string& folder, const std::string& stem);
  virtual bool WriteAll(int file, const uint8_t* bytes, size_t size);
  virtual bool Sync(int file);
  virtual bool Close(int file);
  virtual bool Rename(const std::string& from, const std::string& to);
  virtual bool SyncFolder(const std::string& folder);
  virtual void Remove(const std::string& path);
  // Bytes free to this process on the disk of folder; -1 when unknown.
  virtual int64_t FreeBytes(const std::string& folder);
};

// The layer in use; null puts back the POSIX one.
SaveFileLayer& GetSaveFileLayer();
void SetSaveFileLayer(SaveFileLayer* layer);

class SaveManager {
 public:
  SaveManager();
  ~SaveManager();
  SaveManager(const SaveManager&) = delete;
  SaveManager& operator=(const SaveManager&) = delete;

  // The file name of a slot: slot 0 the base name itself, others "%s%.2i.sav".
  static std::string SlotFileName(int32_t slot, const std::string& base_name);

  // Writes the slot's cached state (copy_live: copied from the live game first). True when
  // written, and during a replay, when nothing is written.
  bool Save(int32_t slot, bool copy_live, const std::string& base_name = kDefaultSaveBaseName);
  // Reads a slot. Neither flag: into the cache. apply_live: into a staging state, checked
  // whole, then pending until CommitPendingLoad. as_replay: into the cache, then the game
  // restarts replaying its input. True on success (for apply_live: staged).
  bool Load(int32_t slot, bool apply_live, bool as_replay,
            const std::string& base_name = kDefaultSaveBaseName);
  // Reads the title and version at the save cursor; false (the file renamed and reported)
  // for another game's image or a newer version.
  bool CheckHeader();

  // Checks and reads an image already in memory into state; path names the file in reports and
  // renames. sum_failed (when given) tells a sum mismatch, which has ended the program.
  bool ParseImage(std::vector<uint8_t> bytes, const std::string& path, SaveState& state,
                  bool* sum_failed = nullptr);

  // A checked load waits to be applied.
  bool LoadPending() const { return pending_ != nullptr; }
  // Applies the staged load to the live game, in the load's order; the frame step calls it once
  // no interpreter runs. False when none was pending.
  bool CommitPendingLoad();
  void DiscardPendingLoad();

  int32_t ReadSlotNumber(int32_t slot, int32_t variable_id, const std::string& base_name = kDefaultSaveBaseName);
  std::string ReadSlotText(int32_t slot, int32_t variable_id, const std::string& base_name = kDefaultSaveBaseName);
  void WriteSlotNumber(int32_t slot, int32_t variable_id, int32_t value,
                       const std::string& base_name = kDefaultSaveBaseName);
  void WriteSlotText(int32_t slot, int32_t variable_id, const std::string& text,
                     const std::string& base_name = kDefaultSaveBaseName);

  // Empties the cache and its flags.
  void Reset();
  // The cached state of a path, made empty when absent.
  SaveState& CachedState(const std::string& path);
  bool MarkedLoaded(const std::string& path) const;
  bool MarkedMissing(const std::string& path) const;
  const std::string& last_file() const { return last_file_; }

 private:
  // Writes the image to path, which names checked (its path inside the game folder, found).
  bool WriteImage(SaveState& state, const std::string& path, const std::string& checked);
  bool ReadImage(const std::string& path, SaveState& state, bool& sum_failed);
  // The cached state of a slot for a slot-variable write: its file's content when it loads,
  // else an empty game.
  SaveState& SlotStateForWrite(int32_t slot, const std::string& base_name);
  std::string FullPath(const std::string& name) const;
  // While the game's own "Game.dat" could not be read, true: the save at path is neither read,
  // renamed nor written. The player is told why every time, or (every_time false) the first
  // time for that path.
  bool RefusedWhileGameDataUnread(const std::string& path, bool every_time);

  std::map<std::string, std::unique_ptr<SaveState>> cache_;
  std::map<std::string, bool> loaded_;
  std::map<std::string, bool> missing_;
  std::string last_file_;
  std::unique_ptr<SaveState> pending_;
  int32_t pending_slot_ = -1;
  std::set<std::string> told_unread_;
};

// The saved fields of a system state copied into another (through its save section).
void CopySystemState(const SystemState& from, SystemState& to);
// The variable database's types and cells moved or copied into another, which keeps its kind
// and links.
void CopyDatabaseContents(const Database& from, Database& to);
void MoveDatabaseContents(Database& from, Database& to);

// The live manager (held by the engine's record owner).
SaveManager& GetSaveManager();

// 1 while a save is under way (from the copy of the game to the rename of its file into place),
// else 0. Async-signal-safe: an end of the program that is due waits for it.
int SaveUnderWay();

}  // namespace engine
