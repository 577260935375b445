/*
 * Holds the map being played: changing map loads its file, tile set and events, picks the parallel
 * common events and sets the scroll, loop and panorama. One bound MapState is reachable through
 * CurrentMapState, and a map change or a save read binds the record it works on for its own
 * length. Saving writes the record as a fixed sequence of values, which the reader takes back in
 * the same order, with branches for older image versions. A record read this way then replaces the
 * live one through TakeLoadedState.
 */
#include "engine/map/map_state.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/save_text.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/media_operations.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"

namespace engine {

namespace map_state_detail {

// Not owned: whoever binds a state must unbind it or bind another before the state is destroyed.
MapState* g_bound = nullptr;

// Binds a map state for the length of a scope: the characters a map change or a save reader
// builds work on the record being built, which may be a save image's own copy.
class ScopedBinding {
 public:
  // BindMapState hands back the state bound until now, so scopes nest: the inner one puts the
  // outer one's record back, also on an early return.
  explicit ScopedBinding(MapState* state) : before_(BindMapState(state)) {}
  ~ScopedBinding() { BindMapState(before_); }
  ScopedBinding(const ScopedBinding&) = delete;
  ScopedBinding& operator=(const ScopedBinding&) = delete;

 private:
  MapState* before_;
};

// The leading integer of a text (0 when there is none), as the panorama text's numbers are read.
int32_t LeadingInteger(std::string_view text) { return static_cast<int32_t>(std::strtol(std::string(text).c_str(), nullptr, 10)); }

// The fewest bytes a character record of the save image can take: the fixed fields, two empty
// routes and an empty name.
constexpr int32_t kSmallestCharacterRecord = 72;
constexpr int32_t kZoomValues = 11;
constexpr int32_t kSavedAutoTileNames = 31;

// Marks the image as overrun, so a bad value ends the read in the same way as an image that is too
// short; returning false lets callers refuse in one statement.
bool Refuse(BinaryCursor& in) {
  in.overrun = true;
  return false;
}

// count entries of size bytes each fit in what is left of the image.
bool CountFits(const BinaryCursor& in, int64_t count, int64_t size) {
  // The 64-bit product cannot wrap for 32-bit counts. With 720 bytes left, 10 entries of 72 bytes
  // fit and 11 do not; a negative count is refused before it can become a huge size_t.
  return count >= 0 && count * size <= in.remaining();
}

}  // namespace map_state_detail

MapState& CurrentMapState() {
  if (map_state_detail::g_bound == nullptr) {
    GetDataServices().EndProcess(1);
    static MapState fallback;  // reached only when a test's end handler returns
    return fallback;
  }
  return *map_state_detail::g_bound;
}

// Returns the state bound before, which the caller keeps if it means to restore it. A null state
// unbinds, after which CurrentMapState ends the process.
MapState* BindMapState(MapState* state) {
  MapState* before = map_state_detail::g_bound;
  map_state_detail::g_bound = state;
  return before;
}

MapState::MapState() { Reset(); }

MapState::~MapState() = default;

int32_t MapState::ScreenPixelWidth() { return ScreenWidth() / WindowScaleAtLeastOne(); }
int32_t MapState::ScreenPixelHeight() { return ScreenHeight() / WindowScaleAtLeastOne(); }

// Puts back the start values of position, zoom and shake and drops the events. The map data, tile
// set, party, scroll lock and layersPending are not touched, so code that needs those cleared does
// it itself.
void MapState::Reset() {
  mapId = -1;
  scrollX = scrollY = 0;
  zoomTargetX = zoomStartX = zoomTargetY = zoomStartY = 0;
  zoomTarget = zoomStart = 100;
  zoomDuration = zoomRemaining = 0;
  zoomCentreX = zoomCentreY = 0;
  zoom = 100;
  refreshRequest = 0;
  frameCounter = 0;
  shakeOffsetX = shakeOffsetY = 0;
  shakePowerX = shakeSpeedX = shakePowerY = shakeSpeedY = 0;
  shakeFramesX = shakeFramesY = 0;
  shakeValueX = shakeValueY = 0;
  shakeSignX = shakeSignY = 0;
  events.clear();
  parallelCommonEvents.clear();
  reservedValues.clear();
}

// Width is widened before multiplying: 100000 x 100000 would overflow 32 bits and could pass as a
// small map. The reader's casts to size_t rely on this check having passed.
bool MapState::UsableSize(const MapHeader& header) {
  return header.width > 0 && header.height > 0 &&
         int64_t{header.width} * header.height <= kMaxMapLayerCells;
}

// File name 0 is the base image and names 1 to 31 fill automatic tiles 0 to 30. Slots without a
// name are emptied, so no image of the previous tile set remains. tileSetFlags keeps the set's own
// flags, while a save read may replace tileFlags.
void MapState::UseTileSet(int32_t number) {
  TakeTileSet(number);
  const std::vector<std::string>& names = tileSet.file_names;
  baseTileImage = names.empty() ? std::string() : names[0];
  for (size_t i = 0; i < 31; ++i) autoTileImages[i] = i + 1 < names.size() ? names[i + 1] : std::string();
  tileFlags = tileSet.flags;
  tileSetFlags = tileFlags;
  tileTags = tileSet.tags;
}

// Changes tileSet alone. The image names and tileFlags stay, which lets the save code refresh the
// set without losing the names it has read.
void MapState::TakeTileSet(int32_t number) {
  const std::vector<TileSet>& sets = GetTileSetList().sets;
  // A number outside the list gives an empty tile set.
  if (number >= 0 && static_cast<size_t>(number) < sets.size()) {
    tileSet = sets[static_cast<size_t>(number)];
  } else {
    tileSet = TileSet();
    tileSet.flags.clear();
    tileSet.tags.clear();
  }
}

// Loads into a local first: if the file cannot be loaded or its size is unusable, the scene index
// becomes -1 and the old map data, tile set and events stay, though mapId already holds the new
// number.
void MapState::ChangeMap(int32_t m) {
  map_state_detail::ScopedBinding bind(this);
  mapId = m;
  Database& system = SystemDatabase();
  MapData loaded;
  if (!loaded.Load(system.GetText(0, m, 0)) || !UsableSize(loaded.header)) {
    GetSceneState().scene_index = -1;
    return;
  }
  // Must come before the tile set and events are set up, as both are taken from mapData.
  mapData = std::move(loaded);
  UseTileSet(mapData.header.tile_set);
  scrollX = scrollY = 0;
  refreshRequest = 0;
  events.clear();
  for (const MapEventData& record : mapData.events) events.push_back(std::make_unique<Game_Event>(m, record));
  // The list outlives map changes and is built only when empty. Reset and ReloadGameData clear it
  // to have it built again here.
  if (parallelCommonEvents.empty()) {
    const CommonEventList& commons = GetCommonEventList();
    for (int32_t i = 0; i < commons.size(); ++i) {
      // Only the low four bits choose the kind: triggers 0x12 and 0x02 both give 2.
      const int kind = commons.events[static_cast<size_t>(i)].trigger & 0x0F;
      if (kind != CommonEvent::kParallelWhile && kind != CommonEvent::kParallelAlways) continue;
      ParallelCommonEvent entry;
      entry.number = i;
      UpdateParallelCommonEvent(entry);
      parallelCommonEvents.push_back(std::move(entry));
    }
  }
  scrollDirX = scrollDirY = scrollRemainX = scrollRemainY = 0;
  scrollStepX = scrollStepY = 4;
  SetPanoramaFromMap(m);
  loopX = loopY = 0;
  // 1 loops horizontally, 2 vertically and 3 both ways; other values leave the map without
  // looping.
  const int32_t looping = system.GetNumber(0, m, 3);
  if (looping == 1 || looping == 3) loopX = 1;
  if (looping == 2 || looping == 3) loopY = 1;
  // When several events share a name, the last record wins.
  eventNameIndex.clear();
  for (const MapEventData& record : mapData.events) eventNameIndex[record.name] = record.id;
}

// Item 4 of the map's entry decides: -1 or above is stored as the panorama number, -3 takes a file
// and three numbers from the text in item 7, and other values leave the panorama as it was. The
// item counts are checked first because a database may lack these items.
void MapState::SetPanoramaFromMap(int32_t m) {
  Database& system = SystemDatabase();
  if (system.ItemCount(0) < 5) return;
  SystemState& state = GetSystemState();
  const int32_t number = system.GetNumber(0, m, 4);
  if (number >= -1) {
    state.panorama[0] = number;
    return;
  }
  if (number != -3 || system.ItemCount(0) < 8) return;
  std::string text = system.GetText(0, m, 7);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  // Line 1 is the file; the numbers follow the first, second and third line breaks, or are
  // read from the start of the text when it has fewer.
  std::string_view view(text);
  const size_t first = view.find('\n');
  std::string name(view.substr(0, first));
  int32_t values[3] = {0, 0, 0};
  size_t from = 0;
  // "a.png\n1\n2\n3" gives 1, 2, 3. Once a line break is missing, from stays at npos and the
  // remaining values are read from the start of the whole text: "12.png\n1" gives 1, 12, 12.
  for (int32_t& value : values) {
    const size_t brk = from == std::string_view::npos ? std::string_view::npos : view.find('\n', from);
    if (brk == std::string_view::npos) {
      from = std::string_view::npos;
      value = map_state_detail::LeadingInteger(view);
    } else {
      from = brk + 1;
      value = map_state_detail::LeadingInteger(view.substr(from));
    }
  }
  if (text.empty()) values[0] = values[1] = values[2] = 0;
  state.panorama_file = name;
  state.panorama[1] = values[0];
  state.panorama[2] = values[1];
  state.panorama_value = values[2];
  // The panorama layer parses the text at its next draw.
  GetSceneState().map_image_flags[0] = name.empty() ? 0 : 1;
  if (name.empty()) state.panorama[0] = -1;
}

// Number -3 plays the file named in name_item, provided the database has least_items items; -1 or
// above plays by id. Otherwise nothing is started, but the volume is still restarted from the last
// recorded one.
void MapState::PlayOneKind(int32_t kind, int32_t id_item, int32_t name_item, int32_t least_items) {
  SoundOperations* sound = GetEventNeighbours().sound;
  Database& system = SystemDatabase();
  const int32_t number = system.GetNumber(0, mapId, id_item);
  int32_t volume = 0;
  if (number == -3 && system.ItemCount(0) >= least_items) {
    const int32_t played = sound->PlayFile(kind, 5, 0, 100, 100, 0, system.GetText(0, mapId, name_item));
    volume = sound->RecordedVolume(kind);
    // -10 means the file is already playing. Music is then left to run on; a background sound is
    // left only if the current sound is also -3, and is otherwise passed to Play.
    const bool skip = played == -10 && (kind == 0 || GetSystemState().current_sound == -3);
    if (!skip) sound->Play(kind, played, 5, 0, -1);
  } else if (number >= -1) {
    sound->Play(kind, number, 5, 0, -1);
    volume = sound->RecordedVolume(kind);
  } else {
    volume = sound->RecordedVolume(kind);
  }
  sound->RestartVolume(kind, volume);
}

// Items 1 and 2 hold the numbers, items 5 and 6 the file names; the last argument is one more than
// the name's index, the fewest items that include it.
void MapState::PlayMapMusic() {
  PlayOneKind(0, 1, 5, 6);
  PlayOneKind(1, 2, 6, 7);
}

// Replaces just the three tile layers and mapId, leaving events, scroll, zoom and tile set as they
// are.
void MapState::LoadMapData(int32_t m) {
  mapId = m;
  MapData loaded;
  if (!loaded.Load(SystemDatabase().GetText(0, m, 0)) || !UsableSize(loaded.header)) {
    GetSceneState().scene_index = -1;
    return;
  }
  for (int layer = 0; layer < 3; ++layer) mapData.layers[layer] = std::move(loaded.layers[layer]);
}

// Reads the game's data again and re-enters the current map. The databases, common events and tile
// sets must be loaded before ChangeMap, which reads all three; the scroll position is kept aside
// because ChangeMap sets it to zero.
void MapState::ReloadGameData() {
  const int32_t keep_x = scrollX, keep_y = scrollY;
  CommonEventList& commons = GetCommonEventList();
  commons.name_index.clear();
  commons.file_index.clear();
  if (commons.size() == 0) commons.Resize(1);
  commons.Load("BasicData/CommonEvent.dat");
  commons.BuildNameIndex();
  // Cleared first because ChangeMap leaves the panorama alone for some map settings, and the old
  // one would then remain.
  GetSystemState().panorama[0] = -1;
  LoadDatabases(true);
  BuildDatabaseNameIndex();
  GetVariableStore().PrepareCommonEvents();
  GetTileSetList().Load();
  GetEventNeighbours().sound->ResizeSoundTables();
  // Without this, ChangeMap would find the list filled and keep entries made from the old common
  // events.
  parallelCommonEvents.clear();
  if (const InterpreterHandle& main = GetSystemState().main_interpreter) main->Reset(true);
  ChangeMap(mapId);
  PlayMapMusic();
  scrollX = keep_x;
  scrollY = keep_y;
}

// The order and widths here are the save format: ReadSaveSection must take the values in the same
// sequence, so a change here needs a matching version branch there.
bool MapState::WriteSaveSection(BinaryCursor& out) const {
  out.WriteInt32(mapId);
  out.WriteInt32(scrollX);
  out.WriteInt32(scrollY);
  const int32_t w = Width(), h = Height();
  out.WriteInt32(w);
  out.WriteInt32(h);
  // Guards the casts: a negative width or height must not turn into a huge cell count.
  const size_t cells = w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
  bool layers_whole = cells > 0;
  for (const MapLayer& layer : mapData.layers) layers_whole = layers_whole && layer.size() == cells;
  // Layers that do not match the map's size (none loaded yet) are stored as none.
  if (GetSystemState().map_save_value != 0 || !layers_whole) {
    out.WriteInt32(-1);
  } else {
    for (const MapLayer& layer : mapData.layers) {
      out.WriteBytes(layer.data(), static_cast<int32_t>(cells * 4));
    }
  }
  WriteSaveText(out, baseTileImage);
  for (int32_t i = 0; i < map_state_detail::kSavedAutoTileNames; ++i) WriteSaveText(out, autoTileImages[static_cast<size_t>(i)]);
  out.WriteInt32(static_cast<int32_t>(tileFlags.size()));
  for (int32_t f : tileFlags) out.WriteInt32(f);
  out.WriteInt32(static_cast<int32_t>(events.size()));
  for (const auto& event : events) event->WriteSaveSection(out);
  for (int32_t v : {zoomTargetX, zoomStartX, zoomTargetY, zoomStartY, zoomTarget, zoomStart, zoomDuration,
                    zoomRemaining, zoomCentreX, zoomCentreY, zoom}) {
    out.WriteInt32(v);
  }
  out.WriteInt32(static_cast<int32_t>(reservedValues.size()));
  for (int32_t v : reservedValues) out.WriteInt32(v);
  return true;
}

// With rebuild the map is changed to first and the saved values are laid over it. A false return
// can leave the record partly filled, so callers should drop it. Counts are checked against the
// bytes left before anything is sized by them.
bool MapState::ReadSaveSection(BinaryCursor& in, bool rebuild) {
  using map_state_detail::CountFits;
  using map_state_detail::Refuse;
  map_state_detail::ScopedBinding bind(this);
  const int32_t version = SaveImageTextForm().version;
  int32_t stored_map = 0;
  if (!in.ReadInt32(stored_map)) return false;
  // A map number beyond the game's map list can only come from a damaged image: it is refused, and
  // never taken, before any map is changed to, so that the load reports the damaged save and not a
  // missing map file. (A negative number names no map and changes to none.)
  if (stored_map >= 0 && stored_map >= SystemDatabase().DataCount(0)) return Refuse(in);
  mapId = stored_map;
  // An image saved before any map was loaded has no map to change to.
  if (rebuild && mapId >= 0) ChangeMap(mapId);
  in.ReadInt32(scrollX);
  if (!in.ReadInt32(scrollY)) return false;
  if (version >= kSaveVersionMapLayers) {
    MapHeader size;
    in.ReadInt32(size.width);
    if (!in.ReadInt32(size.height)) return false;
    if (!UsableSize(size)) return Refuse(in);
    mapData.header.width = size.width;
    mapData.header.height = size.height;
    const size_t cells = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    int32_t marker = 0;
    const int32_t at = in.position;
    if (!in.ReadInt32(marker)) return false;
    if (marker == -1) {
      // The image holds no cells, so the layers get the saved size filled with zeros, and
      // layersPending records that the real cells are still to come.
      for (MapLayer& layer : mapData.layers) layer.assign(cells, 0);
      layersPending = true;
    } else {
      // Anything but -1 was already the first cell of the first layer, so the cursor goes back to
      // read it again with the rest.
      in.position = at;
      layersPending = false;
      if (!CountFits(in, static_cast<int64_t>(cells) * 3, 4)) return Refuse(in);
      for (MapLayer& layer : mapData.layers) {
        layer.resize(cells);
        if (!in.ReadBytes(layer.data(), static_cast<int32_t>(cells * 4))) return false;
      }
    }
  }
  if (!ReadSaveTextInt32(in, baseTileImage, SaveEscapes::kKeep)) return false;
  // Older images hold fewer names; the slots beyond them keep what the record had, after a rebuild
  // the names of the map's tile set.
  const int32_t names = version < kSaveVersionFifteenAutoTiles ? 7 : version < kSaveVersionAllAutoTiles ? 15 : 31;
  for (int32_t i = 0; i < names; ++i) {
    if (!ReadSaveTextInt32(in, autoTileImages[static_cast<size_t>(i)], SaveEscapes::kKeep)) return false;
  }
  int32_t flag_count = 0;
  if (!in.ReadInt32(flag_count)) return false;
  const bool byte_flags = version < kSaveVersionInt32Flags;
  if (!CountFits(in, flag_count, byte_flags ? 1 : 4)) return Refuse(in);
  tileFlags.assign(static_cast<size_t>(flag_count), 0);
  for (int32_t& f : tileFlags) {
    if (byte_flags) {
      uint8_t low = 0;
      in.ReadByte(low);
      f = low;
    } else {
      in.ReadInt32(f);
    }
  }
  if (in.overrun) return false;
  // Images from before 31 automatic tiles number the ordinary tiles from 16, now from 32. Sixteen
  // zero flags are put in at index 16, so the flag once at 16 moves to 32.
  if (flag_count > 16 && version < kSaveVersionAllAutoTiles) tileFlags.insert(tileFlags.begin() + 16, 16, 0);
  int32_t event_count = 0;
  if (!in.ReadInt32(event_count)) return false;
  if (!CountFits(in, event_count, map_state_detail::kSmallestCharacterRecord)) return Refuse(in);
  // The list only grows: events beyond the saved count keep the state the map change gave them.
  // Added ones are blank placeholders that the loop below fills from the image.
  if (events.size() < static_cast<size_t>(event_count)) {
    while (events.size() < static_cast<size_t>(event_count)) {
      events.push_back(std::make_unique<Game_Event>(-1, MapEventData()));
    }
    // Without a rebuild no events were made from the map, so a shortfall is normal and gives no
    // warning.
    if (rebuild) {
      GetDataServices().ReportError(
          MessageCatalog::TextUtf8(
              "【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
          MessageCatalog::TextUtf8("安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
          MessageCatalog::TextUtf8("このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
    }
  }
  for (int32_t i = 0; i < event_count; ++i) {
    if (!events[static_cast<size_t>(i)]->ReadSaveSection(in)) return false;
  }
  if (version >= kSaveVersionZoom) {
    for (int32_t* v : {&zoomTargetX, &zoomStartX, &zoomTargetY, &zoomStartY, &zoomTarget, &zoomStart, &zoomDuration,
                       &zoomRemaining, &zoomCentreX, &zoomCentreY, &zoom}) {
      in.ReadInt32(*v);
    }
  }
  int32_t reserved = 0;
  if (!in.ReadInt32(reserved)) return false;
  if (!CountFits(in, reserved, 4)) return Refuse(in);
  reservedValues.assign(static_cast<size_t>(reserved), 0);
  if (!ReadInt32Run(in, reservedValues.data(), reserved)) return false;
  // The oldest images' flags are read only to move the cursor past them; the tile set's flags then
  // replace them.
  if (version < kSaveVersionFifteenAutoTiles) {
    TakeTileSet(mapData.header.tile_set);
    tileFlags = tileSet.flags;
  }
  return !in.overrun;
}

// On a failed load the record stays as it was and the scene index is not touched, unlike in
// ChangeMap. The events already read from the image are kept, as only mapData, the tile set and
// tileFlags change.
void MapState::TakeSizeAndCellsFromMapFile() {
  if (mapId < 0) return;
  MapData loaded;
  if (!loaded.Load(SystemDatabase().GetText(0, mapId, 0)) || !UsableSize(loaded.header)) return;
  mapData = std::move(loaded);
  // An image this old holds no tile flags of its own: they are the tile set's of the map.
  TakeTileSet(mapData.header.tile_set);
  tileFlags = tileSet.flags;
}

// Moves the record instead of copying, so the event objects pass to this state. The party pointers
// and the two flags are put aside first because the move overwrites them.
void MapState::TakeLoadedState(MapState& from) {
  // What the party's owner and the frame step set stays with this record.
  const std::array<Game_Character*, 6> members = party;
  const bool locked = scrollLocked, restoring = restoringPages;
  *this = std::move(from);
  party = members;
  scrollLocked = locked;
  restoringPages = restoring;
  // A moved-from container may hold anything, so from is emptied and reset to be usable for the
  // next read. layersPending is cleared by hand because Reset leaves it alone.
  from.events.clear();
  from.parallelCommonEvents.clear();
  from.layersPending = false;
  from.Reset();
}

// Searches by id, which need not equal the position in the list; null when no event has it. The
// list owns the event, so the pointer is invalid once a map change clears the list.
Game_Event* MapState::FindEvent(int32_t id) {
  for (const auto& event : events) {
    if (event->id == id) return event.get();
  }
  return nullptr;
}

// Ids -2 to -7 map to slots 0 to 5, so -4 gives slot 2; other ids give null.
Game_Character* MapState::PartyCharacter(int32_t id) const {
  if (id > -2 || id < -7) return nullptr;
  return party[static_cast<size_t>(-2 - id)];
}

}  // namespace engine
