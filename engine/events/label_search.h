#pragma once
// The search of a jump's label in its command list, shared by the jump command (which searches
// while it runs) and the preparation pass (which stores what the search found): the earliest
// matching label, before or after the jump, and the loop-stack changes on the way to it.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/data/event_data.h"

namespace engine {

inline bool IsLoopStartCode(int32_t code) { return code == 170 || code == 179 || code == 179000; }
inline bool IsLoopEndCode(int32_t code) { return code == 498 || code == 498000 || code == 498001; }

struct LabelSearch {
  int64_t target = -1;  // the label's line; -1 when there is none
  // In order: -1 pops a loop; indent x 10 pushes a counted loop, indent x 10 + 1 an endless one.
  std::vector<int64_t> operations;
};

LabelSearch SearchLabel(const std::vector<EventCommand>& list, int64_t jump_line,
                        const std::function<bool(const EventCommand&)>& matches);

// The indent and starting counter of a pushing operation.
void LoopOfOperation(int64_t operation, int32_t& indent, int32_t& counter);

}  // namespace engine
