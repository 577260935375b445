#include "engine/game/debug_window.h"

namespace engine {

namespace {

struct DebugWindowState {
  int32_t open = 0;
  int32_t update_pending = 0;
};

DebugWindowState& State() {
  static DebugWindowState state;
  return state;
}

}  // namespace

void DebugWindow::Open() {}

void DebugWindow::UpdateList() { State().update_pending = 0; }

void DebugWindow::Destroy() { State().open = 0; }

bool DebugWindow::IsOpen() { return State().open != 0; }

int32_t& DebugWindow::UpdatePending() { return State().update_pending; }

}  // namespace engine
