#pragma once
// Blend application on the older device: a blend-information record (alpha test, blend factors
// and operations, texture factor and up to 16 texture-stage entries) sent through the state
// mirror, each value only when it differs from what the device holds.
#include <cstdint>

#include "media/d3d9/d3d9_stage_programs.h"

namespace platform::d3d9 {
class IDirect3DBaseTexture9;
class IDirect3DTexture9;
class IDirect3DPixelShader9;
}

namespace ZiDiv {

inline constexpr int kD3D9BlendStages = 16;
// Stages a stage program combines; the ones after hold shadow maps (8 to 10) and no program.
inline constexpr int kD3D9FixedStages = 8;

struct D3D9BlendInfo {
  int alpha_test_enable, alpha_ref, alpha_func;
  int alpha_blend_enable, separate_alpha_enable;
  uint32_t texture_factor;
  int src_blend, dest_blend, blend_op;
  int src_blend_alpha, dest_blend_alpha, blend_op_alpha;
  int stage_count;
  D3D9StageEntry stages[kD3D9BlendStages];
  // The texture of each stage when the record carries textures rather than handles.
  platform::d3d9::IDirect3DTexture9* textures[kD3D9BlendStages];
};

// The mirror of what blend application last sent.
struct D3D9BlendRecordCache {
  int alpha_test_enable, alpha_ref, alpha_func;
  int alpha_blend_enable, separate_alpha_enable;
  uint32_t texture_factor;
  // The factor whose bytes pixel register c5 last received (the register is a function of it).
  uint32_t texture_factor_constant_word;
  int src_blend, dest_blend, blend_op;
  int src_blend_alpha, dest_blend_alpha, blend_op_alpha;
  int stages_in_use;
  D3D9StageEntry stages[kD3D9BlendStages];
  // What each stage holds (a plain texture, or a texture of another kind bound directly).
  platform::d3d9::IDirect3DBaseTexture9* textures[kD3D9BlendStages];
  // No stage from this one on holds a texture.
  int textures_end;
};
D3D9BlendRecordCache& GetD3D9BlendRecordCache();
// The starting record of a new device: nothing sent, every stage DISABLE with arguments
// TEXTURE and DIFFUSE.
void D3D9BlendRecordCache_InitialValues();
// A new device holds no texture: the record's stage textures, and the draw and blend textures
// of the kept situation (objects of the old device), are forgotten; the situation's other
// values stay, and the next application without a record sends everything.
void D3D9ForgetBlendTextures();

// Sends the whole mirrored record again (the device was made anew).
void D3D9ReapplyBlendRecord();

// Applies a record. With textures_only its alpha test, blend and texture factor are sent and the
// stage textures bound, the stages' states and the pixel shader left as they are.
// With resolve_handles each stage's texture word is a handle: a Graph handle binds the texture
// of its first piece, a ShadowMap handle its texture, anything else none. -1 without a device.
// Without a record it works from the situation kept by D3D9SetBlendSituation: a quick path
// that only binds the textures when just they changed (-1 when nothing changed at all, or no
// situation is kept), else the whole choice, the samplers' filters sent again when the number
// of stages in use changes, and the shadow-map stages.
int Graphics_D3D9_ApplyBlendInfo(const D3D9BlendInfo* record, int textures_only, int resolve_handles,
                                 int allow_shader);
// The same for callers outside the draw path (the mask code, the model renderer): pending work
// is flushed first, and the next ordinary draw re-applies its own blend state.
int Graphics_D3D9_StateCache_SetBlendInfo(const D3D9BlendInfo* record, int textures_only, int resolve_handles,
                                          int allow_shader);
// Binds a texture of any kind to a stage straight away and records it as the stage's texture,
// so that a later record without that stage empties it; -1 when the device refuses it.
int D3D9BindStageTexture(int stage, platform::d3d9::IDirect3DBaseTexture9* texture);
// A record holding a stage program with the given header values.
D3D9BlendInfo D3D9BlendInfoFromProgram(const D3D9StageProgram& program, uint32_t texture_factor);

}  // namespace ZiDiv

namespace ZiDiv {

// What decides the blend state of an ordinary draw (kept by draw preparation).
struct D3D9BlendSituation {
  int blend_mode;                     // DrawBlendMode 0-32
  int custom[7];                      // mode 32: source, destination, operation, alpha source,
                                      // alpha destination, alpha operation, enable
  int draw_target_is_texture;
  platform::d3d9::IDirect3DTexture9* draw_texture;
  platform::d3d9::IDirect3DTexture9* blend_texture;
  int has_draw_texture;
  int blend_texture_mode;             // -1 none, 0 cross-fade, 1 threshold wipe, 2 mask
  int mode0_value;                    // cross-fade weight
  int threshold, border_width;        // threshold wipe
  int alpha_channel, color_key, z_test, ignore_texture_color;
  int modulate, use_alpha;
  int blend_ops_supported;
  int alpha_test_override_func, alpha_test_override_ref;  // func -1: none
  int keep_dest_alpha;
  int cached_alpha_ref, cached_alpha_func;
  // Shadow maps: with shadow_maps_in_use, each of the three ShadowMap handles that is valid
  // puts its texture on stage 8 + i.
  int shadow_maps_in_use;
  int shadow_maps[3];
};

struct D3D9BlendChoice {
  D3D9BlendInfo record;
  // The base pixel shader drawn in place of the record's stages (the shader path), or none.
  platform::d3d9::IDirect3DPixelShader9* pixel_shader;
  int vertex_type;      // 0 no texture, 1 draw texture, 2 draw and blend texture
  int draw_suppressed;  // the threshold wipe at 255 draws nothing
  int row;              // the blend-mode row used (-1 for the custom values)
};

// The texture of the front end's 8 x 8 white graph (made on first use, a scene begun again
// when that ended it), which the untextured programs of colour variants 3 and 6 multiply by.
platform::d3d9::IDirect3DTexture9* D3D9WhiteGraphTexture();
// The fixed-function blend state of an ordinary draw: the row, the stage program and its
// textures, the alpha test and the texture factor.
D3D9BlendChoice D3D9ChooseFixedFunctionBlend(const D3D9BlendSituation& in);
// The blend state of an ordinary draw: with allow_shader, on a device whose shaders are usable
// and without a blend texture, the base pixel shader of the row's colour variant (the no-texture
// one, or the textured one for the draw texture's alpha and colour switches) takes the stages'
// place; otherwise the fixed-function choice above.
D3D9BlendChoice D3D9ChooseBlend(const D3D9BlendSituation& in, int allow_shader);
// Applies a choice through the mirror: the stages, or the textures and the chosen shader.
int D3D9ApplyBlendChoice(const D3D9BlendChoice& choice);

// The situation draw preparation keeps for blend application without a record, with the two
// marks that decide how much of it must reach the device: blend_dirty when anything but the
// two textures changed since it was last applied, texture_changed when only they did.
struct D3D9BlendMarks {
  int has_situation;
  int blend_dirty;
  int texture_changed;
  int allow_shader;
  D3D9BlendSituation situation;
  // What the last full application chose, and the pixel shader it left bound (a shader bound
  // since by anyone else makes the next application a full one).
  int vertex_type, draw_suppressed;
  platform::d3d9::IDirect3DPixelShader9* applied_pixel_shader;
};
D3D9BlendMarks& GetD3D9BlendMarks();
// The shadow-map stages 8-10 of a record: each of the three ShadowMap handles that names a map
// with a texture puts it on stage 8 + i, with clamped, linearly filtered sampling; the stages up
// to it are left as the record had them past its count (no texture, no state sent) and the count
// grows to cover it. True when one was put.
// Linear magnification, minification and mip filters on one sampler; like any sampler's own
// filter, it puts the state cache in sampler-by-sampler mode.
void D3D9SetLinearSamplerFilters(int sampler);
bool D3D9PutShadowMapStages(const int shadow_maps[3], D3D9BlendInfo& r);
// Keeps the situation of the next draws and sets the marks by what differs from the one kept.
void D3D9SetBlendSituation(const D3D9BlendSituation& in, int allow_shader);
// Every mark set: the next application without a record chooses and sends everything.
void D3D9MarkBlendDirty();

}  // namespace ZiDiv
