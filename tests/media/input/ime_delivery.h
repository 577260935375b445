#pragma once
// The input method's messages handed straight to the text-input layer, as the window procedure
// would hand them, for tests that run without a window.
#include <cstdint>

#include "media/input/key_input.h"
#include "platform/input/input_method.h"

namespace ime_delivery {

inline int64_t Deliver(uint32_t message, uint64_t wparam, int64_t lparam, int) {
  if (message == platform_input::kWmTypedChar) return ZiDiv::PushInputChar(static_cast<char16_t>(wparam));
  return ZiDiv::ProcessImeMessage(0, message, wparam, lparam);
}

}  // namespace ime_delivery
