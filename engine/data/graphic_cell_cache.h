#pragma once
// The cache of engine images that are sheets of equal cells (tiles, auto-tiles, characters,
// panoramas, fogs, window skins): each file is loaded once into a whole-image graph, with one
// derived graph per cell, and every later request for the same file name gets the same
// handles. Names are compared byte for byte (case counts). Files are named relative to the
// data folder and read through the media layer, so they may come from packed archives.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine {

struct GraphicCellCache {
  // File name to entry number; entry numbers count from 0 in load order.
  std::map<std::string, int32_t> name_index;
  // Per entry: the whole image, then the cells row by row (column c of row r at 1 + r *
  // columns + c).
  std::vector<std::vector<int32_t>> entries;
  std::vector<int32_t> columns;
  std::vector<int32_t> rows;
};

// The one cache of the program.
GraphicCellCache& GetGraphicCellCache();

// Mode 1: horizontal and vertical are the cell width and height in pixels; any other mode:
// the column and row counts. True when the file is in the cache afterwards (or the name is
// empty); false when it could not be loaded or divided (no cells, or more than the 262,144
// graphs the media layer holds), which is reported.
bool LoadGraphic(int32_t horizontal, int32_t vertical, int32_t mode, const std::string& file_name);

// Reloads every cached image from its file, in the byte order of the names. Mode 0 refills
// each whole image in place (every handle stays valid); mode 1 releases every handle of an
// entry and builds it anew with its stored division. False when a file is missing (reported;
// the names after it are not reloaded).
bool ReLoadGraphic(int32_t mode);

// Releases every handle and empties the cache; entry numbers start from 0 again.
bool ReleaseGraphicCells();

// The uncached loader: the whole image's graph, or -1 (reported unless quiet). With a handle
// list and columns or rows of 2 or more, the list is filled like a cache entry.
int32_t LoadGraphicFile(int32_t columns, int32_t rows, std::vector<int32_t>* handles, bool quiet,
                        const std::string& file_name);

}  // namespace engine
