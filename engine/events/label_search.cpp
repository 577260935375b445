#include "engine/events/label_search.h"

namespace engine {

LabelSearch SearchLabel(const std::vector<EventCommand>& list, int64_t jump_line,
                        const std::function<bool(const EventCommand&)>& matches) {
  LabelSearch found;
  std::vector<int64_t> open;
  std::vector<int64_t>& operations = found.operations;
  auto entry_of = [](const EventCommand& command) {
    return int64_t{command.indent} * 10 + (command.code() == 170 ? 1 : 0);
  };
  // Before the jump and any label; after a label, up to the jump; after the jump, to a label.
  enum class Phase { kBefore, kLabelFirst, kJumpFirst } phase = Phase::kBefore;
  for (int64_t i = 0; i < static_cast<int64_t>(list.size()); ++i) {
    const EventCommand& command = list[static_cast<size_t>(i)];
    const int32_t code = command.code();
    if (phase == Phase::kBefore) {
      if (i == jump_line) {
        phase = Phase::kJumpFirst;
      } else if (IsLoopStartCode(code)) {
        open.push_back(entry_of(command));
      } else if (IsLoopEndCode(code)) {
        if (!open.empty()) open.pop_back();
      } else if (matches(command)) {
        found.target = i;
        phase = Phase::kLabelFirst;
      }
    } else if (phase == Phase::kLabelFirst) {
      if (i == jump_line) break;
      if (IsLoopStartCode(code)) {
        open.push_back(entry_of(command));
        operations.insert(operations.begin(), -1);
      } else if (IsLoopEndCode(code) && !open.empty()) {
        operations.insert(operations.begin(), open.back());
        open.pop_back();
      }
    } else {
      if (IsLoopStartCode(code)) {
        open.push_back(entry_of(command));
        operations.push_back(entry_of(command));
      } else if (IsLoopEndCode(code)) {
        if (!open.empty()) open.pop_back();
        operations.push_back(-1);
      } else if (matches(command)) {
        found.target = i;
        break;
      }
    }
  }
  return found;
}

void LoopOfOperation(int64_t operation, int32_t& indent, int32_t& counter) {
  // Floor division keeps negative indents whole.
  const int64_t kind = ((operation % 10) + 10) % 10;
  indent = static_cast<int32_t>((operation - kind) / 10);
  counter = kind == 1 ? 2000000000 : 0;  // an endless loop counts from 2,000,000,000
}

}  // namespace engine
