// The preparation pass over the common events: comment runs, loop jumps, label jumps, number
// branches, variable operations and database operations get their jump data and places, so
// that the dispatcher neither searches by indent nor decodes variable ids while they run.
//
// Places are named by value (VariablePlace), never by address: they are looked up and
// bounds-checked at each use, so applying a save, lengthening a set, shortening a database type
// or adding common events never leaves a prepared command pointing at freed storage, and none
// of these needs the pass to run again.
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "engine/data/common_event.h"
#include "engine/data/database.h"
#include "engine/events/label_search.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_platform.h"

namespace engine {


bool VariableStore::NumberPlace(int32_t id, int32_t common, VariablePlace& place) {
  if (NumberAddress(id, common) == nullptr) return false;
  place = VariablePlace();
  if (id >= 1000000000) {
    // User (1.0e9), variable (1.1e9) and system (1.3e9) cells; places number the databases
    // 0 variable, 1 system, 2 user.
    uint32_t offset = static_cast<uint32_t>(id) - 1000000000u;
    place.group = 2;
    if (offset >= 300000000u) {
      offset -= 300000000u;
      place.group = 1;
    } else if (offset >= 100000000u) {
      offset -= 100000000u;
      place.group = 0;
    }
    place.kind = VariablePlace::Kind::kDatabaseCell;
    place.index = static_cast<int32_t>(offset / 1000000u);
    place.data = static_cast<int32_t>(offset % 1000000u / 100u);
    place.item = static_cast<int32_t>(offset % 100u);
    return true;
  }
  if (id >= 2000000 && id <= 2999999) {
    place.kind = VariablePlace::Kind::kSetEntry;
    place.group = (id - 2000000) / 100000;
    place.index = (id - 2000000) % 100000;
    return true;
  }
  place.kind = VariablePlace::Kind::kCommonSelf;
  place.group = id >= 1600000 && id <= 1699999 ? common : (id - 15000000) / 100;
  place.index = id % 100;
  return true;
}

namespace prepare_pass_detail {


void SetCode(EventCommand& command, int32_t code) {
  if (command.arguments.empty()) command.arguments.push_back(0);
  command.arguments[0] = code;
}

bool StartsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// A debug text that switches the value watch on, somewhere in the common events: the pass then
// prepares nothing at all.
bool UsesValueWatch(const CommonEventList& commons) {
  for (const CommonEvent& event : commons.events) {
    for (const EventCommand& command : event.commands) {
      if (command.code() == 106 && !command.strings.empty() && StartsWith(command.strings[0], "ValWatch:")) return true;
    }
  }
  return false;
}

// Runs of two or more comments (and, outside test play, debug texts) jump over themselves.
void PrepareCommentRuns(std::vector<EventCommand>& list, bool test_play) {
  int64_t start = -1, last = -1;
  auto close = [&] {
    if (start >= 0 && last > start) {
      SetCode(list[static_cast<size_t>(start)], 103000);
      list[static_cast<size_t>(start)].jump_data = {static_cast<int32_t>(last)};
    }
    start = -1;
  };
  for (size_t line = 0; line < list.size(); ++line) {
    const int32_t code = list[line].code();
    const bool member = code == 103 || code == 103000 || (!test_play && (code == 106 || code == 107));
    if (!member) {
      close();
      continue;
    }
    if (start < 0) start = static_cast<int64_t>(line);
    last = static_cast<int64_t>(line);
  }
  close();
}

// Continues, breaks, counted loops of the literal count 0 and the loop ends.
void PrepareLoops(std::vector<EventCommand>& list) {
  std::vector<int32_t> starts{-1};
  for (size_t line = 0; line < list.size(); ++line) {
    EventCommand& command = list[line];
    const int32_t code = command.code();
    if (IsLoopStartCode(code)) {
      starts.push_back(static_cast<int32_t>(line));
    } else if (IsLoopEndCode(code)) {
      if (starts.size() > 1) starts.pop_back();
    } else if (code == 176 && starts.back() != -1) {
      SetCode(command, 176000);
      command.jump_data = {starts.back(), 0};
    }
  }
  std::vector<int32_t> ends{-1};
  auto pop_end = [&] {
    const int32_t end = ends.back();
    if (ends.size() > 1) ends.pop_back();
    return end;
  };
  for (int64_t line = static_cast<int64_t>(list.size()) - 1; line >= 0; --line) {
    EventCommand& command = list[static_cast<size_t>(line)];
    const int32_t code = command.code();
    const int32_t here = static_cast<int32_t>(line);
    if (IsLoopEndCode(code)) {
      ends.push_back(here);
    } else if (code == 170) {
      const int32_t end = pop_end();
      if (end != -1) {
        SetCode(list[static_cast<size_t>(end)], 498000);
        list[static_cast<size_t>(end)].jump_data = {here};
      }
    } else if (code == 179 || code == 179000) {
      if (command.Argument(1) == 0 && ends.back() != -1) {
        SetCode(command, 179000);
        command.jump_data = {ends.back()};
      }
      const int32_t end = pop_end();
      if (end != -1) {
        SetCode(list[static_cast<size_t>(end)], 498001);
        list[static_cast<size_t>(end)].jump_data = {here};
      }
    } else if (code == 171 && ends.back() != -1) {
      SetCode(command, 171000);
      command.jump_data = {ends.back()};
    } else if (code == 176000) {
      if (ends.back() == -1 || command.jump_data.size() < 2) {
        SetCode(command, 176);
        command.jump_data.clear();
      } else {
        command.jump_data[1] = ends.back();
      }
    }
  }
}

// The jumps to labels of one list: the labels and the loop commands are gathered in one pass
// over the list, so that each jump finds its label and the loops on the way without scanning
// the list again. The loop-stack repairs are those of the label search (SearchLabel): the
// earliest label with the jump's text, before or after the jump; from a label before it, every
// loop start between undoes a loop and every loop end redoes the loop it closed (last first);
// towards a label after it, every loop start is entered and every loop end left.
class LabelJumps {
 public:
  explicit LabelJumps(const std::vector<EventCommand>& list) {
    std::vector<int64_t> open;  // the loops open at each line, as the label search keeps them
    for (size_t line = 0; line < list.size(); ++line) {
      const EventCommand& command = list[line];
      const int32_t code = command.code();
      if (IsLoopStartCode(code)) {
        const int64_t entry = int64_t{command.indent} * 10 + (code == 170 ? 1 : 0);
        loops_.push_back(Loop{line, entry, -1, true});
        open.push_back(entry);
      } else if (IsLoopEndCode(code)) {
        loops_.push_back(Loop{line, -1, open.empty() ? 0 : open.back(), !open.empty()});
        if (!open.empty()) open.pop_back();
      } else if (code == 212 && !command.strings.empty()) {
        labels_.emplace(command.strings[0], line);  // the earliest of a text stays
      }
    }
  }

  // The jump data of the jump at `line` (jumps whose label text holds a backslash are expanded
  // while they run, and have none); empty when no label has its text, or when its loop-stack
  // operations would take more of `budget` than is left, which they use up otherwise.
  std::vector<int32_t> JumpData(const EventCommand& jump, size_t line, size_t& budget) const {
    if (jump.strings.empty() || jump.strings[0].find('\\') != std::string::npos) return {};
    const auto label = labels_.find(jump.strings[0]);
    if (label == labels_.end()) return {};
    const size_t target = label->second;
    const bool label_first = target < line;
    const size_t low = label_first ? target : line, high = label_first ? line : target;
    const auto first = std::upper_bound(loops_.begin(), loops_.end(), low,
                                        [](size_t at, const Loop& loop) { return at < loop.line; });
    const auto last = std::lower_bound(first, loops_.end(), high,
                                       [](const Loop& loop, size_t at) { return loop.line < at; });
    const size_t between = static_cast<size_t>(last - first);
    if (between > budget) return {};
    budget -= between;
    std::vector<int64_t> operations;
    operations.reserve(between);
    if (label_first) {
      for (auto loop = last; loop != first;) {
        --loop;
        if (loop->back_applies) operations.push_back(loop->backward);
      }
    } else {
      for (auto loop = first; loop != last; ++loop) operations.push_back(loop->forward);
    }
    std::vector<int32_t> data{1, static_cast<int32_t>(target), static_cast<int32_t>(operations.size())};
    data.reserve(3 + 2 * operations.size());
    for (const int64_t operation : operations) {
      int32_t indent = -1, counter = -1;
      if (operation != -1) LoopOfOperation(operation, indent, counter);
      data.push_back(indent);
      data.push_back(counter);
    }
    return data;
  }

 private:
  struct Loop {
    size_t line;
    int64_t forward;   // on the way to a later label: a start enters its loop, an end leaves one
    int64_t backward;  // back from an earlier label: a start leaves one, an end enters its loop
    bool back_applies; // false for an end where no loop is open
  };
  std::vector<Loop> loops_;
  std::unordered_map<std::string, size_t> labels_;
};

// The lines of one list by their indent, gathered once for all its case markers and number
// branches: every line, and the lines of case markers (401, 420, 420000) and branch ends (499),
// whose codes the pass changes only within that set.
class IndentLines {
 public:
  explicit IndentLines(const std::vector<EventCommand>& list) : size_(list.size()) {
    for (size_t line = 0; line < list.size(); ++line) {
      const size_t at = Slot(list[line].indent);
      all_[at].push_back(static_cast<uint32_t>(line));
      const int32_t code = list[line].code();
      if (code == 401 || code == 420 || code == 420000 || code == 499) markers_[at].push_back(static_cast<uint32_t>(line));
    }
  }
  // The line of the first command after `line` at `indent`; the list's size when there is none.
  int32_t NextAt(size_t line, int8_t indent) const {
    const std::vector<uint32_t>& lines = all_[Slot(indent)];
    const auto next = std::upper_bound(lines.begin(), lines.end(), line);
    return static_cast<int32_t>(next == lines.end() ? size_ : *next);
  }
  // The lines of case markers and branch ends at `indent` after `line`, in order.
  std::pair<const uint32_t*, const uint32_t*> MarkersAfter(size_t line, int8_t indent) const {
    const std::vector<uint32_t>& lines = markers_[Slot(indent)];
    const auto first = std::upper_bound(lines.begin(), lines.end(), line);
    return {lines.data() + (first - lines.begin()), lines.data() + lines.size()};
  }

 private:
  static size_t Slot(int8_t indent) { return static_cast<size_t>(int32_t{indent} + 128); }
  size_t size_;
  std::array<std::vector<uint32_t>, 256> all_, markers_;
};

}  // namespace prepare_pass_detail

namespace {

using namespace prepare_pass_detail;

// The passes of one command list that need the store's places and the databases.
class ListPreparation {
 public:
  ListPreparation(VariableStore& store, std::vector<EventCommand>& list, int32_t common, bool test_play,
                  size_t& jump_budget)
      : store_(store), list_(list), common_(common), test_play_(test_play), jump_budget_(jump_budget) {}

  void Run() {
    for (size_t line = 0; line < list_.size(); ++line) {
      EventCommand& command = list_[line];
      const int32_t code = command.code();
      // Forms an earlier run wrote are prepared again from their plain codes.
      const int32_t offset = code - 210000;
      if (offset >= 0 && offset <= 43 && offset % 10 <= 3) SetCode(command, 121);
      if (code >= 111000 && code <= 111006) SetCode(command, 111);
      switch (command.code()) {
        case 106:
          if (!test_play_ && !command.strings.empty() && !StartsWith(command.strings[0], "MessageBox:")) {
            SetCode(command, 103);
          }
          break;
        case 213:
          if (!label_jumps_) label_jumps_.emplace(list_);
          command.jump_data = label_jumps_->JumpData(command, line, jump_budget_);
          break;
        case 250:
          Database(command);
          break;
        case 401:
        case 420:
          if (command.jump_data.empty()) {
            command.jump_data = {1, Indents().NextAt(line, command.indent)};
            if (command.code() == 420) SetCode(command, 420000);
          }
          break;
        case 111:
          NumberBranch(line);
          break;
        case 121:
          Variable(command);
          break;
        default:
          break;
      }
    }
  }

 private:
  // A literal used in place, or the place an id resolves to.
  bool Operand(int32_t id, bool literal, VariablePlace& place) {
    if (literal) {
      place = VariablePlace{VariablePlace::Kind::kLiteral, id};
      return true;
    }
    return store_.NumberPlace(id, common_, place);
  }

  void NumberBranch(size_t line) {
    EventCommand& branch = list_[line];
    branch.jump_data.clear();
    branch.places.clear();
    const int32_t count = branch.Argument(1) & 15;
    if (count > 4) return;
    std::vector<int32_t> data(12, 0);
    std::vector<VariablePlace> places(2 * static_cast<size_t>(count));
    data[1] = count;
    bool prepared = true;
    for (int32_t i = 0; i < count && prepared; ++i) {
      const size_t base = 2 + 3 * static_cast<size_t>(i);
      const int32_t left = branch.Argument(base);
      const int32_t right = branch.Argument(base + 1);
      const int32_t flags = branch.Argument(base + 2);
      prepared = left < 1100000000 && store_.NumberPlace(left, common_, places[2 * static_cast<size_t>(i)]) &&
                 Operand(right, (flags & 16) != 0 || right < 1000000, places[2 * static_cast<size_t>(i) + 1]);
      data[2 + static_cast<size_t>(i)] = flags & 15;
    }
    // One condition puts its operator into the code, which the dispatcher knows for 0 to 6.
    if (count == 1 && data[2] > 6) prepared = false;
    // The case markers at the branch's indent up to its end (other commands at that indent are
    // passed over), at most six.
    std::vector<size_t> markers;
    size_t end = list_.size();
    const auto [first_marker, last_marker] = Indents().MarkersAfter(line, branch.indent);
    for (const uint32_t* at = first_marker; at != last_marker; ++at) {
      const size_t i = *at;
      const int32_t code = list_[i].code();
      if (code == 499) {
        end = i;
        break;
      }
      if (markers.size() == 6) break;
      if (code == 401) data[6 + markers.size()] = static_cast<int32_t>(i);
      markers.push_back(i);
    }
    if (markers.size() >= 6) prepared = false;
    if (!prepared) {
      // Markers that an earlier run tied to this branch would jump past every case of the
      // plain branch: they are prepared again as plain markers.
      for (const size_t marker : markers) {
        EventCommand& command = list_[marker];
        if (command.Jump(0) == 2) command.jump_data.clear();
      }
      return;
    }
    for (const size_t marker : markers) {
      EventCommand& command = list_[marker];
      if (command.code() == 420000) SetCode(command, 420);
      command.jump_data = {2, static_cast<int32_t>(end)};
    }
    // A condition without a case marker of its own goes to the branch end, as the plain branch
    // does (the marker lines are never 0: the branch comes first).
    for (int32_t i = 0; i < count; ++i) {
      if (data[6 + static_cast<size_t>(i)] == 0) data[6 + static_cast<size_t>(i)] = static_cast<int32_t>(end);
    }
    // The first else marker at the branch's indent, else its end (every marker up to the end
    // is one of the branch's, its else markers now 420).
    data[10] = static_cast<int32_t>(end);
    for (const size_t marker : markers) {
      if (list_[marker].code() == 420) {
        data[10] = static_cast<int32_t>(marker);
        break;
      }
    }
    data[0] = 1;
    branch.jump_data = std::move(data);
    branch.places = std::move(places);
    if (count == 1) SetCode(branch, 111000 + branch.jump_data[2]);
  }

  void Variable(EventCommand& command) {
    command.jump_data.clear();
    command.places.clear();
    const int32_t target = command.Argument(1);
    const int32_t a = command.Argument(2);
    const int32_t b = command.Argument(3);
    const int32_t flags = command.Argument(4);
    if (target == 1100000000 || (flags & 0x100FF) != 0 || !IsNumericVariableId(a) || !IsNumericVariableId(b) ||
        a >= 1000000000 || b >= 1000000000) {
      return;
    }
    command.jump_data.assign(8, 0);
    std::vector<VariablePlace> places(3);
    if (!store_.NumberPlace(target, common_, places[0]) || !Operand(a, a <= 999999, places[1]) ||
        !Operand(b, b <= 999999, places[2])) {
      return;  // stays plain: its jump data says so
    }
    const int32_t assign = (flags >> 8) & 15;
    const int32_t arithmetic = (flags >> 12) & 15;
    command.jump_data[0] = (arithmetic == 0 || arithmetic == 1) && b == 0 ? 2 : 1;
    command.jump_data[1] = assign;
    command.jump_data[2] = arithmetic;
    command.places = std::move(places);
    const bool literals = a <= 999999 && b <= 999999;
    if (assign < 4 && arithmetic < 3) {
      SetCode(command, 210000 + 10 * assign + arithmetic);
    } else if (assign == 4 && literals && arithmetic == 0 && int64_t{a} + b != 0) {
      SetCode(command, 210040);
    } else if (assign == 4 && literals && arithmetic == 1 && a != b) {
      SetCode(command, 210041);
    }
  }

  void Database(EventCommand& command) {
    command.jump_data.clear();
    if (command.arguments.size() < 6) return;
    std::vector<int32_t>& arguments = command.arguments;
    const int32_t field = (arguments[4] >> 8) & 15;
    engine::Database* database = field == 0 ? &VariableDatabase() : field == 1 ? &SystemDatabase()
                                 : field == 2 ? &UserDatabase() : nullptr;
    if (database == nullptr) return;
    // Names known now become numbers; data names of the variable database change while the
    // game runs and are looked up then.
    auto find = [](const std::unordered_map<std::string, int32_t>& index, const std::string& name, int32_t& out) {
      const auto found = index.find(name);
      if (found == index.end()) return false;
      out = found->second;
      return true;
    };
    if ((arguments[4] & (1 << 16)) != 0 && command.strings.size() >= 2 &&
        find(database->type_index, command.strings[1], arguments[1]) && arguments[2] != -3 && arguments[3] != -3) {
      arguments[4] &= ~(1 << 16);
    }
    const int32_t t = arguments[1];
    if (t >= 0 && t <= 999999 && database->HasType(t)) {
      const size_t type = static_cast<size_t>(t);
      if ((arguments[4] & (1 << 17)) != 0 && field != 0 && command.strings.size() >= 3 &&
          type < database->data_index.size() && find(database->data_index[type], command.strings[2], arguments[2]) &&
          arguments[3] != -3) {
        arguments[4] &= ~(1 << 17);
      }
      if ((arguments[4] & (1 << 18)) != 0 && command.strings.size() >= 4 && type < database->item_index.size() &&
          find(database->item_index[type], command.strings[3], arguments[3]) && arguments[2] != -3) {
        arguments[4] &= ~(1 << 18);
      }
    }
    const int32_t word = arguments[4];
    const int32_t d = arguments[2], i = arguments[3], variable = arguments[5];
    const int32_t direction = (word >> 12) & 15;
    // A name left unresolved keeps the command plain, where the missing name is reported;
    // directions other than write and read do nothing either way.
    if (!IsNumericVariableId(variable) || variable > 999999999 || t < 0 || t > 999999 || i < 0 || i > 999999 ||
        d < 0 || (word & 15) != 0 || (word & (7 << 16)) != 0 || direction > 1 || !database->HasType(t) ||
        i >= database->ItemCount(t)) {
      return;
    }
    const int32_t kind = database->type_data[static_cast<size_t>(t)].item_kinds[static_cast<size_t>(i)];
    if (!IsNumericKind(kind)) return;
    std::vector<VariablePlace> places(4);
    places[0] = VariablePlace{VariablePlace::Kind::kDatabaseCell, 0, field};
    places[3] = VariablePlace{VariablePlace::Kind::kItemDefault, database->ItemDefault(t, i)};
    if (!Operand(d, d < 1000000, places[1]) || !Operand(variable, variable < 1000000, places[2])) return;
    command.jump_data = {1, kind - 1000, (word >> 4) & 15, direction,
                         field != 0 && d < database->DataCount(t) ? 1 : 0};
    command.places = std::move(places);
    SetCode(command, 250100 + direction);
  }

  VariableStore& store_;
  std::vector<EventCommand>& list_;
  int32_t common_;
  bool test_play_;
  // The list's lines by indent, gathered when first asked for.
  const IndentLines& Indents() {
    if (!indent_lines_) indent_lines_.emplace(list_);
    return *indent_lines_;
  }

  // The list's labels and loops, gathered at its first jump.
  std::optional<LabelJumps> label_jumps_;
  std::optional<IndentLines> indent_lines_;
  // What is left of the pass's loop-stack operations of jumps.
  size_t& jump_budget_;
};

}  // namespace

void VariableStore::PrepareCommonEvents() {
  CommonEventList& commons = GetCommonEventList();
  const bool test_play = GetShellGlobals().test_play;
  // The window (its message pump, title and wait) is the shell's platform.
  ShellPlatform& window = GetShellPlatform();
  // In test play the value watch needs every store to pass through the interpreter: one of
  // its debug texts anywhere keeps the whole list as it is. Nothing is changed before that is
  // known, so no running list is replaced under its interpreter.
  if (test_play && UsesValueWatch(commons)) {
    window.SetWindowTitle(
        MessageCatalog::TextUtf8("* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
    window.PumpMessages();
    window.WaitMilliseconds(400);
    return;
  }
  // The loop-stack operations that the pass stores with jumps, in all: jumps past them search
  // their labels while they run, so that a list of many jumps over many loops cannot make the
  // pass hold more than this.
  size_t jump_budget = kPreparedJumpOperations;
  for (size_t c = 0; c < commons.events.size(); ++c) {
    if (c % 40 == 0) window.PumpMessages();
    std::vector<EventCommand>& list = commons.events[c].commands;
    PrepareCommentRuns(list, test_play);
    PrepareLoops(list);
    ListPreparation(*this, list, static_cast<int32_t>(c), test_play, jump_budget).Run();
  }
}

}  // namespace engine
