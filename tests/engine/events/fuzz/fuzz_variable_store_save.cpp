// The variable store's save section from arbitrary bytes: the reader must refuse or accept,
// never read out of bounds or size a list by a count the bytes cannot hold. The first byte
// picks the save version and text form.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/common_event.h"
#include "engine/data/database.h"
#include "engine/data/save_text.h"
#include "engine/events/variable_store.h"
#include "engine/game/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine wired;  // the engine's services and records, for the whole run
  if (size == 0) return 0;
  engine::SaveImageTextForm() = {(data[0] & 1) != 0 ? 110 : 138, (data[0] & 2) != 0};
  engine::SaveCursor().Attach(std::vector<uint8_t>(data + 1, data + size));
  engine::VariableStore store(engine::UserDatabase(), engine::VariableDatabase(), engine::SystemDatabase(),
                              engine::GetCommonEventList());
  store.ReadSaveSection(true);
  engine::SaveCursor().Release();
  return 0;
}
