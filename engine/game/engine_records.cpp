#include "engine/game/engine_records.h"

#include "engine/data/data_records.h"
#include "engine/shell/shell_records.h"

namespace engine {

RecordBinding::RecordBinding(EngineRecords& r, GameLocation& location) {
  // Only addresses are taken here: the records after this member are not built yet.
  const DataRecords data{&location.data_root, &location.archive_extension, &r.basic_data,
                         &r.system_database,  &r.user_database,            &r.variable_database,
                         &r.common_events,    &r.tile_sets};
  BindDataRecords(&data);
  const ShellRecords shell{&r.input_replay, &r.system_state, &r.scene_state};
  BindShellRecords(&shell);
  BindVariableStore(&r.variable_store);
}

RecordBinding::~RecordBinding() {
  BindVariableStore(nullptr);
  BindShellRecords(nullptr);
  BindDataRecords(nullptr);
}

EngineRecords::EngineRecords(GameLocation& location)
    : binding(*this, location),
      variable_store(user_database, variable_database, system_database, common_events) {
  common_events.Resize(1);
}

}  // namespace engine
