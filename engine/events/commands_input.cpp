// Variable operation+ (a value of a character, a map position, the running system or a
// picture combined into a variable), the virtual input and the input enable.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/data/basic_data.h"
#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/map_queries.h"
#include "engine/events/media_operations.h"
#include "engine/events/variable_world.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/input_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"

namespace engine {

namespace {

// Reads one value from a character, a map position, the system or a picture and combines it with a
// variable, and writes simulated input and input permissions. CmdVariablePlus decodes a packed
// option word, gets the source from the matching query function, applies the operation in 64 bits
// and stores a saturated result. The queries reach the map and its events through the shared event
// neighbours and the variable world. The two input commands use the same key table and key index
// and leave their results in the shared InputState.
constexpr int64_t kPlusLimit = 2000000000;
constexpr int64_t kPlusNarrowLimit = 999999;
constexpr int32_t kOptionTwoHalfTilesTall = 9;
constexpr int32_t kOptionFontRegion = 17;

// An option past the end of the list reads as 0, so a game with a short list takes the branches
// for 0.
int32_t GameOption(size_t index) {
  const BasicData& data = GetBasicData();
  return index < data.options.size() ? data.options[index] : 0;
}

// Out-of-range values stop at the nearest 32-bit limit instead of wrapping in the cast.
int32_t Saturated(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Remainder with the sign of the dividend, as the properties count; -1 for an empty map.
int32_t WrappedOrNone(int64_t value, int64_t size) { return size <= 0 ? -1 : static_cast<int32_t>(value % size); }

// The character an interpreter character id names: -1 the running map event, -2 the player,
// -3 to -7 the followers, 0 and up a map event. The id is turned into the one the map queries
// use (-1 resolved to the map event).
VariableCharacter* CharacterById(int32_t& id, int32_t running_map_event) {
  VariableWorld& world = GetVariableWorld();
  if (id == -1) {
    if (running_map_event < 0) return nullptr;
    // The id is changed in the caller's variable, so the caller's later map queries use the real
    // event number instead of -1.
    id = running_map_event;
  }
  if (id >= 0) return world.MapEvent(id);
  // -2 becomes party member 0 and -7 becomes member 5.
  if (id <= -2 && id >= -7) return world.PartyMember(-2 - id);
  return nullptr;
}

// Returns -1 when the id names no character. After the lookup, a non-negative id means a map
// event; the player and followers keep a page of -1, so the page-based properties test map_event
// first.
int32_t CharacterProperty(int32_t id, int32_t property, int32_t running_map_event) {
  VariableCharacter* character = CharacterById(id, running_map_event);
  if (character == nullptr) return -1;
  MapQueries& map = *GetEventNeighbours().map;
  EventWorld& world = *GetEventNeighbours().world;
  const int64_t w = map.Width();
  const int64_t h = map.Height();
  const int64_t t = TileSize();
  const bool map_event = id >= 0;
  const int32_t page = map_event ? world.CurrentPage(id) : -1;
  switch (property) {
    // Grid positions count half tiles. Adding the map width before the remainder brings a slightly
    // negative position back onto the map: with a width of 20, grid x -2 gives 20 - 1 = 19.
    case 0: return WrappedOrNone(w + character->GridX() / 2, w);
    case 1: return WrappedOrNone(h + character->GridY() / 2, h);
    case 2: return WrappedOrNone(int64_t{character->GridX()} + 2 * w, 2 * w);
    case 3: return WrappedOrNone(int64_t{character->GridY()} + 2 * h, 2 * h);
    case 4: return character->Height();
    case 5: return character->Direction();
    case 6: return map.ScreenX(id, map.LoopsHorizontally());
    case 7: return map.ScreenY(id, map.LoopsVertically());
    case 8: {
      const std::vector<uint8_t>& extras = character->PageExtras();
      return extras.empty() ? -1 : extras[0];
    }
    case 9: return map.TileTagAt(character->GridX(), character->GridY()) & 0xFF;
    case 10: return id;
    case 11: {
      // An empty map leaves here, because its size is the divisor of the remainders below.
      if (w <= 0 || h <= 0) return 0;
      const int64_t sx = map.ScreenX(id, true) % (w * t);
      const int64_t sy = map.ScreenY(id, true) % (h * t);
      const int64_t scale = WindowScaleAtLeastOne();
      // The visible area is widened by a tile on the left, right and top and by two tiles at the
      // bottom. With 32-pixel tiles, a screen width of 640 and a scale of 2, sx may run from -31
      // to 351.
      return -t < sx && sx < ScreenWidth() / scale + t && -t < sy && sy < ScreenHeight() / scale + 2 * t ? 1 : 0;
    }
    // Pages are counted from 1 here, so an event whose current page is -1 gives 0.
    case 12: return map_event ? page + 1 : 0;
    case 13:
      if (!map_event) return 0;
      if (page < 0 && EditorVersion() >= 230) return -1;
      return world.PageTrigger(id);
    case 14: case 15: {
      if (!map_event || page < 0) return 0;
      const std::vector<uint8_t>& extras = character->PageExtras();
      // Property 14 reads byte 1 and property 15 byte 2, which is why three bytes must be present.
      return extras.size() < 3 ? 0 : extras[static_cast<size_t>(property - 13)];
    }
    case 16: return map_event && page < 0 ? 0 : map.DisplayPattern(id);
    case 17: return map_event && page < 0 ? 0 : (map.MovingForQuery(id) ? 1 : 0);
    case 18: case 19: case 20: case 21: case 22: {
      int32_t cells_per_row = 0, cell = 0;
      // A character without a sprite gives 0 for all five properties, the shifts included.
      if (!map.Sprite(id, &cells_per_row, &cell)) return 0;
      if (property == 18) return cells_per_row;
      if (property == 19) return cells_per_row == 1 ? 1 : 4;
      if (property == 20) return cell;
      return property == 21 ? character->ShiftX() : character->ShiftY();
    }
    default: return 0;
  }
}

// A tile index as the editor numbers it, unless the game uses the extended numbering.
int32_t AdjustedTile(int32_t index, MapQueries& map) {
  if (EditorVersion() >= 230 && map.ExtendedTileNumbers()) return index;
  // Indexes 0 to 15 stay, 16 to 31 have no number in this scheme and give -1, and from 32 on the
  // numbers close the gap, so 32 becomes 16.
  if (index >= 16 && index <= 31) return -1;
  if (index >= 32) return index - 16;
  return index;
}

int32_t Coordinate(int64_t value) { return Saturated(value); }

// With half set, x and y count half tiles, otherwise whole tiles. The map queries take half tiles,
// so qx and qy are doubled in the whole-tile case: x 5 becomes qx 10.
int32_t PositionQuery(int32_t query, int32_t x, int32_t y, bool half) {
  MapQueries& map = *GetEventNeighbours().map;
  const int64_t f = half ? 2 : 1;
  const int64_t w = map.Width();
  const int64_t h = map.Height();
  // The unsigned cast turns a negative coordinate into a huge one, so a single comparison catches
  // both ends of the range.
  if (static_cast<uint32_t>(x) >= static_cast<uint64_t>(std::max<int64_t>(w * f, 0)) ||
      static_cast<uint32_t>(y) >= static_cast<uint64_t>(std::max<int64_t>(h * f, 0))) {
    // The report does not end the query, which goes on with the position it was given.
    if (EditorVersion() >= 230) {
      GetDataServices().ReportError(
          MessageCatalog::TextUtf8("変数操作+ ERROR： 指定した「位置」は画面外です。"),
          FillMessage(MessageCatalog::TextUtf8("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"),
                      {std::to_string(x), std::to_string(y), std::to_string(w * f), std::to_string(h * f)}),
          GetDataServices().ErrorLocation());
    }
  }
  const int32_t qx = half ? x : Coordinate(int64_t{x} * 2);
  const int32_t qy = half ? y : Coordinate(int64_t{y} * 2);
  const auto first_tile = [&](int32_t px, int32_t py) {
    // Layers are searched from 2 down to 0 for the first tile other than 0; layer 0 gives its tile
    // even if that is 0.
    for (int32_t layer = 2; layer >= 0; --layer) {
      const int32_t tile = map.TileAt(layer, px, py);
      if (tile != 0 || layer == 0) return tile;
    }
    return 0;
  };
  const auto passable = [&]() {
    if (half) return map.IsPassable(x, y);
    // The option decides how much of a whole tile must be free. For y 4, qy is 8: a value of 1
    // also tests half row 7, 0 tests row 8 alone, and other values count as impassable.
    switch (GameOption(kOptionTwoHalfTilesTall)) {
      case 1: return map.CanPass(qx, qy, 0) && map.CanPass(qx, Coordinate(int64_t{qy} - 1), 0);
      case 0: return map.CanPass(qx, qy, 0);
      default: return false;
    }
  };
  switch (query) {
    case 0:
      // Up to editor version 202 a half-tile query finds the tag itself, taking the first nonzero
      // one from the top layer down.
      if (half && EditorVersion() <= 202) {
        for (int32_t layer = 2; layer >= 0; --layer) {
          const int32_t tag = map.TagOf(map.TileAt(layer, x, y));
          if (tag != 0 || layer == 0) return tag;
        }
      }
      return map.TileTagAt(qx, qy) & 0xFF;
    case 1: {
      EventWorld& world = *GetEventNeighbours().world;
      for (const int32_t id : world.EventIds()) {
        VariableCharacter* event = GetVariableWorld().MapEvent(id);
        if (event == nullptr || world.BeingErased(id)) continue;
        // Whole-tile queries match either half of the tile, so grid x 10 and 11 both count as x 5.
        // The first match in the order of EventIds is returned, and events being erased are passed
        // over.
        const bool here = half ? event->GridX() == x && event->GridY() == y
                               : event->GridX() / 2 == x && event->GridY() / 2 == y;
        if (here) return id;
      }
      return -1;
    }
    case 2: return passable() ? 0 : 1;
    // The answer is inverted: 0 means passable and 1 blocked.
    case 3: return passable() && map.FreeOfBlockingEvents(x, y, half) ? 0 : 1;
    case 4: return AdjustedTile(first_tile(qx, qy), map);
    case 5: case 6: case 7: return AdjustedTile(map.TileAt(query - 5, qx, qy), map);
    case 8: case 9: case 10: {
      const int32_t layer = query - 8;
      if (half) return map.TagOf(map.TileAt(layer, x, y));
      // A whole tile is judged by the two quarters of its lower half, and the larger tag wins. For
      // x 3 and y 4 these are the half-tile positions (7, 9) and (6, 9).
      const int32_t below_right = map.TagOf(map.TileAt(layer, Coordinate(int64_t{qx} + 1), Coordinate(int64_t{qy} + 1)));
      const int32_t below = map.TagOf(map.TileAt(layer, qx, Coordinate(int64_t{qy} + 1)));
      return std::max(below_right, below);
    }
    case 11: case 12: case 13: case 14: case 15: case 16: {
      for (int32_t layer = 2; layer >= 0; --layer) {
        const int32_t tile = map.TileAt(layer, qx, qy);
        // Layers whose tile lies outside 1 to 31 are skipped, so the topmost layer with such a
        // tile answers, and -1 means none has one.
        if (tile >= 1 && tile <= 31) {
          const int32_t quarter = map.AutoTileQuarter(query - 11, tile, qx, qy, layer, half);
          return query == 16 ? AdjustedTile(quarter, map) : quarter;
        }
      }
      return -1;
    }
    case 17: case 18: case 19: {
      const int32_t flags = map.FlagsOf(map.TileAt(query - 17, qx, qy));
      // -1 must leave before the packing, which would turn its set bits into 31.
      if (flags == -1) return -1;
      // Flag bits 4, 8, 9, 6 and 7 are gathered into result bits 0 to 4. Flags with bits 4 and 6
      // set give 1 + 8 = 9.
      return ((flags >> 4) & 1) | (((flags >> 8) & 1) << 1) | (((flags >> 9) & 1) << 2) | (((flags >> 6) & 1) << 3) |
             (((flags >> 7) & 1) << 4);
    }
    default: return 0;
  }
}

// The first field of /proc/self/statm that is the resident size, in megabytes.
int32_t WorkingSetMegabytes() {
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  long long size = 0, resident = 0;
  const int read = std::fscanf(file, "%lld %lld", &size, &resident);
  std::fclose(file);
  if (read != 2) return 0;
  // The resident size is counted in pages: 25600 pages of 4096 bytes make 100 megabytes.
  return static_cast<int32_t>(resident * sysconf(_SC_PAGESIZE) / 1048576);
}

// MemAvailable of /proc/meminfo in megabytes.
int32_t AvailableMemoryMegabytes() {
  const uint64_t megabytes = AvailableMemoryBytes() / 1048576;
  return megabytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(megabytes);
}

int32_t EventUnderMouse() {
  MapQueries& map = *GetEventNeighbours().map;
  EventWorld& world = *GetEventNeighbours().world;
  const int64_t t = TileSize();
  const int64_t width = int64_t{map.Width()} * t;
  const int64_t height = int64_t{map.Height()} * t;
  if (width <= 0 || height <= 0) return -1;
  const MapScroll scroll = world.Scroll();
  const InputState& input = GetInputState();
  int32_t found = -1;
  for (const int32_t id : world.EventIds()) {
    // Scroll and event positions are divided by 4 to match the mouse's pixels. The map size is
    // added before the remainder so that a small negative sum wraps to the far edge.
    const int64_t dx = (scroll.x / 4 + input.mouse_x + width) % width - map.PixelX(id) / 4;
    const int64_t dy = (scroll.y / 4 + input.mouse_y + height) % height - map.PixelY(id) / 4;
    // Events that do not take the whole cell are hit in its lower half alone. With 32-pixel tiles
    // dy must be 16 to 31, or 0 to 31 for a whole-cell event. Where events overlap, the lowest id
    // wins.
    const int64_t lift = map.WholeCell(id) ? t / 2 : 0;
    if (dx >= 0 && dx < t && dy >= t / 2 - lift && dy < t && (found < 0 || id < found)) found = id;
  }
  return found;
}

int32_t SystemItem(int32_t item, const EventInterpreter& interpreter) {
  EventNeighbours& neighbours = GetEventNeighbours();
  MapQueries& map = *neighbours.map;
  SoundOperations& sound = *neighbours.sound;
  const InputState& input = GetInputState();
  switch (item) {
    case 0: {
      // While a transfer is pending, its destination is reported instead of the current map.
      const int32_t pending = map.PendingTransferMap();
      return pending >= 0 ? pending : GetVariableWorld().CurrentMapId();
    }
    case 1: case 2: {
      const int32_t kind = item - 1;
      const int32_t id = sound.CurrentId(kind);
      return id < sound.TableSize(kind) ? id : -1;
    }
    case 3: return sound.PositionMs(kSoundMusic);
    case 4: return sound.PositionMs(kSoundBackground);
    case 5: return sound.LengthMs(kSoundMusic);
    case 6: return sound.LengthMs(kSoundBackground);
    case 7: case 8: case 9: {
      static constexpr MouseButtonIndex kButtons[3] = {kMouseIndexLeft, kMouseIndexRight, kMouseIndexMiddle};
      const size_t button = kButtons[item - 7];
      // A fresh press is tested before a hold, so a button with both flags set gives 2.
      if (input.mouse_pressed[button] != 0) return 2;
      return input.mouse_held[button] != 0 ? 1 : 0;
    }
    case 10: return input.wheel;
    case 11: return input.mouse_dx;
    case 12: return input.mouse_dy;
    case 13: return EventUnderMouse();
    case 14: return interpreter.mapEventId;
    case 15: return map.Width();
    case 16: return map.Height();
    case 17: return interpreter.commonEventId;
    case 18: case 19: {
      const EventInterpreter* running = GetSystemState().main_interpreter.get();
      if (running == nullptr || !running->Running()) return -1;
      while (running->child != nullptr && running->child->Running()) running = running->child.get();
      // Adding 500000 keeps common events apart from map events: common event 12 gives 500012.
      if (item == 18) return running->commonEventId == -1 ? running->mapEventId : running->commonEventId + 500000;
      return running->mapEventId != -1 || running->commonEventId != -1 ? running->line : -1;
    }
    case 20: return input.raw_mouse_x;
    case 21: return input.raw_mouse_y;
    case 22: return WorkingSetMegabytes();
    case 23: return AvailableMemoryMegabytes();
    case 24: {
      static constexpr int32_t kRegions[11] = {1, 1, 6, 5, 4, 2, 3, 0, 0, 0, 5};
      // The option's low byte is read as signed and its last two digits pick the entry: 102 leaves
      // 2 and gives 6, while 200 becomes -56 and gives 0.
      const int32_t remainder = static_cast<int8_t>(GameOption(kOptionFontRegion)) % 100;
      return remainder >= 0 && remainder <= 10 ? kRegions[remainder] : 0;
    }
    case 25: return map.TileSetNumber();
    case 26: return static_cast<int32_t>(neighbours.world->EventIds().size());
    default: return 0;
  }
}

// The basic-key bits of the virtual input and the input enable, with their gates.
constexpr struct {
  // Bit 3 has no entry, so both input commands ignore it.
  int32_t bit;
  InputGate gate;
} kBasicKeys[] = {{0, kGateConfirm}, {1, kGateCancel}, {2, kGateSub},  {4, kGateDown},
                  {5, kGateLeft},    {6, kGateRight},  {7, kGateUp}};

// Key codes start at 100, and codes outside 100 to 355 land on the first or last key. The
// subtraction is done in 64 bits so that a very small code cannot overflow.
size_t KeyIndex(int32_t code) { return static_cast<size_t>(std::clamp<int64_t>(int64_t{code} - 100, 0, 255)); }

}  // namespace

void EventInterpreter::CmdVariablePlus() {
  const EventCommand& command = *currentCommand;
  int32_t target = command.Argument(1);
  const int32_t word = command.Argument(2);
  int64_t current = ValueOf(target);
  // With this bit the variable holds the number of the real target, which is then read afresh. A
  // value of 5 names 2000005, while 1100003 is used as it stands.
  if ((word & 0x10) != 0) {
    const int32_t named = static_cast<int32_t>(current);
    target = named < 1000000 ? 2000000 + named : named;
    current = ValueOf(target);
  }
  int64_t source = 0;
  switch ((word >> 12) & 15) {
    // The character id passes through ValueOf, but the property number is taken as written.
    case 1: source = CharacterProperty(ValueOf(command.Argument(3)), command.Argument(4), mapEventId); break;
    case 2:
      source = PositionQuery((word >> 16) & 0xFF, ValueOf(command.Argument(3)), ValueOf(command.Argument(4)),
                             (word & 0x20) != 0);
      break;
    case 3: source = SystemItem(command.Argument(3), *this); break;
    case 4: {
      PictureOperations& pictures = *GetEventNeighbours().pictures;
      const int32_t number = ValueOf(command.Argument(3));
      const int32_t property = command.Argument(4);
      if (pictures.HasPicture(number)) {
        source = pictures.CurrentValue(number, property);
      } else {
        // A missing picture gives -1, except for property 9, where it gives 0.
        source = property == 9 ? 0 : -1;
      }
      break;
    }
    default: return;
  }
  // The refresh is requested before the operation is looked at, so an unknown operation still
  // causes it although nothing is stored.
  GetEventNeighbours().world->RequestPageRefresh();
  int64_t result = 0;
  switch ((word >> 8) & 15) {
    case 0: result = source; break;
    case 1: result = std::clamp(current + source, -kPlusLimit, kPlusLimit); break;
    case 2: result = std::clamp(current - source, -kPlusLimit, kPlusLimit); break;
    // The product is formed in 64 bits before it is limited: 50000 times 50000 is 2500000000 and
    // ends at 2000000000.
    case 3: result = std::clamp(current * source, -kPlusLimit, kPlusLimit); break;
    // A divisor of 0 counts as 1, so 7 divided by 0 gives 7 and the remainder below gives 0.
    case 4: result = current / (source == 0 ? 1 : source); break;
    case 5: result = current % (source == 0 ? 1 : source); break;
    case 6: result = std::max(current, source); break;
    case 7: result = std::min(current, source); break;
    case 8: result = source < 0 ? -source : source; break;
    default: return;
  }
  // The narrow limit applies after the operation, so it also covers plain assignment, minimum and
  // maximum.
  if ((word & 1) != 0) result = std::clamp(result, -kPlusNarrowLimit, kPlusNarrowLimit);
  StoreValue(target, Saturated(result));
}

void EventInterpreter::CmdVirtualInput() {
  const EventCommand& command = *currentCommand;
  const uint32_t word = static_cast<uint32_t>(command.Argument(1));
  InputState& input = GetInputState();
  // The top four bits choose basic keys, a keyboard key or the mouse. An unknown kind returns
  // before simulated_input_set is raised.
  switch (word >> 28) {
    case 0:
      for (const auto& key : kBasicKeys) {
        if ((word >> key.bit) & 1) input.simulated_buttons[key.gate] = 1;
      }
      break;
    case 1: input.simulated_keys[KeyIndex(ValueOf(command.Argument(2)))] = 1; break;
    case 2:
      if (word & 1) input.simulated_mouse[kSimulatedLeft] = 1;
      if (word & 2) input.simulated_mouse[kSimulatedRight] = 1;
      if (word & 4) input.simulated_mouse[kSimulatedMiddle] = 1;
      if (word & 8) {
        input.simulated_mouse_x = ValueOf(command.Argument(2));
        input.simulated_mouse_y = ValueOf(command.Argument(3));
      }
      // The wheel amount comes from argument 2, the same one that carries the x position.
      if (word & 16) {
        input.simulated_wheel = ValueOf(command.Argument(2));
        input.simulated_wheel_set = 1;
      }
      break;
    default: return;
  }
  input.simulated_input_set = 1;
}

void EventInterpreter::CmdInputEnable() {
  const EventCommand& command = *currentCommand;
  const uint32_t word = static_cast<uint32_t>(command.Argument(1));
  InputState& input = GetInputState();
  if ((word >> 28) == 0) {
    const bool player_only = (word & 0x100) != 0;
    const bool entirely = (word & 0x200) != 0;
    for (const auto& key : kBasicKeys) {
      if (((word >> key.bit) & 1) == 0) continue;
      // Neither bit lets everyone use the key, 0x100 shuts out the player alone, and 0x200 clears
      // both flags. Keys whose bit is not set keep their state.
      input.button_allowed[key.gate] = entirely ? 0 : 1;
      input.player_may_use[key.gate] = player_only || entirely ? 0 : 1;
    }
    return;
  }
  if ((word >> 28) != 1) return;
  // The bit means off, so a word without it enables.
  const uint8_t on = (word & 0x100) != 0 ? 0 : 1;
  switch (word & 15) {
    case 0:
      // The raw argument is compared before ValueOf, so a written -1 stands for the whole
      // keyboard, while a variable holding -1 would be clamped to the first key.
      if (command.Argument(2) == -1) {
        input.key_allowed.fill(on);
      } else {
        input.key_allowed[KeyIndex(ValueOf(command.Argument(2)))] = on;
      }
      break;
    case 1: input.mouse_allowed = on; break;
    case 2: input.pad_allowed = on; break;
    case 3:
      input.key_allowed.fill(on);
      input.mouse_allowed = on;
      input.pad_allowed = on;
      break;
    default: break;
  }
}

}  // namespace engine
