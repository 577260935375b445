#include "media/graphics/device_objects.h"

#include <set>

#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

void ForEachGraphImage(void (*f)(GraphOrigImage* image)) {
  std::set<GraphOrigImage*> done;
  ForEachHandleRecord<GraphHandleData>(HandleType::Graph, [&](GraphHandleData* graph) {
    if (graph->image != nullptr && done.insert(graph->image).second) f(graph->image);
  });
}

int RecreateEveryGraphTexture() {
  // The re-creation after a new device runs on the main thread: async data 0.
  ForEachGraphImage([](GraphOrigImage* image) { Graphics_Platform_CreateOrigImageTextures(image, 0); });
  return 0;
}

int ReleaseEveryGraphTexture() {
  ForEachGraphImage([](GraphOrigImage* image) { Graphics_Platform_ReleaseOrigImageTextures(image); });
  return 0;
}

}  // namespace ZiDiv
