#pragma once
// The engine's services: everything the engine asks of its surroundings (reports and message
// boxes, the language, the clock, graphs and drawing, the platform's window calls, the map
// world, and the interpreters and text expansion of the layers above), held in one object that
// engine/game builds at start-up and installs before any record is built. Tests build and
// install their own.
//
// Lower layers reach a service of a higher one through this object; where the provider sits at
// the same or a lower layer it is called directly instead. Each member has a named provider
// (or a named idle stand-in while its neighbour is not built); using the services before any
// are installed ends the program with a message rather than answering with a made-up result.
#include "engine/data/data_services.h"
#include "engine/data/graph_functions.h"
#include "engine/data/service_types.h"

namespace engine {

// Types of the layers above, held here by pointer only.
class ShellGraphics;     // engine/shell/shell_graphics.h
class VariableWorld;     // engine/events/variable_world.h
struct ShellNeighbours;  // engine/shell/shell_globals.h
struct EventNeighbours;  // engine/events/event_neighbours.h
struct ShellPlatform;    // engine/shell/shell_platform.h

struct EngineServices {
  DataServices data;
  GraphFunctions graph_functions;
  // What EventVariableReader() reads: the variable store's numbers.
  VariableNumberReader event_variable_reader;
  // What ParallelInterpreterFactory() makes.
  ParallelInterpreterMaker parallel_interpreter_factory;
  // SaveTextForm::expand_escapes: the text front's control-code expansion.
  EscapeExpander expand_escapes;
  // The clock GetTickCount() reads.
  TickCountSource tick_count = nullptr;
  ShellNeighbours* neighbours = nullptr;
  ShellPlatform* platform = nullptr;
  ShellGraphics* graphics = nullptr;
  VariableWorld* variable_world = nullptr;
  EventNeighbours* events = nullptr;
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
