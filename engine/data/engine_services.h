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
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/data/data_services.h"
#include "engine/data/graph_functions.h"

namespace engine {

// Types of the layers above, held here by pointer only.
class EventInterpreter;  // engine/events: the event-command interpreter
class ShellGraphics;     // engine/shell/shell_graphics.h
class VariableWorld;     // engine/events/variable_world.h
struct ShellNeighbours;  // engine/shell/shell_globals.h
struct ShellPlatform;    // engine/shell/shell_platform.h

// What owns an interpreter: the system state's main interpreter and the interpreter of each
// running parallel common event.
using InterpreterHandle = std::shared_ptr<EventInterpreter>;

// The number a variable id names (an id below 1,000,000 reads as itself).
using VariableNumberReader = std::function<int32_t(int32_t id)>;
// A new interpreter in its reset state, with no command list.
using ParallelInterpreterMaker = std::function<InterpreterHandle()>;
// Rewrites the two-byte control sequences of texts saved by old versions into the internal form.
using EscapeExpander = std::function<std::string(std::string_view text)>;
// Milliseconds since an arbitrary fixed point, wrapping at 2^32.
using TickCountSource = uint32_t (*)();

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
};

// The services installed; ends the program with a message when none are.
EngineServices& Services();
// True while services are installed.
bool ServicesInstalled();
// Installs services (null removes them) and returns the ones installed before. The caller
// keeps them alive while installed.
EngineServices* InstallServices(EngineServices* services);

}  // namespace engine
