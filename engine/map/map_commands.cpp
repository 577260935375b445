/*
 * Carries out the event commands that change the map and its characters: transfers, move routes,
 * tiles, the party line-up, scrolling and shaking. RegisterMapCommands ties the handlers to their
 * command codes. A handler takes its command from the interpreter, turns arguments into numbers
 * with ValueOf and writes to the map state, the characters or the scene state. A player transfer
 * and a tile set change are left in the scene state as requests. Returning true ends the command,
 * even when its target or range is invalid; only a player transfer that has to wait returns false
 * and is tried again.
 */
#include "engine/map/map_commands.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/data/tile_set.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/map/game_player.h"
#include "engine/map/map_event.h"
#include "engine/map/map_state.h"
#include "engine/map/map_switches.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"

namespace engine {

namespace map_commands_detail {

// Compared with the raw argument, before ValueOf: the player goes to a position stored in the
// system database.
constexpr int32_t kPlayerFromDatabase = -10001;
// A transfer target that resolves to this value or less names nobody, and the command ends without
// effect.
constexpr int32_t kNoOneBelow = -1000;
// From this editor version on, CmdMoveRoute resolves the route's arguments itself; the chip
// numbers read from variables depend on it too.
constexpr int32_t kRoutesResolvedVersion = 230;
// An auto tile cell holds (chip + 1) × this unit plus a four-digit pattern, so dividing by the
// unit gives the chip plus 1, and 0 for a plain chip.
constexpr int32_t kStoredCellUnit = 100000;
constexpr int32_t kFirstPlainChip = 32;
// Ids below this are literals.
constexpr int32_t kFirstVariableId = 1000000;

const EventCommand& Current(EventInterpreter& interpreter) { return *interpreter.currentCommand; }

// A position of the transfer request in half tiles: value × unit, held to the int32 range (the
// map change then brings it onto the map).
int32_t HalfTiles(int32_t value, int32_t unit) {
  // The product is formed in 64 bits, so 2000000000 × 2 ends at INT32_MAX instead of overflowing.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} * unit, INT32_MIN, INT32_MAX));
}

// The member of party slot 1 to 6: the player, then followers 1 to 5; null without a player.
Game_Character* PartySlot(int32_t slot) {
  Game_Player* player = CurrentPlayer();
  if (player == nullptr || slot < 1 || slot > 6) return nullptr;
  return slot == 1 ? static_cast<Game_Character*>(player) : &player->follower(slot - 2);
}

}  // namespace map_commands_detail

// Resolves the id first, so a variable may name the character. Values from -2 down are party
// members, -1 is the event running the command, and the rest are event ids. The result can be
// null, for instance for -1 when the interpreter belongs to no map event, so callers must check
// it.
Game_Character* CharacterById(EventInterpreter& interpreter, int32_t id) {
  const int32_t v = interpreter.ValueOf(id);
  MapState& map = CurrentMapState();
  if (v <= -2) return map.PartyCharacter(v);
  if (v == -1) return interpreter.mapEventId == -1 ? nullptr : map.FindEvent(interpreter.mapEventId);
  return map.FindEvent(v);
}

// ---------------------------------------------------------------------------------------------
// Transfer (130).

bool CmdTransfer(EventInterpreter& interpreter) {
  using namespace map_commands_detail;
  const EventCommand& command = Current(interpreter);
  const bool options = command.arguments.size() >= 6;
  const int32_t word = options ? command.Argument(5) : 0;
  // The raw argument is tested before it is resolved because the numbers differ in meaning: a
  // literal -2 is the event running the command, while a -2 that comes out of ValueOf is the
  // player.
  const int32_t a = command.Argument(1);
  bool player = false;
  bool through_value = false;
  int32_t character = 0;
  if (a == kPlayerFromDatabase || a == -1) {
    player = true;
  } else if (a == -2) {
    character = -1;
  } else {
    const int32_t v = interpreter.ValueOf(a);
    if (v <= kNoOneBelow) return true;
    player = v == -2;
    through_value = player;
    character = v;
  }
  SceneState& scene = GetSceneState();
  if (!player) {
    Game_Character* c = CharacterById(interpreter, character);
    if (c == nullptr) return true;
    // Other characters are placed at once on the current map; bit 0 of the option word is handed
    // on with the unscaled position.
    c->PlaceAt(interpreter.ValueOf(command.Argument(2)), interpreter.ValueOf(command.Argument(3)), word & 1);
  } else {
    // One map change at a time: a second player transfer waits until the first has been made.
    if (scene.transfer_request[0] != 0 || scene.transition_running != 0) return false;
    // Nothing has been written up to here, so a waiting command can be run again from its start.
    // Entry 0 marks the request as pending, entry 1 is the map and entries 2 and 3 are the
    // position in half tiles.
    scene.transfer_request[0] = 1;
    if (a == kPlayerFromDatabase) {
      Database& positions = SystemDatabase();
      const int32_t d = interpreter.ValueOf(command.Argument(2));
      // Fields 0, 1 and 2 of the database row are map, x and y. Each stored number goes through
      // ValueOf again, so it may itself refer to a variable; the position counts in whole tiles.
      scene.transfer_request[1] = interpreter.ValueOf(positions.GetNumber(7, d, 0));
      scene.transfer_request[2] = HalfTiles(interpreter.ValueOf(positions.GetNumber(7, d, 1)), 2);
      scene.transfer_request[3] = HalfTiles(interpreter.ValueOf(positions.GetNumber(7, d, 2)), 2);
    } else {
      // A player named through a value stays on the current map, whatever the map argument says.
      const bool current = command.Argument(4) == -1 || through_value;
      scene.transfer_request[1] = current ? CurrentMapState().mapId : interpreter.ValueOf(command.Argument(4));
      // With bit 0 set the arguments already count half tiles. An x of 7 becomes 14 without the
      // bit and stays 7 with it.
      const int32_t unit = options ? 2 - (word & 1) : 2;
      scene.transfer_request[2] = HalfTiles(interpreter.ValueOf(command.Argument(2)), unit);
      scene.transfer_request[3] = HalfTiles(interpreter.ValueOf(command.Argument(3)), unit);
    }
    // The player keeps the facing it has now through the map change, and the next command runs
    // after the map change of the next frame step.
    const Game_Player* facing = CurrentPlayer();
    scene.transfer_direction = facing != nullptr ? facing->direction : 2;
    interpreter.waitFrames = 1;
  }
  // Commands with fewer than six arguments have no option word and so start no transition.
  if (!options) return true;
  const int32_t mode = (word >> 4) & 15;
  if (mode == 2) scene.capture_request = 1;
  // The screen is captured before the run starts. While a message is shown or another transition
  // runs, neither happens, but the transfer itself still goes ahead.
  if ((mode == 1 || mode == 2) && scene.message_shown == 0 && scene.transition_running == 0) {
    CaptureTransitionScreen();
    StartTransitionRun();
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Move route (201).

bool CmdMoveRoute(EventInterpreter& interpreter) {
  using namespace map_commands_detail;
  const EventCommand& command = Current(interpreter);
  Game_Character* c = CharacterById(interpreter, command.Argument(1));
  // A command that carries no route has nothing to hand over.
  if (c == nullptr || command.move_route.empty()) return true;
  // Works on a copy: the command keeps its unresolved arguments, so the next run reads the
  // variables afresh.
  MoveRoute route = command.move_route.front();
  // Keeps the unresolved id of the character to wait for, not the pointer.
  if ((route.options[5] & 4) != 0) interpreter.waitCharacter = command.Argument(1);
  if (EditorVersion() >= kRoutesResolvedVersion) {
    for (MoveCommand& step : route.commands) {
      // For these two opcodes argument 0 must stay as it is, since resolving it would replace the
      // reference by its value. Their later arguments are resolved twice, so a variable holding
      // another variable's id yields that second variable's value.
      const bool writes_variable = step.opcode == 28 || step.opcode == 55;
      for (size_t k = 0; k < step.arguments.size(); ++k) {
        int32_t& argument = step.arguments[k];
        if (!writes_variable) {
          argument = interpreter.ValueOf(argument);
        } else if (k > 0) {
          argument = interpreter.ValueOf(interpreter.ValueOf(argument));
        }
      }
    }
  }
  c->SetMoveRoute(route);
  // Must follow SetMoveRoute, so that the step taken right away belongs to the new route.
  if (map_switches::ImmediateRoutes()) c->StepMoveRoute();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Tile rectangle (242).

int32_t AutoTilePattern(const std::array<bool, 9>& same) {
  // A quarter looks at the two sides it touches; the diagonal counts only when both match. If only
  // the left neighbour matches, the left quarters get 2 and the result is 2020; if all match it is
  // 4444.
  const auto digit = [](bool vertical, bool horizontal, bool diagonal) {
    if (vertical && horizontal) return diagonal ? 4 : 3;
    if (vertical) return 1;
    if (horizontal) return 2;
    return 0;
  };
  const bool up = same[1], down = same[7], left = same[3], right = same[5];
  return 1000 * digit(up, left, same[0]) + 100 * digit(up, right, same[2]) + 10 * digit(down, left, same[6]) +
         digit(down, right, same[8]);
}

// Paints a rectangle with one chip, then refits the auto tile patterns along its border and in the
// ring of cells around it. Coordinates are 64-bit, so adding sizes cannot overflow before
// clipping.
bool CmdSetTiles(EventInterpreter& interpreter) {
  using namespace map_commands_detail;
  const EventCommand& command = Current(interpreter);
  MapState& map = CurrentMapState();
  const int32_t layer = interpreter.ValueOf(command.Argument(1));
  const int64_t x = interpreter.ValueOf(command.Argument(2));
  const int64_t y = interpreter.ValueOf(command.Argument(3));
  int64_t width = interpreter.ValueOf(command.Argument(4));
  int64_t height = interpreter.ValueOf(command.Argument(5));
  const int32_t chip_argument = command.Argument(6);
  int32_t chip = 0;
  // A literal chip number goes through ConvertChipNumber. One read from a variable is taken as it
  // is, except that under the older numbering values from 16 up move by 16, so 20 becomes 36.
  if (chip_argument < kFirstVariableId) {
    chip = ConvertChipNumber(interpreter.ValueOf(chip_argument));
  } else {
    chip = interpreter.ValueOf(chip_argument);
    if ((EditorVersion() < kRoutesResolvedVersion || GetBasicData().utf8 != 1) && chip >= 16) chip += 16;
  }
  const int64_t w = map.Width(), h = map.Height();
  if (layer < 1 || layer > 3 || chip < 0 || static_cast<size_t>(chip) >= map.tileFlags.size()) return true;
  // The start cell must lie on the map; only the right and lower sides are clipped below.
  if (x < 0 || x >= w || y < 0 || y >= h) return true;
  const size_t cells = static_cast<size_t>(w * h);
  const auto& cells_of_layer = map.mapData.layers[static_cast<size_t>(layer - 1)];
  if (cells_of_layer.size() < cells) return true;  // a map without this layer's cells
  width = std::min(width, w - x);
  height = std::min(height, h - y);
  const auto cell = [&](int64_t i, int64_t j) -> int32_t& {
    return map.mapData.Cell(layer - 1, static_cast<int32_t>(i), static_cast<int32_t>(j));
  };
  // Chip 16 is stored as 1704444, an auto tile with all neighbours matching, and chip 40 as plain
  // 8.
  const int32_t painted = chip < kFirstPlainChip ? (chip + 1) * kStoredCellUnit + 4444 : chip - kFirstPlainChip;
  for (int64_t i = x; i < x + width; ++i) {
    for (int64_t j = y; j < y + height; ++j) cell(i, j) = painted;
  }
  for (int64_t i = std::max<int64_t>(x - 1, 0); i < std::min(x + width + 1, w); ++i) {
    for (int64_t j = std::max<int64_t>(y - 1, 0); j < std::min(y + height + 1, h); ++j) {
      // Cells further inside are surrounded by the painted chip alone, so the 4444 they were given
      // already fits.
      const bool edge = i <= x || i >= x + width - 1 || j <= y || j >= y + height - 1;
      const int32_t a = cell(i, j) / kStoredCellUnit;
      // Skips plain chips (0) and auto tile chip 0 (1), which take no border pattern here.
      if (!edge || a <= 1) continue;
      std::array<bool, 9> same{};
      for (int64_t row = 0; row < 3; ++row) {
        for (int64_t column = 0; column < 3; ++column) {
          const int64_t ni = i + column - 1, nj = j + row - 1;
          const bool outside = ni < 0 || ni >= w || nj < 0 || nj >= h;
          // Beyond the map counts as the same chip, so an auto tile runs on over the map's edge
          // without a border.
          same[static_cast<size_t>(column + 3 * row)] = outside || cell(ni, nj) / kStoredCellUnit == a;
        }
      }
      // Only the pattern part changes. The quotient compared above stays the same, so cells can be
      // rewritten in place in any order.
      cell(i, j) = a * kStoredCellUnit + AutoTilePattern(same);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Party (270).

bool CmdParty(EventInterpreter& interpreter) {
  using namespace map_commands_detail;
  const EventCommand& command = Current(interpreter);
  Game_Player* player = CurrentPlayer();
  if (player == nullptr) return true;
  SystemState& system = GetSystemState();
  // Runs for every operation, even one that is then rejected for its slot: the followers' shown
  // image is reset and their party byte takes the system's current value.
  for (int k = 0; k < kFollowerCount; ++k) {
    Game_Character& f = player->follower(k);
    f.imageShown = -1;
    if (f.pageExtras.empty()) f.pageExtras.resize(1, 0);
    f.pageExtras[0] = static_cast<uint8_t>(system.party_value);
  }
  const int32_t word = command.Argument(1);
  const int32_t operation = word & 15;
  int32_t slot = 0;
  // Only operations 0 to 2 address a slot. The check is also what lets the member lambda below
  // dereference PartySlot, which gives null outside 1 to 6.
  if (operation <= 2) {
    slot = interpreter.ValueOf(command.Argument(2));
    if (slot < 1 || slot > 6) {
      const bool low = slot < 1;
      DataServices& services = GetDataServices();
      services.ReportError(MessageCatalog::TextUtf8(low ? "キャラ操作エラー：「0」人目以下の値が指定されました"
                                                        : "キャラ操作エラー：「7」人目以上の値が指定されました"),
                            MessageCatalog::TextUtf8(low ? "この指定は「1」人目以上でなければなりません"
                                                        : "この指定は「6」人目以下でなければなりません"),
                            services.ErrorLocation());
      return true;
    }
  }
  std::string name;
  if (operation >= 1 && operation <= 3) {
    if ((word & 0x100) == 0) {
      name = command.strings.empty() ? std::string() : command.strings[0];
    } else {
      name = interpreter.StringOf(command.Argument(3));
      // If the argument gives no string, its value is tried as the string's id, which allows a
      // variable to name the string.
      if (name == "<<ERROR>>") name = interpreter.StringOf(interpreter.ValueOf(command.Argument(3)));
    }
    name = CollapseBackslashes(name);
  }
  const auto member = [](int32_t k) -> Game_Character& { return *PartySlot(k); };
  switch (operation) {
    case 0: member(slot).SetGraphicFile(std::string()); break;
    case 1:
      // Goes from the back so that each name is read before it is overwritten. For slot 3, 5 moves
      // to 6, 4 to 5 and 3 to 4; the name in slot 6 drops out.
      for (int32_t k = 6; k > slot; --k) member(k).SetGraphicFile(member(k - 1).graphicFile);
      member(slot).SetGraphicFile(name);
      break;
    case 2: member(slot).SetGraphicFile(name); break;
    case 3:
      for (int32_t k = 1; k <= 6; ++k) {
        if (member(k).graphicFile == name) member(k).SetGraphicFile(std::string());
      }
      break;
    case 4:
      switch ((word >> 4) & 15) {
        case 0: {
          // Closes gaps while keeping the order: A, empty, B becomes A, B, empty. The names are
          // copied first because the slots are overwritten while the list is read.
          std::vector<std::string> present;
          for (int32_t k = 1; k <= 6; ++k) {
            if (!member(k).graphicFile.empty()) present.push_back(member(k).graphicFile);
          }
          if (present.empty()) break;
          for (int32_t k = 1; k <= 6; ++k) {
            member(k).SetGraphicFile(static_cast<size_t>(k) <= present.size() ? present[static_cast<size_t>(k - 1)] : std::string());
          }
          break;
        }
        case 1:
          for (int32_t k = 1; k <= 6; ++k) member(k).SetGraphicFile(std::string());
          break;
        case 2: player->GatherFollowers(); break;
        case 3: player->lockstep = 1; player->lockstepDirection = 0; break;
        case 4: player->lockstep = 0; player->lockstepDirection = 0; break;
        case 5: case 6:
          for (int32_t k = 1; k <= 6; ++k) member(k).opacity = ((word >> 4) & 15) == 5 ? 0 : 255;
          break;
        case 7:
          // Sub-operation 7 stores the six names, empty ones included, and 8 brings them back;
          // slots without a stored entry are emptied.
          system.party_names.assign(6, std::string());
          for (int32_t k = 1; k <= 6; ++k) system.party_names[static_cast<size_t>(k - 1)] = member(k).graphicFile;
          break;
        case 8:
          for (int32_t k = 1; k <= 6; ++k) {
            const size_t entry = static_cast<size_t>(k - 1);
            member(k).SetGraphicFile(entry < system.party_names.size() ? system.party_names[entry] : std::string());
          }
          break;
        case 9: system.party_byte = 1; break;
        case 10: system.party_byte = 0; break;
        default: break;
      }
      break;
    default: break;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Scroll (281).

bool CmdScroll(EventInterpreter& interpreter) {
  const EventCommand& command = map_commands_detail::Current(interpreter);
  MapState& map = CurrentMapState();
  const int32_t word = command.Argument(1);
  const int32_t mode = word & 15;
  const int32_t speed = (word >> 4) & 15;
  const int64_t t = TileSize();
  const auto clamp32 = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  if (mode == 0) {
    // Scroll values count four units per pixel. Bit 0x200 makes the arguments pixels instead of
    // tiles; with 16-pixel tiles, 3 tiles are 192 units.
    const int64_t unit = (word & 0x200) != 0 ? 4 : t * 4;
    map.StartScroll(clamp32(unit * interpreter.ValueOf(command.Argument(2))),
                    clamp32(unit * interpreter.ValueOf(command.Argument(3))), speed);
  } else if (mode == 1) {
    const Game_Character* player = map.PartyCharacter(-2);
    const SystemState& system = GetSystemState();
    const int64_t gx = player != nullptr ? player->gridX : 0, gy = player != nullptr ? player->gridY : 0;
    const auto target = [t](int64_t grid, int64_t screen, int64_t offset, bool loops, int64_t tiles, int64_t view) {
      // Centres the player. The grid counts half tiles, so (grid + 1) × t is twice the pixel
      // position of the player's middle. With t 16, grid 20, a 320-pixel screen and no offset this
      // is (336 - 320) × 2 = 32 units, or 8 pixels.
      const int64_t value = ((grid + 1) * t - screen - 2 * offset) * 2;
      if (loops) return value;
      const int64_t upper = (tiles - view) * t * 4;
      // The outer max comes last so that a map smaller than the view, whose upper limit is
      // negative, stays at 0.
      return std::max<int64_t>(0, std::min(value, upper));
    };
    const int64_t tx = target(gx, MapState::ScreenPixelWidth(), system.scroll_values[0], map.loopX != 0, map.Width(), 20);
    const int64_t ty = target(gy, MapState::ScreenPixelHeight(), system.scroll_values[1], map.loopY != 0, map.Height(), 15);
    // StartScroll takes a distance, so the current scroll position is subtracted from the target.
    map.StartScroll(clamp32(tx - map.scrollX), clamp32(ty - map.scrollY), speed);
  } else if (mode == 2) {
    map.scrollLocked = true;
  } else if (mode == 3) {
    map.scrollLocked = false;
  }
  if (mode == 0 || mode == 1) interpreter.waitScroll = (word & 0x100) != 0;
  return true;
}

// The passage setting of one chip, or every chip back to the tile set's own.
bool CmdChipSetting(EventInterpreter& interpreter) {
  using namespace map_commands_detail;
  const EventCommand& command = Current(interpreter);
  MapState& map = CurrentMapState();
  constexpr int32_t kRestoreAll = -1000000;
  if (command.Argument(1) == kRestoreAll) {
    map.tileFlags = map.tileSetFlags;
  } else {
    int32_t chip = interpreter.ValueOf(command.Argument(1));
    // Same chip numbering rule as in CmdSetTiles; the two must stay in step to address the same
    // chip.
    if (command.Argument(1) < kFirstVariableId) {
      chip = ConvertChipNumber(chip);
    } else if ((EditorVersion() < kRoutesResolvedVersion || GetBasicData().utf8 != 1) && chip >= 16) {
      chip += 16;
    }
    if (chip >= 0 && static_cast<size_t>(chip) < map.tileFlags.size()) {
      map.tileFlags[static_cast<size_t>(chip)] = command.Argument(2);
    }
  }
  // Set even when the chip was out of range and no setting changed.
  GetSceneState().tile_set_change_request = 1;
  return true;
}

// The map takes another tile set: its images, tags and passage settings.
bool CmdChangeTileSet(EventInterpreter& interpreter) {
  const int32_t number = interpreter.ValueOf(map_commands_detail::Current(interpreter).Argument(1));
  // An unknown number leaves the current tile set in place and raises no change request.
  if (number < 0 || static_cast<size_t>(number) >= GetTileSetList().sets.size()) return true;
  CurrentMapState().UseTileSet(number);
  GetSceneState().tile_set_change_request = 1;
  return true;
}

// Shakes the map along one axis (power and speed powers of two, for a number of frames), or
// stops both.
bool CmdShake(EventInterpreter& interpreter) {
  const EventCommand& command = map_commands_detail::Current(interpreter);
  const int32_t flags = command.Argument(1);
  const int32_t kind = flags & 0xF00;
  MapState& map = CurrentMapState();
  if (kind == 0 || kind == 0x100) {
    const int64_t frames = int64_t{interpreter.ValueOf(command.Argument(2))} + 1;
    // For flags 0x123 the kind is 0x100, the horizontal axis, with power 1 << 3 = 8 and speed 1 <<
    // 2 = 4.
    const int32_t power = 1 << (flags & 15), speed = 1 << ((flags >> 4) & 15);
    const int32_t duration = static_cast<int32_t>(std::clamp<int64_t>(frames, INT32_MIN, INT32_MAX));
    if (kind == 0) {
      map.shakePowerY = power;
      map.shakeSpeedY = speed;
      map.shakeFramesY = duration;
      map.shakeSignY = 1;
    } else {
      map.shakePowerX = power;
      map.shakeSpeedX = speed;
      map.shakeFramesX = duration;
      map.shakeSignX = 1;
    }
  } else if (kind == 0x200) {
    // Only the frame counters are cleared; power, speed and sign keep their last values.
    map.shakeFramesX = map.shakeFramesY = 0;
  }
  return true;
}

void RegisterMapCommands() {
  RegisterCommandHandler(240, CmdChipSetting);
  RegisterCommandHandler(241, CmdChangeTileSet);
  RegisterCommandHandler(280, CmdShake);
  RegisterCommandHandler(130, CmdTransfer);
  RegisterCommandHandler(201, CmdMoveRoute);
  RegisterCommandHandler(242, CmdSetTiles);
  RegisterCommandHandler(270, CmdParty);
  RegisterCommandHandler(281, CmdScroll);
}

}  // namespace engine
