#pragma once
// The input method's messages handed straight to the text-input layer, as the window procedure
// would hand them (and the text services' events to their sink, as the window system would), for
// tests that run without a window.
#include <cstdint>

#include "media/input/key_input.h"
#include "platform/input/input_method.h"
#include "platform/input/text_services.h"

namespace ime_delivery {

inline int64_t Deliver(uint32_t message, uint64_t wparam, int64_t lparam, int) {
  if (message == platform_input::kWmTypedChar) return ZiDiv::PushInputChar(static_cast<char16_t>(wparam));
  if (message == platform_input::kWmTextServicesEvents) {
    platform_input::RunTextServicesEvents(wparam);
    return 1;  // taken
  }
  return ZiDiv::ProcessImeMessage(0, message, wparam, lparam);
}

}  // namespace ime_delivery
