// Database type blocks, type definitions and CSV text from arbitrary bytes: the readers must
// refuse or accept, never read or write out of bounds. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/data/database.h"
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
  const uint8_t pick = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  engine::BinaryCursor& cursor = engine::DataCursor();
  cursor.utf8 = pick & 1;
  switch (pick % 3) {
    case 0: {
      cursor.Attach(bytes);
      engine::DatabaseTypeData block;
      while (block.Read()) {
      }
      break;
    }
    case 1: {
      cursor.Attach(bytes);
      engine::DatabaseProjectFormat() = (pick & 4) != 0 ? 0xC0 : 0xC2;
      engine::DatabaseType type;
      while (type.Read()) {
      }
      break;
    }
    default: {
      engine::Database database;
      database.type_data.resize(1);
      database.type_data[0].item_kinds = {1000, 2000, 1001, 2001};
      database.SetDataCount(0, 8);
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      database.ApplyCsv(text, 0, pick % 5, 1 + pick % 9, 1);
      database.ApplyCsv(text, 0, 0, 100, 0);
      break;
    }
  }
  cursor.Release();
  return 0;
}
