// The pictures section of a save image from arbitrary bytes: the reader must refuse or accept,
// never read out of bounds or size a list by a count the bytes cannot hold; what it accepts
// must update, draw and write back safely. The first byte picks the save version and text form.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/save_text.h"
#include "engine/game/engine.h"
#include "engine/pictures/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine wired;  // the engine's services and records, for the whole run
  if (size == 0) return 0;
  static constexpr int32_t kVersions[8] = {104, 105, 114, 117, 118, 129, 135, 138};
  engine::SaveImageTextForm() = {kVersions[data[0] & 7], (data[0] & 8) == 0};
  engine::BinaryCursor cursor;
  cursor.Attach(std::vector<uint8_t>(data + 1, data + size));
  engine::PictureList list;
  if (list.ReadSaveSection(cursor, false)) {
    for (engine::Picture& picture : list.pictures) {
      for (int kind = 0; kind <= 22; ++kind) picture.CurrentValue(kind);
    }
    list.UpdateFrame();
    for (int band = -2; band <= 1; ++band) list.DrawBand(band);
    engine::BinaryCursor out;
    out.measure_only = true;
    list.WriteSaveSection(out);
  }
  engine::SaveImageTextForm() = engine::SaveTextForm();
  return 0;
}
