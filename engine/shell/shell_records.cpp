#include "engine/shell/shell_records.h"

#include <cstdio>
#include <cstdlib>

#include "engine/shell/input_replay.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace shell_records_detail {

ShellRecords bound;
bool is_bound = false;

const ShellRecords& Bound() {
  if (!is_bound) {
    std::fprintf(stderr, "ostel: a shell record was used before the engine built its records\n");
    std::abort();
  }
  return bound;
}

}  // namespace shell_records_detail

void BindShellRecords(const ShellRecords* records) {
  shell_records_detail::is_bound = records != nullptr;
  shell_records_detail::bound = records != nullptr ? *records : ShellRecords();
}

InputReplay& GetInputReplay() { return *shell_records_detail::Bound().input_replay; }
SystemState& GetSystemState() { return *shell_records_detail::Bound().system_state; }
SceneState& GetSceneState() { return *shell_records_detail::Bound().scene_state; }

}  // namespace engine
