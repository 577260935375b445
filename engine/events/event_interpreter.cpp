/*
 * Holds the state of an event interpreter and drives it frame by frame. RunFrame lets a child
 * interpreter go first, then checks the waits, has the main interpreter pick an event if it has no
 * list, and runs commands until something has to wait. The start methods go through Begin, which
 * wipes the previous run and records who owns the new list; RunningList finds the commands from
 * that owner on demand. Commands read and write operands through ValueOf, StringOf and their store
 * counterparts, which turn ids relative to the running event into absolute ones.
 */
#include "engine/events/event_interpreter.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/text_helpers.h"
#include "engine/events/debug_text.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/variable_store.h"
#include "engine/events/variable_world.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/game_random.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/data/engine_services.h"

namespace engine {

EventNeighbours& GetEventNeighbours() { return *Services().events; }

// One state for all interpreters. Parents and children therefore count their steps against the
// same limit, and a load or restart request stops the whole chain.
EventRunState& GetEventRunState() {
  static EventRunState state;
  return state;
}

// The handle is released as soon as this returns, so the raw pointer does not keep the interpreter
// alive. Use it at once and do not store it.
EventInterpreter* CurrentInterpreter() { return GetSceneState().running_interpreter.Resolve().get(); }

EventInterpreter::EventInterpreter() : life_(std::make_shared<int>(0)) {}
EventInterpreter::~EventInterpreter() {
  // An interpreter that goes away with its string-input box open closes it as a cancel.
  if (stringInputHandle != 0) CancelStringInput();
}

InterpreterHandle EventInterpreter::Make(bool main) {
  auto interpreter = std::make_shared<EventInterpreter>();
  interpreter->Reset(main);
  return interpreter;
}

// The handle counts references on life_ but points at this, so it works however the interpreter
// itself is held.
InterpreterRef EventInterpreter::Ref() const {
  // Shares the lifetime of the token the interpreter owns: the reference expires with it.
  return InterpreterRef(InterpreterHandle(life_, const_cast<EventInterpreter*>(this)));
}

void EventInterpreter::Reset(bool main) {
  stringInputHandle = 0;  // the box of the records being replaced is not closed
  callDepth = 0;
  isMain = main;
  if (main) {
    autoRunCommonEvents.clear();
    for (const CommonEvent& event : GetCommonEventList().events) {
      // The low four bits of the trigger are the kind and the bits above them the comparison
      // PickNextEvent uses: 0x21 is kind 1 with comparison 2. The selection is made here, so
      // common events changed later are not considered until the next main Reset.
      if ((event.trigger & 0x0F) == CommonEvent::kAutoRun) autoRunCommonEvents.push_back(event);
    }
  }
  Clear();
}

// Wipes what belongs to one run of a list. It leaves line and ownList alone, which Begin and
// StartOwnCopy set, as well as isMain and callDepth, which outlast the list.
void EventInterpreter::Clear() {
  selfMapId = 0;
  mapEventId = -1;
  commonEventId = -1;
  waitMessage = waitAllMoves = waitKeyInput = false;
  waitFrames = 0;
  owner = ListOwner::kNone;
  child.reset();
  // Requires branchResults to have at least 50 entries.
  std::fill(branchResults.begin(), branchResults.begin() + 50, 0);
  loopIndents.clear();
  loopCounters.clear();  // with its indents, so no loop's counter outlives the list
  labelIndex_ = LabelIndexCache();
  returnTarget = returnSource = 0;
  keyInputLastKey = keyInputLastButton = 0;
}

// Clear has to come first, because it resets the owner and ids set below. The map is noted at the
// start so that later self-variable access and CmdEraseEvent refer to the map the list began on.
void EventInterpreter::Begin(ListOwner list_owner, int32_t map_event, int32_t common_event) {
  Clear();
  selfMapId = GetVariableWorld().CurrentMapId();
  owner = list_owner;
  mapEventId = map_event;
  commonEventId = common_event;
  line = 0;
}

// Running a copy lets the source page or common event change or vanish during the run.
// StartCommonEvent and StartMapEventPage store only indices instead, and their lists are looked up
// again through RunningList.
void EventInterpreter::StartOwnCopy(const std::vector<EventCommand>& list, int32_t map_event, int32_t common_event) {
  std::vector<EventCommand> copy = list;  // the list may live in ownList itself
  Begin(ListOwner::kOwnCopy, map_event, common_event);
  ownList = std::move(copy);
}

void EventInterpreter::StartCommonEvent(int32_t common_event, int32_t map_event) {
  Begin(ListOwner::kCommonEvent, map_event, common_event);
  listCommonEvent = common_event;
}

void EventInterpreter::StartMapEventPage(int32_t map_event, int32_t page) {
  Begin(ListOwner::kMapEventPage, map_event, -1);
  listMapEvent = map_event;
  listPage = page;
}

// Null means that there is no owner or that it no longer exists, which RunCommands treats as the
// end of the list. The pointer leads into the owner's storage, so it must not be kept across
// anything that can change that storage.
const std::vector<EventCommand>* EventInterpreter::RunningList() const {
  switch (owner) {
    case ListOwner::kOwnCopy:
      return &ownList;
    case ListOwner::kCommonEvent: {
      const CommonEventList& commons = GetCommonEventList();
      if (listCommonEvent < 0 || listCommonEvent >= commons.size()) return nullptr;
      return &commons.events[static_cast<size_t>(listCommonEvent)].commands;
    }
    case ListOwner::kMapEventPage:
      return GetEventNeighbours().world->PageCommands(listMapEvent, listPage);
    case ListOwner::kNone:
      break;
  }
  return nullptr;
}

void EventInterpreter::EndList() {
  owner = ListOwner::kNone;
  labelIndex_ = LabelIndexCache();
  line = -1;
  loopIndents.clear();
  loopCounters.clear();
  // With a restart pending the map event is not touched: its lock and mapEventId stay as they are.
  if (GetEventRunState().restart_pending) return;
  // Only the main interpreter at depth 0 releases the event. A child finishing its list must not
  // unlock the event whose list called it.
  if (isMain && callDepth == 0 && mapEventId >= 0) {
    EventWorld& world = *GetEventNeighbours().world;
    if (world.HasEvent(mapEventId)) {
      world.ReleaseLock(mapEventId);
      mapEventId = -1;
    }
  }
}

void EventInterpreter::SkipToSameIndent() {
  const std::vector<EventCommand>* list = RunningList();
  if (list == nullptr || currentCommand == nullptr) return;
  const int32_t size = static_cast<int32_t>(list->size());
  for (int32_t i = line + 1; i < size; ++i) {
    if ((*list)[static_cast<size_t>(i)].indent == currentCommand->indent) {
      line = i - 1;
      return;
    }
  }
  line = size;  // no command at this indent: the list ends
}

namespace {

// The absolute id of an interpreter-relative one (self variables and fields of this map event
// with `self_event`, self variables of this common event); other ids are returned unchanged.
int32_t TranslateId(int32_t id, int32_t map_event, int32_t common_event, bool self_event) {
  int64_t result = id;
  if (self_event && id >= 1100000 && id <= 1199999) {
    result = 1000000 + int64_t{map_event} * 10 + id % 10;
  } else if (id >= 1600000 && id <= 1699999) {
    result = 15000000 + int64_t{common_event} * 100 + id % 100;
  } else if (id >= 9190000 && id <= 9199999) {
    result = 9100000 + int64_t{map_event} * 10 + id % 10;
  }
  // A place beyond the id range names nothing: read as the literal 0.
  return result < INT32_MIN || result > INT32_MAX ? 0 : static_cast<int32_t>(result);
}

}  // namespace

int32_t EventInterpreter::ValueOf(int32_t id) {
  // Numbers below 1000000, negative ones included, are literals and do not touch the store.
  if (id < 1000000) return id;
  VariableStore& store = GetVariableStore();
  const int32_t translated = TranslateId(id, mapEventId, commonEventId, true);
  // The store is shared, and another interpreter may have left a different map in it, so the
  // override is set before each access.
  store.mapOverride = selfMapId;
  return store.GetNumber(translated);
}

std::string EventInterpreter::StringOf(int32_t id) {
  VariableStore& store = GetVariableStore();
  // Passing false leaves ids from 1100000 to 1199999 untranslated, unlike in ValueOf.
  const int32_t translated = TranslateId(id, mapEventId, commonEventId, false);
  store.mapOverride = selfMapId;
  return store.GetString(translated);
}

void EventInterpreter::StoreValue(int32_t id, int32_t value) {
  // Without a map event there is no self variable to write to, so the write is reported and
  // dropped.
  if (id >= 1100000 && id <= 1199999 && mapEventId == -1) {
    ReportHere(FillMessage(MessageCatalog::TextUtf8(
                               "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                           {std::to_string(id)}),
               GetDataServices().ErrorLocation());
    return;
  }
  VariableStore& store = GetVariableStore();
  const int32_t translated = TranslateId(id, mapEventId, commonEventId, true);
  WriteValueWatch(translated, value);
  store.mapOverride = selfMapId;
  store.SetNumber(translated, value);
}

void EventInterpreter::StoreString(int32_t id, const std::string& text) {
  VariableStore& store = GetVariableStore();
  const int32_t translated = TranslateId(id, mapEventId, commonEventId, false);
  WriteValueWatch(translated, text);
  store.mapOverride = selfMapId;
  store.SetString(translated, nullptr, text);
}

int32_t EventInterpreter::TextPlaceId(int32_t id) const {
  return TranslateId(id, mapEventId, commonEventId, false);
}

std::string* EventInterpreter::TextPlace(int32_t id) {
  return GetVariableStore().TextSlot(TextPlaceId(id));
}

int32_t EventInterpreter::NumberOf(int32_t id) {
  if (IsNumericVariableId(id)) return ValueOf(id);
  return DecimalValue(StringOf(id));
}

std::string EventInterpreter::Expand(std::string_view text, bool message) const {
  return GetEventNeighbours().text->ExpandTextCodes(text, mapEventId, commonEventId, selfMapId,
                                                message ? TextExpansion::kMessage : TextExpansion::kPlain);
}

// Uses the current map, where Expand uses the map on which the list started; the two differ after
// a map change in mid-list.
std::string EventInterpreter::ExpandFileName(std::string_view text) const {
  return GetEventNeighbours().text->ExpandTextCodes(text, mapEventId, commonEventId, GetVariableWorld().CurrentMapId(),
                                                TextExpansion::kFileName);
}

void EventInterpreter::ReportHere(const std::string& message, const std::string& detail) {
  GetDataServices().ReportError(message, detail, std::string());
}

// Starts at most one list: a reserved common event first, then the first map event with a start
// request, then the first auto-run common event whose condition holds. Start requests wait their
// turn in the order of EventIds.
void EventInterpreter::PickNextEvent() {
  EventWorld& world = *GetEventNeighbours().world;
  if (world.PageRefreshRequested()) world.RefreshPages();
  SceneState& scene = GetSceneState();
  if (scene.reserved_start_event >= 0) {
    const int32_t reserved = scene.reserved_start_event;
    // Cleared before use, so a reservation counts once even if its id turns out to be beyond the
    // list.
    scene.reserved_start_event = -1;
    const CommonEventList& commons = GetCommonEventList();
    if (reserved < commons.size()) {  // a reservation beyond the common events starts nothing
      StartOwnCopy(commons.events[static_cast<size_t>(reserved)].commands, mapEventId, reserved);
      return;
    }
  }
  for (const int32_t id : world.EventIds()) {
    if (!world.StartRequested(id) || world.BeingErased(id)) continue;
    const std::vector<EventCommand>* page = world.PageCommands(id, world.CurrentPage(id));
    // Trigger 1 keeps its start request and can be picked again next time; for the others the
    // request is used up here and the event is locked facing the player.
    if (world.PageTrigger(id) != 1) {
      world.SetStartRequest(id, false);
      world.LockFacingPlayer(id);
    }
    // An event whose page is missing ends the search, so later events and the auto-run common
    // events get no turn in this call.
    if (page == nullptr) return;
    StartOwnCopy(*page, id, -1);
    return;
  }
  for (const CommonEvent& event : autoRunCommonEvents) {
    const int32_t value = GetVariableStore().GetNumber(event.condition_variable);
    if (CompareCondition(event.trigger >> 4, value, event.condition_value, event.condition_value)) {
      StartOwnCopy(event.commands, -1, event.id);
      return;
    }
  }
}

void EventInterpreter::RunFrame() {
  EventRunState& run = GetEventRunState();
  if (run.load_pending) return;
  SceneState& scene = GetSceneState();
  // Called again right before the commands run, because a child that ran in between has put its
  // own location there.
  auto publish = [&] {
    run.location_map_event = mapEventId;
    run.location_common_event = commonEventId;
    run.location_line = line;
  };
  publish();
  for (;;) {
    if (++run.step_counter > kStepLimit) {
      // A program that ends puts the steps at the limit to stop its frame here: nothing ran
      // away, and no report is due.
      if (scene.scene_index < 1) return;
      const int32_t step = FrameStepAtLeastOne();
      // Whole milliseconds since the frame started, from the microsecond clock.
      const uint64_t elapsed = (Services().clock->Microseconds() - run.frame_start_us) / 1000;
      std::string detail;
      // With a frame step of 1, 20 elapsed milliseconds reach the bound of 17, and the detail
      // names 20 and the advised 16. Below the bound the report goes out without a detail.
      if (elapsed >= static_cast<uint64_t>(17 * step)) {
        detail = FillMessage(MessageCatalog::TextUtf8("1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください"),
                             {std::to_string(elapsed), std::to_string(16 * step)});
      }
      GetDataServices().ReportError(
          MessageCatalog::TextUtf8("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"), detail,
          GetDataServices().ErrorLocation());
      // The list is paused, not ended: it resumes where it stopped after a short wait. Without the
      // reset of the counter the next round would report again at once.
      waitFrames = 3;
      run.step_counter = 0;
    }
    if (child) {
      child->RunFrame();
      // The child may have asked for a load or ended the scene, so this is tested before its
      // result is copied.
      if (run.load_pending || scene.scene_index < 1) return;
      if (!child->Running()) {
        if (returnTarget != 0) {
          // The last two digits of the source id choose the kind of copy: 15000407 gives 7, in the
          // range 5 to 9, and is copied as text, while 15000412 gives 12 and is copied as a
          // number. Both ids are resolved by the parent, not by the child.
          const int32_t slot = returnSource % 100;
          if (slot >= 5 && slot <= 9) {
            StoreString(returnTarget, StringOf(returnSource));
          } else {
            StoreValue(returnTarget, ValueOf(returnSource));
          }
          returnTarget = returnSource = 0;
        }
        child.reset();
      }
      if (child) return;
    }
    if (stringInputHandle != 0 && !FinishStringInput()) return;
    if (downloadWait != 0 || waitMessage) return;
    // A running transition holds the events while its settings ask them to wait, and while the
    // player's transfer that started it waits for its map change: nothing runs on the old map.
    if (scene.transition_running != 0 && (scene.transition_wait != 0 || scene.transfer_request[0] != 0)) return;
    EventWorld& world = *GetEventNeighbours().world;
    if (waitCharacter != kNoCharacterWait) {
      // The character the move-route command gave its route to, by the id it stored; -1 names
      // the map event that runs this list.
      int32_t awaited = ValueOf(waitCharacter);
      if (awaited == -1) awaited = mapEventId == -1 ? kNoCharacterWait : mapEventId;
      if (awaited != kNoCharacterWait && world.CharacterMoving(awaited)) return;
      waitCharacter = kNoCharacterWait;
    }
    if (waitAllMoves) {
      if (world.AnyCharacterMoving()) return;
      waitAllMoves = false;
    }
    if (waitScroll) {
      if (world.ScrollRunning()) return;
      waitScroll = false;
    }
    if (waitKeyInput) {
      WaitKeyInput();
      return;
    }
    if (waitFrames > 0) {
      // May drop below 0, which counts as finished. A wait of 5 at a frame step of 2 goes 3, 1,
      // -1, so three frames are held and the list runs in the fourth.
      waitFrames -= FrameStepAtLeastOne();
      return;
    }
    if (scene.scene_index == 0) return;
    if (!Running()) {
      // Child interpreters do not pick events; when their list is done they just return, and the
      // parent releases them.
      if (isMain && callDepth == 0) PickNextEvent();
      if (!Running()) return;
    }
    publish();
    // Only requested here; PickNextEvent carries out a pending refresh before it chooses, so that
    // it sees up-to-date pages.
    world.RequestPageRefresh();
    // Lets CurrentInterpreter find this interpreter while its commands run. It is set in each
    // round, since a child may have put itself there.
    scene.running_interpreter = Ref();
    if (!ExecuteCommands() || scene.scene_index < 1) return;
    int32_t& misses = DatabaseErrorFlag();
    // Misses are reported once per pass, however many there were, and must be cleared or the next
    // pass would report them again.
    if (misses >= 1) {
      // A called common event runs in a child interpreter, and its line says so.
      const char* format =
          parent != nullptr
              ? MessageCatalog::TextUtf8("子インタプリタ　Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました")
              : MessageCatalog::TextUtf8("Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました");
      GetDataServices().ReportError(
          FillMessage(format, {std::to_string(mapEventId), std::to_string(commonEventId), std::to_string(line)}),
          std::string(), std::string());
      misses = 0;
    }
    if (run.load_pending) return;
    // Steps past the command that ended the pass; RunCommands takes one off again on entry. The
    // test keeps a line at the top of the range from overflowing.
    if (line < INT32_MAX) ++line;
  }
}

}  // namespace engine
