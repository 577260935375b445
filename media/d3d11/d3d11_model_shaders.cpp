// The model shaders on Direct3D 11: the model pack decoded into its 2,476 code slots on first use,
// the shader objects made the first time a choice lands on them, the six model input layouts,
// and the choice and binding of a list's shaders.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/d3d11/d3d11_filter.h"
#include "media/d3d11/d3d11_internal.h"
#include "media/d3d11/d3d11_model.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/file/archive_codec.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/shadow_maps.h"
#include "media/model/model_draw_shared.h"

namespace ZiDiv {

// Written at build time (tools/pack_shaders).
extern const char kD3D11ModelShaderPackText[];
extern const size_t kD3D11ModelShaderPackTextLength;

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_model_shaders_detail {

D3D11ModelShaders g_model{};
EmbeddedPack g_stream{kD3D11ModelShaderPackText, &kD3D11ModelShaderPackTextLength, {}, false};
std::mutex g_model_lock;

using namespace d3d11_layout;

// Opens the pack; false (nothing kept) on a failure.
bool DecodeModelPack() {
  size_t size = 0;
  uint8_t* block = DecodeEmbeddedPack(&g_stream, &size, __FILE__, __LINE__);
  if (block == nullptr) return false;
  if (D3D11FillShaderSlots(block, size, kD3D11ModelShaderSlots, g_model.code) != 0) {
    FreeTrackedMemory(block);
    std::memset(g_model.code, 0, sizeof g_model.code);
    return false;
  }
  g_model.block = block;
  return true;
}

// The user shaders the graphics front end has chosen, in place of the built-in ones: the vertex
// and geometry shaders whose handles are above 0, then the pixel shader. True when they stay
// bound; false, to go on with the built-in shaders, when the pixel shader or one of the others
// could not be bound. A handle of 0 or below leaves the stage's shader as it is.
bool BindUserShaders() {
  const DrawSettings& settings = GetDrawSettings();
  bool failed = false;
  if (settings.vertex_shader > 0 && Graphics_D3D11_SetVertexShaderFromHandle(settings.vertex_shader) < 0) failed = true;
  if (settings.user_shader3 > 0 && Graphics_D3D11_SetGeometryShaderFromHandle(settings.user_shader3) < 0)
    failed = true;
  if (settings.pixel_shader > 0 && Graphics_D3D11_SetPixelShaderFromHandle(settings.pixel_shader) < 0) return false;
  return !failed;
}

// The model input layout of the list's vertex format, made on first use; bound even when it
// could not be made (none then). Returns 1.
int BindInputLayout(const D3D11ModelShaderInputs& in) {
  const int k = in.kind == 3 ? 0 : in.kind;
  D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  if (shaders.model_layouts[in.normal_map][k] == nullptr) Graphics_D3D11_InputLayout_Model_Create(in.normal_map, k);
  Graphics_D3D11_StateCache_SetInputLayout(shaders.model_layouts[in.normal_map][k]);
  return 1;
}

}  // namespace d3d11_model_shaders_detail

using namespace d3d11_model_shaders_detail;

D3D11ModelShaders& GetD3D11ModelShaders() { return g_model; }

int Graphics_D3D11_ModelShaderCode_Setup() {
  if (g_model.code_ready != 0) return 1;
  std::lock_guard<std::mutex> hold(g_model_lock);
  if (g_model.code_ready != 0) return 1;
  if (!DecodeModelPack()) return 0;
  g_model.code_ready = 1;
  return 1;
}

int Graphics_D3D11_ReleaseModelShaderCode() {
  std::lock_guard<std::mutex> hold(g_model_lock);
  FreeTrackedMemory(g_model.block);
  g_model.block = nullptr;
  std::memset(g_model.code, 0, sizeof g_model.code);
  g_model.code_ready = 0;
  return 1;
}

int Graphics_D3D11_InputLayout_Model_Create(int tangent_space, int skinning) {
  if (tangent_space < 0 || tangent_space > 1 || skinning < 0 || skinning > 2) return -1;
  D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  if (shaders.model_layouts[tangent_space][skinning] != nullptr) return 0;
  // The unlit vertex shader of the format carries the inputs the layout is checked against; it
  // is made here when no draw has made it yet.
  const int slot = 608 + 4 * (tangent_space + 2 * skinning);
  if (g_model.vertex[slot] == nullptr &&
      (Graphics_D3D11_ModelShaderCode_Setup() == 0 ||
       Graphics_D3D11_CreateVertexShaderArray(&g_model.code[slot], &g_model.vertex[slot], 1) != 0)) {
    Log(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
    return -1;
  }
  // The elements in the order the vertex writer lays them down; bone indices are bytes the
  // shaders read as whole numbers.
  D3D11_INPUT_ELEMENT_DESC elements[12];
  uint32_t count = 0;
  uint32_t offset = 0;
  auto add = [&](const char* name, uint32_t index, DXGI_FORMAT format, uint32_t bytes) {
    elements[count++] = {name, index, format, 0, offset, V, 0};
    offset += bytes;
  };
  add("POSITION", 0, F3, 12);
  add("NORMAL", 0, F3, 12);
  add("COLOR", 0, C4, 4);
  add("COLOR", 1, C4, 4);
  add("TEXCOORD", 0, F4, 16);
  add("TEXCOORD", 1, F4, 16);
  if (tangent_space != 0) {
    add("TANGENT", 0, F3, 12);
    add("BINORMAL", 0, F3, 12);
  }
  for (uint32_t group = 0; group < static_cast<uint32_t>(skinning); ++group) {
    add("BLENDINDICES", group, DXGI_FORMAT_R8G8B8A8_UINT, 4);
    add("BLENDWEIGHT", group, F4, 16);
  }
  const D3D11ShaderSlot& code = g_model.code[slot];
  if (D3D11Api_CreateInputLayout(elements, count, code.code, code.size, &shaders.model_layouts[tangent_space][skinning]) !=
      S_OK) {
    shaders.model_layouts[tangent_space][skinning] = nullptr;
    return -1;
  }
  return 0;
}

int Graphics_D3D11_ReleaseModelInputLayouts() {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  D3D11StateCache& cache = GetD3D11StateCache();
  for (auto& row : GetD3D11BaseShaders().model_layouts)
    for (auto& layout : row) {
      if (layout != nullptr && cache.input_layout == layout) Graphics_D3D11_StateCache_SetInputLayout(nullptr);
      ReleaseWith(layout, D3D11Api_ReleaseInputLayout);
    }
  for (auto& shader : g_model.vertex) {
    if (shader != nullptr && cache.vertex_shader == shader) Graphics_D3D11_StateCache_SetVertexShader(nullptr, 0);
    ReleaseWith(shader, D3D11Api_ReleaseVertexShader);
  }
  for (auto& shader : g_model.pixel) {
    if (shader != nullptr && cache.pixel_shader == shader) Graphics_D3D11_StateCache_SetPixelShader(nullptr, 0);
    ReleaseWith(shader, D3D11Api_ReleasePixelShader);
  }
  Graphics_D3D11_ReleaseNormal3DShaders();
  return 0;
}

D3D11ModelShaderInputs MV1_D3D11_ShaderInputs(const ModelMesh* mesh, int kind, int outline) {
  const ModelMaterial& x = *mesh->material;
  const ModelBaseMaterial& b = *x.base;
  const ModelDrawSettings& settings = GetModelDrawSettings();
  const D3D11StateCache& cache = GetD3D11StateCache();
  D3D11ModelShaderInputs in;
  in.outline = outline != 0 ? 1 : 0;
  in.shadow_map_draw = MV1_DrawingIntoShadowMap() ? 1 : 0;
  in.plain_pass = settings.plain_pass_mode;
  in.lighting = cache.lighting != 0 ? 1 : 0;
  in.kind = kind;
  in.normal_map = b.normal_map > 0 ? 1 : 0;
  in.alpha = x.alpha_test != 0 ? Graphics_D3D11_IsShaderPairUsed(x.alpha_test, x.alpha_func) : 0;
  in.shadow = GetShadowMapSlots().count != 0 ? 1 : 0;
  in.fog = MV1_ModelFogMode(cache.fog_enable, cache.fog_mode);
  in.layer = x.texture_count < 2 ? 0 : std::clamp(x.second_layer_blend, 0, 3) + 1;
  in.material_type = b.type;
  const ModelToonSwitches toon = MV1_ToonSwitches(x);
  in.diffuse_gradation = toon.diffuse_gradation;
  in.specular_gradation = toon.specular_gradation;
  in.sphere = toon.sphere;
  for (int i = 0; i < 3; ++i) {
    int type = 0;
    std::memcpy(&type, cache.lights[i].bytes, sizeof type);
    in.light_kinds[i] = cache.light_enable[i] != 0 && type >= 1 && type <= 3 ? type : 0;
  }
  in.light_count = 0;
  for (int e : cache.light_enable) in.light_count += e != 0 ? 1 : 0;
  return in;
}

int MV1_D3D11_ShaderSetup(ModelMesh* mesh, int kind, int outline) {
  if (Graphics_D3D11_ModelShaderCode_Setup() == 0) return 0;
  const ModelMaterial& x = *mesh->material;
  Graphics_D3D11_StateCache_SetAlphaTestRef(x.alpha_test != 0 ? x.alpha_ref : -1);
  if (x.alpha_test != 0) Graphics_D3D11_StateCache_SetAlphaTestMode(x.alpha_func);
  const D3D11ModelShaderInputs in = MV1_D3D11_ShaderInputs(mesh, kind, outline);
  const D3D11ModelShaderChoice choice = MV1_D3D11_ChooseShaderSlots(in);
  if (GetModelDrawSettings().user_shader_switch != 0 && BindUserShaders()) return BindInputLayout(in);
  // The light-count pair: always under the plain pass; with lighting when more than three lights
  // are on or lighting is per pixel, and both its codes exist.
  bool count_pair = choice.rule == 3;
  if (choice.rule == 7 && choice.count_vertex >= 0 &&
      (in.light_count > 3 || g_model.per_pixel_lighting != 0) && g_model.code[choice.count_vertex].size != 0 &&
      g_model.code[choice.count_pixel].size != 0)
    count_pair = true;
  const int vertex = count_pair ? choice.count_vertex : choice.vertex;
  const int pixel = count_pair ? choice.count_pixel : choice.pixel;
  if (vertex < 0 || vertex >= kD3D11ModelShaderSlots || pixel < 0 || pixel >= kD3D11ModelShaderSlots) return 0;
  if (g_model.vertex[vertex] == nullptr &&
      Graphics_D3D11_CreateVertexShaderArray(&g_model.code[vertex], &g_model.vertex[vertex], 1) != 0) {
    Log(count_pair ? u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                   : u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
    return 0;
  }
  Graphics_D3D11_StateCache_SetVertexShader(g_model.vertex[vertex], 0);
  if (GetD3D11StateCache().geometry_shader != nullptr) Graphics_D3D11_StateCache_ResetGeometryShader();
  if (g_model.pixel[pixel] == nullptr &&
      Graphics_D3D11_CreatePixelShaderArray(&g_model.code[pixel], &g_model.pixel[pixel], 1) != 0) {
    Log(count_pair ? u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                   : u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
    return 0;
  }
  Graphics_D3D11_StateCache_SetPixelShader(g_model.pixel[pixel], 0);
  return BindInputLayout(in);
}

}  // namespace ZiDiv
