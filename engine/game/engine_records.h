#pragma once
// EngineRecords: the one owner of the engine's records. Its members are built in the order
// below and destroyed in the reverse one; a restart rebuilds the whole record in place, so every
// record keeps its address for the life of the program. Later parts of the engine add their
// records here in their place of the order.
//
// The first member binds the records to the accessors of the lower layers (DataRoot(),
// GetBasicData(), SystemDatabase(), GetCommonEventList(), GetTileSetList(), GetInputReplay(),
// GetSystemState(), GetSceneState(), GetSaveManager(), GetVariableStore(), CurrentMapState(),
// CurrentPlayer(), RunAnimationIntervals()) before the others are built, so a record may read
// those built before it; the binding goes with the record. The player joins the map state's
// party once both are built.
#include <new>
#include <string>

#include "engine/data/basic_data.h"
#include "engine/data/common_event.h"
#include "engine/data/data_records.h"
#include "engine/data/database.h"
#include "engine/data/tile_set.h"
#include "engine/events/variable_store.h"
#include "engine/map/game_player.h"
#include "engine/map/map_state.h"
#include "engine/pictures/picture_records.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/save_manager.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_records.h"
#include "engine/shell/system_state.h"

namespace engine {

class EngineRecords;

// The data root and archive extension that start-up chose; they outlast every restart.
struct GameLocation {
  std::string data_root = "Data/";
  std::string archive_extension = ".vexa";
};

// Binds the records to the lower layers' accessors while it lives, and puts back the binding
// before when it goes (an engine built while another exists, as in a test, leaves it intact).
class RecordBinding {
 public:
  RecordBinding(EngineRecords& records, GameLocation& location);
  ~RecordBinding();
  RecordBinding(const RecordBinding&) = delete;
  RecordBinding& operator=(const RecordBinding&) = delete;

 private:
  DataRecords data_;
  ShellRecords shell_;
  const DataRecords* data_before_;
  const ShellRecords* shell_before_;
  VariableStore* store_before_;
  MapState* map_before_;
  Game_Player* player_before_;
  AnimationIntervals* intervals_before_;
};

// Replaces one record by a newly built one in place, so that it keeps its address.
template <typename Record, typename... Arguments>
void RenewRecord(Record& record, Arguments&... arguments) {
  record.~Record();
  new (&record) Record(arguments...);
}

class EngineRecords {
 public:
  explicit EngineRecords(GameLocation& location);
  EngineRecords(const EngineRecords&) = delete;
  EngineRecords& operator=(const EngineRecords&) = delete;

  RecordBinding binding;
  InputReplay input_replay;        // a new record: the generator's state and marker 250
  VariableStore variable_store;    // empty sets, map override -1
  BasicData basic_data;            // the "Game.dat" defaults
  AnimationIntervals animation_intervals;  // the long table, decided at the run's first motion
  Database system_database;        // the three databases, empty
  Database user_database;
  Database variable_database;
  CommonEventList common_events;   // one empty entry
  TileSetList tile_sets;           // one default tile set
  SystemState system_state;        // its defaults for the screen of "Game.dat"
  SceneState scene_state;          // scene index 0
  MapState map_state;              // no map (id -1)
  Game_Player player;              // the player and five followers, in the map state's party
  SaveManager save_manager;        // an empty cache, no load pending
  PictureRecords pictures;         // no picture shown
};

}  // namespace engine
