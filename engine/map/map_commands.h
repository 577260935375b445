#pragma once
// The event commands that work on the map world: the transfer (130), the move route (201), the
// chip passage setting (240), the tile set change (241), the tile rectangle (242), the party
// (270), the screen shake (280) and the scroll (281). RegisterMapCommands puts them into
// the dispatcher's table; the program does so once, before any list runs.
#include <array>
#include <cstdint>

namespace engine {

class EventInterpreter;
class Game_Character;

void RegisterMapCommands();

// The character an interpreter names by id (resolved with ValueOf): -1 the map event that runs
// the list, -2 the player, -3 to -7 the followers, 0 and up a map event; null when absent.
Game_Character* CharacterById(EventInterpreter& interpreter, int32_t id);

bool CmdTransfer(EventInterpreter& interpreter);
bool CmdMoveRoute(EventInterpreter& interpreter);
bool CmdChipSetting(EventInterpreter& interpreter);
bool CmdChangeTileSet(EventInterpreter& interpreter);
bool CmdSetTiles(EventInterpreter& interpreter);
bool CmdShake(EventInterpreter& interpreter);
bool CmdParty(EventInterpreter& interpreter);
bool CmdScroll(EventInterpreter& interpreter);

// The auto-tile shape code of a cell from the same-tile flags of its 3 x 3 neighbourhood
// (index column + 3 x row, row 0 above, column 0 to the left): four quarter digits, top-left,
// top-right, bottom-left, bottom-right.
int32_t AutoTilePattern(const std::array<bool, 9>& same);

}  // namespace engine
