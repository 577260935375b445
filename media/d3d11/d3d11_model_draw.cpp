// Drawing a model on Direct3D 11: the state the whole model shares (depth, fill, anisotropy,
// the transforms, lights and material in the shader constants), the texture slots of a mesh,
// and the mesh draw with its normal and outline passes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_handle_objects.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_lights.h"
#include "media/d3d11/d3d11_model.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/camera.h"
#include "media/graphics/device_transforms.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_select.h"
#include "media/graphics/shadow_maps.h"
#include "media/model/model_draw_shared.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace {

constexpr int kMaterialDiffuse = 672;
constexpr int kMaterialSpecular = 688;
constexpr int kMaterialAmbientEmissive = 704;
constexpr int kMaterialPower = 720;

// The device lights, the material and the fog of the state cache into the common constants.
void WriteCommonConstants() {
  D3D11ConstantBuffer* common = GetD3D11ConstantBuffers().common;
  if (common == nullptr) return;
  const D3D11StateCache& cache = GetD3D11StateCache();
  const float* material = cache.material;  // diffuse, ambient, specular, emissive, power
  Graphics_D3D11_WriteLightConstants();
  D3D11WriteConstants(common, kMaterialDiffuse, &material[0], 16);
  D3D11WriteConstants(common, kMaterialSpecular, &material[8], 16);
  float ambient[4];
  for (int c = 0; c < 4; ++c) ambient[c] = cache.ambient[c] * material[4 + c] + material[12 + c];
  D3D11WriteConstants(common, kMaterialAmbientEmissive, ambient, 16);
  D3D11WriteConstantFloat(common, kMaterialPower, material[16] < 1e-11f ? 1e-11f : material[16]);
  Graphics_D3D11_WriteFogConstants();
}

bool ShadowMapsInUse() { return GetShadowMapSlots().count != 0; }

int ShadowSwitch() { return GetModelDrawSettings().double_matrix_mode != 0 && ShadowMapsInUse() ? 1 : 0; }

void SetWorldMatrixFromFrontEnd() {
  D3D11WriteConstantMatrix(GetD3D11ConstantBuffers().transform, kTransformWorld, GetWorldMatrixF().m, 3);
}

void SetViewMatrixFromFrontEnd() {
  D3D11WriteConstantMatrix(GetD3D11ConstantBuffers().transform, kTransformView, GetViewMatrixF().m, 3);
}

void SetIdentityWorld() {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  D3D11WriteConstantMatrix(GetD3D11ConstantBuffers().transform, kTransformWorld, identity, 3);
}

void CountDraw() { ++GetD3D11VertexBatch().draw_calls; }

ModelTexture* TextureAt(ModelHandleData* model, int index) {
  const int count = model->base != nullptr ? model->base->texture_count : 0;
  if (model->textures == nullptr || index < 0 || index >= count) return nullptr;
  return &model->textures[index];
}

// Sampler settings of a slot whose view comes from a model texture.
void SetTextureSampler(const ModelTexture& texture, int slot) {
  Graphics_D3D11_StateCache_SetTextureAddressModeUVW(texture.address_u, texture.address_v, 3, slot);
  Graphics_D3D11_StateCache_SetSamplerFilter(texture.filter_mode == 2 ? 85 : texture.filter_mode == 1 ? 21 : 0, slot);
}

// The view of a model texture in `slot`, with its sampler; null (and the sampler untouched) when
// the index names no texture.
ID3D11ShaderResourceView* ModelTextureSlot(ModelHandleData* model, int index, int slot) {
  const ModelTexture* texture = TextureAt(model, index);
  if (texture == nullptr) return nullptr;
  SetTextureSampler(*texture, slot);
  return MV1_D3D11_GetModelTextureView(texture);
}

ID3D11ShaderResourceView* HandleView(HandleValue handle) { return MV1_D3D11_GetGraphTextureView(handle); }

// Draws `count` indices of a list with the current state; the packed draw repeats it per batch.
void DrawList(ModelFrame* frame, ModelBaseTriangleList* list, ModelTriangleList* model_list, int count, int start,
              int shadow) {
  ModelHandleData* model = frame->model;
  ModelBaseHandleData* base = model->base;
  ModelVertexBufferRecord* record = list->buffer;
  auto* vertex_buffer = static_cast<ID3D11Buffer*>(record->platform_area[0]);
  int base_vertex = list->start_vertex;
  if (model_list != nullptr && model_list->pair != nullptr && model_list->pair->buffer != nullptr) {
    vertex_buffer = static_cast<ID3D11Buffer*>(model_list->pair->buffer);
    base_vertex = 0;
  }
  Graphics_D3D11_StateCache_SetIndexBuffer(static_cast<ID3D11Buffer*>(record->platform_area[1]),
                                           DXGI_FORMAT_R16_UINT);
  Graphics_D3D11_StateCache_SetVertexBuffer(vertex_buffer, static_cast<uint32_t>(record->stride));
  const bool camera_relative = GetModelDrawSettings().double_matrix_mode != 0 && shadow == 0;
  if (list->type == kModelListProcessor) {
    SetIdentityWorld();
    // A list whose skinning failed holds no skinned vertices: it is not drawn.
    if (MV1_D3D11_SkinOnProcessor(frame->base, list, frame, model_list) != 0) return;
    Graphics_D3D11_FlushStateChanges();
    D3D11Api_DrawIndexed(static_cast<uint32_t>(count), static_cast<uint32_t>(start), base_vertex);
    CountDraw();
    return;
  }
  if (base->pack != 0) {
    MV1_DrawPackedInstances(
        model, list, [&](int first, int n) { return MV1_D3D11_SetPackedMatrices(frame, list, first, n); },
        [&](int n) {
          Graphics_D3D11_FlushStateChanges();
          D3D11Api_DrawIndexed(static_cast<uint32_t>(count * n), static_cast<uint32_t>(start), base_vertex);
          CountDraw();
        });
    return;
  }
  if (list->type == kModelListRigid) {
    MV1_D3D11_SetRigidWorldMatrix(&frame->matrix, shadow);
  } else if (MV1_D3D11_SetSkinningMatrices(frame, list, shadow) != 0) {
    return;
  }
  Graphics_D3D11_FlushStateChanges();
  D3D11Api_DrawIndexed(static_cast<uint32_t>(count), static_cast<uint32_t>(start), base_vertex);
  CountDraw();
  if (camera_relative) SetViewMatrixFromFrontEnd();
}

// One pass over the mesh's lists (all, or the selected one).
void DrawPass(ModelMesh* mesh, int selection, int outline, int shadow) {
  ModelFrame* frame = mesh->frame;
  ModelBaseMesh* base_mesh = mesh->base;
  ModelBaseHandleData* base = frame->model->base;
  ModelTriangleList* model_lists = frame->model->triangle_lists;
  for (int i = 0; i < base_mesh->list_count; ++i) {
    if (selection >= 0 && i != selection) continue;
    ModelBaseTriangleList* list = &base_mesh->lists[i];
    if (list->type < 0 || list->type > 3 || list->buffer == nullptr) continue;
    if (outline != 0 && list->second_index_count == 0) continue;
    const int kind = list->type == kModelListRigid && base->pack != 0 ? 1 : list->type;
    if (MV1_D3D11_ShaderSetup(mesh, kind, outline) == 0) continue;
    ModelTriangleList* model_list =
        model_lists != nullptr ? &model_lists[list - base->triangle_lists] : nullptr;
    if (outline != 0) {
      DrawList(frame, list, model_list, list->second_index_count, list->second_start_index, shadow);
    } else {
      DrawList(frame, list, model_list, list->main_index_count, list->start_index, shadow);
    }
  }
}

}  // namespace

ID3D11ShaderResourceView* MV1_D3D11_GetGraphTextureView(HandleValue handle) {
  GraphHandleData* graph = GetGraphData(handle, 0);
  if (graph == nullptr || graph->image == nullptr || graph->image->piece_count < 1) return nullptr;
  const auto* objects = static_cast<const D3D11TextureObjects*>(graph->image->pieces[0].objects);
  return objects != nullptr ? objects->view : nullptr;
}

ID3D11ShaderResourceView* MV1_D3D11_GetModelTextureView(const ModelTexture* texture) {
  if (texture == nullptr) return nullptr;
  HandleValue graph;
  if (texture->user_graph_set != 0) graph = texture->user_graph;
  else if (texture->own_texture != 0) graph = texture->own_graph;
  else if (texture->base == nullptr) return nullptr;
  else if (texture->base->second_image != 0) graph = texture->base->second_image_graph;
  else graph = texture->base->graph;
  return MV1_D3D11_GetGraphTextureView(graph);
}

ID3D11ShaderResourceView* MV1_D3D11_GetDefaultWhiteTextureView() {
  if (GetModelDefaultTextures().white < 0) MV1_CreateDefaultTextures();
  return MV1_D3D11_GetGraphTextureView(GetModelDefaultTextures().white);
}

void MV1_D3D11_SetupTextures(ModelMesh* mesh) {
  ModelFrame* frame = mesh->frame;
  ModelHandleData* model = frame->model;
  const ModelMaterial& x = *mesh->material;
  const ModelBaseMaterial& bx = *x.base;
  ID3D11ShaderResourceView* views[16] = {};
  // Texture-coordinate transform: the frame's (the identity while its switch is off: the matrix
  // it keeps then is not in force), scaled by the first texture's scales.
  float su = 1.0f, sv = 1.0f;
  const ModelTexture* first = x.texture_count >= 1 ? TextureAt(model, x.first_texture) : nullptr;
  if (first != nullptr) {
    su = first->scale_u;
    sv = first->scale_v;
  }
  const bool scaling = std::fabs(su - 1.0f) > 1e-4f || std::fabs(sv - 1.0f) > 1e-4f;
  if (frame->texture_transform == 0 && !scaling) {
    SetIndexedMatrixToDevice(0, nullptr, -1);
  } else {
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (frame->texture_transform != 0) std::memcpy(matrix, frame->texture_matrix, sizeof matrix);
    if (scaling) {
      matrix[0] *= su;
      matrix[5] *= sv;
    }
    SetIndexedMatrixToDevice(1, matrix, -1);
  }
  ID3D11ShaderResourceView* white = MV1_D3D11_GetDefaultWhiteTextureView();
  views[0] = x.texture_count >= 1 ? ModelTextureSlot(model, x.first_texture, 0) : white;
  if (views[0] == nullptr && TextureAt(model, x.first_texture) == nullptr) views[0] = white;
  if (bx.normal_map > 0) views[1] = ModelTextureSlot(model, bx.normal_map_texture, 1);
  views[2] = x.specular_map != 0 ? ModelTextureSlot(model, x.specular_map_texture, 2) : white;
  if (views[2] == nullptr && x.specular_map != 0 && TextureAt(model, x.specular_map_texture) == nullptr)
    views[2] = white;
  if (bx.type == 1 || bx.type == 2) {
    if (x.diffuse_gradation >= 0) views[3] = ModelTextureSlot(model, x.diffuse_gradation, 3);
    else views[3] = bx.type == 1 ? HandleView(MV1_GetDefaultGradationTexture(x.diffuse_gradation)) : white;
    if (x.specular_gradation >= 0) views[4] = ModelTextureSlot(model, x.specular_gradation, 4);
    else views[4] = HandleView(MV1_GetDefaultGradationTexture(x.specular_gradation));
    const ModelToonImages images = MV1_ToonImages(model, x);
    if (images.sphere_texture != nullptr) {
      SetTextureSampler(*images.sphere_texture, 5);
      views[5] = HandleView(images.sphere);
    }
    const D3D11ScreenResources& screen = GetD3D11ScreenResources();
    views[6] = screen.brightness_srv;
    Graphics_D3D11_StateCache_SetTextureAddressModeUVW(3, 3, 3, 6);
    Graphics_D3D11_StateCache_SetSamplerFilter(21, 6);
  }
  if (x.texture_count >= 2) views[7] = ModelTextureSlot(model, x.second_texture, 7);
  // Slots 8 to 10: the shadow maps in use. The shadow-map draw writes each texel's light-space
  // depth into the map's colour texture, so that texture is what the shaders compare against.
  // The map being drawn into stays unbound: a texture is never read while it is the target.
  const ShadowMapSlots& shadow = GetShadowMapSlots();
  const int target = GetDrawSettings().draw_target;
  for (int slot = 0; slot < 3; ++slot) {
    const int handle = shadow.handles[slot];
    if (handle <= 0) continue;
    if (ShadowMapHandleData* map = GetShadowMapData(handle); map != nullptr && handle != target) {
      const D3D11ShadowMapObjects* objects = Graphics_D3D11_ShadowMapObjects(map);
      views[8 + slot] = objects != nullptr ? objects->view : nullptr;
    }
    Graphics_D3D11_StateCache_SetTextureAddressModeUVW(3, 3, 3, 8 + slot);
    Graphics_D3D11_StateCache_SetSamplerFilter(21, 8 + slot);
  }
  // With user shaders, the front end's shader textures take their slots (a graph, else a shadow
  // map's depth picture), each sampler with the front end's address modes and filter.
  int bound = 11;
  if (GetModelDrawSettings().user_shader_switch != 0) {
    const DrawSettings& settings = GetDrawSettings();
    const int filter = settings.filter_mode == 2 ? 85 : settings.filter_mode == 1 ? 21 : 0;
    for (int slot = 0; slot < kShaderTextureSlotCount; ++slot) {
      const int handle = GetShaderTextureGraph(slot);
      ID3D11ShaderResourceView* view = nullptr;
      if (GetGraphData(handle, 0) != nullptr) {
        view = HandleView(handle);
      } else if (ShadowMapHandleData* map = GetShadowMapData(handle); map != nullptr) {
        const D3D11ShadowMapObjects* objects = Graphics_D3D11_ShadowMapObjects(map);
        view = objects != nullptr ? objects->view : nullptr;
      } else {
        continue;
      }
      views[slot] = view;
      Graphics_D3D11_StateCache_SetTextureAddressModeUVW(settings.address_u[slot], settings.address_v[slot],
                                                       settings.address_w[slot], slot);
      Graphics_D3D11_StateCache_SetSamplerFilter(filter, slot);
      if (slot + 1 > bound) bound = slot + 1;
    }
  }
  Graphics_D3D11_StateCache_SetPSShaderResources(0, bound, views);
}

int MV1_D3D11_BeginModelDraw(ModelHandleData* model) {
  FlushAllPendingDraws();
  RefreshLightsToDevice();
  ApplyFogSwitch();
  Graphics_D3D11_StateCache_SetZEnable(model->depth_test);
  Graphics_D3D11_StateCache_SetZWriteEnable(model->depth_write);
  Graphics_D3D11_StateCache_SetZFunc(model->depth_func);
  Graphics_D3D11_StateCache_SetDepthBias(model->depth_bias);
  for (int sampler = 0; sampler < 3; ++sampler)
    Graphics_D3D11_StateCache_SetMaxAnisotropy(model->max_anisotropy, sampler);
  Graphics_D3D11_StateCache_SetFillMode(model->wireframe != 0 ? 2 : 3);
  // The device takes the front end's 3D transforms (what it lacks of them: the projection with
  // its viewport always, after 2D drawing); its next 2D draw prepares itself again. The meshes
  // then set world matrices of their own.
  RestoreDeviceTransforms(0);
  ForgetDeviceWorldMatrix();
  D3D11DrawPreparation& preparation = GetD3D11DrawPreparation();
  preparation.reprepare = 1;
  D3D11BlendSettings& blend = GetD3D11BlendSettings();
  blend.draw_texture = nullptr;
  blend.draw_view = nullptr;
  blend.dirty = 1;
  GetD3D11StateCache().changed = 1;
  Graphics_D3D11_StateCache_SetAlphaMultiplyFlag(model->alpha_multiply);
  return 0;
}

void MV1_D3D11_DrawMesh(ModelMesh* mesh, int selection) {
  if (Graphics_Platform_IsDeviceCreated() == 0) return;
  const int shadow = ShadowSwitch();
  Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (!MV1_D3D11_SetupMaterial(mesh)) return;
  MV1_D3D11_SetupTextures(mesh);
  WriteCommonConstants();
  ModelFrame* frame = mesh->frame;
  ModelHandleData* model = frame->model;
  ModelBaseMesh* base_mesh = mesh->base;
  for (int i = 0; i < base_mesh->list_count; ++i) base_mesh->lists[i].skinned_this_draw = 0;
  if (model->normal_pass_off == 0) DrawPass(mesh, selection, 0, shadow);
  const ModelMaterial& x = *mesh->material;
  // The outline-off switch of the shaders in use: the built-in ones, or the user ones.
  const int user = GetModelDrawSettings().user_shader_switch;
  const bool outline_on = (user == 0 && model->outline_off == 0) || (user == 1 && model->outline_off_user == 0);
  if (!outline_on || (x.base->type != 1 && x.base->type != 2) ||
      MV1_DrawingIntoShadowMap() ||
      (x.outline_width <= 1e-6f && x.outline_min_width <= 1e-6f))
    return;
  const float width = MV1_D3D11_OutlineWidth(mesh);
  MV1_D3D11_SetupOutlineMaterial(mesh, width);
  WriteCommonConstants();
  ID3D11ShaderResourceView* white = MV1_D3D11_GetDefaultWhiteTextureView();
  if (white == nullptr) white = MV1_D3D11_GetDefaultWhiteTextureView();
  Graphics_D3D11_StateCache_SetPSShaderResources(0, 1, &white);
  DrawPass(mesh, selection, 1, shadow);
}

float MV1_D3D11_OutlineWidth(const ModelMesh* mesh) { return MV1_OutlineWidth(mesh); }

int MV1_D3D11_EndModelDraw() {
  SetWorldMatrixFromFrontEnd();
  return 0;
}

}  // namespace ZiDiv
