#include "engine/map/map_save_section.h"

#include <functional>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/save_text.h"

namespace engine {

bool MapSaveSection::Read(BinaryCursor& cursor, bool into_live) {
  staged_.Reset();
  if (!staged_.ReadSaveSection(cursor, into_live)) return false;
  // The slot cache changes no map; an image older than the saved layers then takes the map's
  // size and cells from its file, which a load gets from its map change.
  if (!into_live && SaveImageTextForm().version < kSaveVersionMapLayers) staged_.TakeSizeAndCellsFromMapFile();
  return true;
}

namespace map_save_section_detail {

// Writes a live record's section and reads it back in the current form: the copy holds exactly
// what a save keeps.
void CopyThroughImage(const std::function<void(BinaryCursor&)>& write, const std::function<void(BinaryCursor&)>& read) {
  BinaryCursor image;
  image.measure_only = true;
  write(image);
  const int32_t size = image.position;
  image.measure_only = false;
  image.Attach(std::vector<uint8_t>(static_cast<size_t>(size)));
  write(image);
  image.position = 0;
  const SaveTextForm form = SaveImageTextForm();
  SaveImageTextForm() = SaveTextForm();
  read(image);
  SaveImageTextForm() = form;
}

}  // namespace map_save_section_detail

void MapSaveSection::CopyFromLive() {
  map_save_section_detail::CopyThroughImage([this](BinaryCursor& out) { live_.WriteSaveSection(out); },
                                            [this](BinaryCursor& in) {
                                              staged_.Reset();
                                              staged_.ReadSaveSection(in, false);
                                            });
}

void PlayerSaveSection::CopyFromLive() {
  map_save_section_detail::CopyThroughImage([this](BinaryCursor& out) { live_.WriteSaveSection(out); },
                                            [this](BinaryCursor& in) { staged_.ReadSaveSection(in); });
}

std::unique_ptr<SaveSectionState> MakePlayerSaveSection(Game_Player& live) {
  return std::make_unique<PlayerSaveSection>(live);
}

std::unique_ptr<SaveSectionState> MakeMapSaveSection(MapState& live) { return std::make_unique<MapSaveSection>(live); }

}  // namespace engine
