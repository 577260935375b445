// The variable store's save section from arbitrary bytes: the reader must refuse or accept,
// never read out of bounds or size a list by a count the bytes cannot hold. The first byte
// picks the save version and text form.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/save_text.h"
#include "engine/events/variable_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  engine::SaveImageTextForm() = {(data[0] & 1) != 0 ? 110 : 138, (data[0] & 2) != 0, nullptr};
  engine::SaveCursor().Attach(std::vector<uint8_t>(data + 1, data + size));
  engine::VariableStore store;
  store.ReadSaveSection(true);
  engine::SaveCursor().Release();
  return 0;
}
