// The model and 2D-animation layers in the running program: the media layer's start-up and end
// call them, the graphics front end deletes their handles when it ends and flushes the pending
// model draw before every device-state change.
#include "media/graphics/graphics_system.h"
#include "media/graphics/graphics_state.h"
#include "media/model/live2d_layer.h"
#include "media/model/model_layer.h"
#include "media/model/model_state.h"
#include "media/window/media_modules.h"

namespace ZiDiv {

void InstallModelModule() {
  ModelModule& module = GetModelModule();
  module.mv1_startup = MV1_Startup;
  module.live2d_startup = Live2D_Startup;
  module.mv1_shutdown = MV1_Shutdown;
  module.live2d_shutdown = Live2D_Shutdown;
  SetGraphicsModelHooks(MV1_DeleteAllModels, MV1_DeleteAllModelBases, Live2D_DeleteAllModels);
  SetModelFlushPendingDraw(MV1_FlushPendingDraw);
}

void ResetModelLayerForTest() {
  MV1_Shutdown();
  ResetModelDrawForTest();
  ResetModelDispatchForTest();
  ResetModelTexturesForTest();
}

}  // namespace ZiDiv
