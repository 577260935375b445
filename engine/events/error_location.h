#pragma once
// The location texts of the error report: where the running command is, and the chain of
// interpreters that called it.
#include <string>

namespace engine {

class EventInterpreter;

// "処理地点:【" with the map event, the common event and the line of the running command (the
// running interpreter's, else the recorded location), then the chain of its callers.
std::string ErrorLocationText();

// Replaces out with the chain of interpreters through interpreter: innermost first, outwards
// through each caller, joined by " <- \r\n"; else from the outermost caller inwards, joined by
// " -> \r\n". An absent interpreter gives an empty text.
void DescribeCallChain(std::string& out, const EventInterpreter* interpreter, bool innermost_first);

}  // namespace engine
