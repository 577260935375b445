// A whole save image from arbitrary bytes, read and checked into a staging state: the reader
// must refuse or accept, never read out of bounds, size a list by a count the bytes cannot hold
// or touch the running game. Reports, renames and the process end of a damaged file are
// switched off. A data root with the variable database's project file lets images reach the
// replay record, the end marker and the sum.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/game/engine.h"
#include "engine/shell/save_manager.h"
#include "tests/support/service_fakes.h"
#include "tests/support/database_writer.h"
#include "tests/support/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine* const wired = [] {
    auto* e = new engine::Engine;  // the engine's services and records, for the whole run
    new testsupport::SilentReports;  // kept for the whole run
    engine::GetBasicData().texts[0] = "Fuzz";
    static testsupport::TempFolder folder;
    testsupport::DbTypeDefinition type;
    type.name = "T";
    type.item_names = {"n"};
    folder.Write("Data/BasicData/CDataBase.project", testsupport::WriteDatabaseProject({type}));
    engine::SetDataRoot(folder.path().string() + "/Data/");
    return e;
  }();
  (void)wired;
  engine::SaveState staging;
  engine::GetSaveManager().ParseImage(std::vector<uint8_t>(data, data + size), "/nonexistent/fuzz.sav", staging);
  return 0;
}
