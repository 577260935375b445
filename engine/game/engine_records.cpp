/*
 * Ties one set of records to the lower layers' accessors while it lives. RecordBinding swaps each
 * binding in and keeps the one before. As the first member of EngineRecords it is destroyed last,
 * so the accessors stay bound to this object while the other records are torn down.
 */
#include "engine/game/engine_records.h"

namespace engine {

// Only addresses are taken here: the records after this member are not built yet.
RecordBinding::RecordBinding(EngineRecords& r, GameLocation& location)
    : data_{&location.data_root, &location.archive_extension, &r.basic_data,
            &r.system_database,  &r.user_database,            &r.variable_database,
            &r.common_events,    &r.tile_sets},
      shell_{&r.input_replay, &r.system_state, &r.scene_state, &r.save_manager},
      data_before_(BindDataRecords(&data_)),
      shell_before_(BindShellRecords(&shell_)),
      store_before_(BindVariableStore(&r.variable_store)),
      map_before_(BindMapState(&r.map_state)),
      player_before_(BindPlayer(&r.player)),
      intervals_before_(BindAnimationIntervals(&r.animation_intervals)) {}

RecordBinding::~RecordBinding() {
  BindAnimationIntervals(intervals_before_);
  BindPlayer(player_before_);
  BindMapState(map_before_);
  BindVariableStore(store_before_);
  BindShellRecords(shell_before_);
  BindDataRecords(data_before_);
}

// The databases and common_events are declared after variable_store, so its constructor receives
// references to objects not built yet.
EngineRecords::EngineRecords(GameLocation& location)
    : binding(*this, location),
      variable_store(user_database, variable_database, system_database, common_events) {
  common_events.Resize(1);
  player.JoinMap(map_state);
}

}  // namespace engine
