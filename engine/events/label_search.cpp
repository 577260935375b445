/*
 * Finds the label a jump lands on and the loop changes needed to get there. Building the index
 * walks the command list once, recording loop starts, loop ends and labels in line order, which
 * the later binary searches rely on. A search looks at the labels above the jump from the top of
 * the list down, then at those below it, and turns the loops crossed into a list of operations.
 * The index points into the command list, so that list must stay alive and unchanged while it is
 * used.
 */
#include "engine/events/label_search.h"

#include <algorithm>

namespace engine {

namespace {

// Returns a reference, so the text for a command without strings has to be a static that outlives
// the call.
const std::string& LabelText(const EventCommand& command) {
  static const std::string kNone;
  return command.strings.empty() ? kNone : command.strings[0];
}

}  // namespace

// Errs towards true: a needless hit only costs an expansion, while a miss would file the label
// under its unexpanded text.
bool MayHoldTextCodes(std::string_view text) {
  // The bytes that start a control code, a coded sequence, a tag or a line break pair.
  return text.find_first_of(std::string_view("\x01\r<\\", 4)) != std::string_view::npos;
}

LabelIndex::LabelIndex(const std::vector<EventCommand>& list) : size_(static_cast<int64_t>(list.size())) {
  std::vector<int64_t> open;  // the loops open at each line
  for (int64_t line = 0; line < size_; ++line) {
    const EventCommand& command = list[static_cast<size_t>(line)];
    const int32_t code = command.code();
    if (IsLoopStartCode(code)) {
      // Indent and loop kind share one number: code 170 at indent 2 gives 21, another loop start
      // there 20. The last digit is 0 or 1 even for negative indents after floor division, so -1
      // stays free to mean leaving a loop.
      const int64_t entry = int64_t{command.indent} * 10 + (code == 170 ? 1 : 0);
      loops_.push_back(Loop{line, entry, -1, true});
      open.push_back(entry);
    } else if (IsLoopEndCode(code)) {
      // Crossed backwards, a loop end re-enters the loop it closed, hence the innermost open
      // entry. An end with no open loop has nothing to re-enter and is skipped on the way back.
      loops_.push_back(Loop{line, -1, open.empty() ? 0 : open.back(), !open.empty()});
      if (!open.empty()) open.pop_back();
    } else if (code == 212) {
      labels_.push_back(Label{line, &command});
      const std::string& text = LabelText(command);
      if (MayHoldTextCodes(text)) {
        coded_.push_back(Label{line, &command});
      } else {
        plain_[text].push_back(line);
      }
    }
  }
}

LabelSearch LabelIndex::Search(int64_t jump_line, const std::string& wanted,
                               const std::function<std::string(const std::string&)>& expand) const {
  const bool jump_inside = jump_line >= 0 && jump_line < size_;
  const auto plain = plain_.find(wanted);
  const std::vector<int64_t>* plain_lines = plain == plain_.end() ? nullptr : &plain->second;
  // The first coded label in [from, to) whose expansion is the wanted text, or -1.
  const auto coded_between = [&](int64_t from, int64_t to) -> int64_t {
    // Expands lazily and in line order, stopping at the first match.
    auto label = std::lower_bound(coded_.begin(), coded_.end(), from,
                                  [](const Label& l, int64_t at) { return l.line < at; });
    for (; label != coded_.end() && label->line < to; ++label) {
      if (expand(LabelText(*label->command)) == wanted) return label->line;
    }
    return -1;
  };
  // Before the jump (the whole list when the jump lies outside it).
  const int64_t before_end = jump_inside ? jump_line : size_;
  int64_t plain_before = size_;
  // A key exists only once a line was added, so the list has a front.
  if (plain_lines != nullptr && plain_lines->front() < before_end) plain_before = plain_lines->front();
  // Only coded labels above the first plain match can beat it. With the jump at 50, a plain match
  // at 10 and coded labels at 5 and 20, only 5 is expanded.
  int64_t target = coded_between(0, std::min(plain_before, before_end));
  if (target < 0 && plain_before < before_end) target = plain_before;
  if (target < 0 && jump_inside) {
    int64_t plain_after = size_;
    if (plain_lines != nullptr) {
      const auto after = std::upper_bound(plain_lines->begin(), plain_lines->end(), jump_line);
      if (after != plain_lines->end()) plain_after = *after;
    }
    // Starts past the jump, so its own line is never a target.
    target = coded_between(jump_line + 1, plain_after);
    if (target < 0 && plain_after < size_) target = plain_after;
  }
  return Found(jump_line, target);
}

LabelSearch LabelIndex::Search(int64_t jump_line, const std::function<bool(const EventCommand&)>& matches) const {
  const bool jump_inside = jump_line >= 0 && jump_line < size_;
  int64_t target = -1;
  for (const Label& label : labels_) {
    if (label.line < jump_line || !jump_inside) {
      if (matches(*label.command)) {
        target = label.line;
        break;
      }
    }
  }
  if (target < 0 && jump_inside) {
    for (const Label& label : labels_) {
      if (label.line > jump_line && matches(*label.command)) {
        target = label.line;
        break;
      }
    }
  }
  return Found(jump_line, target);
}

LabelSearch LabelIndex::Found(int64_t jump_line, int64_t target) const {
  LabelSearch found;
  found.target = target;
  if (target >= 0) found.operations = Operations(jump_line, target);
  return found;
}

std::vector<int64_t> LabelIndex::Operations(int64_t jump_line, int64_t target) const {
  const bool jump_inside = jump_line >= 0 && jump_line < size_;
  const bool label_first = !jump_inside || target < jump_line;
  // The loops strictly between the label and the jump (the list's end for a jump outside it).
  const int64_t low = label_first ? target : jump_line;
  const int64_t high = label_first ? (jump_inside ? jump_line : size_) : target;
  // Both bounds are exclusive, so only loops strictly between the two lines count.
  const auto first = std::upper_bound(loops_.begin(), loops_.end(), low,
                                      [](int64_t at, const Loop& loop) { return at < loop.line; });
  const auto last = std::lower_bound(first, loops_.end(), high,
                                     [](const Loop& loop, int64_t at) { return loop.line < at; });
  std::vector<int64_t> operations;
  operations.reserve(static_cast<size_t>(last - first));
  if (label_first) {
    // Back from the jump to the label: the loops crossed are undone, the last one first.
    for (auto loop = last; loop != first;) {
      --loop;
      if (loop->back_applies) operations.push_back(loop->backward);
    }
  } else {
    for (auto loop = first; loop != last; ++loop) operations.push_back(loop->forward);
  }
  return operations;
}

LabelSearch SearchLabel(const std::vector<EventCommand>& list, int64_t jump_line,
                        const std::function<bool(const EventCommand&)>& matches) {
  return LabelIndex(list).Search(jump_line, matches);
}

void LoopOfOperation(int64_t operation, int32_t& indent, int32_t& counter) {
  // Floor division keeps negative indents whole.
  const int64_t kind = ((operation % 10) + 10) % 10;
  indent = static_cast<int32_t>((operation - kind) / 10);
  counter = kind == 1 ? 2000000000 : 0;  // an endless loop counts from 2,000,000,000
}

}  // namespace engine
