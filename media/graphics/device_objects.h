#pragma once
// Walks the device back ends share when a device goes or comes back: every handle record of a
// type, and every graph image once (graphs that share an image see it once).
#include "media/core/handle.h"

namespace ZiDiv {

struct GraphOrigImage;

// Calls `f` with the record of every live handle of the type.
template <typename Record, typename F>
void ForEachHandleRecord(HandleType type, F f) {
  HandleManager* manager = GetHandleManager(type);
  if (manager == nullptr || manager->initialised == 0) return;
  for (int i = manager->lowest; i <= manager->highest && manager->count > 0; ++i)
    if (manager->slots[i] != nullptr) f(reinterpret_cast<Record*>(manager->slots[i]));
}

// Calls `f` once for each graph image that a live graph handle holds.
void ForEachGraphImage(void (*f)(GraphOrigImage* image));

// Every graph image's device textures made (after a new device) or released (before the
// device goes), through the back end in force. Always 0.
int RecreateEveryGraphTexture();
int ReleaseEveryGraphTexture();

}  // namespace ZiDiv
