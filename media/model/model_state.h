#pragma once
// The model layer's process-wide state, shared by its life cycle and its drawing front.
#include "media/model/model_records.h"

namespace ZiDiv {

struct ModelLayerState {
  int started;
  ModelMesh** draw_lists;  // three lists of capacity entries each
  int draw_list_capacity;
  ModelHandleData* pending_draw;
};

ModelLayerState& GetModelLayerState();

void ResetModelDispatchForTest();
void ResetModelDrawForTest();
void ResetModelTexturesForTest();

}  // namespace ZiDiv
