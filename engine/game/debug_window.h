#pragma once
// The test-play debug window beside the game window, which shows the tail of the debug text. It
// is not built yet (an unwired step): Open leaves it closed, UpdateList only clears the pending
// flag, Destroy marks it closed. The debug text keeps growing and SaveDebugLog still writes it.
#include <cstdint>

namespace engine {

class DebugWindow {
 public:
  static void Open();
  static void UpdateList();
  static void Destroy();
  static bool IsOpen();
  // 1 when the debug text has grown since the window last showed it.
  static int32_t& UpdatePending();
};

}  // namespace engine
