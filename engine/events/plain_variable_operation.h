#pragma once
// The common form of the variable operation (code 121): one target in a variable set, operands
// that are plain numbers or variable-set entries, integer mode, not a prepared form. It reads
// and writes nothing but the variable sets (and asks for a page refresh), so the dispatcher
// runs on in the same list after it without looking the list up again.
#include <cstdint>

#include "engine/data/event_data.h"

namespace engine {

// Ids that read the same from every interpreter and never name a text: literals and the
// variable sets.
inline bool IsPlainNumberId(int32_t id) { return id < 1000000 || static_cast<uint32_t>(id) - 2000000u < 1000000u; }

inline bool IsPlainVariableOperation(const EventCommand& command) {
  if (command.arguments.size() < 5) return false;
  const int32_t flags = command.arguments[4];
  return (flags & 0x10072) == 0 && static_cast<uint32_t>(command.arguments[1]) - 2000000u < 1000000u &&
         ((flags & 0x4) != 0 || IsPlainNumberId(command.arguments[2])) &&
         ((flags & 0x8) != 0 || IsPlainNumberId(command.arguments[3]));
}

// Runs a command for which IsPlainVariableOperation holds (event_commands.cpp).
void RunPlainVariableOperation(const EventCommand& command);

}  // namespace engine
