#include "engine/game/debug_window.h"

#include "engine/shell/test_play_record.h"
#include "engine/shell/unwired_steps.h"

namespace engine {

void DebugWindow::Open() { ReachUnwiredStep(UnwiredStep::kDebugWindow); }

void DebugWindow::UpdateList() { GetTestPlayRecord().debug_text_changed = 0; }

void DebugWindow::Destroy() { GetTestPlayRecord().debug_window_open = false; }

bool DebugWindow::IsOpen() { return GetTestPlayRecord().debug_window_open; }

int32_t& DebugWindow::UpdatePending() { return GetTestPlayRecord().debug_text_changed; }

}  // namespace engine
