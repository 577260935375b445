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

}  // namespace engine
