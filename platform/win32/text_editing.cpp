#include "platform/win32/text_editing.h"

#include <SDL.h>

#include "platform/input/input_method.h"
#include "platform/win32/window_internal.h"

namespace platform {
namespace text_editing_detail {

// The input method's messages go to the first window: queued, or handed to its procedure at
// once when the input method needs the answer. A queued one gives 1, or 0 without a window.
int64_t PostToMainWindow(uint32_t message, uint64_t wparam, int64_t lparam, int send) {
  WindowHandle window = window_system_detail::FirstWindow();
  if (window == 0) return 0;
  if (send != 0) return SendWindowMessage(window, message, wparam, lparam);
  return PostWindowMessage(window, message, wparam, lparam) == 0 ? 1 : 0;
}

}  // namespace text_editing_detail

namespace window_system_detail {

void StartTextInputMessages(const char* video_driver) {
  platform_input::SetImeMessagePoster(text_editing_detail::PostToMainWindow);
  platform_input::StartInputMethod(video_driver);
}

void StopTextInputMessages() {
  platform_input::StopInputMethod();
  platform_input::SetImeMessagePoster(nullptr);
}

bool TranslateTextEvent(WindowHandle window, const SDL_Event& event) {
  if (platform_input::TranslateImeEvent(event)) return true;
  switch (event.type) {
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      PostWindowMessage(window, kWmDeviceChange, kDeviceNodesChanged, 0);
      return true;
    default: return false;
  }
}

}  // namespace window_system_detail
}  // namespace platform
