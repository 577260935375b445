#pragma once
// The test-play record: whether the debug window is open, whether the debug text (DebugText,
// engine/shell/error_report.h) changed since the window last showed it, and the value-watch and
// picture-watch sets the debug-text command fills. One record for the whole process: a game
// restart or a load leaves it as it is.
#include <cstdint>
#include <map>

namespace engine {

struct TestPlayRecord {
  bool debug_window_open = false;
  int32_t debug_text_changed = 0;
  // Watched variable ids (absolute) and picture numbers; each maps to 1.
  std::map<int32_t, int32_t> value_watch;
  std::map<int32_t, int32_t> picture_watch;
};

TestPlayRecord& GetTestPlayRecord();

}  // namespace engine
