#pragma once
// A map file: the header (name, tile set, size), three tile layers and the map events with
// their pages.
//
// The file: a 20-byte scrambled header (seeds at bytes 0, 3 and 9, the sum at byte 2, "VexaM"
// at bytes 10-14 in a plain file, 'U' at byte 16 for UTF-8 texts), an unused int32, the
// format letter 'e' or 'f', the header, the layers (or the single value -1 for none), the
// events and one end byte. The map's name and its events' names are read into work areas of
// kStoredTextArea bytes: a longer name makes the map damaged.
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/event_data.h"

namespace engine {

class BinaryCursor;

// The value of a cell no file has set.
inline constexpr int32_t kEmptyMapCell = 100000;

// The most cells a layer may have (4096 x 4096); a larger map is taken as damaged.
inline constexpr int64_t kMaxMapLayerCells = int64_t{1} << 24;

// Leaves the cells of a resized layer uninitialised: the reader fills them right after sizing.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

// One tile layer: width columns of height cells, column after column.
using MapLayer = std::vector<int32_t, UninitializedAllocator<int32_t>>;

struct MapHeader {
  MapHeader();

  std::string name;  // the catalogue text of "なし" until a file is read
  std::u16string wide_name;
  int32_t tile_set = 0;
  int32_t width = 20;
  int32_t height = 15;
  int32_t event_count = 0;

  bool Read(BinaryCursor& cursor);
};

struct MapEventData {
  int32_t id = -1;
  std::string name;
  std::u16string wide_name;
  int32_t x = 0;
  int32_t y = 0;
  int32_t page_count = 1;
  std::vector<uint8_t> extra_bytes;
  std::vector<EventPage> pages{EventPage()};

  // The event's fields and its pages (a page count of 0 or less leaves the one default page).
  bool Read(BinaryCursor& cursor);
  // Releases everything but the pages.
  void ClearFields();
};

class MapData {
 public:
  MapData();

  // Reads the map file named relative to the data folder; false after a message box. A
  // damaged file leaves the record reset: the default header, no layers and no events. The
  // map's layers and events are read over those of the map read before, keeping their memory.
  bool Load(const std::string& file_name);

  // The same steps on a file already in the data cursor (file_name names it in messages).
  bool LoadFromDataCursor(const std::string& file_name);

  // Sizes the three layers to the header's width x height, every cell kEmptyMapCell.
  void ResizeLayers();

  // Index of the first event with the id, -1 when there is none.
  int FindEventIndex(int32_t id) const;

  // Layer 0 to 2, column x, row y (x below width, y below height).
  int32_t& Cell(int layer, int32_t x, int32_t y) {
    return layers[layer][static_cast<size_t>(x) * static_cast<size_t>(header.height) + static_cast<size_t>(y)];
  }
  int32_t Cell(int layer, int32_t x, int32_t y) const {
    return layers[layer][static_cast<size_t>(x) * static_cast<size_t>(header.height) + static_cast<size_t>(y)];
  }

  MapHeader header;
  MapLayer layers[3];
  // Sorted by id; events of the same id keep the order of the file.
  std::vector<MapEventData> events;

 private:
  bool ReadBody(BinaryCursor& cursor);
  bool RefuseDamaged(const std::string& file_name);
};

}  // namespace engine
