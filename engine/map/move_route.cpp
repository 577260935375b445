// Move routes: installing a temporary route and the route interpreter with its opcode table and
// the rewriting of this character's variables in the arguments.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/data/database.h"
#include "engine/events/error_location.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/media_operations.h"
#include "engine/events/variable_store.h"
#include "engine/map/game_character.h"
#include "engine/map/map_event.h"
#include "engine/map/map_facts.h"
#include "engine/map/map_state.h"
#include "engine/map/map_switches.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_random.h"

namespace engine {

namespace move_route_detail {

// A number in this range keeps just its last digit, which picks the slot: for character 12,
// 1,100,003 becomes 1,000,123.
constexpr int32_t kSelfFirst = 1100000, kSelfLast = 1199999;
constexpr int32_t kOwnValueFirst = 9190000, kOwnValueLast = 9199999;
constexpr int32_t kCommonSelfFirst = 1600000, kCommonSelfLast = 1699999;

void Report(const char* message) { ReportError(MessageCatalog::TextUtf8(message), std::string(), ErrorLocationText()); }

// 1,000,000 + id x 10 + slot, or 9,100,000 + id x 10 + field; a huge id wraps rather than
// overflowing.
int32_t OwnId(int32_t base, int32_t id, int32_t slot) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(base) + int64_t{id} * 10 + slot));
}

// SelfRule refuses self variables for ids of -2 and below, while OwnValueRule has no such test and
// translates for them as well.
bool PartyMember(const Game_Character& c) { return c.id <= -2; }

// The self-variable rule: this character's self variable, an error on the player and the followers.
int32_t SelfRule(const Game_Character& c, int32_t v) {
  if (v < kSelfFirst || v > kSelfLast) return v;
  if (PartyMember(c)) {
    Report("[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
    return 0;
  }
  return OwnId(1000000, c.id, v % 10);
}

// The rule of this character's own values.
int32_t OwnValueRule(const Game_Character& c, int32_t v) {
  if (v < kOwnValueFirst || v > kOwnValueLast) return v;
  return OwnId(9100000, c.id, v % 10);
}

// The rewriting of a command's arguments before it runs.
int32_t RewriteArgument(const Game_Character& c, int32_t v, bool map_event_form) {
  // The command is not dropped after the report: it still runs, with 0 in place of this argument.
  if (v >= kCommonSelfFirst && v <= kCommonSelfLast) {
    Report("[動作指定]ではコモンセルフ変数を利用できません。");
    return 0;
  }
  v = SelfRule(c, v);
  // In the map event form a number from the own-value range passes through here unchanged.
  // Operations that read their argument through ValueOf or OwnValueRule translate it at that
  // point.
  return map_event_form ? v : OwnValueRule(c, v);
}

// The value of a rewritten argument, rewritten once more by both rules.
int32_t ValueOf(const Game_Character& c, int32_t v) { return GetVariableStore().GetNumber(OwnValueRule(c, SelfRule(c, v))); }

}  // namespace move_route_detail

// Puts the running route aside and starts the new one from its first command. When saved commands
// already exist, a further temporary route replaces the current one and leaves them alone, so the
// end of the last one leads back to the route saved first.
void Game_Character::SetMoveRoute(const MoveRoute& new_route) {
  if (savedRoute.commands.empty()) {
    savedRoute = route;
    savedRouteIndex = routeIndex;
  }
  route = new_route;
  routeTemporary = 1;
  routeIndex = 0;
  savedDirection = 0;
  // A wait left over from the old route would make RunRoute return before the first new command.
  routeWait = 0;
  StepMoveRoute();
}

void Game_Character::StepMoveRoute() { RunRoute(false); }

// The event form holds back during a step or jump whatever the ImmediateRoutes switch says, and it
// marks its steps as touch steps.
void Game_Event::StepMoveRoute() { RunRoute(true); }

// Runs commands until one of them turns or moves the character, a wait begins or the route ends.
// Settings take no turn of their own: with the opcodes 29, 8 and 0, the first call sets the speed
// and faces down, and the next call takes the step.
void Game_Character::RunRoute(bool map_event_form) {
  using namespace move_route_detail;
  const bool guarded = map_event_form || !map_switches::ImmediateRoutes();
  if (guarded && (jumpRemaining > 0 || IsMoving())) return;
  // The route index is a 16-bit field: commands beyond what it can count are never reached.
  const auto n = static_cast<int32_t>(std::min<size_t>(route.commands.size(), INT16_MAX));
  // An index beyond the route, or a negative one from a damaged save, runs nothing.
  if (routeIndex > n || routeIndex < 0) return;
  for (;;) {
    // Tested on each pass, so a wait set by operation 47 stops the loop before the following
    // command. This loop does not lower the count.
    if (routeWait > 0) return;
    if (routeIndex >= n) {
      // A repeating route returns here instead of looping on. An empty route, or one made of
      // settings alone, would otherwise never leave the loop. The test also comes before the
      // restoring below, so a temporary route that repeats does not give way to the saved one.
      if ((route.options[5] & 1) != 0) {
        routeIndex = 0;
        return;
      }
      if (routeTemporary) {
        routeTemporary = 0;
        std::copy(std::begin(savedRoute.options), std::end(savedRoute.options), std::begin(route.options));
        route.commands = std::move(savedRoute.commands);
        routeIndex = savedRouteIndex;
        // SetMoveRoute takes empty saved commands as the sign that nothing is put aside, and a
        // moved-from vector is not guaranteed to be empty.
        savedRoute.commands.clear();
      }
      stopTimer = 0;
      return;
    }
    // Works on a copy, so the route keeps its original numbers and they are translated afresh each
    // time the command comes up.
    MoveCommand command = route.commands[static_cast<size_t>(routeIndex)];
    for (int32_t& a : command.arguments) a = RewriteArgument(*this, a, map_event_form);
    const int32_t a0 = command.arguments.size() > 0 ? command.arguments[0] : 0;
    const int32_t a1 = command.arguments.size() > 1 ? command.arguments[1] : 0;
    const int32_t op = command.opcode;
    enum { kSetting, kTurn, kMovement } kind = kSetting;
    auto face = [&](int32_t d) {
      // A fixed direction blocks the turn, but the stop timer below restarts all the same.
      if (!fixedDirection) direction = static_cast<int16_t>(d);
      stopTimer = 0;
    };
    // The touch form of the straight, diagonal, random, approach and forward steps.
    const bool touch = map_event_form && (op <= 7 || op == 16 || op == 17 || op == 19);
    // The flag covers this one command and is taken back after the switch, so no case may return
    // from inside it.
    if (touch) SetTouchSteps(true);
    switch (op) {
      case 0: StepDown(true); kind = kMovement; break;
      case 1: StepLeft(true); kind = kMovement; break;
      case 2: StepRight(true); kind = kMovement; break;
      case 3: StepUp(true); kind = kMovement; break;
      case 4: StepDownLeft(true); kind = kMovement; break;
      case 5: StepDownRight(true); kind = kMovement; break;
      case 6: StepUpLeft(true); kind = kMovement; break;
      case 7: StepUpRight(true); kind = kMovement; break;
      case 8: face(2); kind = kTurn; break;
      case 9: face(4); kind = kTurn; break;
      case 10: face(6); kind = kTurn; break;
      case 11: face(8); kind = kTurn; break;
      case 12: face(StepFacing(1)); kind = kTurn; break;
      case 13: face(StepFacing(3)); kind = kTurn; break;
      case 14: face(StepFacing(7)); kind = kTurn; break;
      case 15: face(StepFacing(9)); kind = kTurn; break;
      case 16: StepRandom(); kind = kMovement; break;
      case 17: StepTowardPlayer(); kind = kMovement; break;
      case 18: StepAwayFromPlayer(); kind = kMovement; break;
      case 19: StepInDirection(direction, false); kind = kMovement; break;
      case 20: StepBackward(); kind = kMovement; break;
      case 21: Jump(ValueOf(*this, a0), ValueOf(*this, a1)); kind = kMovement; break;
      case 22: TurnClockwise(); kind = kTurn; break;
      case 23: TurnCounterClockwise(); kind = kTurn; break;
      case 24:
        if ((GameRandom(kGameRandomNext) & 1u) == 0) TurnClockwise(); else TurnCounterClockwise();
        kind = kTurn;
        break;
      case 25: {
        const int32_t mode = map_facts::MovementMode();
        static constexpr int32_t kStraight[4] = {8, 6, 4, 2};
        if (mode == 8) {
          const uint32_t r = GameRandom(kGameRandomNext) & 7u;
          // With eight directions, 0 to 3 pick a straight one and 4 to 7 the diagonals 1, 3, 7 and
          // 9: a 6 gives StepFacing(7). A mode other than 8 or 4 draws no random number and turns
          // nothing, yet still ends the call as a turn.
          const int32_t d = r < 4 ? kStraight[r] : StepFacing(r == 4 ? 1 : r == 5 ? 3 : r == 6 ? 7 : 9);
          if (!fixedDirection) direction = static_cast<int16_t>(d);
        } else if (mode == 4) {
          const uint32_t r = GameRandom(kGameRandomNext) & 3u;
          if (!fixedDirection) direction = static_cast<int16_t>(kStraight[r]);
        }
        kind = kTurn;
        break;
      }
      case 26: TurnTowardPlayer(); kind = kTurn; break;
      case 27: TurnAwayFromPlayer(); kind = kTurn; break;
      case 28:
        // The target by both rules again, the value by the self-variable rule only.
        GetVariableStore().SetNumber(OwnValueRule(*this, SelfRule(*this, a0)),
                                     GetVariableStore().GetNumber(SelfRule(*this, a1)));
        CurrentMapState().refreshRequest = 1;
        break;
      // Speeds, frequencies and animation speeds are stored as given and clamped where used.
      case 29: moveSpeed = static_cast<int16_t>(a0); break;
      case 30: moveFrequency = static_cast<int16_t>(a0); break;
      case 31: animSpeed = static_cast<int16_t>(a0); break;
      case 32: stepAnim = 1; break;
      case 33: stepAnim = 0; break;
      case 34: walkAnim = 1; break;
      case 35: walkAnim = 0; break;
      case 36: fixedDirection = 1; break;
      case 37: fixedDirection = 0; break;
      case 38: passThrough = 1; break;
      case 39: passThrough = 0; break;
      case 40: above = 1; break;
      case 41: above = 0; break;
      case 44: SetGraphicFile(SystemDatabase().GetText(8, ValueOf(*this, a0), 0)); break;
      // Clamped before the cast, so a large variable value cannot wrap in the 16-bit field.
      case 45: opacity = static_cast<int16_t>(std::clamp(ValueOf(*this, a0), 0, 255)); break;
      case 46:
        GetEventNeighbours().sound->Play(2, ValueOf(*this, a0), 0, 0, -1);
        break;
      case 47: routeWait = ValueOf(*this, a0); break;
      case 48: stepWidth = 1; break;
      case 49: stepWidth = 2; break;
      case 50: basePattern = 0; break;
      case 51: basePattern = 1; break;
      case 52: basePattern = 2; break;
      case 53: StepToward(1, ValueOf(*this, a0), 0); kind = kMovement; break;
      case 54: StepToward(0, ValueOf(*this, a0), ValueOf(*this, a1)); kind = kMovement; break;
      case 55: {
        const int32_t target = OwnValueRule(*this, SelfRule(*this, a0));
        const int64_t sum = int64_t{GetVariableStore().GetNumber(target)} + GetVariableStore().GetNumber(SelfRule(*this, a1));
        // The sum is formed in 64 bits and wraps on the way back: 2,147,483,647 plus 1 is stored
        // as -2,147,483,648.
        GetVariableStore().SetNumber(target, static_cast<int32_t>(static_cast<uint32_t>(sum)));
        CurrentMapState().refreshRequest = 1;
        break;
      }
      case 56: basePattern = 3; break;
      case 57: basePattern = 4; break;
      case 58: height = ValueOf(*this, a0); break;
      // An opcode without a case, such as 42 or 43, counts as a setting and is passed over.
      default: break;
    }
    if (touch) SetTouchSteps(false);
    if (kind == kMovement) {
      // A movement that started neither a step nor a jump keeps its index, so the next call tries
      // the same command again. Bit 2 of the option byte gives it up and goes on instead.
      if ((route.options[5] & 2) != 0 || IsMoving() || jumpRemaining > 0) {
        ++routeIndex;
      } else {
        moving = 0;
      }
      return;
    }
    ++routeIndex;
    if (kind == kTurn) return;
  }
}

}  // namespace engine
