// "Game.dat" from arbitrary bytes: the load must refuse or accept, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/game/engine.h"
#include "tests/support/service_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine wired;  // the engine's services and records, for the whole run
  static bool quiet = [] {
    new testsupport::SilentReports;  // kept for the whole run
    return true;
  }();
  (void)quiet;
  engine::BasicData basic;
  engine::DataCursor().Attach(std::vector<uint8_t>(data, data + size));
  basic.LoadFromDataCursor("Game.dat", 1);
  engine::DataCursor().Release();
  return 0;
}
