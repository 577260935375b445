#pragma once
// The types of the engine's services that records hold or name without needing the services
// themselves (engine/data/engine_services.h): interpreter handles and the function types.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class EventInterpreter;  // engine/events: the event-command interpreter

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

}  // namespace engine
