// The dispatcher and the commands it performs itself: list ends, waits, reservations, loops,
// case markers, the loop break, the jump to a label and the erase event.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "engine/data/data_services.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/label_search.h"
#include "engine/events/plain_variable_operation.h"
#include "engine/events/variable_world.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/system_state.h"

namespace engine {

namespace {

// An entry for a code that Dispatch does not handle itself. With goes_on set, the handler's bool
// is ignored and the list runs on; otherwise true ends the pass and false has the command run
// again next frame.
struct RegisteredCommand {
  CommandHandler handler = nullptr;
  bool goes_on = false;
};

// The table is a local static, so it is built on first use and can take registrations made while
// other translation units are still initialising their statics.
std::unordered_map<int32_t, RegisteredCommand>& CommandTable() {
  static std::unordered_map<int32_t, RegisteredCommand> table;
  return table;
}


// Commands that change nothing but variables, `line` and the loop stacks.
bool KeepsRunningList(int32_t code) {
  // RunCommands keeps its cached list pointer across these codes. A command that can replace, edit
  // or free a list must stay out of here, or the next step reads through a stale pointer; leaving
  // a code out costs only another lookup.
  switch (code) {
    case 103: case 170: case 171: case 176: case 179: case 212: case 401: case 402: case 420: case 421:
    case 498: case 499: case 1000: case 1001: case 103000: case 171000: case 176000: case 179000:
    case 420000: case 498000: case 498001:
      return true;
    default:
      return (code >= 111000 && code <= 111006) || (code >= 210000 && code <= 210041);
  }
}

// Line t of a jump: the dispatcher runs t + 1 next; a target outside the list ends it.
int32_t JumpLine(int64_t target, size_t size) {
  if (target < -1 || target >= static_cast<int64_t>(size)) return static_cast<int32_t>(size);
  return static_cast<int32_t>(target);
}

}  // namespace

// A second registration for the same code replaces the first. Codes taken by the switch or the
// ranges in Dispatch do not get as far as this table, so a handler for one of them would not run
// from there.
void RegisterCommandHandler(int32_t code, CommandHandler handler, bool goes_on) {
  CommandTable()[code] = RegisteredCommand{handler, goes_on};
}

// An indent outside the array gets one shared dummy, set back to 0 on each such call. Writes to it
// are therefore forgotten, and a case marker there compares its argument with 0.
int32_t& EventInterpreter::BranchResult(int32_t indent) {
  static int32_t nowhere;  // a negative indent indexes no branch result
  if (indent < 0 || indent >= static_cast<int32_t>(branchResults.size())) {
    nowhere = 0;
    return nowhere;
  }
  return branchResults[static_cast<size_t>(indent)];
}

// The two stacks run in parallel: the top counter belongs to the top indent. Push and pop through
// these helpers, so that a loop end does not count down another loop's passes.
void EventInterpreter::PopLoop() {
  if (!loopIndents.empty()) loopIndents.pop_back();
  if (!loopCounters.empty()) loopCounters.pop_back();
}

void EventInterpreter::PushLoop(int32_t indent, int32_t counter) {
  // Lists the editor writes open loops no deeper than their indents go, but a list whose loop
  // starts and ends do not pair up may open one at every pass. Past the bound the older half
  // of the open loops is forgotten: the innermost ones, which loop ends, breaks and continues
  // act on, stay as they were.
  constexpr size_t kKept = kMaxOpenLoops / 2;
  // Each stack is trimmed to its last kKept entries before the push, so a full stack holds kKept +
  // 1 entries afterwards.
  if (loopIndents.size() >= kMaxOpenLoops) loopIndents.erase(loopIndents.begin(), loopIndents.end() - kKept);
  if (loopCounters.size() >= kMaxOpenLoops) loopCounters.erase(loopCounters.begin(), loopCounters.end() - kKept);
  loopIndents.push_back(indent);
  loopCounters.push_back(counter);
}

void EventInterpreter::JumpBackToIndent(int32_t indent) {
  const std::vector<EventCommand>& list = *RunningList();
  for (int32_t i = std::min<int32_t>(line, static_cast<int32_t>(list.size())) - 1; i >= 0; --i) {
    if (list[static_cast<size_t>(i)].indent == indent) {
      line = i;
      return;
    }
  }
}

// True means the pass is over and RunFrame may advance line and start another round; false ends
// the frame for this interpreter.
bool EventInterpreter::ExecuteCommands() {
  const bool finished = RunCommands();
  currentCommand = nullptr;  // valid only while its command runs
  return finished;
}

bool EventInterpreter::RunCommands() {
  EventRunState& run = GetEventRunState();
  // On entry line names the command to run next, while the loop below works from the last one run:
  // 0 becomes -1, and next is 0 again. When the step limit returns at once, RunFrame's increment
  // undoes this step.
  --line;
  if (run.step_counter >= kStepLimit) return true;
  // The running list, looked up again after every command that may reach outside the
  // variables (and so change or free a list); flow and prepared commands keep it.
  const std::vector<EventCommand>* list = nullptr;
  for (;;) {
    if (run.restart_pending) return true;
    if (list == nullptr) list = RunningList();
    // Computed in 64 bits, because line may stand at INT32_MAX, where adding 1 would overflow.
    const int64_t next = int64_t{line} + 1;
    if (list == nullptr || next < 0 || next >= static_cast<int64_t>(list->size())) {
      // Past the last command (a list without its end mark) or an owner that has gone.
      line = static_cast<int32_t>(std::clamp<int64_t>(next, -1, INT32_MAX));
      EndList();
      return true;
    }
    line = static_cast<int32_t>(next);
    // Moves the shared location along with the list, so that it names the command now running
    // rather than the one where RunFrame started the pass.
    run.location_line = line;
    const EventCommand& command = (*list)[static_cast<size_t>(line)];
    currentCommand = &command;
    // Copied before the dispatch: the command may free the list it lives in, and the code is still
    // needed afterwards to decide whether the cached pointer survives.
    const int32_t code = command.code();
    Ending ending = Ending::kGoOn;
    if (code >= 210000 && code <= 210041) {
      // The commands of common events that run every frame, taken a run at a time: they only
      // store numbers, so the list stays and nothing asks for a restart between them.
      if (!RunPreparedArithmetic(*list, run)) return true;
      continue;
    }
    if (code == 121 && command.jump_data.empty() && IsPlainVariableOperation(command)) {
      // The plain variable operation, which most lists are full of: it keeps the list.
      RunPlainVariableOperation(command);
      // Reaching the limit ends the pass with true, not false. RunFrame's next round then raises
      // the counter past kStepLimit, which is where the overrun is handled.
      if (++run.step_counter < kStepLimit) continue;
      return true;
    }
    ending = Dispatch(command);
    if (!KeepsRunningList(code)) list = nullptr;
    // kGoOn stays in this pass. kFinished leaves it so that RunFrame checks the waits the command
    // may have set before the next one runs. kWaitAgain leaves line on the command, which is how
    // the same command is tried again next frame.
    switch (ending) {
      case Ending::kGoOn:
        if (++run.step_counter < kStepLimit) continue;
        return true;
      case Ending::kFinished:
        return true;
      case Ending::kWaitAgain:
        return false;
    }
  }
}

// Tries the switch first, then the prepared ranges, then the registered handlers. Commands that
// set a wait must return kFinished, since waits are checked between passes and not between
// commands of one pass.
EventInterpreter::Ending EventInterpreter::Dispatch(const EventCommand& command) {
  const int32_t code = command.code();
  switch (code) {
    case 121:
      // A first jump entry of 1 or 2 selects the prepared form; an empty list or another first
      // entry goes to the general command.
      if (command.jump_data.empty() || (command.jump_data[0] != 1 && command.jump_data[0] != 2)) {
        CmdVariable();
      } else {
        PreparedVariable(command);
      }
      return Ending::kGoOn;
    case -1:
    case 172:
      EndList();
      return Ending::kFinished;
    case 101:
      return CmdMessage() ? Ending::kFinished : Ending::kWaitAgain;
    case 102:
      return CmdChoices() ? Ending::kFinished : Ending::kWaitAgain;
    case 103:
    case 212:
    case 1000:
    case 1001:
      return Ending::kGoOn;
    case 104:
      GetEventNeighbours().messages->RequestCloseChoices();
      return Ending::kFinished;
    case 105:
      GetEventNeighbours().messages->RequestCloseMessage();
      return Ending::kFinished;
    case 111:
      if (command.jump_data.empty()) {
        CmdNumberBranch();
      } else {
        PreparedNumberBranch(command);
      }
      return Ending::kGoOn;
    case 112:
      CmdStringBranch();
      return Ending::kGoOn;
    case 106:
      CmdDebugText();
      return Ending::kGoOn;
    case 107:
      ClearDebugText();
      return Ending::kGoOn;
    case 122:
      return CmdString() ? Ending::kFinished : Ending::kWaitAgain;
    case 123:
      CmdKeyInput();
      return Ending::kFinished;
    case 10001:
      CmdSystemExtended();
      return Ending::kFinished;
    case 124:
      CmdVariablePlus();
      return Ending::kGoOn;
    case 125:
      CmdVirtualInput();
      return Ending::kGoOn;
    case 126:
      CmdInputEnable();
      return Ending::kGoOn;
    case 140:
      CmdSound();
      return Ending::kGoOn;
    case 150:
      CmdPicture();
      return Ending::kGoOn;
    case 151:
      return CmdScreenTint() ? Ending::kFinished : Ending::kWaitAgain;
    case 161:
      return CaptureForTransition() ? Ending::kFinished : Ending::kWaitAgain;
    case 162:
      return StartScreenTransition() ? Ending::kFinished : Ending::kWaitAgain;
    case 177:
      FreezeMapDisplay();
      return Ending::kFinished;
    case 178:
      GetSystemState().map_display = 1;
      return Ending::kFinished;
    case 230:
    case 231:
      GetSystemState().event_byte = command.code() == 230 ? 1 : 0;
      return Ending::kFinished;
    case 220:
      return CmdSaveLoad() ? Ending::kFinished : Ending::kWaitAgain;
    case 221:
      return CmdReadSlotVariable() ? Ending::kFinished : Ending::kWaitAgain;
    case 222:
      return CmdWriteSlotVariable() ? Ending::kFinished : Ending::kWaitAgain;
    case 141:
      GetDataServices().ReportError(
          MessageCatalog::TextUtf8("【合成音声】＜エラー＞ Vexa RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
          MessageCatalog::TextUtf8("この処理は実行されません。"), GetDataServices().ErrorLocation());
      return Ending::kGoOn;
    case 160: {
      // Transition number, value and wait flag, remembered in the system state.
      SystemState& system = GetSystemState();
      // With fewer than four arguments the value is the low 16 bits of this word; the flag is bit
      // 16 in both forms. The word 65566 is 65536 + 30, so it gives value 30 and flag 1.
      const int32_t word = command.Argument(2);
      system.transition_graphic = command.Argument(1);
      system.transition_value = command.arguments.size() >= 4 ? ValueOf(command.Argument(3)) : (word & 0xFFFF);
      system.transition_byte = static_cast<uint8_t>((word >> 16) & 1);
      GetSceneState().LoadTransitionGraphic(system.transition_graphic, system.transition_value, system.transition_byte);
      return Ending::kFinished;
    }
    case 170:
      // The endless loop has a counter like the others, and the loop end counts it down in the
      // same way, without a special test.
      PushLoop(command.indent, kEndlessLoop);
      return Ending::kGoOn;
    case 171:
      CmdBreakLoop();
      return Ending::kGoOn;
    case 173:
      return CmdEraseEvent() ? Ending::kFinished : Ending::kWaitAgain;
    case 174:
      // A scene index below 1, here and in the next case, makes RunFrame return right after this
      // pass, so no further event is picked in this frame.
      GetSceneState().scene_index = 0;
      GetVariableWorld().SetSystemValue(120, 2);
      EndList();
      return Ending::kFinished;
    case 175:
      GetSceneState().scene_index = -1;
      EndList();
      return Ending::kFinished;
    case 176:
      // With no passes left, continue acts as a break. Otherwise it uses up one pass here, because
      // the jump back bypasses the loop end that would have counted it.
      if (!loopCounters.empty() && loopCounters.back() <= 0) {
        CmdBreakLoop();
      } else if (!loopIndents.empty() && !loopCounters.empty()) {
        --loopCounters.back();
        JumpBackToIndent(loopIndents.back());
      }
      return Ending::kGoOn;
    case 179: {
      // The count is read twice: a random id may decide the passes and the skip separately.
      PushLoop(command.indent,
               static_cast<int32_t>(std::max<int64_t>(int64_t{ValueOf(command.Argument(1))} - 1, INT32_MIN)));
      // The counter holds the passes still to come after the current one. A count of 3 pushes 2;
      // the loop end jumps back at 2 and at 1, and at 0 it pops the loop, which makes three
      // passes. A count of 0 or less must skip the body, and this break does so, popping the entry
      // just pushed. The 64-bit subtraction keeps INT32_MIN - 1 from overflowing.
      if (ValueOf(command.Argument(1)) <= 0) CmdBreakLoop();
      return Ending::kGoOn;
    }
    case 180:
      // A negative time becomes no wait. Ending the pass hands the countdown to RunFrame, which
      // holds the list until the frames are used up.
      waitFrames = ValueOf(command.Argument(1)) < 0 ? 0 : ValueOf(command.Argument(1));
      return Ending::kFinished;
    case 202:
      waitAllMoves = true;
      return Ending::kFinished;
    case 210:
      return CmdCallEvent() ? Ending::kFinished : Ending::kWaitAgain;
    case 211:
      Reserve();
      return Ending::kFinished;
    case 213:
      CmdJumpToLabel();
      return Ending::kGoOn;
    case 250:
      CmdDatabase();
      return Ending::kGoOn;
    case 251:
      CmdCsv();
      return Ending::kGoOn;
    case 252:
      CmdDatabaseInsert();
      return Ending::kGoOn;
    case 260:
      CmdDownload();
      return Ending::kFinished;
    case 300:
      return CmdCallCommonByName() ? Ending::kFinished : Ending::kWaitAgain;
    case 401:
    case 420:
      CaseMarker(command, true);
      return Ending::kGoOn;
    case 402:
    case 421:
      CaseMarker(command, false);
      return Ending::kGoOn;
    case 498:
      // The end of a loop. At 0 or below the loop is popped and the list runs on past the end;
      // otherwise one pass is used up. The jump goes by this command's own indent, whereas
      // continue, which sits deeper in the body, has to take the indent from the stack.
      if (!loopCounters.empty() && !loopIndents.empty()) {
        if (loopCounters.back() <= 0) {
          PopLoop();
        } else {
          --loopCounters.back();
          JumpBackToIndent(command.indent);
        }
      }
      return Ending::kGoOn;
    case 499:
      // Closes the branch at this indent, so that a stale result cannot match a later case marker
      // there.
      BranchResult(command.indent) = kBranchDone;
      return Ending::kGoOn;
    case 103000:
      line = JumpLine(command.Jump(0), RunningList()->size());
      return Ending::kGoOn;
    case 171000:
      // The prepared break knows its target line, so unlike CmdBreakLoop it needs no search, but
      // it still has to pop the loop it leaves.
      line = JumpLine(command.Jump(0), RunningList()->size());
      PopLoop();
      return Ending::kGoOn;
    case 176000:
      // The prepared continue carries two targets: Jump(0) for another pass, and Jump(1) for
      // leaving once the passes are used up, which also pops the loop.
      if (!loopCounters.empty()) {
        if (loopCounters.back() > 0) {
          --loopCounters.back();
          line = JumpLine(command.Jump(0), RunningList()->size());
        } else {
          line = JumpLine(command.Jump(1), RunningList()->size());
          PopLoop();
        }
      }
      return Ending::kGoOn;
    case 179000:
    case 498000:
      // A plain jump that leaves the loop stacks alone, so a loop end of this form uses up no
      // pass.
      line = JumpLine(command.Jump(0), RunningList()->size());
      return Ending::kGoOn;
    case 498001:
      // The counted form of the loop end: it jumps while passes remain, and otherwise pops the
      // loop and falls through to the next line.
      if (!loopCounters.empty()) {
        if (loopCounters.back() > 0) {
          --loopCounters.back();
          line = JumpLine(command.Jump(0), RunningList()->size());
        } else {
          PopLoop();
        }
      }
      return Ending::kGoOn;
    case 420000: {
      int32_t& result = BranchResult(command.indent);
      if (result == command.Argument(1)) {
        result = kBranchDone;
      } else {
        // Jump(1) names the line to run, not the one before it, hence the 1 taken off: 12 sets
        // line to 11, and 12 runs next. The subtraction is done in 64 bits so that the smallest
        // int cannot wrap.
        line = JumpLine(int64_t{command.Jump(1)} - 1, RunningList()->size());
      }
      return Ending::kGoOn;
    }
    default:
      break;
  }
  if (code >= 111000 && code <= 111006) {
    PreparedNumberBranch(command);
    return Ending::kGoOn;
  }
  // RunCommands takes 210000 to 210041 before it dispatches, so what reaches this test from there
  // is 250000 to 250003.
  if ((code >= 210000 && code <= 210041) || (code >= 250000 && code <= 250003)) {
    PreparedArithmetic(command);
    return Ending::kGoOn;
  }
  if (code == 250100 || code == 250101) {
    PreparedDatabase(command);
    return Ending::kGoOn;
  }
  const auto& table = CommandTable();
  const auto found = table.find(code);
  if (found == table.end()) return Ending::kGoOn;  // a code without a handler is skipped
  const bool result = found->second.handler(*this);
  // The entry is read again after the handler has returned. A handler must therefore not register
  // commands, since a rehash of the table would invalidate this iterator.
  if (found->second.goes_on) return Ending::kGoOn;
  return result ? Ending::kFinished : Ending::kWaitAgain;
}

// Enters the case body when the branch result at this indent equals the marker's argument, and
// otherwise moves on to the next place to test. Markers called with prepared_jump_allowed false
// search for that place even if they carry jump data.
void EventInterpreter::CaseMarker(const EventCommand& command, bool prepared_jump_allowed) {
  const size_t size = RunningList()->size();
  const bool has_jump = prepared_jump_allowed && !command.jump_data.empty();
  // A leading 2 skips the case outright, without reading or changing the branch result.
  if (has_jump && command.Jump(0) == 2) {
    line = JumpLine(int64_t{command.Jump(1)} - 1, size);
    return;
  }
  int32_t& result = BranchResult(command.indent);
  if (result == command.Argument(1)) {
    // Marked before the body runs, so that the following markers of the same branch no longer
    // match and one case at most is taken.
    result = kBranchDone;
  } else if (has_jump) {
    line = JumpLine(int64_t{command.Jump(1)} - 1, size);
  } else {
    SkipToSameIndent();
  }
}

// Asks for an event to start later; PickNextEvent does the starting. Values from 500000 mean
// common events and smaller ones map events. There is one slot for a common event, so a later
// reservation overwrites an earlier one.
void EventInterpreter::Reserve() {
  const int32_t v = ValueOf(currentCommand->Argument(1));
  if (v >= 500000) {
    const int32_t count = GetCommonEventList().size();
    int64_t id = v % 500000;
    // From 600000 the id is relative to the running common event, with 600100 as zero: in common
    // event 20, 600098 means 18 and 600103 means 23. The result is clamped into the list, while an
    // absolute id such as 500003, meaning 3, is dropped if it lies beyond the end. In an empty
    // list the clamp gives 0, and the count test rejects it.
    if (v >= 600000) {
      id = std::clamp<int64_t>(int64_t{commonEventId} + v - 600100, 0, std::max(count - 1, 0));
    }
    if (id < count) GetSceneState().reserved_start_event = static_cast<int32_t>(id);
    return;
  }
  EventWorld& world = *GetEventNeighbours().world;
  if (!world.HasEvent(v)) return;
  // The page value is read for any event that exists, erased or not: a random page value draws
  // its number whichever way the tests after it go.
  if (ValueOf(currentCommand->Argument(2)) >= world.PageCount(v)) return;
  const std::vector<EventCommand>* page = world.PageCommands(v, world.CurrentPage(v));
  if (page == nullptr || page->empty() || world.BeingErased(v)) return;
  world.SetStartRequest(v, true);
}

// Searches forward for the loop end at the innermost loop's indent; ends of nested loops sit
// deeper and are passed over. Line is left on the end itself, so it is not executed and cannot
// count or jump. If no end is found, neither line nor the stacks change.
void EventInterpreter::CmdBreakLoop() {
  if (loopIndents.empty()) return;
  const std::vector<EventCommand>& list = *RunningList();
  const int32_t indent = loopIndents.back();
  const int64_t last = static_cast<int64_t>(list.size()) - 1;
  // The search stops short of the list's last command: in a list of 10 it looks no further than
  // index 8.
  for (int64_t i = int64_t{line} + 1; i < last; ++i) {
    const EventCommand& command = list[static_cast<size_t>(i)];
    const int32_t code = command.code();
    if ((code == 498 || (code >= 498000 && code <= 498999)) && command.indent == indent) {
      PopLoop();
      line = static_cast<int32_t>(i);
      return;
    }
  }
}

const LabelIndex& EventInterpreter::LabelIndexOf(const std::vector<EventCommand>& list) {
  LabelIndexCache& cache = labelIndex_;
  // Address, storage and size together detect a list that was swapped, reallocated or resized. A
  // command edited in place changes none of them, so code that edits a running list must drop the
  // index itself, as Clear and EndList do.
  if (cache.index == nullptr || cache.list != &list || cache.data != list.data() || cache.size != list.size()) {
    cache.index = std::make_shared<const LabelIndex>(list);
    cache.list = &list;
    cache.data = list.data();
    cache.size = list.size();
  }
  return *cache.index;
}

// Moves to a label and brings the loop stacks to the state that belongs there. The prepared form
// reads target and stack changes from its jump data; the other form searches by name and carries
// on with the next command when no label matches.
void EventInterpreter::CmdJumpToLabel() {
  const EventCommand& jump = *currentCommand;
  const std::vector<EventCommand>& list = *RunningList();
  if (!jump.jump_data.empty()) {
    const int64_t pairs = std::max(jump.Jump(2), 0);
    // Pair k sits at entries 3 + 2k and 4 + 2k, an indent and a counter, where indent -1 means
    // pop. The size test guards against a pair count larger than the data: 7 entries hold pairs 0
    // and 1, and k = 2 would need entry 8.
    for (int64_t k = 0; k < pairs && 4 + 2 * k < static_cast<int64_t>(jump.jump_data.size()); ++k) {
      const int32_t indent = jump.jump_data[static_cast<size_t>(3 + 2 * k)];
      if (indent == -1) {
        PopLoop();
      } else {
        PushLoop(indent, jump.jump_data[static_cast<size_t>(4 + 2 * k)]);
      }
    }
    line = JumpLine(jump.Jump(1), list.size());
    return;
  }
  const std::string wanted = Expand(jump.strings.empty() ? std::string() : jump.strings[0]);
  // The label texts are expanded during the search, not when the index is built, because text
  // codes in them can give a different name each time.
  const LabelSearch found =
      LabelIndexOf(list).Search(line, wanted, [&](const std::string& text) { return Expand(text); });
  if (found.target < 0) return;
  // Replayed in the order found, since pops and pushes do not commute.
  for (const int64_t operation : found.operations) {
    if (operation == -1) {
      PopLoop();
    } else {
      int32_t indent = 0, counter = 0;
      LoopOfOperation(operation, indent, counter);
      PushLoop(indent, counter);
    }
  }
  line = static_cast<int32_t>(found.target);
}

// Returns false on each path, which ends the frame. Paths that keep the list raise line first,
// because a false result would otherwise run this same command again next frame.
bool EventInterpreter::CmdEraseEvent() {
  const EventCommand& command = *currentCommand;
  const int32_t target = ValueOf(command.Argument(1));
  // The fade length is read only for a fade that starts (a random number drawn for it is drawn
  // then and only then).
  const auto fade = [&] { return std::max(ValueOf(command.Argument(2)), 0); };
  EventWorld& world = *GetEventNeighbours().world;
  // The raw argument is tested, not its value: a negative argument means the running event, while
  // a variable that holds a negative number is still treated as an event id.
  if (command.Argument(1) >= 0) {
    if (world.HasEvent(target)) world.StartEraseFade(target, fade());
    ++line;
    return false;
  }
  if (mapEventId < 0) {
    if (commonEventId >= 0) {
      GetDataServices().ReportError(
          MessageCatalog::TextUtf8("【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
          GetDataServices().ErrorLocation(), std::string());
    }
    ++line;
    return false;
  }
  // Event ids belong to a map. If the map has changed since this list began, the same id could
  // name another event, so the list just ends.
  if (selfMapId != GetVariableWorld().CurrentMapId()) {
    EndList();
    return false;
  }
  // The fade must start before EndList, which may set mapEventId to -1.
  world.StartEraseFade(mapEventId, fade());
  EndList();
  if (isMain && callDepth == 0) PickNextEvent();
  return false;
}

}  // namespace engine
