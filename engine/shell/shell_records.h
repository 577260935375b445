#pragma once
// The shell's records held by the engine's one record owner (engine/game): the input replay
// record, the system state and the scene record. The owner binds them here; GetInputReplay(),
// GetSystemState(), GetSceneState() and GetSaveManager() reach them through the binding, and using one before any
// record is bound ends the program with a message.
namespace engine {

class InputReplay;
class SaveManager;
class SceneState;
class SystemState;

struct ShellRecords {
  InputReplay* input_replay = nullptr;
  SystemState* system_state = nullptr;
  SceneState* scene_state = nullptr;
  SaveManager* save_manager = nullptr;
};

// Binds the records (null unbinds them) and returns the binding before; the owner keeps the
// table and the records alive while bound.
const ShellRecords* BindShellRecords(const ShellRecords* records);

namespace shell_records_detail {
extern const ShellRecords* bound;
[[noreturn]] void ReportUnbound();
}  // namespace shell_records_detail

// The live system state. Inline: the system values read and store its fields on every access.
inline SystemState& GetSystemState() {
  if (shell_records_detail::bound == nullptr) [[unlikely]] shell_records_detail::ReportUnbound();
  return *shell_records_detail::bound->system_state;
}

}  // namespace engine
