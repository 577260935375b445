#pragma once
// EventInterpreter: runs one command list of a map-event page or of a common event, one frame
// at a time. The list is named by its owner (the interpreter's own copy, a common event by
// number, or a map event's page) and looked up again for every command, so a list whose owner
// has gone ends the run instead of being read after it was freed. A running call keeps its
// child interpreter in `child`.
//
// Once per frame RunFrame lets a running child go first, tests the waits, lets the main
// interpreter pick what to start when it is idle, and then runs commands back to back through
// the dispatcher until one waits or the frame's step budget is spent.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/common_event.h"
#include "engine/data/event_data.h"
#include "engine/data/service_types.h"
#include "engine/shell/interpreter_ref.h"

namespace engine {

class Database;
class LabelIndex;

// Where the running list lives.
enum class ListOwner : uint8_t {
  kNone,         // idle
  kOwnCopy,      // ownList
  kCommonEvent,  // the command list of common event `listCommonEvent`
  kMapEventPage, // page `listPage` of map event `listMapEvent`
};

// The frame's step budget shared by every interpreter.
inline constexpr int32_t kStepLimit = 5000000;
// The counter of an endless loop.
inline constexpr int32_t kEndlessLoop = 2000000000;
// The wait that ends nothing.
inline constexpr int32_t kNoCharacterWait = -1000;
// A branch that has been handled.
inline constexpr int32_t kBranchDone = -100;
// The open loops an interpreter keeps at most (an indent, which bounds the nesting of the
// editor's loops, is one signed byte).
inline constexpr size_t kMaxOpenLoops = 10000;

// The state every interpreter of a frame shares.
struct EventRunState {
  int32_t step_counter = 0;     // commands started in this frame; the map's frame update zeroes it
  bool load_pending = false;    // a load replaced the game state; nothing runs until cleared
  bool restart_pending = false; // a restart of the game is under way
  // The map event, common event and line of the running command.
  int32_t location_map_event = -1;
  int32_t location_common_event = -1;
  int32_t location_line = 0;
  uint64_t frame_start_us = 0;  // the microsecond count at which the frame started
  // The string-input box: shown (the frame step draws it), and its state (1 open, 0 confirmed,
  // -1 cancelled).
  bool string_input_shown = false;
  int32_t string_input_state = 0;
};
EventRunState& GetEventRunState();

class EventInterpreter {
 public:
  EventInterpreter();
  ~EventInterpreter();
  EventInterpreter(const EventInterpreter&) = delete;
  EventInterpreter& operator=(const EventInterpreter&) = delete;

  // A new interpreter reset with the main switch (parallel interpreters: off).
  static InterpreterHandle Make(bool main);

  // A reference to this interpreter that resolves to nothing once it is destroyed.
  InterpreterRef Ref() const;

  void Reset(bool main);
  void Clear();
  // Starts a list: the owner names it; the main interpreter passes a copy to run from ownList.
  void StartOwnCopy(const std::vector<EventCommand>& list, int32_t map_event, int32_t common_event);
  void StartCommonEvent(int32_t common_event, int32_t map_event);
  void StartMapEventPage(int32_t map_event, int32_t page);
  void EndList();
  void SkipToSameIndent();

  bool Running() const { return owner != ListOwner::kNone; }
  // The running list, looked up by its owner; null when idle or when the owner has gone.
  const std::vector<EventCommand>* RunningList() const;

  int32_t ValueOf(int32_t id);
  std::string StringOf(int32_t id);
  void StoreValue(int32_t id, int32_t value);
  void StoreString(int32_t id, const std::string& text);
  // The stored text a text id names (a string variable or a common event's text slot), to be
  // read or replaced in place; null for any other id.
  std::string* TextPlace(int32_t id);
  // The id of the text place TextPlace(id) gives.
  int32_t TextPlaceId(int32_t id) const;
  // A number id read as a number, a text id read as a decimal number (atoi).
  int32_t NumberOf(int32_t id);

  void RunFrame();
  void PickNextEvent();
  bool ExecuteCommands();

  // Handlers of the commands this folder runs; the current command is `currentCommand`.
  bool CmdMessage();
  bool SetupChoices(const EventCommand& command, bool with_message);
  void CmdNumberBranch();
  void CmdStringBranch();
  void CmdVariable();
  void CmdBreakLoop();
  void CmdJumpToLabel();
  bool CmdEraseEvent();
  // Calls (map-event pages and common events by number, common events by name).
  bool CmdCallEvent();
  bool CmdCallCommonByName();
  // Database operation, CSV files, insert and remove.
  void CmdDatabase();
  void CmdCsv();
  void CmdDatabaseInsert();
  // Variable operation+, virtual input, input enable, sound, picture, screen tint and the save
  // commands (their own sources: commands_input, commands_media, commands_save).
  void CmdVariablePlus();
  void CmdVirtualInput();
  void CmdInputEnable();
  bool CmdSound();
  bool CmdPicture();
  bool CmdScreenTint();
  bool CmdSaveLoad();
  bool CmdReadSlotVariable();
  bool CmdWriteSlotVariable();
  // The download command (its own source: commands_download); always finishes.
  void CmdDownload();
  // String operation (commands_string), key input and the string-input box (commands_key_input),
  // debug text (commands_debug) and the extended system command (commands_system).
  bool CmdString();
  void CmdKeyInput();
  // Samples the input for the key-input command at hand and stores the result; while waiting,
  // stores only a value that is not 0 and then ends the wait.
  void WaitKeyInput();
  // The open string-input box: finishes it when the player confirmed or cancelled; false while
  // it is still being edited.
  bool FinishStringInput();
  // Closes an open string-input box as a cancel (the interpreter goes away with it open).
  void CancelStringInput();
  // Draws the string-input box of the interpreter that waits for one down the call chain.
  void DrawStringInput();
  void CmdDebugText();
  // Empties the debug text while the debug window is open.
  static void ClearDebugText();
  void CmdSystemExtended();

  // Expands a text for this interpreter (its map event, common event and map).
  std::string Expand(std::string_view text, bool message = false) const;
  // Expands a file name, URL or system text: its references only, read for this interpreter's
  // map event and common event on the current map.
  std::string ExpandFileName(std::string_view text) const;

  bool isMain = false;
  int32_t callDepth = 0;
  int32_t line = 0;
  bool waitMessage = false;
  bool waitAllMoves = false;
  bool waitKeyInput = false;
  int32_t selfMapId = 0;
  int32_t mapEventId = -1;
  int32_t commonEventId = -1;
  int32_t waitFrames = 0;
  std::unique_ptr<EventInterpreter> child;
  EventInterpreter* parent = nullptr;
  std::array<int32_t, 500> branchResults{};
  ListOwner owner = ListOwner::kNone;
  int32_t listCommonEvent = -1;
  int32_t listMapEvent = -1;
  int32_t listPage = -1;
  std::vector<EventCommand> ownList;
  std::vector<CommonEvent> autoRunCommonEvents;
  std::vector<int32_t> loopIndents;
  std::vector<int32_t> loopCounters;
  int32_t downloadWait = 0;
  int32_t waitCharacter = kNoCharacterWait;
  // The command being executed; valid while the dispatcher runs it.
  const EventCommand* currentCommand = nullptr;
  int32_t returnTarget = 0;
  int32_t returnSource = 0;
  bool waitScroll = false;
  int32_t keyInputLastKey = 0;
  int32_t keyInputLastButton = 0;
  int32_t keyInputWatchedCode = 0;
  // The open string-input box: its key-input handle (0 none), where its text goes, the text put
  // in front of the typed one, and whether it may not be cancelled.
  int32_t stringInputHandle = 0;
  int32_t stringInputTarget = 0;
  std::string stringInputText;
  int32_t stringInputNoCancel = 0;

 private:
  // The label index of the running list, built at its first searching jump and dropped when the
  // list ends or another starts; it is known by the list it was built from.
  struct LabelIndexCache {
    const std::vector<EventCommand>* list = nullptr;
    const EventCommand* data = nullptr;
    size_t size = 0;
    std::shared_ptr<const LabelIndex> index;
  };
  const LabelIndex& LabelIndexOf(const std::vector<EventCommand>& list);
  LabelIndexCache labelIndex_;

  // Runs one dispatcher step on a command code the dispatcher performs itself or hands on.
  enum class Ending { kGoOn, kFinished, kWaitAgain };
  Ending Dispatch(const EventCommand& command);
  bool RunCommands();
  void Begin(ListOwner list_owner, int32_t map_event, int32_t common_event);
  void JumpBackToIndent(int32_t indent);
  // Opens a loop at an indent with its counter (bounded: kMaxOpenLoops).
  void PushLoop(int32_t indent, int32_t counter);
  void PopLoop();
  void Reserve();
  void CaseMarker(const EventCommand& command, bool prepared_jump_allowed);
  bool CmdChoices();
  void PreparedNumberBranch(const EventCommand& command);
  void PreparedVariable(const EventCommand& command);
  void PreparedArithmetic(const EventCommand& command);
  // Runs the prepared arithmetic from `line` on, one command after another while the next is
  // prepared arithmetic too, counting steps; leaves `line` at the last one run. False when the
  // step limit was reached.
  bool RunPreparedArithmetic(const std::vector<EventCommand>& list, EventRunState& run);
  void PreparedDatabase(const EventCommand& command);
  void TextVariable(int32_t target, int32_t flags);
  // Passes the call's numbers and texts to common event c and starts it as the child.
  void StartCommonChild(int32_t c, int32_t word, const EventCommand& command);
  void DatabaseRead(const EventCommand& command, Database& database, int32_t t, int32_t d, int32_t i);
  int32_t& BranchResult(int32_t indent);
  void ReportHere(const std::string& message, const std::string& detail);

  std::shared_ptr<int> life_;  // the token behind Ref()
};

// Handlers of codes this folder does not run: the map world and later parts register theirs.
// The handler's result acts as the command's ending (true finished, false run again), or the
// dispatcher goes on with the next command whatever it returns (`goes_on`).
using CommandHandler = bool (*)(EventInterpreter& interpreter);
void RegisterCommandHandler(int32_t code, CommandHandler handler, bool goes_on = false);

// The interpreter whose commands are being dispatched (the scene record's running
// interpreter), null when none.
EventInterpreter* CurrentInterpreter();

// Starts the screen transition that the transition settings describe, capturing the screen
// unless the freeze command has; false while it has to wait (a transition runs).
bool StartScreenTransition();
// Captures the whole screen into the transition's capture graph.
void CaptureTransitionScreen();
// The capture ahead of a transition start, which then uses it; false (to be tried again) while
// the scene's message window is shown (or took the input this frame) or a transition runs.
bool CaptureForTransition();
// Hides the map behind a copy of the screen as it is now, until the display resumes.
void FreezeMapDisplay();
// Starts running the transition over the captured screen: the capture is taken, the mask and
// frame count of the transition settings are those of the run.
void StartTransitionRun();

// A file or graphic name typed in the editor: every escaped backslash becomes "\", then every
// run of backslashes a single one.
std::string CollapseBackslashes(std::string_view text);

// Reads and writes a prepared command's place; a place that no longer exists reads 0 and
// keeps nothing.
int32_t ReadPlace(const VariablePlace& place);
void WritePlace(const VariablePlace& place, int32_t value);

}  // namespace engine
