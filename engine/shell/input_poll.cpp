#include "engine/shell/input_state.h"
#include "engine/shell/system_state.h"

namespace engine {

InputState::InputState() {
  key_allowed.fill(1);
  button_allowed.fill(1);
  player_may_use.fill(1);
}

void InputState::Poll() {}

InputState& GetInputState() {
  static InputState state;
  return state;
}

void ResetInputState() {}
void ResetInputPollMemories() {}
std::string InputCodeName(int, bool) { return std::string(); }

void SystemState::SetKeyAssignment(int, int, bool, SystemState*) {}
int SystemState::GetKeyAssignment(int, bool, const SystemState*) { return 0; }

}  // namespace engine
