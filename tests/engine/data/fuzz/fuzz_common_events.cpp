// "CommonEvent.dat", ".common" and tile-set files from arbitrary bytes (the first byte picks
// the reader): each load must refuse or accept, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/common_event.h"
#include "engine/data/data_services.h"
#include "engine/data/tile_set.h"
#include "engine/game/engine.h"
#include "tests/support/service_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine wired;  // the engine's services and records, for the whole run
  static bool quiet = [] {
    new testsupport::SilentReports;  // kept for the whole run
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  engine::DataCursor().Attach(std::vector<uint8_t>(data + 1, data + size));
  engine::CommonEventList list;
  switch (data[0] % 3) {
    case 0:
      list.LoadFromDataCursor("fuzz/none.dat");
      break;
    case 1:
      list.Resize(3);
      engine::LoadCommonEventFileFromDataCursor("fuzz/none.common", 2, list);
      break;
    default: {
      engine::TileSetList sets;
      sets.LoadFromDataCursor("fuzz/none.dat");
      break;
    }
  }
  for (const engine::CommonEvent& event : list.events) {
    if (event.commands.empty()) __builtin_trap();
  }
  engine::DataCursor().Release();
  return 0;
}
