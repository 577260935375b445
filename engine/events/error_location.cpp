#include "engine/events/error_location.h"

#include "engine/events/event_interpreter.h"

namespace engine {

std::string ErrorLocationText() { return std::string(); }
void DescribeCallChain(std::string& out, const EventInterpreter*, bool) { out.clear(); }

}  // namespace engine
