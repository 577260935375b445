#pragma once
// Small helpers the files of the back end share.
#include <cstdint>

#include "media/core/log.h"

namespace ZiDiv::d3d11_internal {

inline void Log(const char16_t* text) { LogAddUtf16Text(text); }
inline void Outcome(bool success) { LogAddUtf16Text(success ? u"成功\n" : u"失敗\n"); }

// Releases a counted object through its release wrapper and forgets it.
template <class Object>
void ReleaseWith(Object*& object, uint32_t (*release)(Object*)) {
  if (object != nullptr) release(object);
  object = nullptr;
}

}  // namespace ZiDiv::d3d11_internal
