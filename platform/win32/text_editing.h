#pragma once
// Device changes as the window messages the window procedure handles. The input method's
// messages come from the platform's input-method stand-in (platform/input/input_method.h).
#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kWmDeviceChange = 0x219;
inline constexpr std::uint64_t kDeviceNodesChanged = 7;

}  // namespace platform
