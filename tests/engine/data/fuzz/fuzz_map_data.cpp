// Map files from arbitrary bytes: the load must refuse or accept, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/data/map_data.h"
#include "engine/game/engine.h"
#include "tests/support/service_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine wired;  // the engine's services and records, for the whole run
  static bool quiet = [] {
    new testsupport::SilentReports;  // kept for the whole run
    return true;
  }();
  (void)quiet;
  engine::MapData map;
  engine::DataCursor().Attach(std::vector<uint8_t>(data, data + size));
  if (map.LoadFromDataCursor("fuzz/none.mps")) {
    for (const engine::MapEventData& event : map.events) {
      for (const engine::EventPage& page : event.pages) {
        // A stored page list ends with the end command; an event stored with no pages keeps
        // its default page, whose one command is the default one.
        if (page.commands.empty()) __builtin_trap();
        const bool stored = page.commands.back().code() == engine::kEndOfList;
        const bool default_page = page.commands.size() == 1 && page.commands[0].code() == 0;
        if (!stored && !default_page) __builtin_trap();
      }
    }
  }
  engine::DataCursor().Release();
  return 0;
}
