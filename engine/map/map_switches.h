#pragma once
// The system-state switches the map world reads each frame.
#include "engine/events/event_interpreter.h"
#include "engine/shell/system_state.h"

namespace engine::map_switches {

// Set by commands 230 and 231: characters go on with their own movement while the main
// interpreter runs a list.
inline bool CharactersMoveDuringEvents() { return GetSystemState().event_byte != 0; }
// The main interpreter runs an event list.
inline bool EventListRunning() {
  const InterpreterHandle& main = GetSystemState().main_interpreter;
  return main != nullptr && main->Running();
}
// A newly set route is stepped once more at once, and route stepping ignores the moving guard.
inline bool ImmediateRoutes() { return GetSystemState().move_route_value != 0; }

}  // namespace engine::map_switches
