// The sound, picture and screen tint commands: each decodes its command and hands the exact
// values to the sound manager, the picture operations or the system state's tone and flash.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/data/text_helpers.h"
#include "engine/events/debug_text.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/media_operations.h"
#include "engine/events/variable_world.h"
#include "engine/shell/system_state.h"

namespace engine {

std::string UnescapeWithTextFront(std::string_view text) {
  return GetEventNeighbours().text->UnescapeControlCodes(text);
}

namespace {

// Argument k of the current command taken by value; `missing` when the command lacks it.
int32_t ValueOr(EventInterpreter& interpreter, const EventCommand& command, size_t k, int32_t missing) {
  return k < command.arguments.size() ? interpreter.ValueOf(command.arguments[k]) : missing;
}

// A tint word from three colour values, each limited to 0..200.
int32_t TintFrom(int32_t red, int32_t green, int32_t blue) {
  const auto limit = [](int32_t c) { return std::clamp(c, 0, 200); };
  return limit(red) * 65536 + limit(green) * 256 + limit(blue);
}

// The picture numbers of first..last that the list holds, in ascending order, each handed to
// `apply`.
template <typename Apply>
void ForEachPicture(PictureOperations& pictures, int32_t first, int32_t last, Apply apply) {
  int32_t from = first;
  int32_t number = 0;
  while (pictures.NextPicture(from, &number) && number <= last) {
    apply(number);
    if (number == INT32_MAX) break;
    from = number + 1;
  }
}

}  // namespace

bool EventInterpreter::CmdSound() {
  const EventCommand& command = *currentCommand;
  SoundOperations& sound = *GetEventNeighbours().sound;
  const size_t n = command.arguments.size();
  const int32_t word = command.Argument(1);
  const int32_t operation = word & 15;
  const int32_t kind = (word >> 4) & 15;
  const int32_t source = (word >> 24) & 15;
  int32_t id = source == 0 ? (word >> 8) & 0xFFFF : -1;
  const int32_t start_ms = ValueOr(*this, command, 4, 0);
  if (source == 1) {
    id = ValueOf(command.Argument(3));
    if (operation == 2 && id == -1) return true;
  }
  if (source == 2) {
    const std::string text = command.strings.empty() ? std::string() : command.strings[0];
    const std::string name = UnescapeWithTextFront(ExpandFileName(text));
    int32_t volume = ValueOf(command.Argument(5));
    if (volume == 0) volume = 100;
    int32_t tempo = ValueOf(command.Argument(6));
    if (tempo == 0) tempo = 100;
    // Only music and background sound loop; no other kind reads argument 7 for it.
    const int32_t loop_ms = kind == kSoundMusic || kind == kSoundBackground ? ValueOr(*this, command, 7, 0) : 0;
    id = sound.PlayFile(kind, ValueOf(command.Argument(2)), loop_ms, volume, tempo, start_ms, name);
    if (id == kSoundNothingToStart) return true;
  }
  switch (operation) {
    case 0:
      if (id != -2) {
        const int32_t option = n >= 8 && kind == kSoundEffect ? ValueOf(command.Argument(7)) : -1;
        sound.Play(kind, id, ValueOf(command.Argument(2)), start_ms, option);
      }
      break;
    case 1:
      if (id != -2) sound.LoadSystemDbSound(kind, id);
      break;
    case 2:
      sound.DeleteSound(kind, id);
      break;
    case 3:
      sound.ReleaseLoaded(0);
      break;
    default:
      break;
  }
  return true;
}

bool EventInterpreter::CmdPicture() {
  const EventCommand& command = *currentCommand;
  PictureOperations& pictures = *GetEventNeighbours().pictures;
  const size_t n = command.arguments.size();
  const int32_t word = command.Argument(1);
  const int32_t operation = word & 15;
  const int32_t source = (word >> 4) & 15;
  const int32_t setting = (word >> 8) & 15;
  const int32_t anchor = (word >> 12) & 15;
  const int32_t relative = ((word >> 16) & 15) == 1 ? 1 : 0;
  const int32_t zoom_mode = (word >> 20) & 15;
  const bool range = (word & (1 << 24)) != 0;
  const bool corners = (word & (1 << 26)) != 0;
  const int32_t show_display =
      setting + ((word & (1 << 27)) != 0 ? 512 : (word & (1 << 25)) != 0 ? 256 : 0);
  const auto v = [&](size_t k) { return ValueOf(command.Argument(k)); };

  int32_t tint = kNeutralPictureTint;
  int32_t delay = 0;
  int32_t zoom_x = 100, zoom_y = 100;
  if (operation == 0 || operation == 1) {
    if (n >= 14) {
      tint = command.Argument(13);
      // A tint word with bit 25 names its colour through three arguments; a command that lacks
      // them takes the neutral 100.
      if ((tint & (1 << 25)) != 0) {
        tint = TintFrom(ValueOr(*this, command, 16, 100), ValueOr(*this, command, 17, 100),
                        ValueOr(*this, command, 18, 100));
      }
    }
    if (n >= 15) delay = v(14);
    // A command too short to hold its zoom takes the default 100, like every missing argument.
    const int32_t zoom = ValueOr(*this, command, 10, 100);
    switch (zoom_mode) {
      case 0: zoom_x = zoom_y = zoom; break;
      case 1: zoom_y = zoom; break;
      case 2: zoom_x = zoom; break;
      case 3:
        zoom_x = zoom;
        zoom_y = ValueOr(*this, command, 19, 100);
        break;
      case 4: zoom_x = zoom_y = kKeepPictureValue; break;
      default: break;
    }
  } else if (operation == 2) {
    if (n >= 5) delay = v(4);
    tint = kKeepPictureTint;
  }

  int32_t first = v(2);
  int32_t last = first;
  if (range) {
    const size_t end_argument = operation <= 1 ? 15 : operation == 2 ? 6 : 3;
    if (operation <= 3 && n >= end_argument + 1) {
      const int32_t end = v(end_argument);
      last = std::max(first, end);
      first = std::min(first, end);
    }
  }

  static const char* const kOperationNames[] = {"New", "Move", "Delete", "Delay Reset"};
  WritePictureWatch(first, last, operation >= 0 && operation <= 3 ? kOperationNames[operation] : "");

  // The values every show hands over, every move, and the corner points of the free form.
  const auto shown = [&](auto& show) {
    show.first = first;
    show.last = last;
    show.cell = v(6);
    show.opacity = v(7);
    show.display = show_display;
    show.frames = v(3);
    show.anchor = anchor;
    show.tint = tint;
    show.delay = delay;
    show.relative = relative;
  };
  const auto moved = [&](auto& move) {
    move.cell = v(6);
    move.opacity = v(7);
    move.display = setting;
    move.frames = v(3);
    move.tint = tint;
    move.delay = delay;
    move.relative = relative;
  };
  const auto cornered = [&](auto& form) {
    form.x1 = v(8), form.y1 = v(9);
    form.x2 = v(20), form.y2 = v(21);
    form.x3 = v(22), form.y3 = v(23);
    form.x4 = v(24), form.y4 = v(25);
  };

  switch (operation) {
    case 0: {
      std::string name;
      switch (source) {
        case 0: name = command.strings.empty() ? std::string() : command.strings[0]; break;
        case 1:
          name = ReplaceAll(UnescapeWithTextFront(StringOf(command.Argument(12))), "\n", "\\n");
          break;
        case 2:
          name = GetEventNeighbours().text->ExpandTextCodes(command.strings.empty() ? std::string() : command.strings[0],
                                                        mapEventId, commonEventId, selfMapId, TextExpansion::kPlain);
          break;
        case 3: name = command.strings.empty() ? std::string() : command.strings[0]; break;
        case 4: name = UnescapeWithTextFront(StringOf(command.Argument(12))); break;
        default: return true;
      }
      if ((source == 0 || source == 1) && corners) {
        PictureCornersShow show;
        shown(show);
        cornered(show);
        show.name = name;
        show.cells_x = v(4);
        show.cells_y = v(5);
        pictures.ShowPictureExtended(show);
      } else if (source == 2) {
        StringPictureShow show;
        shown(show);
        show.text = name;
        show.x = v(8);
        show.y = v(9);
        show.zoom_x = zoom_x;
        show.zoom_y = zoom_y;
        show.angle = v(11);
        pictures.ShowStringPicture(show);
      } else {
        PictureShow show;
        shown(show);
        show.name = name;
        show.cells_x = v(4);
        show.cells_y = v(5);
        show.x = v(8);
        show.y = v(9);
        show.zoom_x = zoom_x;
        show.zoom_y = zoom_y;
        show.angle = v(11);
        show.window = source >= 3 ? 1 : 0;
        pictures.ShowPicture(show);
      }
      break;
    }
    case 1: {
      const PictureMover mover{GetVariableWorld().CurrentMapId(), mapEventId, commonEventId, line};
      ForEachPicture(pictures, first, last, [&](int32_t number) {
        if (corners) {
          PictureCornersMove move;
          moved(move);
          cornered(move);
          pictures.Move(number, move);
        } else {
          PictureMove move;
          moved(move);
          move.x = v(8);
          move.y = v(9);
          move.zoom_x = zoom_x;
          move.zoom_y = zoom_y;
          move.angle = v(11);
          pictures.StartMove(number, move);
        }
        pictures.SetLastMover(number, mover);
      });
      break;
    }
    case 2:
      ForEachPicture(pictures, first, last,
                     [&](int32_t number) { pictures.Erase(number, v(3), delay, tint); });
      break;
    case 3:
      ForEachPicture(pictures, first, last, [&](int32_t number) { pictures.ClearDelayed(number); });
      break;
    default:
      break;
  }
  return true;
}

bool EventInterpreter::CmdScreenTint() {
  const EventCommand& command = *currentCommand;
  const int32_t word = command.Argument(1);
  int64_t colour[3];
  if (command.arguments.size() >= 4) {
    for (size_t i = 0; i < 3; ++i) colour[i] = ValueOf(command.Argument(3 + i));
  } else {
    for (int i = 0; i < 3; ++i) colour[i] = (static_cast<uint32_t>(word) >> (8 * i)) & 0xFF;
  }
  // The frames are the length plus one, held to what the fields hold: a length past them does not
  // wrap round to a short or negative one. A negative count starts nothing (the tone step and the
  // flash run only while it is 0 or more), and a count of 0 reaches the tone at the next step.
  const auto frames = static_cast<int16_t>(
      std::clamp<int64_t>(int64_t{ValueOf(command.Argument(2))} + 1, INT16_MIN, INT16_MAX));
  SystemState& system = GetSystemState();
  const bool flash = (word & (1 << 24)) != 0;
  for (size_t i = 0; i < 3; ++i) {
    const int64_t channel = (colour[i] - 100) * 255 / 100;
    if (flash) {
      system.flash.color[i] = static_cast<int16_t>(channel + 255);
    } else {
      system.tone.start[i] = system.tone.current[i];
      system.tone.target[i] = static_cast<int16_t>(channel);
    }
  }
  if (flash) {
    system.flash.remaining = system.flash.total = frames;
  } else {
    system.tone.remaining = system.tone.total = frames;
  }
  return true;
}

}  // namespace engine
