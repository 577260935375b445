/*
 * The objects installed behind the engine's interfaces are gathered into one list of names and
 * dynamic types, for comparing a program's wiring with what is expected. Size checks at compile
 * time guard the list against new members, and a small template turns each pointer into an entry.
 * The services and the events' neighbours must be installed and the scene built before the list is
 * asked for.
 */
#include "engine/game/play_wiring.h"

#include "engine/data/engine_services.h"
#include "engine/events/event_neighbours.h"
#include "engine/game/game_program.h"
#include "engine/game/game_scene.h"
#include "engine/game/hot_keys.h"
#include "engine/game/scene_world.h"
#include "engine/game/test_play_overlays.h"
#include "engine/shell/cursor_window.h"
#include "engine/shell/input_devices.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/shell_platform.h"

namespace engine {
namespace play_wiring_detail {

// Every member of the services and of the events' neighbours is listed below: a member added
// to either must be added to the list too.
static_assert(sizeof(EngineServices) == 13 * sizeof(void*), "a seam of the services is missing from the list");
// The check counts members by size, which works while each is a plain pointer: nine of 8 bytes
// give 72 on a 64-bit build.
static_assert(sizeof(EventNeighbours) == 9 * sizeof(void*), "a seam of the events' neighbours is missing from the list");

// Applying typeid to the object rather than the pointer yields the implementing class when T has
// virtual functions. The null test must come first, because typeid of a dereferenced null pointer
// to such a type throws.
template <typename T>
InstalledSeam Seam(const char* name, T* installed) {
  return InstalledSeam{name, installed != nullptr ? &typeid(*installed) : nullptr};
}

}  // namespace play_wiring_detail

std::vector<InstalledSeam> InstalledSeams(GameProgram& program) {
  using play_wiring_detail::Seam;
  EngineServices& s = Services();
  // The events member is the one service without an entry of its own: it is followed here, so it
  // must not be null, and its nine members are listed instead.
  const EventNeighbours& events = *s.events;
  return {
      Seam("data services", s.data),
      Seam("graph functions", s.graph_functions),
      Seam("records' neighbours", s.records),
      Seam("clock", s.clock),
      Seam("shell neighbours", s.neighbours),
      Seam("shell platform", s.platform),
      Seam("cursor window", s.cursor_window),
      Seam("input devices", s.input_devices),
      Seam("shell graphics", s.graphics),
      Seam("variable world", s.variable_world),
      Seam("hot keys", s.hot_keys),
      Seam("overlays", s.overlays),
      Seam("event world", events.world),
      Seam("message hand-off", events.messages),
      Seam("text front", events.text),
      Seam("key input", events.key_input),
      Seam("pictures", events.pictures),
      Seam("sound", events.sound),
      Seam("picture effects", events.picture_effects),
      Seam("map queries", events.map),
      Seam("program restart", events.restart),
      Seam("scene world", &program.scene().world()),
      Seam("frame hooks", &program.scene().hooks()),
      Seam("frame clock", &program.clock()),
      Seam("media start", program.environment().media_start),
  };
}

}  // namespace engine
