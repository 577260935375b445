/*
 * Keeps one pointer to the owner's table of records and reaches each record through it, ending the
 * program with a message when no table is bound.
 */
#include "engine/shell/shell_records.h"

#include <cstdio>
#include <cstdlib>

#include "engine/shell/input_replay.h"
#include "engine/shell/save_manager.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace shell_records_detail {

// Not owned here, and null until the first bind.
const ShellRecords* bound = nullptr;

void ReportUnbound() {
  std::fprintf(stderr, "ostel: a shell record was used before the engine built its records\n");
  std::abort();
}

const ShellRecords& Bound() {
  if (bound == nullptr) ReportUnbound();
  return *bound;
}

}  // namespace shell_records_detail

// A caller can pass the returned table back later to restore the earlier binding.
const ShellRecords* BindShellRecords(const ShellRecords* records) {
  const ShellRecords* before = shell_records_detail::bound;
  shell_records_detail::bound = records;
  return before;
}

InputReplay& GetInputReplay() { return *shell_records_detail::Bound().input_replay; }
SceneState& GetSceneState() { return *shell_records_detail::Bound().scene_state; }
// This record has its own null check, so the table can be bound before the save manager exists.
SaveManager& GetSaveManager() {
  SaveManager* manager = shell_records_detail::Bound().save_manager;
  if (manager == nullptr) {
    std::fprintf(stderr, "ostel: the save manager was used before the engine built it\n");
    std::abort();
  }
  return *manager;
}

}  // namespace engine
