#pragma once
// The game-data records held by the engine's one record owner (engine/game): the data root and
// archive extension that start-up chose, "Game.dat", the three databases, the common-event list
// and the tile sets. The owner builds them in order and binds them here; the accessors of this
// layer (DataRoot(), GetBasicData(), SystemDatabase(), GetCommonEventList(), ...) reach them
// through the binding, and using one before any record is bound ends the program with a message.
#include <string>

namespace engine {

class BasicData;
class CommonEventList;
class Database;
class TileSetList;

struct DataRecords {
  std::string* data_root = nullptr;
  std::string* archive_extension = nullptr;
  BasicData* basic_data = nullptr;
  Database* system_database = nullptr;
  Database* user_database = nullptr;
  Database* variable_database = nullptr;
  CommonEventList* common_events = nullptr;
  TileSetList* tile_sets = nullptr;
};

// The records bound.
const DataRecords& BoundDataRecords();
// Binds the records (null unbinds them) and returns the binding before; the owner keeps the
// table and the records alive while bound.
const DataRecords* BindDataRecords(const DataRecords* records);

}  // namespace engine
