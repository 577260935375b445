#include "engine/map/map_save_section.h"

#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/save_text.h"

namespace engine {

bool MapSaveSection::Read(BinaryCursor& cursor) {
  staged_.Reset();
  return staged_.ReadSaveSection(cursor, true);
}

void MapSaveSection::CopyFromLive() {
  // The live map's section, written and read back in the current form: the copy holds exactly
  // what a save keeps.
  BinaryCursor image;
  image.measure_only = true;
  live_.WriteSaveSection(image);
  const int32_t size = image.position;
  image.measure_only = false;
  image.Attach(std::vector<uint8_t>(static_cast<size_t>(size)));
  live_.WriteSaveSection(image);
  image.position = 0;
  const SaveTextForm form = SaveImageTextForm();
  SaveImageTextForm() = SaveTextForm();
  staged_.Reset();
  staged_.ReadSaveSection(image, false);
  SaveImageTextForm() = form;
}

std::unique_ptr<SaveSectionState> MakeMapSaveSection(MapState& live) { return std::make_unique<MapSaveSection>(live); }

}  // namespace engine
