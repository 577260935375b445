/*
 * Decodes one effect command and stores its values where the effect will run. CmdEffect splits the
 * option into a kind and an effect number, resolves the arguments through the interpreter, and
 * hands them to the picture effects, a character, the map zoom or the mask. Opacity changes and
 * zooms restart from their present value, so a new command during a running one continues without
 * a jump. An id without a character, or an unlisted character or mask effect number, changes
 * nothing.
 */
#include "engine/map/effect_command.h"

#include <algorithm>
#include <string>

#include "engine/events/debug_text.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/picture_effects.h"
#include "engine/map/game_character.h"
#include "engine/map/map_state.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace effect_command_detail {

constexpr int32_t kCode = 290;
constexpr int32_t kPictures = 0, kCharacter = 1, kMapZoom = 2, kMask = 3;
constexpr int32_t kEveryPictureFirst = -2147483647;
constexpr int32_t kEveryPictureLast = 2147483646;
// Effect numbers handed to ApplyEffect for the mask. The option's effect field holds at most 255,
// so a picture command cannot produce them by itself.
constexpr int32_t kMaskEffectHide = 1001, kMaskEffectShow = 1002;

// The present value of a timed quantity moving from start to target.
int32_t Present(int32_t start, int32_t target, int32_t remaining, int32_t duration) {
  // A quantity going from 100 to 200 in 60 frames with 15 left gives 200 - 100 x 15 / 60 = 175.
  // The product is taken in 64 bits, and a duration of 0 counts as 1, so that with nothing
  // remaining the result is the target.
  return static_cast<int32_t>(int64_t{target} - (int64_t{target} - start) * remaining / std::max(duration, 1));
}

// The character of an interpreter id: -1 the running map event, -2 the player, -3 to -7 the
// followers, 0 and up map events; null when there is none.
Game_Character* CharacterById(const EventInterpreter& interpreter, int32_t id) {
  MapState& map = CurrentMapState();
  if (id == -1) return interpreter.mapEventId >= 0 ? map.FindEvent(interpreter.mapEventId) : nullptr;
  if (id >= 0) return map.FindEvent(id);
  return map.PartyCharacter(id);
}

void CharacterEffect(EventInterpreter& in, int32_t effect, int32_t frames, int32_t a, int32_t b, int32_t c) {
  const EventCommand& command = *in.currentCommand;
  Game_Character* character = CharacterById(in, in.ValueOf(command.Argument(3)));
  if (character == nullptr) return;
  Game_Character& ch = *character;
  switch (effect) {
    case 0:
      ch.flashColour = PackEffectColour(a, b, c);
      ch.flashDuration = ch.flashRemaining = frames;
      break;
    case 1:
      ch.shakeX = a;
      ch.shakeY = b;
      ch.shakeCount = c;
      ch.shakePeriod = std::max(frames, 1);
      // The timer starts at two periods, 20 for 10 frames; the doubling is done in 64 bits and
      // capped, since a period above half the int32 range would overflow.
      ch.shakeTimer = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{ch.shakePeriod}, INT32_MAX));
      break;
    case 2:
    case 3:
      ch.blinkColour = PackEffectColour(a, b, c);
      ch.blinkPeriod = frames;
      ch.blinkCounter = 0;
      ch.blinkMode = effect == 2 ? 0 : 1;
      break;
    case 4:
      // Taken before target, remaining and duration are replaced, since it depends on them:
      // halfway through a change from 0 to 200 the new one starts at 100.
      ch.opacityStart = Present(ch.opacityStart, ch.opacityTarget, ch.opacityRemaining, ch.opacityDuration);
      ch.opacityTarget = a;
      ch.opacityRemaining = ch.opacityDuration = frames;
      break;
    case 5: ch.fixedCell = a; break;
    case 6: ch.height = a; break;
    case 7: ch.ShiftByPixels(a, b); break;
    case 50: ch.SetGraphicFile(in.Expand(command.strings.empty() ? std::string() : command.strings[0])); break;
    case 51: ch.SetTextSlot(in.Expand(command.strings.empty() ? std::string() : command.strings[0]), a); break;
    default: break;
  }
}

void MapZoom(int32_t frames, int32_t a, int32_t b, int32_t c) {
  MapState& map = CurrentMapState();
  // Zoom and centre share one remaining count and one duration, so the three present values are
  // worked out before any field is overwritten.
  const int32_t zoom = Present(map.zoomStart, map.zoomTarget, map.zoomRemaining, map.zoomDuration);
  const int32_t centre_x = Present(map.zoomStartX, map.zoomTargetX, map.zoomRemaining, map.zoomDuration);
  const int32_t centre_y = Present(map.zoomStartY, map.zoomTargetY, map.zoomRemaining, map.zoomDuration);
  map.zoomStart = zoom;
  // At zoom 100 the centre starts at its new target and stays there while the zoom changes; at
  // another zoom it travels from where it is now.
  map.zoomStartX = zoom == 100 ? a : centre_x;
  map.zoomStartY = zoom == 100 ? b : centre_y;
  map.zoomTargetX = a;
  map.zoomTargetY = b;
  map.zoomTarget = std::max(c, 1);
  map.zoomDuration = map.zoomRemaining = frames;
}

void MarkMaskMode(EventInterpreter& in, int32_t low, int32_t high, uint8_t mode) {
  MapState& map = CurrentMapState();
  const auto in_range = [&](int32_t id) { return id >= low && id <= high; };
  // Only the six party ids are tried here, and events are walked through the map's list below, so
  // a huge range costs no more than a small one.
  for (int32_t id = -7; id <= -2; ++id) {
    Game_Character* member = in_range(id) ? map.PartyCharacter(id) : nullptr;
    if (member != nullptr) member->maskMode = mode;
  }
  // Id -1 marks the running event even when its own id lies outside the range.
  if (in_range(-1) && in.mapEventId >= 0) {
    if (Game_Event* running = map.FindEvent(in.mapEventId)) running->maskMode = mode;
  }
  for (const std::unique_ptr<Game_Event>& e : map.events) {
    if (in_range(e->id)) e->maskMode = mode;
  }
}

void MaskEffect(EventInterpreter& in, int32_t effect, int32_t frames, int32_t a, int32_t b, int32_t c) {
  const EventCommand& command = *in.currentCommand;
  PictureEffects& pictures = GetPictureEffects();
  ShellGraphics& graphics = GetShellGraphics();
  const auto range = [&](int32_t& low, int32_t& high) {
    const int32_t first = in.ValueOf(command.Argument(3)), last = in.ValueOf(command.Argument(4));
    low = std::min(first, last);
    high = std::max(first, last);
  };
  int32_t low = 0, high = 0;
  switch (effect) {
    case 0:
      pictures.ApplyEffect(kEveryPictureFirst, kEveryPictureLast, kMaskEffectShow, a, b, c, frames);
      pictures.ResetMaskTransition();
      break;
    case 1:
    case 2:
      range(low, high);
      pictures.ApplyEffect(low, high, effect == 1 ? kMaskEffectHide : kMaskEffectShow, a, b, c, frames);
      break;
    case 3:
    case 4: {
      const int32_t fill = effect == 3 ? 0 : 1;
      // The mask screen is made only when no transition is on yet, and before ClearMaskScreen is
      // called to fill it.
      if (!pictures.MaskTransitionOn()) {
        graphics.MakeMaskScreen();
        pictures.MarkMaskTransitionOn();
        pictures.SetMaskTransition(-1, -1, -1, 0, std::string());
      }
      graphics.ClearMaskScreen(fill);
      pictures.SetMaskTransition(-1, -1, -1, fill, std::string());
      break;
    }
    case 5:
    case 6:
      // Argument 7 goes in as stored, unlike c, which is the same argument run through ValueOf.
      pictures.LoadMaskImage(a, b, effect == 5 ? 0 : 1, command.Argument(7),
                             in.Expand(command.strings.empty() ? std::string() : command.strings[0]));
      break;
    case 7:
    case 8:
      range(low, high);
      MarkMaskMode(in, low, high, effect == 7 ? 1 : 0);
      break;
    case 9:
    case 10: GetSystemState().tile_draw_value = effect == 9 ? 1 : 0; break;
    default: break;
  }
}

}  // namespace effect_command_detail

int32_t PackEffectColour(int32_t red, int32_t green, int32_t blue) {
  // Clamping first keeps each part within 0 to 200, so it fits its byte and cannot carry into the
  // next: (100, -100, 0) becomes 200, 0, 100, or 13,107,300.
  const auto byte = [](int32_t v) { return std::clamp(v, -100, 100) + 100; };
  return byte(red) * 65536 + byte(green) * 256 + byte(blue);
}

bool CmdEffect(EventInterpreter& in) {
  using namespace effect_command_detail;
  if (in.currentCommand == nullptr) return true;
  const EventCommand& command = *in.currentCommand;
  const int32_t option = command.Argument(1);
  // The low four bits pick the kind and the next eight the effect: option 801 is 50 x 16 + 1, kind
  // 1 with effect 50, the character's image file.
  const int32_t kind = option & 0xF;
  const int32_t effect = (option >> 4) & 0xFF;
  const int32_t frames = in.ValueOf(command.Argument(2));
  const int32_t a = in.ValueOf(command.Argument(5));
  const int32_t b = in.ValueOf(command.Argument(6));
  const int32_t c = in.ValueOf(command.Argument(7));
  switch (kind) {
    case kPictures: {
      const int32_t first = in.ValueOf(command.Argument(3)), last = in.ValueOf(command.Argument(4));
      GetPictureEffects().ApplyEffect(std::min(first, last), std::max(first, last), effect, a, b, c, frames);
      WritePictureWatch(std::min(first, last), std::max(first, last), "Effect");
      break;
    }
    case kCharacter: CharacterEffect(in, effect, frames, a, b, c); break;
    case kMapZoom:
      if (effect == 0) MapZoom(frames, a, b, c);
      break;
    case kMask: MaskEffect(in, effect, frames, a, b, c); break;
    default: break;
  }
  return true;
}

void RegisterEffectCommand() { RegisterCommandHandler(effect_command_detail::kCode, CmdEffect); }

}  // namespace engine
