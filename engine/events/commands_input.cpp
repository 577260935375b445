// Variable operation+, the virtual input and the input enable.
#include <cstdint>

#include "engine/events/event_interpreter.h"

namespace engine {

void EventInterpreter::CmdVariablePlus() {}
void EventInterpreter::CmdVirtualInput() {}
void EventInterpreter::CmdInputEnable() {}

}  // namespace engine
