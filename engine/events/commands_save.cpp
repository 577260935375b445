// The start of a screen transition and the save and load commands.
#include <cstdint>
#include <string>

#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/data/text_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/save_manager.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"

namespace engine {

void CaptureTransitionScreen() {
  GetShellGraphics().CopyDrawScreenToGraph(0, 0, ScreenWidth(), ScreenHeight(), GetSceneState().capture_screen);
}

bool CaptureForTransition() {
  SceneState& scene = GetSceneState();
  // A message window that is up, or that took the input in this frame (and may still be on the
  // screen being copied), holds the capture back; a message handed over but not yet shown does not.
  if (scene.message_shown != 0 || scene.transition_running != 0) return false;
  scene.transition_flag = 1;
  CaptureTransitionScreen();
  return true;
}

void FreezeMapDisplay() {
  SystemState& system = GetSystemState();
  ShellGraphics& graphics = GetShellGraphics();
  system.map_display = 0;
  if (system.frozen_display_graph < 0) system.frozen_display_graph = graphics.MakeScreenGraph(ScreenWidth(), ScreenHeight(), 0);
  graphics.CopyDrawScreenToGraph(0, 0, ScreenWidth(), ScreenHeight(), system.frozen_display_graph);
}

void StartTransitionRun() {
  SceneState& scene = GetSceneState();
  scene.transition_flag = 0;
  scene.transition_running = 1;
  scene.transition_frame_count = scene.transition_value;
  if (scene.transition_mask_in_use != scene.transition_mask_graph && scene.transition_mask_in_use > 0) {
    GetShellGraphics().ReleaseGraphHandle(scene.transition_mask_in_use);
  }
  scene.transition_cross_fade = scene.transition_plain;
  scene.transition_mask_in_use = scene.transition_mask_graph;
  scene.transition_remaining = scene.transition_total = scene.transition_value;
}

std::string CollapseBackslashes(std::string_view text) {
  const std::string escaped = ReplaceAll(text, std::string_view("\x01\x02\x01", 3), "\\");
  // Taking one backslash of a pair away until no pair is left leaves one of every run; one pass
  // that keeps only a run's first backslash does the same in time linear in the text's length.
  std::string name;
  name.reserve(escaped.size());
  for (const char c : escaped) {
    if (c == '\\' && !name.empty() && name.back() == '\\') continue;
    name.push_back(c);
  }
  return name;
}

bool StartScreenTransition() {
  SceneState& scene = GetSceneState();
  // Capture the screen unless the freeze command has, or a message window is shown on it (a
  // message handed over but not yet shown is not on the screen being copied).
  if (scene.transition_flag == 0 && scene.message_shown == 0) {
    if (scene.transition_running != 0) return false;
    scene.transition_flag = 1;
    CaptureTransitionScreen();
  }
  if (scene.transition_running != 0) return false;
  StartTransitionRun();
  return true;
}

namespace {

struct SaveTarget {
  int32_t slot = 0;
  std::string base_name = kDefaultSaveBaseName;
};

// False (reported) for a name that leaves the game folder; nothing is then read or written.
bool InsideGameFolder(const SaveTarget& target) {
  if (IsPathInsideGameFolder(target.base_name)) return true;
  GetDataServices().ReportError(
      MessageCatalog::TextUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
      target.base_name, GetDataServices().ErrorLocation());
  return false;
}

// The variable id inside the save: argument 3, or its value when argument 4's bit 0 asks.
int32_t SlotVariableId(EventInterpreter& interpreter, const EventCommand& command) {
  if (command.arguments.size() >= 5 && (command.Argument(4) & 1) != 0) return interpreter.ValueOf(command.Argument(3));
  return command.Argument(3);
}

// The save and the variable id of a slot-variable command; false (reported) when the save
// lies outside the game folder.
bool SlotCommandTarget(EventInterpreter& interpreter, const EventCommand& command, SaveTarget& target, int32_t& id) {
  if (IsNumericVariableId(command.Argument(2))) {
    target.slot = interpreter.ValueOf(command.Argument(2));
  } else {
    target.base_name = CollapseBackslashes(interpreter.StringOf(command.Argument(2)));
  }
  id = SlotVariableId(interpreter, command);
  return InsideGameFolder(target);
}

}  // namespace

bool EventInterpreter::CmdSaveLoad() {
  const EventCommand& command = *currentCommand;
  SaveTarget target;
  const std::string text = StringOf(command.Argument(2));
  if (text != "<<ERROR>>") {
    target.base_name = CollapseBackslashes(text);
  } else {
    target.slot = ValueOf(command.Argument(2));
  }
  if (!InsideGameFolder(target)) return true;
  SaveManager& saves = GetSaveManager();
  switch (command.Argument(1)) {
    case 0:
      saves.Save(target.slot, true, target.base_name);
      break;
    case 1:
      // The load is staged: the running game, this interpreter with it, stays as it is until the
      // frame step applies it once every interpreter has returned.
      if (saves.Load(target.slot, true, false, target.base_name)) {
        StartScreenTransition();
        GetEventRunState().load_pending = true;
        if (EventInterpreter* main = GetSystemState().main_interpreter.get()) {
          main->owner = ListOwner::kNone;
        }
      }
      break;
    case 2:
      if (saves.Load(target.slot, false, true, target.base_name)) GetEventRunState().load_pending = true;
      break;
    default:
      break;
  }
  return true;
}

bool EventInterpreter::CmdReadSlotVariable() {
  const EventCommand& command = *currentCommand;
  SaveTarget target;
  int32_t id = 0;
  if (!SlotCommandTarget(*this, command, target, id)) return true;
  SaveManager& saves = GetSaveManager();
  if (IsNumericVariableId(command.Argument(1))) {
    StoreValue(command.Argument(1), saves.ReadSlotNumber(target.slot, id, target.base_name));
  } else {
    StoreString(command.Argument(1), saves.ReadSlotText(target.slot, id, target.base_name));
  }
  return true;
}

bool EventInterpreter::CmdWriteSlotVariable() {
  const EventCommand& command = *currentCommand;
  SaveTarget target;
  int32_t id = 0;
  if (!SlotCommandTarget(*this, command, target, id)) return true;
  SaveManager& saves = GetSaveManager();
  if (IsNumericVariableId(command.Argument(1))) {
    saves.WriteSlotNumber(target.slot, id, ValueOf(command.Argument(1)), target.base_name);
  } else {
    saves.WriteSlotText(target.slot, id, StringOf(command.Argument(1)), target.base_name);
  }
  return true;
}

}  // namespace engine
