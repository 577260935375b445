#include "engine/data/map_data.h"

#include <algorithm>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_file_body.h"
#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/messages/message_catalog.h"

namespace engine {
namespace map_data_detail {

constexpr int32_t kFormatLetterOffset = 24;
constexpr int32_t kNoLayers = -1;
// The smallest file forms of a page (two marker bytes, the tile, an empty name, five bytes,
// the conditions, an empty route, a one-command list and an empty extra list) and of an
// event (two marker bytes around four bytes, the id, an empty name, x, y, the page count and
// an empty extra list).
constexpr int32_t kMinPageBytes = 1 + 4 + 4 + 5 + 4 + 32 + 10 + 4 + 4 + 4 + 1;
constexpr int32_t kMinEventBytes = 1 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 1;

// Sorted by id, events of the same id in the order of the file: each event placed after every
// event with an id not above its own. Most files are stored sorted already.
void SortEventsById(std::vector<MapEventData>& events) {
  auto by_id = [](const MapEventData& a, const MapEventData& b) { return a.id < b.id; };
  if (std::is_sorted(events.begin(), events.end(), by_id)) return;
  std::vector<size_t> order(events.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return events[a].id < events[b].id; });
  std::vector<MapEventData> sorted;
  sorted.reserve(events.size());
  for (size_t i : order) sorted.push_back(std::move(events[i]));
  events = std::move(sorted);
}

}  // namespace map_data_detail

MapHeader::MapHeader() : name(MessageCatalog::TextUtf8("なし")) {}

bool MapHeader::Read(BinaryCursor& cursor) {
  if (!cursor.ReadStringWithin(name, kStoredTextArea)) return false;
  cursor.ReadInt32(tile_set);
  cursor.ReadInt32(width);
  cursor.ReadInt32(height);
  return cursor.ReadInt32(event_count);
}

void MapEventData::ClearFields() {
  id = -1;
  std::string().swap(name);
  std::u16string().swap(wide_name);
  x = 0;
  y = 0;
  page_count = 1;
  std::vector<uint8_t>().swap(extra_bytes);
}

bool MapEventData::Read(BinaryCursor& cursor) {
  wide_name.clear();
  cursor.Skip(4);
  cursor.ReadInt32(id);
  if (!cursor.ReadStringWithin(name, kStoredTextArea)) return false;
  cursor.ReadInt32(x);
  cursor.ReadInt32(y);
  cursor.ReadInt32(page_count);
  if (!cursor.ReadByteList(extra_bytes)) return false;
  if (page_count <= 0) {
    // The one default page, whatever the record held before.
    pages.resize(1);
    pages[0] = EventPage();
    return true;
  }
  // Pages the record holds already are read over in place, keeping their memory. A page
  // takes at least kMinPageBytes of the file, which bounds what a damaged count reserves.
  const size_t wanted = static_cast<size_t>(page_count);
  if (pages.size() > wanted) pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(wanted), pages.end());
  pages.reserve(std::min(wanted, static_cast<size_t>(cursor.remaining() / map_data_detail::kMinPageBytes)));
  for (size_t k = 0; k < wanted; ++k) {
    if (k == pages.size()) pages.emplace_back();
    if (!pages[k].ReadFrom(cursor)) return false;
  }
  return true;
}

MapData::MapData() { ResizeLayers(); }

void MapData::ResizeLayers() {
  const size_t cells = static_cast<size_t>(std::max(header.width, 0)) * static_cast<size_t>(std::max(header.height, 0));
  for (MapLayer& layer : layers) layer.assign(cells, kEmptyMapCell);
}

int MapData::FindEventIndex(int32_t id) const {
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

bool MapData::Load(const std::string& file_name) {
  const std::string path = DataFolderPath() + file_name;
  DataFileLoad loaded = file_name.empty() ? DataFileLoad::kCannotOpen : LoadDataFile(path);
  if (loaded == DataFileLoad::kCannotOpen) {
    DataCursor().Release();
    const std::string text =
        file_name.empty()
            ? std::string(MessageCatalog::TextUtf8("マップファイル名が設定されていないマップに移動しようとしました。"))
            : FillMessage(MessageCatalog::TextUtf8("マップファイル %s がありません"), {path});
    GetDataServices().MessageBox(text, MessageCatalog::TextUtf8("読み込みエラー"), kMessageBoxOkCancel);
    return false;
  }
  if (loaded == DataFileLoad::kDamaged) return RefuseDamaged(file_name);
  return LoadFromDataCursor(file_name);
}

bool MapData::RefuseDamaged(const std::string& file_name) {
  DataCursor().Release();
  header = MapHeader();
  for (MapLayer& layer : layers) MapLayer().swap(layer);
  events.clear();
  GetDataServices().MessageBox(
      FillMessage(MessageCatalog::TextUtf8("エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
                  {file_name}),
      MessageCatalog::TextUtf8("マップ移動エラー"), kMessageBoxOk);
  return false;
}

bool MapData::LoadFromDataCursor(const std::string& file_name) {
  using namespace map_data_detail;
  BinaryCursor& cursor = DataCursor();
  const std::string path = DataFolderPath() + file_name;
  // The layers keep their memory for the map that follows.
  // So do the events: the next file's events are read over them in place.
  header = MapHeader();
  for (MapLayer& layer : layers) layer.clear();
  uint8_t seeds[3];
  if (cursor.size() <= kFormatLetterOffset || !OpenDataFileBody(cursor, DataFileKind::kMap, path, seeds)) {
    return RefuseDamaged(file_name);
  }
  const uint8_t letter = cursor.data()[kFormatLetterOffset];
  if (letter != 'e' && letter != 'f') return RefuseDamaged(file_name);
  cursor.position = kFormatLetterOffset + 1;

  if (!ReadBody(cursor)) return RefuseDamaged(file_name);

  VerifyDataFileBody(cursor, DataFileKind::kMap, path, seeds);
  cursor.Release();
  return true;
}

bool MapData::ReadBody(BinaryCursor& cursor) {
  if (!header.Read(cursor) || header.width < 0 || header.height < 0 || header.event_count < 0 ||
      int64_t{header.width} * header.height > kMaxMapLayerCells) {
    return false;
  }
  int32_t first = 0;
  const int32_t layer_start = cursor.position;
  if (!cursor.ReadInt32(first)) return false;
  if (first == map_data_detail::kNoLayers) {
    ResizeLayers();
  } else {
    cursor.position = layer_start;
    const size_t cells = static_cast<size_t>(header.width) * static_cast<size_t>(header.height);
    for (MapLayer& layer : layers) {
      layer.resize(cells);
      if (!ReadInt32Run(cursor, layer.data(), static_cast<int32_t>(cells))) return false;
    }
  }

  // The events of the map read before are read over in place and the rest dropped, so that
  // their lists keep their memory; a damaged file's refusal clears them all.
  const size_t count = static_cast<size_t>(header.event_count);
  if (events.size() > count) events.erase(events.begin() + static_cast<std::ptrdiff_t>(count), events.end());
  events.reserve(std::min(count, static_cast<size_t>(cursor.remaining() / map_data_detail::kMinEventBytes)));
  for (size_t k = 0; k < count; ++k) {
    MapEventData& event = k < events.size() ? events[k] : events.emplace_back();
    if (!cursor.Skip(1) || !event.Read(cursor) || !cursor.Skip(1)) return false;
  }
  map_data_detail::SortEventsById(events);
  return cursor.Skip(1);
}

}  // namespace engine
