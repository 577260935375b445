// The eleven device operations of the model layer: each reads GraphicsApiType on every call and
// hands its arguments to the table of that back end; the software renderer does no work. A back
// end fills every entry (with a routine that does nothing where it has no work); an entry left
// empty is reported as the graphics dispatch reports one, with -1.
#include "media/graphics/graphics_state.h"
#include "media/graphics/platform_dispatch.h"
#include "media/model/model_layer.h"

namespace ZiDiv {

namespace model_dispatch_detail {

const ModelBackend* g_tables[3] = {nullptr, nullptr, nullptr};

// The device back end in use, or -1 for the software renderer (which has no model work).
int DeviceApi() {
  const int api = GetGraphicsApiType();
  return api == kGraphicsApiDirect3D9 || api == kGraphicsApiDirect3D11 ? api : -1;
}

}  // namespace model_dispatch_detail

void SetModelBackend(int api_type, const ModelBackend* table) {
  if (api_type != kGraphicsApiDirect3D9 && api_type != kGraphicsApiDirect3D11) return;
  model_dispatch_detail::g_tables[api_type] = table;
}

const ModelBackend* GetModelBackend(int api_type) {
  if (api_type != kGraphicsApiDirect3D9 && api_type != kGraphicsApiDirect3D11) return nullptr;
  return model_dispatch_detail::g_tables[api_type];
}

// A device back end whose table was never installed has every entry empty: reported as such.
#define ZIDIV_MODEL_DISPATCH(entry, ...)                                   \
  const int api = model_dispatch_detail::DeviceApi();                      \
  if (api < 0) return 0;                                                   \
  const ModelBackend* table = model_dispatch_detail::g_tables[api];       \
  if (table == nullptr || table->entry == nullptr) return ReportEmptyBackendEntry(); \
  return table->entry(__VA_ARGS__)

int MV1_BeginModelDrawPlatform(ModelHandleData* model) {
  ZIDIV_MODEL_DISPATCH(begin_model_draw, model);
}

void MV1_DrawMeshPlatform(ModelMesh* mesh, int triangle_list) {
  const int api = model_dispatch_detail::DeviceApi();
  if (api < 0) return;
  const ModelBackend* table = model_dispatch_detail::g_tables[api];
  if (table == nullptr || table->draw_mesh == nullptr) {
    ReportEmptyBackendEntry();
    return;
  }
  table->draw_mesh(mesh, triangle_list);
}

int MV1_EndModelDrawPlatform() { ZIDIV_MODEL_DISPATCH(end_model_draw); }

int MV1_SetupModelPlatform(HandleValue model) { ZIDIV_MODEL_DISPATCH(setup_model, model); }

int MV1_SetupVertexBuffersPlatform(HandleValue model_base, int kept, int async) {
  ZIDIV_MODEL_DISPATCH(setup_vertex_buffers, model_base, kept, async);
}

int MV1_SetupShapeVertexBuffersPlatform(HandleValue model, int async) {
  ZIDIV_MODEL_DISPATCH(setup_shape_vertex_buffers, model, async);
}

int MV1_DeleteModelBasePlatform(ModelBaseHandleData* base) {
  ZIDIV_MODEL_DISPATCH(delete_model_base, base);
}

int MV1_ReleaseTriangleListPlatform(ModelBaseTriangleList* list) {
  ZIDIV_MODEL_DISPATCH(release_triangle_list, list);
}

int MV1_ReleaseModelBaseBuffersPlatform(HandleValue model_base) {
  ZIDIV_MODEL_DISPATCH(release_model_base_buffers, model_base);
}

int MV1_ReleaseModelBuffersPlatform(HandleValue model) {
  ZIDIV_MODEL_DISPATCH(release_model_buffers, model);
}

int MV1_ShutdownPlatform() { ZIDIV_MODEL_DISPATCH(shutdown); }

#undef ZIDIV_MODEL_DISPATCH

void ResetModelDispatchForTest() {
  model_dispatch_detail::g_tables[1] = nullptr;
  model_dispatch_detail::g_tables[2] = nullptr;
}

}  // namespace ZiDiv
