#include "media/d3d9/d3d9_blend.h"

#include <cstring>
#include <tuple>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_base_shaders.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_handle_objects.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/model/model_layer.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace {

D3D9BlendRecordCache g_blend;

constexpr DWORD kVertexSampler0 = 257;
// A stage entry that sends nothing.
constexpr D3D9StageEntry kLeaveStage{0, -1, -1, -1, -1, -1, -1, -1, -1};
constexpr DWORD kResultArg = 28;

// One render state of the record: sent when it differs (always under re-apply), kept only when
// the device took it.
inline void SendState(int& cached, int value, DWORD state, bool reapply) {
  if (value == cached && !reapply) return;
  if (D3D9Api_SetRenderState(state, static_cast<DWORD>(value)) == S_OK) cached = value;
}

// A blend factor or operation: -1 leaves the device's value alone.
inline void SendBlend(int& cached, int value, DWORD state, bool reapply) {
  if (value == -1) {
    if (reapply && cached > 1 && D3D9Api_SetRenderState(state, static_cast<DWORD>(cached)) != S_OK) cached = -1;
    return;
  }
  SendState(cached, value, state, reapply);
}

inline void BindTexture(int stage, IDirect3DBaseTexture9* texture, bool reapply) {
  if (g_blend.textures[stage] == texture && !reapply) return;
  if (D3D9Api_SetTexture(static_cast<uint32_t>(stage), texture) != S_OK) return;
  if (stage < 4) D3D9Api_SetTexture(kVertexSampler0 + static_cast<uint32_t>(stage), texture);
  g_blend.textures[stage] = texture;
  if (texture != nullptr && stage >= g_blend.textures_end) g_blend.textures_end = stage + 1;
}

template <class Value>
inline void StageValue(int stage, Value& cached, Value value, DWORD state, bool reapply) {
  if (value == -1) return;
  if (value == cached && !reapply) return;
  if (D3D9Api_SetTextureStageState(static_cast<uint32_t>(stage), state, static_cast<DWORD>(value)) == S_OK)
    cached = value;
}

// The shader path: the stages' states are not sent, and the chosen base pixel shader (when one
// is chosen) is bound in their place.
struct ShaderPath {
  bool on;
  IDirect3DPixelShader9* pixel;
};
constexpr ShaderPath kStages{false, nullptr};

// A value of the record that would change the mirror's: -1 (leave) never does.
// Comparisons as numbers (1 where the values differ), so that many join without branches.
template <class A, class B>
inline unsigned Differ(A a, B b) { return a != b ? 1u : 0u; }
inline unsigned Changes(int value, int cached) { return Differ(value, -1) & Differ(value, cached); }

// Whether applying the record would send nothing: each value it carries (other than -1) and
// each texture equals the mirror's, no pixel shader is bound and no later stage holds a texture.
// One pass of comparisons without early exits inside a stage, so that the common case of a draw
// repeating the state before it costs little more than reading the record.
template <class Texture>
inline bool NothingToSend(const D3D9BlendInfo& r, Texture* const* textures, int count,
                          bool temp_register, const ShaderPath& shader) {
  const D3D9BlendRecordCache& c = g_blend;
  if (c.stages_in_use != count) return false;
  IDirect3DPixelShader9* const bound = GetD3D9StateCache().pixel_shader;
  if (shader.on ? (shader.pixel != nullptr && shader.pixel != bound) : bound != nullptr) return false;
  unsigned differs = Differ(r.alpha_func, c.alpha_func) | Differ(r.alpha_ref, c.alpha_ref) |
                     Differ(r.alpha_test_enable, c.alpha_test_enable) |
                     Differ(r.alpha_blend_enable, c.alpha_blend_enable) |
                     (Differ(shader.on, true) & Differ(r.texture_factor, c.texture_factor)) |
                     Differ(r.texture_factor, c.texture_factor_constant_word);
  differs |= Changes(r.src_blend, c.src_blend) | Changes(r.dest_blend, c.dest_blend) |
             Changes(r.blend_op, c.blend_op) | Changes(r.separate_alpha_enable, c.separate_alpha_enable) |
             Changes(r.src_blend_alpha, c.src_blend_alpha) | Changes(r.dest_blend_alpha, c.dest_blend_alpha) |
             Changes(r.blend_op_alpha, c.blend_op_alpha);
  if (differs) return false;
  if (shader.on) {
    // Only the textures of the stages reach the device.
    for (int s = 0; s < count; ++s)
      if (textures[s] != c.textures[s]) return false;
  } else {
    for (int s = 0; s < count; ++s) {
      const D3D9StageEntry& e = r.stages[s];
      const D3D9StageEntry& m = c.stages[s];
      const unsigned stage_differs =
          Differ(textures[s], c.textures[s]) | Changes(e.coord_index, m.coord_index) |
          (Differ(temp_register, false) & Changes(e.result, m.result)) | Changes(e.alpha_op, m.alpha_op) |
          Changes(e.alpha_arg1, m.alpha_arg1) | Changes(e.alpha_arg2, m.alpha_arg2) | Changes(e.color_op, m.color_op) |
          Changes(e.color_arg1, m.color_arg1) | Changes(e.color_arg2, m.color_arg2);
      if (stage_differs) return false;
    }
  }
  for (int s = count; s < c.textures_end; ++s)
    if (c.textures[s] != nullptr) return false;
  return true;
}

// shadow_stages: the record's count was grown to cover shadow-map stages, so the walk binds
// the textures up to the count after the program's own stages end.
// The textures are the record's own, or the mirror's (of any kind) when it is sent again.
template <class Texture>
void ApplyRecord(const D3D9BlendInfo& r, Texture* const* textures, int textures_only,
                 const ShaderPath& shader, bool shadow_stages = false) {
  D3D9BackendState& b = GetD3D9BackendState();
  const bool reapply = GetD3D9StateCache().reapply != 0;
  const int count = r.stage_count < 0 ? 0 : (r.stage_count > kD3D9BlendStages ? kD3D9BlendStages : r.stage_count);
  // The common case of a draw repeating the state before it: one pass of comparisons.
  if (!reapply && textures_only == 0 && NothingToSend(r, textures, count, b.temp_register != 0, shader)) return;
  // The header (alpha test, blend and texture factor) always; the stages' states and the pixel
  // shader only for a whole record.
  {
    SendState(g_blend.alpha_func, r.alpha_func, D3DRS_ALPHAFUNC, reapply);
    SendState(g_blend.alpha_ref, r.alpha_ref, D3DRS_ALPHAREF, reapply);
    SendState(g_blend.alpha_test_enable, r.alpha_test_enable, D3DRS_ALPHATESTENABLE, reapply);
    SendState(g_blend.alpha_blend_enable, r.alpha_blend_enable, D3DRS_ALPHABLENDENABLE, reapply);
    // Only the stages read the render state; the shaders read the register below. The mirror
    // keeps what the device holds, so the shader path leaves the mirrored factor alone.
    if (!shader.on && (r.texture_factor != g_blend.texture_factor || reapply)) {
      if (D3D9Api_SetRenderState(D3DRS_TEXTUREFACTOR, r.texture_factor) == S_OK) g_blend.texture_factor = r.texture_factor;
    }
    // The pixel shaders read the factor as its bytes from the lowest: blue, green, red, alpha.
    // The register is a function of the factor's word, so equal words mean equal registers.
    if (r.texture_factor != g_blend.texture_factor_constant_word || reapply) {
      float constant[4];
      for (int i = 0; i < 4; ++i) constant[i] = static_cast<float>(r.texture_factor >> (8 * i) & 0xFF) / 255.0f;
      D3D9SetPixelFloat(5, constant[0], constant[1], constant[2], constant[3]);
      g_blend.texture_factor_constant_word = r.texture_factor;
    }
    SendBlend(g_blend.src_blend, r.src_blend, D3DRS_SRCBLEND, reapply);
    SendBlend(g_blend.dest_blend, r.dest_blend, D3DRS_DESTBLEND, reapply);
    SendBlend(g_blend.blend_op, r.blend_op, D3DRS_BLENDOP, reapply);
    SendBlend(g_blend.separate_alpha_enable, r.separate_alpha_enable, D3DRS_SEPARATEALPHABLENDENABLE, reapply);
    SendBlend(g_blend.src_blend_alpha, r.src_blend_alpha, D3DRS_SRCBLENDALPHA, reapply);
    SendBlend(g_blend.dest_blend_alpha, r.dest_blend_alpha, D3DRS_DESTBLENDALPHA, reapply);
    SendBlend(g_blend.blend_op_alpha, r.blend_op_alpha, D3DRS_BLENDOPALPHA, reapply);
  }
  // The shader path draws with the chosen base shader in place of the stages.
  if (shader.on && textures_only == 0 && shader.pixel != nullptr &&
      (GetD3D9StateCache().pixel_shader != shader.pixel || reapply))
    Graphics_D3D9_StateCache_SetPixelShader(shader.pixel, 1);
  const int max_stages = b.texture_blend_stages > 0 ? b.texture_blend_stages : 8;
  int s = 0;
  for (; s < count; ++s) {
    // A record of textures alone binds each of its stages; otherwise the walk ends where the
    // program's stages end.
    if (!reapply && textures_only == 0 && s >= 2 && (shader.on || g_blend.stages[s - 1].alpha_op == kTopDisable))
      break;
    BindTexture(s, textures[s], reapply);
    if (textures_only != 0 || shader.on || s >= max_stages) continue;
    const D3D9StageEntry& e = r.stages[s];
    D3D9StageEntry& c = g_blend.stages[s];
    StageValue(s, c.coord_index, e.coord_index, D3DTSS_TEXCOORDINDEX, reapply);
    // The stages draw only without a pixel shader.
    if (s == 0 && (GetD3D9StateCache().pixel_shader != nullptr || reapply)) Graphics_D3D9_StateCache_ClearPixelShader(0);
    if (b.temp_register != 0 && e.result != -1 && (e.result != c.result || reapply)) {
      if (D3D9Api_SetTextureStageState(static_cast<uint32_t>(s), kResultArg, e.result == 0 ? 1u : 5u) == S_OK)
        c.result = e.result;
    }
    StageValue(s, c.alpha_op, e.alpha_op, D3DTSS_ALPHAOP, reapply);
    StageValue(s, c.alpha_arg1, e.alpha_arg1, D3DTSS_ALPHAARG1, reapply);
    StageValue(s, c.alpha_arg2, e.alpha_arg2, D3DTSS_ALPHAARG2, reapply);
    StageValue(s, c.color_op, e.color_op, D3DTSS_COLOROP, reapply);
    StageValue(s, c.color_arg1, e.color_arg1, D3DTSS_COLORARG1, reapply);
    StageValue(s, c.color_arg2, e.color_arg2, D3DTSS_COLORARG2, reapply);
  }
  // Past the program's own stages only the shadow-map stages' textures (and the empty stages
  // before them) are bound; their stage state is left.
  if (shadow_stages)
    for (; s < count; ++s) BindTexture(s, textures[s], reapply);
  if (textures_only == 0) g_blend.stages_in_use = count;
  // The stages from the count on are emptied (but for a texture the device would not let go).
  int end = count;
  for (int rest = count; rest < g_blend.textures_end; ++rest) {
    if (g_blend.textures[rest] != nullptr) BindTexture(rest, nullptr, reapply);
    if (g_blend.textures[rest] != nullptr) end = rest + 1;
  }
  if (end < g_blend.textures_end) g_blend.textures_end = end;
}

D3D9BlendMarks g_marks;

// The device texture a handle stands for: a graph's first texture piece, a shadow map's
// texture; none for anything else (a pending load is finished first).
IDirect3DTexture9* TextureOfHandle(int handle) {
  if (handle == 0 || handle == -1) return nullptr;
  if (GraphHandleData* graph = GetGraphData(handle); graph != nullptr) {
    const GraphOrigImage* image = graph->image;
    if (image == nullptr || image->piece_count < 1 || image->pieces[0].objects == nullptr) return nullptr;
    return static_cast<const D3D9TextureObjects*>(image->pieces[0].objects)->texture;
  }
  return Graphics_D3D9_ShadowMapTexture(handle);
}

// Only the two textures may differ: the rest equal means a texture re-bind serves.
bool SameButTextures(const D3D9BlendSituation& a, const D3D9BlendSituation& b) {
  const auto fields = [](const D3D9BlendSituation& v) {
    return std::tie(v.blend_mode, v.custom[0], v.custom[1], v.custom[2], v.custom[3], v.custom[4], v.custom[5],
                    v.custom[6], v.draw_target_is_texture, v.has_draw_texture, v.blend_texture_mode, v.mode0_value,
                    v.threshold, v.border_width, v.alpha_channel, v.color_key, v.z_test, v.ignore_texture_color,
                    v.modulate, v.use_alpha, v.blend_ops_supported, v.alpha_test_override_func,
                    v.alpha_test_override_ref, v.keep_dest_alpha, v.cached_alpha_ref, v.cached_alpha_func,
                    v.shadow_maps_in_use, v.shadow_maps[0], v.shadow_maps[1], v.shadow_maps[2]);
  };
  // Between none and a blend texture the choice changes, not only a binding.
  return fields(a) == fields(b) && (a.blend_texture == nullptr) == (b.blend_texture == nullptr);
}

// The quick path: the textures of the kept situation on the stages its choice put them on.
void RebindTextures(const D3D9BlendSituation& in, bool shader_path) {
  const bool reapply = GetD3D9StateCache().reapply != 0;
  const int bt = in.blend_texture != nullptr ? in.blend_texture_mode : -1;
  if (bt < 0) {
    BindTexture(0, in.draw_texture, reapply);
  } else if (bt == 0 && !shader_path) {
    BindTexture(0, in.blend_texture, reapply);
    BindTexture(1, in.draw_texture, reapply);
    // The five-stage programs add the draw texture back on stage 3, as the full choice puts it.
    if (g_blend.stages_in_use > 3) BindTexture(3, in.draw_texture, reapply);
  } else if (bt == 1 && !shader_path) {
    BindTexture(0, in.blend_texture, reapply);
    BindTexture(in.alpha_channel == 1 ? 2 : 1, in.draw_texture, reapply);
  } else {
    BindTexture(0, in.draw_texture, reapply);
    BindTexture(1, in.blend_texture, reapply);
  }
}

// The situation's shadow-map stages, when it has its mark.
bool PutShadowMapStages(const D3D9BlendSituation& in, D3D9BlendInfo& r) {
  if (in.shadow_maps_in_use == 0) return false;
  return D3D9PutShadowMapStages(in.shadow_maps, r);
}

int ApplyKeptSituation() {
  D3D9BlendMarks& m = g_marks;
  if (m.has_situation == 0) return -1;
  D3D9StateCache& cache = GetD3D9StateCache();
  const bool shader_path = m.allow_shader != 0 && GetD3D9BackendState().shaders_usable != 0 &&
                           m.situation.blend_texture == nullptr;
  if (cache.reapply == 0 && m.blend_dirty == 0 && cache.pixel_shader == m.applied_pixel_shader) {
    if (m.texture_changed == 0) return -1;
    RebindTextures(m.situation, shader_path);
    m.texture_changed = 0;
    cache.prepare_needed = 1;
    return 0;
  }
  m.texture_changed = 0;
  m.blend_dirty = 0;
  cache.prepare_needed = 1;
  D3D9BlendChoice choice = D3D9ChooseBlend(m.situation, m.allow_shader);
  const bool shadows = PutShadowMapStages(m.situation, choice.record);
  m.vertex_type = choice.vertex_type;
  m.draw_suppressed = choice.draw_suppressed;
  // A change in the number of stages in use: the samplers of the stages now in use get the
  // current filters and anisotropy.
  const int count = choice.record.stage_count;
  if (count != g_blend.stages_in_use) {
    g_blend.stages_in_use = count;
    const int reapply = cache.reapply;
    cache.reapply = 1;
    if (cache.draw_mode >= 0 && cache.draw_mode <= 2) Graphics_D3D9_StateCache_SetDrawMode(cache.draw_mode);
    if (cache.anisotropy_all >= 1) Graphics_D3D9_StateCache_SetMaxAnisotropy(cache.anisotropy_all, -1);
    cache.reapply = reapply;
  }
  ApplyRecord(choice.record, choice.record.textures, 0,
              ShaderPath{choice.pixel_shader != nullptr, choice.pixel_shader}, shadows);
  m.applied_pixel_shader = cache.pixel_shader;
  return 0;
}

}  // namespace

void D3D9SetLinearSamplerFilters(int sampler) {
  // Magnification (16), minification (17) and mip (18) filters.
  for (int kind : {16, 17, 18})
    Graphics_D3D9_StateCache_SetSamplerFilter(sampler, kind, static_cast<int>(D3DTEXF_LINEAR));
}

bool D3D9PutShadowMapStages(const int shadow_maps[3], D3D9BlendInfo& r) {
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    IDirect3DTexture9* texture = Graphics_D3D9_ShadowMapTexture(shadow_maps[i]);
    if (texture == nullptr) continue;
    const int stage = 8 + i;
    Graphics_D3D9_StateCache_SetTextureAddress(D3DTADDRESS_CLAMP, stage);
    D3D9SetLinearSamplerFilters(stage);
    for (int s = r.stage_count; s < stage; ++s) r.textures[s] = nullptr;
    for (int s = r.stage_count; s <= stage; ++s) r.stages[s] = kLeaveStage;
    if (r.stage_count < stage + 1) r.stage_count = stage + 1;
    r.textures[stage] = texture;
    any = true;
  }
  return any;
}

D3D9BlendMarks& GetD3D9BlendMarks() { return g_marks; }

void D3D9SetBlendSituation(const D3D9BlendSituation& in, int allow_shader) {
  D3D9BlendMarks& m = g_marks;
  if (m.has_situation == 0 || m.allow_shader != allow_shader || !SameButTextures(in, m.situation)) {
    m.blend_dirty = 1;
  } else if (in.draw_texture != m.situation.draw_texture || in.blend_texture != m.situation.blend_texture) {
    m.texture_changed = 1;
  }
  m.situation = in;
  m.allow_shader = allow_shader;
  m.has_situation = 1;
}

void D3D9MarkBlendDirty() {
  g_marks.blend_dirty = 1;
  g_marks.texture_changed = 1;
}

D3D9BlendRecordCache& GetD3D9BlendRecordCache() { return g_blend; }

void D3D9BlendRecordCache_InitialValues() {
  g_blend = D3D9BlendRecordCache{};
  // A new device holds none of the kept situation's state, and its textures are of the old
  // device: the next draw's preparation keeps its situation anew.
  g_marks = D3D9BlendMarks{};
  for (D3D9StageEntry& e : g_blend.stages) {
    e.alpha_arg1 = e.color_arg1 = kTaTexture;
    e.alpha_arg2 = e.color_arg2 = kTaDiffuse;
    e.alpha_op = e.color_op = kTopDisable;
  }
}

void D3D9ForgetBlendTextures() {
  for (int i = 0; i < kD3D9BlendStages; ++i) {
    g_blend.textures[i] = nullptr;
    g_blend.stages[i].texture = 0;
  }
  g_blend.textures_end = 0;
  D3D9BlendSituation& kept = g_marks.situation;
  kept.draw_texture = nullptr;
  kept.has_draw_texture = 0;
  kept.blend_texture = nullptr;
  kept.blend_texture_mode = -1;
  g_marks.applied_pixel_shader = nullptr;
  D3D9MarkBlendDirty();
}

int Graphics_D3D9_ApplyBlendInfo(const D3D9BlendInfo* record, int textures_only, int resolve_handles,
                                 int allow_shader) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  if (record == nullptr) {
    // The kept situation chosen again when the shader path is allowed or refused otherwise.
    if (g_marks.has_situation != 0 && g_marks.allow_shader != allow_shader) {
      g_marks.allow_shader = allow_shader;
      g_marks.blend_dirty = 1;
    }
    return ApplyKeptSituation();
  }
  // A record's caller draws with shaders of its own on the shader path: the stages are left.
  const ShaderPath shader{allow_shader != 0 && GetD3D9BackendState().shaders_usable != 0, nullptr};
  // Stages past the fixed-function ones carry only shadow maps: their textures are bound too.
  const bool shadow_stages = record->stage_count > kD3D9FixedStages;
  if (resolve_handles == 0) {
    ApplyRecord(*record, record->textures, textures_only, shader, shadow_stages);
    return 0;
  }
  // The handle table is only filled for records that carry handles: clearing it on every
  // application costs more than the comparisons the cache saves.
  IDirect3DTexture9* resolved[kD3D9BlendStages] = {};
  const int count = record->stage_count < kD3D9BlendStages ? record->stage_count : kD3D9BlendStages;
  for (int s = 0; s < count; ++s) resolved[s] = TextureOfHandle(static_cast<int>(record->stages[s].texture));
  ApplyRecord(*record, resolved, textures_only, shader, shadow_stages);
  return 0;
}

int D3D9ApplyBlendChoice(const D3D9BlendChoice& choice) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  ApplyRecord(choice.record, choice.record.textures, 0, ShaderPath{choice.pixel_shader != nullptr, choice.pixel_shader});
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
  ApplyRecord(r, c.textures, 0, kStages);
  state.reapply = reapply;
  g_blend.stages_in_use = c.stages_in_use;
}

int Graphics_D3D9_StateCache_SetBlendInfo(const D3D9BlendInfo* record, int textures_only, int resolve_handles,
                                          int allow_shader) {
  Graphics_Platform_FlushVertices(0);
  if (MV1_GetPendingDraw() != nullptr) MV1_FlushPendingDraw();
  const int result = Graphics_D3D9_ApplyBlendInfo(record, textures_only, resolve_handles, allow_shader);
  // The next ordinary draw re-applies its own blend state.
  D3D9MarkBlendDirty();
  GetD3D9StateCache().prepare_needed = 1;
  return result;
}

int D3D9BindStageTexture(int stage, IDirect3DBaseTexture9* texture) {
  if (GetD3D9ApiState().device == nullptr || stage < 0 || stage >= kD3D9BlendStages) return -1;
  BindTexture(stage, texture, false);
  return g_blend.textures[stage] == texture ? 0 : -1;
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

#include "media/graphics/draw_settings.h"

namespace ZiDiv {

namespace {

constexpr int kCmpGreater = 5, kCmpGreaterEqual = 7;

void PutProgram(D3D9BlendInfo& r, const D3D9StageProgram& program) {
  const int count = static_cast<int>(program.stages[0].texture);
  // The stages and the first entry past them.
  r.stage_count = count < kD3D9BlendStages ? count + 1 : kD3D9BlendStages;
  for (int s = 0; s < r.stage_count; ++s) r.stages[s] = program.stages[s];
}


}  // namespace

D3D9BlendChoice D3D9ChooseBlend(const D3D9BlendSituation& in, int allow_shader) {
  D3D9BlendChoice out = D3D9ChooseFixedFunctionBlend(in);
  // With a blend texture the stages serve every draw.
  if (allow_shader == 0 || GetD3D9BackendState().shaders_usable == 0 || in.blend_texture != nullptr) return out;
  const DrawBlendModeRow& row = GetDrawBlendModeTable()[out.row >= 0 ? out.row : 32];
  const int variant = row.variant >= 0 && row.variant <= 6 ? row.variant : 0;
  const D3D9BaseShaders& shaders = GetD3D9BaseShaders();
  IDirect3DPixelShader9* pixel;
  D3D9BlendInfo& r = out.record;
  if (in.has_draw_texture == 0) {
    pixel = shaders.no_texture[variant][0];
    r.stage_count = 0;
  } else {
    const int h = in.alpha_channel == 1 ? 1 : (in.color_key == 1 || in.z_test != 0) ? 2 : 0;
    pixel = shaders.textured[0][variant][in.ignore_texture_color != 0 ? 1 : 0][h == 0 ? 1 : 0][0];
    r.stage_count = 1;
  }
  // A device without the shader keeps the stages.
  if (pixel == nullptr) return out;
  out.pixel_shader = pixel;
  for (int s = r.stage_count; s < kD3D9BlendStages; ++s) r.textures[s] = nullptr;
  return out;
}

IDirect3DTexture9* D3D9WhiteGraphTexture() {
  // Made on first use: its upload may have ended the scene, which the draw needs open.
  GraphHandleData* g = GetGraphData(GetWhiteGraph(), 1);
  Graphics_D3D9_BeginSceneIfNeeded();
  if (g == nullptr || g->image == nullptr || g->image->piece_count < 1) return nullptr;
  const auto* o = static_cast<const D3D9TextureObjects*>(g->image->pieces[0].objects);
  return o != nullptr ? o->texture : nullptr;
}

D3D9BlendChoice D3D9ChooseFixedFunctionBlend(const D3D9BlendSituation& in) {
  D3D9BlendChoice out{};
  D3D9BlendInfo& r = out.record;
  const DrawBlendModeRow* table = GetDrawBlendModeTable();
  const int bt = in.blend_texture != nullptr ? in.blend_texture_mode : -1;
  int row = in.blend_mode;
  if (in.blend_mode == 0) {
    row = in.draw_target_is_texture != 0 ? 14 : 0;
    if (in.has_draw_texture != 0 &&
        ((bt < 0 && in.alpha_channel == 1) || ((bt == 0 || bt == 2) && (in.color_key == 1 || in.alpha_channel == 1)) ||
         bt == 1))
      row = 1;
  } else if (in.blend_mode == 3 && in.blend_ops_supported != 0) {
    row = 16;
  }
  if (row < 0 || row >= kDrawBlendModeCount) row = 0;
  const DrawBlendModeRow& rowv = table[row];
  int variant = rowv.variant;
  if (in.blend_mode == 32) {
    static constexpr int kFactorMap[11] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};
    auto factor = [](int f) { return f >= 0 && f <= 10 ? kFactorMap[f] : -1; };
    auto op = [](int o) { return o >= 0 && o <= 4 ? o + 1 : -1; };
    r.src_blend = factor(in.custom[0]);
    r.dest_blend = factor(in.custom[1]);
    r.blend_op = op(in.custom[2]);
    r.src_blend_alpha = factor(in.custom[3]);
    r.dest_blend_alpha = factor(in.custom[4]);
    r.blend_op_alpha = op(in.custom[5]);
    r.alpha_blend_enable = in.custom[6];
    out.row = -1;
  } else {
    r.src_blend = rowv.color_source;
    r.dest_blend = rowv.color_dest;
    r.blend_op = rowv.color_op;
    r.src_blend_alpha = rowv.alpha_source;
    r.dest_blend_alpha = rowv.alpha_dest;
    r.blend_op_alpha = rowv.alpha_op;
    r.alpha_blend_enable = rowv.blending;
    out.row = row;
  }
  r.separate_alpha_enable = rowv.separate_alpha;
  r.texture_factor = 0xFFFFFFFFu;
  r.alpha_test_enable = 0;
  r.alpha_ref = in.cached_alpha_ref;
  r.alpha_func = in.cached_alpha_func;
  const int column7 = in.blend_mode == 32 ? in.custom[6] : rowv.blending;
  if (variant < 0 || variant > 6) variant = 0;

  if (in.has_draw_texture == 0) {
    out.vertex_type = 0;
    if (in.blend_mode == 3 && row != 16) {
      PutProgram(r, D3D9SubtractFallbackProgram());
    } else {
      PutProgram(r, D3D9NoTextureProgram(variant));
      // Variants 3 and 6 multiply the colour by a texture: the front end's white graph's.
      if (variant == 3 || variant == 6) r.textures[0] = D3D9WhiteGraphTexture();
    }
  } else if (bt < 0) {
    out.vertex_type = 1;
    const int h = in.alpha_channel == 1 ? 1 : (in.color_key == 1 || in.z_test != 0) ? 2 : 0;
    PutProgram(r, *D3D9GetStageProgram(variant, 0, in.modulate != 0, in.use_alpha != 0, h));
    if (in.ignore_texture_color != 0) {
      int16_t& a1 = r.stages[0].color_arg1;
      if (a1 == kTaTexture) a1 = kTaFactor;
      else if (a1 == (kTaTexture | kTaComplement)) a1 = kTaFactor | kTaComplement;
    }
    r.textures[0] = in.draw_texture;
    if (in.color_key == 1) {
      r.alpha_test_enable = 1, r.alpha_ref = 16, r.alpha_func = kCmpGreater;
    } else if (column7 == 1 && rowv.discard == 1) {
      r.alpha_test_enable = 1, r.alpha_ref = 0, r.alpha_func = kCmpGreater;
    }
  } else {
    out.vertex_type = 2;
    const int h = in.alpha_channel == 1 ? 1 : in.color_key == 1 ? 2 : 0;
    PutProgram(r, *D3D9GetStageProgram(variant, bt + 1, in.modulate != 0, in.use_alpha != 0, h));
    const int program_stages = static_cast<int>(r.stages[0].texture);
    if (bt == 0) {
      r.textures[0] = in.blend_texture;
      r.textures[1] = in.draw_texture;
      // The five-stage programs (colour variants 3 and 6) add the draw texture back on stage 3,
      // read with its coordinates; the texture-only re-bind puts it there too.
      if (r.stage_count > 3) r.textures[3] = in.draw_texture;
      if (in.color_key == 1 || column7 == 1 || in.alpha_channel == 1)
        r.alpha_test_enable = 1, r.alpha_ref = 0, r.alpha_func = kCmpGreater;
      r.texture_factor = static_cast<uint32_t>(in.mode0_value & 0xFF) << 24 | 0xFFFFFFu;
      if (in.ignore_texture_color != 0) {
        r.stages[0].color_op = kTopSelectArg1, r.stages[0].color_arg1 = kTaDiffuse, r.stages[0].color_arg2 = -1;
        for (int s = 1; s <= 2 && s < program_stages; ++s)
          if (s == 1 || program_stages == 3)
            r.stages[s].color_op = kTopSelectArg1, r.stages[s].color_arg1 = kTaCurrent, r.stages[s].color_arg2 = -1;
      }
    } else if (bt == 1) {
      const int p = in.threshold, w = in.border_width;
      out.draw_suppressed = p == 255 ? 1 : 0;
      const int draw_stage = in.alpha_channel == 1 ? 2 : 1;
      r.textures[0] = in.blend_texture;
      r.textures[draw_stage] = in.draw_texture;
      if (w <= 1) {
        r.alpha_test_enable = 1;
        r.alpha_ref = p == 0 && (in.alpha_channel == 1 || in.color_key == 1) ? 1 : p;
        r.alpha_func = kCmpGreaterEqual;
        r.alpha_blend_enable = 0;
        // The first stage gives the blend value as its alpha: multiplied by the factor's alpha
        // (one) or added to it (zero), so that the test compares the blend value itself.
        r.texture_factor = r.stages[0].alpha_op == kTopModulate ? 0xFFFFFFFFu : 0x00FFFFFFu;
      } else {
        r.alpha_test_enable = 0;
        r.alpha_blend_enable = 1;
        int u, limit, factor_alpha;
        int16_t scale;
        if (w <= 64) {
          u = 1280 - p * 1280 / 255, limit = 1024, scale = kTopModulate4x;
          factor_alpha = u < limit ? 255 - u * 255 / 1024 : (u - 1024) / 4;
        } else if (w <= 128) {
          u = 768 - p * 768 / 255, limit = 512, scale = kTopModulate2x;
          factor_alpha = u < limit ? 255 - u * 255 / 512 : (u - 512) / 2;
        } else {
          u = 512 - p * 512 / 255, limit = 256, scale = kTopModulate;
          factor_alpha = u < limit ? 255 - u * 255 / 256 : (u - 256) * 255 / 256;
        }
        r.stages[1].alpha_op = scale;
        r.stages[0].alpha_op = u < limit ? kTopSubtract : kTopAdd;
        r.texture_factor = static_cast<uint32_t>(factor_alpha & 0xFF) << 24 | 0xFFFFFFu;
      }
      if (in.ignore_texture_color != 0 && draw_stage < program_stages) {
        D3D9StageEntry& e = r.stages[draw_stage];
        if (e.color_op == kTopSelectArg1 && e.color_arg1 == kTaTexture) e.color_arg1 = kTaCurrent;
        else if (e.color_op == kTopSelectArg1 && e.color_arg1 == (kTaTexture | kTaComplement))
          e.color_arg1 = kTaCurrent | kTaComplement;
        else if ((e.color_op == kTopModulate || e.color_op == kTopModulate2x || e.color_op == kTopModulate4x) &&
                 e.color_arg1 == kTaTexture)
          e.color_op = kTopSelectArg2;
      }
    } else {
      r.textures[0] = in.draw_texture;
      r.textures[1] = in.blend_texture;
      if (column7 == 1) r.alpha_test_enable = 1, r.alpha_ref = 0, r.alpha_func = kCmpGreater;
      if (in.ignore_texture_color != 0) r.stages[0].color_arg1 = kTaDiffuse;
    }
  }
  if (in.alpha_test_override_func != -1) {
    r.alpha_test_enable = 1;
    r.alpha_func = in.alpha_test_override_func;
    r.alpha_ref = in.alpha_test_override_ref;
  }
  if (in.keep_dest_alpha != 0) {
    r.separate_alpha_enable = 1;
    r.src_blend_alpha = 1;   // zero
    r.dest_blend_alpha = 2;  // one
    r.blend_op_alpha = 1;    // add
  }
  return out;
}

}  // namespace ZiDiv
