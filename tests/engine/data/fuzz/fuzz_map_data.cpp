// Map files from arbitrary bytes: the load must refuse or accept, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/data/map_data.h"
#include "engine/game/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine wired;  // the engine's services and records, for the whole run
  static bool quiet = [] {
    engine::DataServices& services = engine::GetDataServices();
    services.report_error = [](const std::string&, const std::string&, const std::string&) {};
    services.message_box = [](const std::string&, const std::string&, int) { return 0; };
    services.end_process = [](int) {};
    return true;
  }();
  (void)quiet;
  engine::MapData map;
  engine::DataCursor().Attach(std::vector<uint8_t>(data, data + size));
  if (map.LoadFromDataCursor("fuzz/none.mps")) {
    for (const engine::MapEventData& event : map.events) {
      for (const engine::EventPage& page : event.pages) {
        // Every page's list ends with the end command: a stored list, and the default page an
        // event stored with no pages keeps, whose list is the end command alone.
        if (page.commands.empty() || page.commands.back().code() != engine::kEndOfList) __builtin_trap();
      }
    }
  }
  engine::DataCursor().Release();
  return 0;
}
