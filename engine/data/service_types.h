#pragma once
// The types of the engine's services that records hold or name (engine/data/engine_services.h):
// the interpreter handle, what the records of this folder ask of the layers above, and the
// clocks.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class EventInterpreter;  // engine/events: the event-command interpreter

// What owns an interpreter: the system state's main interpreter and the interpreter of each
// running parallel common event.
using InterpreterHandle = std::shared_ptr<EventInterpreter>;

// What the records of engine/data ask of the layers above: the variable store's numbers (page
// and parallel conditions), new parallel interpreters and the text front's rewriting of texts
// saved by old versions. engine/game implements it whole.
class RecordNeighbours {
 public:
  virtual ~RecordNeighbours() = default;
  // The number a variable id names (an id below 1,000,000 reads as itself).
  virtual int32_t ReadVariableNumber(int32_t id) = 0;
  // A new interpreter in its reset state, with no command list.
  virtual InterpreterHandle MakeParallelInterpreter() = 0;
  // Rewrites the two-byte control sequences of texts saved by old versions into the internal
  // form.
  virtual std::string ExpandEscapes(std::string_view text) = 0;
};

// The clocks the engine reads: the millisecond tick and the wall clock of the date values.
class EngineClock {
 public:
  virtual ~EngineClock() = default;
  // Milliseconds since an arbitrary fixed point, wrapping at 2^32.
  virtual uint32_t TickCount() = 0;
  // Microseconds since an arbitrary fixed point: the clock the frame timing measures frames by.
  virtual uint64_t Microseconds() = 0;
  // Seconds since the epoch.
  virtual std::time_t WallTime() = 0;
};

}  // namespace engine
