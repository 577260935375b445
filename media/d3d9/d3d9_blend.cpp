#include "media/d3d9/d3d9_blend.h"

#include <cstring>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/graphics_state.h"
#include "media/model/model_layer.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace {

D3D9BlendRecordCache g_blend;

constexpr DWORD kVertexSampler0 = 257;
constexpr DWORD kResultArg = 28;

// One render state of the record: sent when it differs (always under re-apply), kept only when
// the device took it.
void SendState(int& cached, int value, DWORD state) {
  if (value == cached && GetD3D9StateCache().reapply == 0) return;
  if (D3D9Api_SetRenderState(state, static_cast<DWORD>(value)) == S_OK) cached = value;
}

// A blend factor or operation: -1 leaves the device's value alone.
void SendBlend(int& cached, int value, DWORD state) {
  const bool reapply = GetD3D9StateCache().reapply != 0;
  if (value == -1) {
    if (reapply && cached > 1 && D3D9Api_SetRenderState(state, static_cast<DWORD>(cached)) != S_OK) cached = -1;
    return;
  }
  SendState(cached, value, state);
}

void BindTexture(int stage, IDirect3DTexture9* texture) {
  if (g_blend.textures[stage] == texture && GetD3D9StateCache().reapply == 0) return;
  if (D3D9Api_SetTexture(static_cast<uint32_t>(stage), texture) != S_OK) return;
  if (stage < 4) D3D9Api_SetTexture(kVertexSampler0 + static_cast<uint32_t>(stage), texture);
  g_blend.textures[stage] = texture;
}

void StageValue(int stage, int16_t& cached, int16_t value, DWORD state) {
  if (value == -1) return;
  if (value == cached && GetD3D9StateCache().reapply == 0) return;
  if (D3D9Api_SetTextureStageState(static_cast<uint32_t>(stage), state, static_cast<DWORD>(value)) == S_OK)
    cached = value;
}
void StageValue32(int stage, int32_t& cached, int32_t value, DWORD state) {
  if (value == -1) return;
  if (value == cached && GetD3D9StateCache().reapply == 0) return;
  if (D3D9Api_SetTextureStageState(static_cast<uint32_t>(stage), state, static_cast<DWORD>(value)) == S_OK)
    cached = value;
}

void ApplyRecord(const D3D9BlendInfo& r, IDirect3DTexture9* const textures[kD3D9BlendStages], int textures_only) {
  D3D9BackendState& b = GetD3D9BackendState();
  const bool reapply = GetD3D9StateCache().reapply != 0;
  const int count = r.stage_count < 0 ? 0 : (r.stage_count > kD3D9BlendStages ? kD3D9BlendStages : r.stage_count);
  if (textures_only == 0) {
    SendState(g_blend.alpha_func, r.alpha_func, D3DRS_ALPHAFUNC);
    SendState(g_blend.alpha_ref, r.alpha_ref, D3DRS_ALPHAREF);
    SendState(g_blend.alpha_test_enable, r.alpha_test_enable, D3DRS_ALPHATESTENABLE);
    SendState(g_blend.alpha_blend_enable, r.alpha_blend_enable, D3DRS_ALPHABLENDENABLE);
    if (r.texture_factor != g_blend.texture_factor || reapply) {
      if (D3D9Api_SetRenderState(D3DRS_TEXTUREFACTOR, r.texture_factor) == S_OK) g_blend.texture_factor = r.texture_factor;
    }
    // The pixel shaders read the factor as its bytes from the lowest: blue, green, red, alpha.
    float constant[4];
    for (int i = 0; i < 4; ++i) constant[i] = static_cast<float>(r.texture_factor >> (8 * i) & 0xFF) / 255.0f;
    if (std::memcmp(constant, g_blend.texture_factor_constant, sizeof constant) != 0 || reapply) {
      D3D9SetPixelFloat(5, constant[0], constant[1], constant[2], constant[3]);
      std::memcpy(g_blend.texture_factor_constant, constant, sizeof constant);
    }
    SendBlend(g_blend.src_blend, r.src_blend, D3DRS_SRCBLEND);
    SendBlend(g_blend.dest_blend, r.dest_blend, D3DRS_DESTBLEND);
    SendBlend(g_blend.blend_op, r.blend_op, D3DRS_BLENDOP);
    SendBlend(g_blend.separate_alpha_enable, r.separate_alpha_enable, D3DRS_SEPARATEALPHABLENDENABLE);
    SendBlend(g_blend.src_blend_alpha, r.src_blend_alpha, D3DRS_SRCBLENDALPHA);
    SendBlend(g_blend.dest_blend_alpha, r.dest_blend_alpha, D3DRS_DESTBLENDALPHA);
    SendBlend(g_blend.blend_op_alpha, r.blend_op_alpha, D3DRS_BLENDOPALPHA);
  }
  const int max_stages = b.texture_blend_stages > 0 ? b.texture_blend_stages : 8;
  int s = 0;
  for (; s < count; ++s) {
    if (!reapply && s >= 2 && g_blend.stages[s - 1].alpha_op == kTopDisable) break;
    BindTexture(s, textures[s]);
    if (textures_only != 0 || s >= max_stages) continue;
    const D3D9StageEntry& e = r.stages[s];
    D3D9StageEntry& c = g_blend.stages[s];
    StageValue32(s, c.coord_index, e.coord_index, D3DTSS_TEXCOORDINDEX);
    if (b.temp_register != 0 && e.result != -1 && (e.result != c.result || reapply)) {
      if (D3D9Api_SetTextureStageState(static_cast<uint32_t>(s), kResultArg, e.result == 0 ? 1u : 5u) == S_OK)
        c.result = e.result;
    }
    StageValue(s, c.alpha_op, e.alpha_op, D3DTSS_ALPHAOP);
    StageValue(s, c.alpha_arg1, e.alpha_arg1, D3DTSS_ALPHAARG1);
    StageValue(s, c.alpha_arg2, e.alpha_arg2, D3DTSS_ALPHAARG2);
    StageValue(s, c.color_op, e.color_op, D3DTSS_COLOROP);
    StageValue(s, c.color_arg1, e.color_arg1, D3DTSS_COLORARG1);
    StageValue(s, c.color_arg2, e.color_arg2, D3DTSS_COLORARG2);
  }
  if (textures_only == 0) g_blend.stages_in_use = count;
  for (int rest = count; rest < kD3D9BlendStages; ++rest)
    if (g_blend.textures[rest] != nullptr) BindTexture(rest, nullptr);
}

}  // namespace

D3D9BlendRecordCache& GetD3D9BlendRecordCache() { return g_blend; }

void D3D9BlendRecordCache_InitialValues() {
  g_blend = D3D9BlendRecordCache{};
  for (D3D9StageEntry& e : g_blend.stages) {
    e.alpha_arg1 = e.color_arg1 = kTaTexture;
    e.alpha_arg2 = e.color_arg2 = kTaDiffuse;
    e.alpha_op = e.color_op = kTopDisable;
  }
}

int Graphics_D3D9_ApplyBlendInfo(const D3D9BlendInfo* record, int textures_only, int resolve_handles,
                                 int allow_shader) {
  (void)allow_shader;  // the base shaders do not exist yet: the stages serve every draw
  if (D3D9Api_IsDeviceCreated() == 0 || record == nullptr) return -1;
  IDirect3DTexture9* textures[kD3D9BlendStages] = {};
  if (resolve_handles == 0) std::memcpy(textures, record->textures, sizeof textures);
  ApplyRecord(*record, textures, textures_only);
  return 0;
}

void D3D9ReapplyBlendRecord() {
  if (D3D9Api_IsDeviceCreated() == 0) return;
  const D3D9BlendRecordCache c = g_blend;
  D3D9BlendInfo r{};
  r.alpha_test_enable = c.alpha_test_enable;
  r.alpha_ref = c.alpha_ref;
  r.alpha_func = c.alpha_func;
  r.alpha_blend_enable = c.alpha_blend_enable;
  r.separate_alpha_enable = c.separate_alpha_enable;
  r.texture_factor = c.texture_factor;
  r.src_blend = c.src_blend;
  r.dest_blend = c.dest_blend;
  r.blend_op = c.blend_op;
  r.src_blend_alpha = c.src_blend_alpha;
  r.dest_blend_alpha = c.dest_blend_alpha;
  r.blend_op_alpha = c.blend_op_alpha;
  r.stage_count = kD3D9BlendStages;
  std::memcpy(r.stages, c.stages, sizeof r.stages);
  D3D9StateCache& state = GetD3D9StateCache();
  const int reapply = state.reapply;
  state.reapply = 1;
  ApplyRecord(r, c.textures, 0);
  state.reapply = reapply;
  g_blend.stages_in_use = c.stages_in_use;
}

int Graphics_D3D9_StateCache_SetBlendInfo(const D3D9BlendInfo* record, int textures_only, int resolve_handles,
                                          int allow_shader) {
  Graphics_Platform_FlushVertices(0);
  if (MV1_GetPendingDraw() != nullptr) MV1_FlushPendingDraw();
  const int result = Graphics_D3D9_ApplyBlendInfo(record, textures_only, resolve_handles, allow_shader);
  GetD3D9StateCache().prepare_needed = 1;
  return result;
}

D3D9BlendInfo D3D9BlendInfoFromProgram(const D3D9StageProgram& program, uint32_t texture_factor) {
  D3D9BlendInfo r{};
  r.alpha_func = 8;  // always
  r.texture_factor = texture_factor;
  r.src_blend = 2;  // one
  r.dest_blend = 1;  // zero
  r.blend_op = 1;
  r.src_blend_alpha = r.dest_blend_alpha = r.blend_op_alpha = -1;
  // The stages and the closing entry after them.
  r.stage_count = static_cast<int>(program.stages[0].texture) + 1;
  if (r.stage_count > kD3D9BlendStages) r.stage_count = kD3D9BlendStages;
  for (int s = 0; s < r.stage_count; ++s) r.stages[s] = program.stages[s];
  return r;
}

}  // namespace ZiDiv
