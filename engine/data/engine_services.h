#pragma once
// The engine's services: every seam of the engine, that is everything a layer asks of a higher
// one or of its surroundings (reports and message boxes, the clocks, graphs and drawing, the
// window and the input devices, the map world, the windows, pictures and sounds, and the
// interpreters and text expansion of the layers above), held in one object that engine/game
// builds at start-up and installs before any record is built. Tests replace single members
// with their fakes.
//
// Lower layers reach a service of a higher one through this object; where the provider sits at
// the same or a lower layer it is called directly instead. Each member has a named provider;
// using the services before any are installed ends the program with a message rather than
// answering with a made-up result.
#include "engine/data/data_services.h"
#include "engine/data/graph_functions.h"
#include "engine/data/service_types.h"

namespace engine {

// Types of the layers above, held here by pointer only.
class ShellGraphics;      // engine/shell/shell_graphics.h
class VariableWorld;      // engine/events/variable_world.h
class ShellNeighbours;    // engine/shell/shell_globals.h
struct EventNeighbours;   // engine/events/event_neighbours.h
class ShellPlatform;      // engine/shell/shell_platform.h
class CursorWindow;       // engine/shell/cursor_window.h
class InputDevices;       // engine/shell/input_devices.h
class HotKeyNeighbours;   // engine/game/hot_keys.h
class OverlayNeighbours;  // engine/game/test_play_overlays.h

// Every member is an interface that engine/game implements (engine/README.md names who); none
// may be left out.
struct EngineServices {
  DataServices* data = nullptr;
  GraphFunctions* graph_functions = nullptr;
  RecordNeighbours* records = nullptr;
  EngineClock* clock = nullptr;
  ShellNeighbours* neighbours = nullptr;
  ShellPlatform* platform = nullptr;
  CursorWindow* cursor_window = nullptr;
  InputDevices* input_devices = nullptr;
  ShellGraphics* graphics = nullptr;
  VariableWorld* variable_world = nullptr;
  EventNeighbours* events = nullptr;
  // The top layer's own seams, which tests replace like the others.
  HotKeyNeighbours* hot_keys = nullptr;
  OverlayNeighbours* overlays = nullptr;
};

namespace engine_services_detail {
extern EngineServices* installed;
[[noreturn]] void ReportNoServices();
}  // namespace engine_services_detail

// The services installed; ends the program with a message when none are. Inline: the variable
// store's system values reach the world through it on every access.
inline EngineServices& Services() {
  if (engine_services_detail::installed == nullptr) [[unlikely]] engine_services_detail::ReportNoServices();
  return *engine_services_detail::installed;
}
// True while services are installed.
bool ServicesInstalled();
// Installs services (null removes them) and returns the ones installed before. The caller
// keeps them alive while installed.
EngineServices* InstallServices(EngineServices* services);

}  // namespace engine
