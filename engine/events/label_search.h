#pragma once
// The search of a jump's label in its command list, shared by the jump command (which searches
// while it runs) and the preparation pass (which stores what the search found): the earliest
// matching label, before or after the jump, and the loop-stack changes on the way to it.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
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

// The labels and loop commands of one list, gathered in one pass so that a jump finds its label
// and the loops on the way without walking the list: a search costs the labels whose text must
// be expanded first plus the loops the jump crosses.
class LabelIndex {
 public:
  explicit LabelIndex(const std::vector<EventCommand>& list);

  // The earliest label before `jump_line` whose text, expanded, is `wanted`, else the earliest
  // after it. Only label texts holding a byte that can start a control code are handed to
  // `expand`, in list order and only up to the label found; any other text is its own expansion.
  LabelSearch Search(int64_t jump_line, const std::string& wanted,
                     const std::function<std::string(const std::string&)>& expand) const;

  // Any label `matches` accepts, asked in list order: those before the jump, then those after.
  LabelSearch Search(int64_t jump_line, const std::function<bool(const EventCommand&)>& matches) const;

  // The loop-stack operations of a jump from `jump_line` to the label at `target`.
  std::vector<int64_t> Operations(int64_t jump_line, int64_t target) const;

 private:
  struct Loop {
    int64_t line;
    int64_t forward;    // on the way to a later label: a start enters its loop, an end leaves one
    int64_t backward;   // back from an earlier label: a start leaves one, an end enters its loop
    bool back_applies;  // false for an end where no loop is open
  };
  struct Label {
    int64_t line;
    const EventCommand* command;
  };
  LabelSearch Found(int64_t jump_line, int64_t target) const;

  int64_t size_ = 0;
  std::vector<Loop> loops_;
  std::vector<Label> labels_;                                    // every label, in list order
  std::unordered_map<std::string, std::vector<int64_t>> plain_;  // lines of each plain text
  std::vector<Label> coded_;  // the labels whose text may expand to another, in list order
};

LabelSearch SearchLabel(const std::vector<EventCommand>& list, int64_t jump_line,
                        const std::function<bool(const EventCommand&)>& matches);

// Whether a text holds a byte that can start a control code; a text without one expands to
// itself.
bool MayHoldTextCodes(std::string_view text);

// The indent and starting counter of a pushing operation.
void LoopOfOperation(int64_t operation, int32_t& indent, int32_t& counter);

}  // namespace engine
