#pragma once
// Tile sets: the images a map is drawn from (slot 0 the base tile image, slots 1 to 31 the
// auto-tile images) with a tag byte and a flag word per tile, all held in one list loaded from
// "BasicData/TileSetData.dat".
//
// Files of versions 1 to 3 were written when a tile set had 8 or 16 auto-tile slots; their
// tag and flag lists are moved to the 32-slot numbering on reading, so the base image's tiles
// start at index 32 whatever the version.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class BinaryCursor;

inline constexpr int kTileSetFileSlots = 32;

struct TileSet {
  TileSet();

  // Reads one record of the file version (1 to 4) at the cursor; false when it runs past the
  // end or stores a negative count.
  bool Read(BinaryCursor& cursor, int version);

  std::string name;
  std::vector<std::string> file_names;  // kTileSetFileSlots names; empty: none
  std::vector<uint8_t> tags;            // by internal chip number
  std::vector<int32_t> flags;           // by internal chip number
};

class TileSetList {
 public:
  TileSetList();

  // Loads DataFolderPath() + "BasicData/TileSetData.dat". A file that cannot be opened leaves
  // the list as it was; an unknown version marker or a damaged file is shown and leaves it as
  // it was too; a bad end marker is shown and keeps the records read.
  void Load();

  // The same steps on a file already in the data cursor (path names it in messages).
  void LoadFromDataCursor(const std::string& path);

  std::vector<TileSet> sets;
  int version = 4;  // of the file last read
};

// The one list of the program.
TileSetList& GetTileSetList();

}  // namespace engine
