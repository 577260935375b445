// A whole save image from arbitrary bytes, read and checked into a staging state: the reader
// must refuse or accept, never read out of bounds, size a list by a count the bytes cannot hold
// or touch the running game. Reports, renames and the process end of a damaged file are
// switched off.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/data_services.h"
#include "engine/game/engine.h"
#include "engine/shell/save_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine* const wired = [] {
    auto* e = new engine::Engine;  // the engine's services and records, for the whole run
    engine::DataServices& services = engine::GetDataServices();
    services.report_error = [](const std::string&, const std::string&, const std::string&) {};
    services.end_process = [](int) {};
    engine::GetBasicData().texts[0] = "Fuzz";
    return e;
  }();
  (void)wired;
  engine::SaveState staging;
  engine::GetSaveManager().ParseImage(std::vector<uint8_t>(data, data + size), "/nonexistent/fuzz.sav", staging);
  return 0;
}
