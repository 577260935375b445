/*
 * Keeps a cached copy of the Direct3D 11 pipeline state and passes changes on to the device.
 * Setters for samplers, rasteriser, depth-stencil and blend compare with the cache, flush pending
 * drawing, store the value and raise a dirty flag; the apply step before a draw turns dirty groups
 * into state objects and binds them. Common descriptions map to a slot in a table of objects made
 * on first use, others get a one-off object. Shaders, buffers, views and targets are bound at
 * once, while fog, alpha test and similar values go into constant buffers that the apply step
 * uploads. A nonzero force flag makes the comparisons count as different.
 */
#include "media/d3d11/d3d11_state_cache.h"

#include <cfloat>
#include <cstring>

#include "media/core/log.h"
#include "media/core/vector_math.h"
#include "media/d3d11/d3d11_blend_table.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_state_cache_detail {

// The single cache that every setter, apply step and release function here works on. Object
// pointers in it are plain pointers, so whether one has to be released depends on the one-off flag
// beside it.
D3D11StateCache g_cache{};

// Filters that may use the shared sampler table. The position in this list, not the filter value,
// goes into the sampler index: filter 21 is at position 7. A longer list needs the loop bound in
// D3D11FilterIndex and the size of the shared table raised with it.
constexpr int kFilters[18] = {0, 1, 4, 5, 16, 17, 20, 21, 85, 128, 129, 132, 133, 144, 145, 148, 149, 213};

bool NoDevice() { return D3D11Api_IsDeviceCreated() == 0; }
void Flush() { FlushPendingDrawing(); }

// True when the setter has nothing to do: the value is the cached one and nothing forces it.
template <class T>
bool Same(const T& cached, const T& value) {
  return g_cache.force == 0 && cached == value;
}

// Two levels of flag: one per slot for ApplySamplers, and a summary flag that lets ApplyFourGroups
// skip the slot loop when nothing changed.
void MarkSampler(int slot) {
  g_cache.sampler_dirty[slot] = 1;
  g_cache.some_sampler_dirty = 1;
}

// Sets one field of one sampler, or of all samplers for a negative index. `highest` is the
// last valid index: an index above it is refused with `refusal`.
template <class Field>
int SetSamplerField(int sampler, Field D3D11_SAMPLER_DESC::*field, Field value, int refusal) {
  // The refusal value is the caller's choice: filter and anisotropy pass 0, so an index that is
  // too high is quietly ignored, while the address modes pass -1.
  if (sampler >= kD3D11SamplerCount) return refusal;
  if (sampler >= 0) {
    // The comparison comes before the device check, so setting a value that is already cached
    // succeeds even without a device.
    if (Same(g_cache.sampler[sampler].*field, value)) return 0;
    if (NoDevice()) return -1;
    // Drawing that is still queued belongs to the old state, so it has to go out before the cached
    // value changes.
    Flush();
    g_cache.sampler[sampler].*field = value;
    MarkSampler(sampler);
    return 0;
  }
  // With force off, a look over all samplers first avoids a flush when every one already holds the
  // value.
  if (g_cache.force == 0) {
    bool all = true;
    for (const D3D11_SAMPLER_DESC& d : g_cache.sampler) all = all && d.*field == value;
    if (all) return 0;
  }
  if (NoDevice()) return -1;
  Flush();
  for (int i = 0; i < kD3D11SamplerCount; ++i) {
    // Samplers that already match are left unmarked, so ApplySamplers does not rebind them.
    if (g_cache.force == 0 && g_cache.sampler[i].*field == value) continue;
    g_cache.sampler[i].*field = value;
    MarkSampler(i);
  }
  return 0;
}

// Gives up an object that was made for one description alone. With the flag at 0 the pointer
// refers to an object owned by the shared table, so it is left as it is; releasing it here would
// leave the table with a dead entry.
template <class Object>
void ReleaseOneOff(Object*& object, int& one_off, uint32_t (*release)(Object*)) {
  if (object != nullptr && one_off != 0) release(object);
  if (one_off != 0) object = nullptr;
  one_off = 0;
}

// The full float range means no limit on the mip level. A sampler with a narrower range is kept
// out of the shared table.
bool IsFloatRangeDefault(const D3D11_SAMPLER_DESC& d) {
  return d.min_lod == -FLT_MAX && d.max_lod == FLT_MAX;
}

// Rebuilds the sampler objects of dirty slots and binds neighbouring ones in a single call. With
// slots 2, 3 and 5 dirty, the device gets one call for 2 and 3 and another for 5.
int ApplySamplers() {
  int first_run = -1;
  // The loop runs one step past the last slot. On that extra step apply is false, which sends out
  // a run that reaches the end of the array.
  for (int slot = 0; slot <= kD3D11SamplerCount; ++slot) {
    const bool apply = slot < kD3D11SamplerCount && (g_cache.force != 0 || g_cache.sampler_dirty[slot] != 0);
    if (apply) {
      g_cache.sampler_dirty[slot] = 0;
      ReleaseOneOff(g_cache.sampler_object[slot], g_cache.sampler_one_off[slot], D3D11Api_ReleaseSamplerState);
      const D3D11_SAMPLER_DESC& d = g_cache.sampler[slot];
      const int index = D3D11SamplerIndex(d);
      if (index >= 0) {
        // Shared objects are created the first time their index is needed and stay in the table
        // until ReleaseSamplerStates.
        if (g_cache.pre_sampler[index] == nullptr &&
            D3D11Api_CreateSamplerState(&d, &g_cache.pre_sampler[index]) != S_OK) {
          // A failed slot is put back to null, so a later apply tries to create it again and does
          // not bind a bad pointer.
          g_cache.pre_sampler[index] = nullptr;
          LogAddUtf16Text(u"ID3D11SamplerState の作成に失敗しました　箇所２\n");
          return -1;
        }
        g_cache.sampler_object[slot] = g_cache.pre_sampler[index];
      } else {
        ID3D11SamplerState* made = nullptr;
        if (D3D11Api_CreateSamplerState(&d, &made) != S_OK) {
          LogAddUtf16Text(u"ID3D11SamplerState の作成に失敗しました　箇所１\n");
          return -1;
        }
        g_cache.sampler_object[slot] = made;
        g_cache.sampler_one_off[slot] = 1;
      }
      if (first_run < 0) first_run = slot;
      continue;
    }
    // The first clean slot after a run closes it; the count is slot minus first_run, as the
    // current slot is not part of the run.
    if (first_run >= 0) {
      D3D11Api_PSSetSamplers(static_cast<uint32_t>(first_run), static_cast<uint32_t>(slot - first_run),
                             &g_cache.sampler_object[first_run]);
      first_run = -1;
    }
  }
  g_cache.some_sampler_dirty = 0;
  return 0;
}

// Turns the cached rasteriser description into an object and binds it. The previous one-off object
// is given up first, because the pointer that holds it is about to be overwritten.
int ApplyRasterizer() {
  g_cache.rasterizer_dirty = 0;
  ReleaseOneOff(g_cache.rasterizer_object, g_cache.rasterizer_one_off, D3D11Api_ReleaseRasterizerState);
  const D3D11_RASTERIZER_DESC& d = g_cache.rasterizer;
  const int index = D3D11RasterizerIndex(d);
  if (index >= 0) {
    if (g_cache.pre_rasterizer[index] == nullptr &&
        D3D11Api_CreateRasterizerState(&d, &g_cache.pre_rasterizer[index]) != S_OK) {
      g_cache.pre_rasterizer[index] = nullptr;
      LogAddUtf16Text(u"ID3D11RasterizerState の作成に失敗しました　箇所２\n");
      return -1;
    }
    g_cache.rasterizer_object = g_cache.pre_rasterizer[index];
  } else {
    if (D3D11Api_CreateRasterizerState(&d, &g_cache.rasterizer_object) != S_OK) {
      g_cache.rasterizer_object = nullptr;
      LogAddUtf16Text(u"ID3D11RasterizerState の作成に失敗しました　箇所１\n");
      return -1;
    }
    // Set only once creation has succeeded, so the flag never claims ownership of an object that
    // was not made.
    g_cache.rasterizer_one_off = 1;
  }
  D3D11Api_RSSetState(g_cache.rasterizer_object);
  return 0;
}

// Works as ApplyRasterizer does, with the depth-stencil index and table.
int ApplyDepthStencil() {
  g_cache.depth_stencil_dirty = 0;
  ReleaseOneOff(g_cache.depth_stencil_object, g_cache.depth_stencil_one_off, D3D11Api_ReleaseDepthStencilState);
  const D3D11_DEPTH_STENCIL_DESC& d = g_cache.depth_stencil;
  const int index = D3D11DepthStencilIndex(d);
  if (index >= 0) {
    if (g_cache.pre_depth_stencil[index] == nullptr &&
        D3D11Api_CreateDepthStencilState(&d, &g_cache.pre_depth_stencil[index]) != S_OK) {
      g_cache.pre_depth_stencil[index] = nullptr;
      LogAddUtf16Text(u"ID3D11DepthStencilState の作成に失敗しました　箇所２\n");
      return -1;
    }
    g_cache.depth_stencil_object = g_cache.pre_depth_stencil[index];
  } else {
    if (D3D11Api_CreateDepthStencilState(&d, &g_cache.depth_stencil_object) != S_OK) {
      g_cache.depth_stencil_object = nullptr;
      LogAddUtf16Text(u"ID3D11DepthStencilState の作成に失敗しました　箇所１\n");
      return -1;
    }
    g_cache.depth_stencil_one_off = 1;
  }
  // The stencil reference is fixed at 0; the cache has no setter for it here.
  D3D11Api_OMSetDepthStencilState(g_cache.depth_stencil_object, 0);
  return 0;
}

// Builds one target's blend entry from plain integers, in the order of the blend table's columns.
// All colour channels are written unless the caller replaces the mask afterwards.
D3D11_RENDER_TARGET_BLEND_DESC TargetBlend(int enable, int source, int destination, int operation, int alpha_source,
                                           int alpha_destination, int alpha_operation) {
  return {enable, static_cast<D3D11_BLEND>(source), static_cast<D3D11_BLEND>(destination),
          static_cast<D3D11_BLEND_OP>(operation), static_cast<D3D11_BLEND>(alpha_source),
          static_cast<D3D11_BLEND>(alpha_destination), static_cast<D3D11_BLEND_OP>(alpha_operation),
          D3D11_COLOR_WRITE_ENABLE_ALL};
}

// Makes or finds the blend object for the current blend number. Number 32 takes its factors from
// the caller's values, 0 to 31 take theirs from the table, and anything else is refused with -1
// and nothing is bound.
int ApplyBlend() {
  g_cache.blend_dirty = 0;
  ReleaseOneOff(g_cache.blend_object, g_cache.blend_one_off, D3D11Api_ReleaseBlendState);
  D3D11_BLEND_DESC d{};
  const int number = g_cache.blend_number;
  const int* v = g_cache.blend_values;
  if (number == 32) {
    // All render targets get the same entry. The object is one-off because the values can be any
    // combination, so no table index could stand for them.
    for (auto& t : d.render_target) t = TargetBlend(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    if (D3D11Api_CreateBlendState(&d, &g_cache.blend_object) != S_OK) {
      g_cache.blend_object = nullptr;
      LogAddUtf16Text(u"ID3D11BlendState の作成に失敗しました　箇所３\n");
      return -1;
    }
    g_cache.blend_one_off = 1;
  } else if (number >= 0 && number < 32) {
    // The eighth value selects a variant that leaves the target's alpha alone: source alpha times
    // zero plus destination alpha times one, so an alpha of 0.5 in the target is still 0.5
    // afterwards.
    const int keep = v[7] != 0 ? 1 : 0;
    // Two table slots per blend number, the even one plain and the odd one alpha-keeping: number 3
    // uses 6 and 7, and number 31 ends at 63.
    const int index = 2 * number + keep;
    if (g_cache.pre_blend[index] == nullptr) {
      const int32_t* row = kD3D11BlendTable[number];
      for (auto& t : d.render_target) {
        t = keep != 0 ? TargetBlend(row[1], row[2], row[3], row[4], D3D11_BLEND_ZERO, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD)
                      : TargetBlend(row[1], row[2], row[3], row[4], row[5], row[6], row[7]);
        // Replaces the full mask from TargetBlend with the one in the table row, for both
        // variants.
        t.render_target_write_mask = static_cast<uint8_t>(row[8]);
      }
      if (D3D11Api_CreateBlendState(&d, &g_cache.pre_blend[index]) != S_OK) {
        g_cache.pre_blend[index] = nullptr;
        LogAddUtf16Text(u"ID3D11BlendState の作成に失敗しました　箇所２\n");
        return -1;
      }
    }
    g_cache.blend_object = g_cache.pre_blend[index];
  } else {
    return -1;
  }
  D3D11Api_OMSetBlendState(g_cache.blend_object, g_cache.blend_factor, 0xFFFFFFFFu);
  return 0;
}

// Applies the groups whose flag is raised, or all four under force. The groups do not depend on
// one another, so a failure in one does not stop the rest, and the result is 0 whatever they
// return.
int ApplyFourGroups() {
  if (g_cache.some_sampler_dirty != 0 || g_cache.force != 0) ApplySamplers();
  if (g_cache.rasterizer_dirty != 0 || g_cache.force != 0) ApplyRasterizer();
  if (g_cache.depth_stencil_dirty != 0 || g_cache.force != 0) ApplyDepthStencil();
  if (g_cache.blend_dirty != 0 || g_cache.force != 0) ApplyBlend();
  return 0;
}

// Empties one group's shared table and drops its current object. The one-off goes first; after
// that, current can only point into the table, so it is cleared without a release and the loop
// then releases each table entry once.
template <class Object>
int ReleaseShared(Object** objects, int count, Object*& current, int& one_off, int& dirty,
                  uint32_t (*release)(Object*)) {
  dirty = 0;
  ReleaseOneOff(current, one_off, release);
  current = nullptr;
  for (int i = 0; i < count; ++i) {
    if (objects[i] != nullptr) release(objects[i]);
    objects[i] = nullptr;
  }
  return 0;
}

// The width and height of a texture description, for the size check of the targets.
bool SameSize(const D3D11_TEXTURE2D_DESC& a, const D3D11_TEXTURE2D_DESC& b) {
  return a.width == b.width && a.height == b.height;
}

}  // namespace d3d11_state_cache_detail

using namespace d3d11_state_cache_detail;

// Hands out the live cache, not a copy. A field written through this reference raises no dirty
// flag and flushes nothing by itself.
D3D11StateCache& GetD3D11StateCache() { return g_cache; }

int D3D11FilterIndex(int filter) {
  for (int i = 0; i < 18; ++i)
    if (kFilters[i] == filter) return i;
  return -1;
}

// Packs a sampler description into a unique table index, or gives -1 when it has a border colour,
// a mip bias, a comparison or another uncommon setting and therefore needs a one-off object.
int D3D11SamplerIndex(const D3D11_SAMPLER_DESC& d) {
  // Only the values 1, 2 and 16 have shared entries. A maximum of 8, for example, gives -1 and so
  // a one-off sampler.
  const int a = d.max_anisotropy == 1 ? 0 : d.max_anisotropy == 2 ? 1 : d.max_anisotropy == 16 ? 2 : -1;
  const int f = D3D11FilterIndex(d.filter);
  const auto address_ok = [](int mode) { return mode >= 0 && mode <= 5; };
  if (d.mip_lod_bias != 0 || a < 0 || f < 0 || d.comparison_func != D3D11_COMPARISON_ALWAYS ||
      d.border_color[0] != 0 || d.border_color[1] != 0 || d.border_color[2] != 0 || d.border_color[3] != 0 ||
      !IsFloatRangeDefault(d) || !address_ok(d.address_u) || !address_ok(d.address_v) || !address_ok(d.address_w))
    return -1;
  // Mixed-radix packing: 3 anisotropy choices, then 6 modes for each axis, then the filter, giving
  // weights 1, 3, 18, 108 and 648. Anisotropy 16, mode 1 on all axes and filter 21 give 2 + 3 + 18
  // + 108 + 4536 = 4667. The highest index is 11663.
  return a + 3 * d.address_w + 18 * d.address_v + 108 * d.address_u + 648 * f;
}

// Index of a rasteriser description, or -1 if it uses bias, scissor, antialiased lines or
// counter-clockwise front faces. A nonzero depth bias thus leads to a one-off object.
int D3D11RasterizerIndex(const D3D11_RASTERIZER_DESC& d) {
  if (d.front_counter_clockwise != 0 || d.depth_bias != 0 || d.depth_bias_clamp != 0 ||
      d.slope_scaled_depth_bias != 0 || d.scissor_enable != 0 || d.antialiased_line_enable != 0)
    return -1;
  if (d.fill_mode < 0 || d.fill_mode > 3 || d.cull_mode < 0 || d.cull_mode > 3) return -1;
  // Two single bits followed by two 2-bit fields, so indices run from 0 to 63. Depth clip on,
  // multisampling off, fill 3 and cull 3 give 2 + 12 + 48 = 62.
  return (d.multisample_enable != 0 ? 1 : 0) + 2 * (d.depth_clip_enable != 0 ? 1 : 0) + 4 * d.fill_mode +
         16 * d.cull_mode;
}

// Index of a depth-stencil description, or -1 if it uses the stencil in any way. The masks and
// both faces must hold their neutral values even though the stencil is off.
int D3D11DepthStencilIndex(const D3D11_DEPTH_STENCIL_DESC& d) {
  auto keeps = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
    return f.stencil_fail_op == D3D11_STENCIL_OP_KEEP && f.stencil_depth_fail_op == D3D11_STENCIL_OP_KEEP &&
           f.stencil_pass_op == D3D11_STENCIL_OP_KEEP && f.stencil_func == D3D11_COMPARISON_ALWAYS;
  };
  if (d.stencil_enable != 0 || d.stencil_read_mask != 255 || d.stencil_write_mask != 255 || !keeps(d.front_face) ||
      !keeps(d.back_face) || d.depth_func < 0 || d.depth_func > 8)
    return -1;
  // Nine comparison values, 0 to 8, for each mix of depth test and depth write, so indices run
  // from 0 to 35. Test and write on with comparison 4 give 18 + 9 + 4 = 31.
  return 18 * (d.depth_enable != 0 ? 1 : 0) + 9 * (d.depth_write_mask == D3D11_DEPTH_WRITE_MASK_ALL ? 1 : 0) +
         d.depth_func;
}

// ---- Rasteriser, depth-stencil and blend -------------------------------------------------------

namespace d3d11_state_cache_detail {

// Common path of the rasteriser and depth-stencil setters: compare, check the device, flush,
// store, mark. The object itself is not made here, so several changes in a row cost one object at
// the next apply.
template <class Desc, class Field>
int SetGroupField(Desc& desc, Field Desc::*field, Field value, int& dirty) {
  if (Same(desc.*field, value)) return 0;
  if (NoDevice()) return -1;
  Flush();
  desc.*field = value;
  dirty = 1;
  g_cache.changed = 1;
  return 0;
}

}  // namespace d3d11_state_cache_detail

int Graphics_D3D11_StateCache_SetFillMode(int mode) {
  return SetGroupField(g_cache.rasterizer, &D3D11_RASTERIZER_DESC::fill_mode, static_cast<D3D11_FILL_MODE>(mode),
                       g_cache.rasterizer_dirty);
}

int Graphics_D3D11_StateCache_SetCullMode(int mode) {
  // Values other than 1 and 2 turn culling off.
  const D3D11_CULL_MODE cull = mode == 1 ? D3D11_CULL_BACK : mode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
  return SetGroupField(g_cache.rasterizer, &D3D11_RASTERIZER_DESC::cull_mode, cull, g_cache.rasterizer_dirty);
}

int Graphics_D3D11_StateCache_SetDepthBias(int bias) {
  return SetGroupField(g_cache.rasterizer, &D3D11_RASTERIZER_DESC::depth_bias, static_cast<int32_t>(bias),
                       g_cache.rasterizer_dirty);
}

int Graphics_D3D11_StateCache_SetZEnable(int enable) {
  // Stored as given, so going from 1 to 2 counts as a change although D3D11DepthStencilIndex
  // treats both as on.
  return SetGroupField(g_cache.depth_stencil, &D3D11_DEPTH_STENCIL_DESC::depth_enable, static_cast<BOOL>(enable),
                       g_cache.depth_stencil_dirty);
}

int Graphics_D3D11_StateCache_SetZWriteEnable(int enable) {
  return SetGroupField(g_cache.depth_stencil, &D3D11_DEPTH_STENCIL_DESC::depth_write_mask,
                       enable != 0 ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO,
                       g_cache.depth_stencil_dirty);
}

int Graphics_D3D11_StateCache_SetZFunc(int func) {
  return SetGroupField(g_cache.depth_stencil, &D3D11_DEPTH_STENCIL_DESC::depth_func,
                       static_cast<D3D11_COMPARISON_FUNC>(func), g_cache.depth_stencil_dirty);
}

// The number and all eight values form one state, so a change in any of them marks the blend
// dirty. The pointer must lead to eight readable integers.
int Graphics_D3D11_StateCache_SetBlendMode(int number, const int values[8]) {
  if (g_cache.force == 0 && g_cache.blend_number == number &&
      std::memcmp(g_cache.blend_values, values, sizeof g_cache.blend_values) == 0)
    return 0;
  if (NoDevice()) return -1;
  Flush();
  g_cache.blend_number = number;
  std::memcpy(g_cache.blend_values, values, sizeof g_cache.blend_values);
  g_cache.blend_dirty = 1;
  g_cache.changed = 1;
  return 0;
}

// ---- Samplers ------------------------------------------------------------------------------------

int Graphics_D3D11_StateCache_SetSamplerFilter(int filter, int sampler) {
  // An index past the last sampler comes back as 0 with nothing stored, which is why the test
  // below checks the index again before it touches the draw mode.
  const int result = SetSamplerField(sampler, &D3D11_SAMPLER_DESC::filter, static_cast<D3D11_FILTER>(filter), 0);
  // A filter set outside the draw-mode setter makes the next draw mode apply again.
  if (result == 0 && sampler < kD3D11SamplerCount &&
      (sampler >= 0 || filter == D3D11_FILTER_MIN_MAG_MIP_POINT || filter == D3D11_FILTER_MIN_MAG_MIP_LINEAR ||
       filter == D3D11_FILTER_ANISOTROPIC))
    g_cache.draw_mode = -1;
  return result;
}

int Graphics_D3D11_StateCache_SetTextureAddressU(int mode, int sampler) {
  return SetSamplerField(sampler, &D3D11_SAMPLER_DESC::address_u, static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode), -1);
}
int Graphics_D3D11_StateCache_SetTextureAddressV(int mode, int sampler) {
  return SetSamplerField(sampler, &D3D11_SAMPLER_DESC::address_v, static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode), -1);
}
int Graphics_D3D11_StateCache_SetTextureAddressW(int mode, int sampler) {
  return SetSamplerField(sampler, &D3D11_SAMPLER_DESC::address_w, static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode), -1);
}

int Graphics_D3D11_StateCache_SetTextureAddressMode(int mode, int sampler) {
  // U is tried first, and an index past the last sampler fails there, so V and W are not
  // attempted.
  if (Graphics_D3D11_StateCache_SetTextureAddressU(mode, sampler) != 0) return -1;
  if (Graphics_D3D11_StateCache_SetTextureAddressV(mode, sampler) != 0) return -1;
  return Graphics_D3D11_StateCache_SetTextureAddressW(mode, sampler);
}

int Graphics_D3D11_StateCache_SetTextureAddressModeUVW(int mode_u, int mode_v, int mode_w, int sampler) {
  if (Graphics_D3D11_StateCache_SetTextureAddressU(mode_u, sampler) != 0) return -1;
  if (Graphics_D3D11_StateCache_SetTextureAddressV(mode_v, sampler) != 0) return -1;
  return Graphics_D3D11_StateCache_SetTextureAddressW(mode_w, sampler);
}

int Graphics_D3D11_StateCache_SetMaxAnisotropy(int value, int sampler) {
  // Zero and negative values become 1 and anything above 16 becomes 16, the range Direct3D 11
  // accepts.
  const UINT clamped = static_cast<UINT>(value <= 0 ? 1 : value > 16 ? 16 : value);
  if (sampler < 0) {
    // all_anisotropy remembers the last value given to all samplers at once, which saves the look
    // over the array.
    if (g_cache.force == 0 && g_cache.all_anisotropy == static_cast<int>(clamped)) return 0;
    const int result = SetSamplerField(-1, &D3D11_SAMPLER_DESC::max_anisotropy, clamped, 0);
    if (result == 0) g_cache.all_anisotropy = static_cast<int>(clamped);
    return result;
  }
  const int result = SetSamplerField(sampler, &D3D11_SAMPLER_DESC::max_anisotropy, clamped, 0);
  // One sampler may now differ from the rest, so the shared value is marked unknown. An ignored
  // index changed nothing and leaves it valid.
  if (result == 0 && sampler < kD3D11SamplerCount) g_cache.all_anisotropy = -1;
  return result;
}

// Maps modes 0, 1 and 2 to point, linear and anisotropic filtering on all samplers. It goes
// straight to SetSamplerField, since the public filter setter would reset the cached draw mode.
int Graphics_D3D11_StateCache_SetDrawMode(int mode) {
  static const int kModeFilter[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                     D3D11_FILTER_ANISOTROPIC};
  if (mode < 0 || mode > 2) return -1;
  if (Same(g_cache.draw_mode, mode)) return 0;
  if (NoDevice()) return -1;
  Flush();
  const int result = SetSamplerField(-1, &D3D11_SAMPLER_DESC::filter, static_cast<D3D11_FILTER>(kModeFilter[mode]), 0);
  g_cache.draw_mode = mode;
  return result;
}

// ---- Values of the shader constants --------------------------------------------------------------

namespace d3d11_state_cache_detail {

// Stores a value that also lives in a shader constant. It returns 0 both for an unchanged value
// and for a stored one, so callers that test for 0 write their constant again in either case. The
// flag chooses whether the general changed mark is raised.
template <class T>
int SetMirrored(T& cached, const T& value, bool changed_flag) {
  if (Same(cached, value)) return 0;
  if (NoDevice()) return -1;
  Flush();
  cached = value;
  if (changed_flag) g_cache.changed = 1;
  return 0;
}

}  // namespace d3d11_state_cache_detail

// Writes the fog factors and colour from the cache into the common buffer. Before that buffer
// exists it does nothing, and the values wait in the cache.
void Graphics_D3D11_WriteFogConstants() {
  D3D11ConstantBuffer* common = GetD3D11ConstantBuffers().common;
  if (common == nullptr) return;
  const float range = g_cache.fog_end - g_cache.fog_start;
  // The first factor plus distance times the second equals (end - distance) / (end - start). Start
  // 100 and end 300 give 1.5 and -0.005, so the sum is 1 at 100 and 0 at 300. Equal start and end
  // would divide by zero, so they give 1 and 0 instead.
  const float factors[4] = {range != 0.0f ? g_cache.fog_end / range : 1.0f, range != 0.0f ? -1.0f / range : 0.0f,
                            g_cache.fog_density, 2.7182817f};
  D3D11WriteConstants(common, kCommonFogFactors, factors, 16);
  // Unpacks red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7 into the range 0 to 1.
  // 0xFF8000 becomes 1.0, about 0.502 and 0. The top byte is ignored and alpha is fixed at 1.
  const float color[4] = {static_cast<float>((g_cache.fog_color >> 16) & 0xFF) / 255.0f,
                          static_cast<float>((g_cache.fog_color >> 8) & 0xFF) / 255.0f,
                          static_cast<float>(g_cache.fog_color & 0xFF) / 255.0f, 1.0f};
  D3D11WriteConstants(common, kCommonFogColor, color, 16);
}

int Graphics_D3D11_StateCache_SetFogEnable(int enable) { return SetMirrored(g_cache.fog_enable, enable, true); }

int Graphics_D3D11_StateCache_SetFogColor(uint32_t color) {
  const int result = SetMirrored(g_cache.fog_color, color, true);
  if (result == 0) Graphics_D3D11_WriteFogConstants();
  return result;
}

int Graphics_D3D11_StateCache_SetFogStartEnd(float start, float end) {
  if (NoDevice()) return -1;
  // Flushes before comparing, so pending drawing goes out even when the range stays the same.
  Flush();
  if (g_cache.force != 0 || g_cache.fog_start != start || g_cache.fog_end != end) {
    g_cache.fog_start = start;
    g_cache.fog_end = end;
    Graphics_D3D11_WriteFogConstants();
    g_cache.changed = 1;
  }
  return 0;
}

int Graphics_D3D11_StateCache_SetLighting(int enable) { return SetMirrored(g_cache.lighting, enable, true); }
namespace d3d11_state_cache_detail {

// A switch mirrored into a float of the transform constants.
int SetTransformSwitch(int& cached, int enable, int offset) {
  const int result = SetMirrored(cached, enable, true);
  // Any nonzero setting reaches the shader as exactly 1.0, whatever integer is cached.
  if (result == 0) D3D11WriteConstantFloat(GetD3D11ConstantBuffers().transform, offset, cached != 0 ? 1.0f : 0.0f);
  return result;
}

}  // namespace d3d11_state_cache_detail

int Graphics_D3D11_StateCache_SetSpecularEnable(int enable) {
  return SetTransformSwitch(g_cache.specular, enable, kTransformSpecular);
}
int Graphics_D3D11_StateCache_SetUseVertexDiffuse(int enable) {
  return SetTransformSwitch(g_cache.use_vertex_diffuse, enable, kTransformUseDiffuse);
}
int Graphics_D3D11_StateCache_SetUseVertexSpecular(int enable) {
  return SetTransformSwitch(g_cache.use_vertex_specular, enable, kTransformUseSpecular);
}

int Graphics_D3D11_StateCache_SetFactorColor(const float color[4]) {
  // Compared byte by byte, so 0.0 and -0.0 count as different; the cost is one extra write.
  if (g_cache.force == 0 && std::memcmp(g_cache.factor_color, color, sizeof g_cache.factor_color) == 0) return 0;
  if (NoDevice()) return -1;
  Flush();
  std::memcpy(g_cache.factor_color, color, sizeof g_cache.factor_color);
  D3D11WriteConstants(GetD3D11ConstantBuffers().pixel, kPixelFactorColor, g_cache.factor_color, 16);
  return 0;
}

// Has no early exit: the flag is reduced to 0 or 1 and written on every call, with a flush first.
int Graphics_D3D11_StateCache_SetAlphaMultiplyFlag(int flag) {
  if (NoDevice()) return -1;
  Flush();
  g_cache.alpha_multiply = flag != 0 ? 1 : 0;
  D3D11WriteConstantFloat(GetD3D11ConstantBuffers().pixel, kPixelMultiplyAlpha, static_cast<float>(g_cache.alpha_multiply));
  return 0;
}

int Graphics_D3D11_StateCache_SetAlphaTestRef(int reference) {
  const int result = SetMirrored(g_cache.alpha_test_ref, reference, false);
  // Scales the 0 to 255 reference to the 0 to 1 range of shader alpha, so 128 becomes about 0.502.
  // The cache keeps the integer.
  if (result == 0)
    D3D11WriteConstantFloat(GetD3D11ConstantBuffers().pixel, kPixelAlphaRef, static_cast<float>(reference) / 255.0f);
  return result;
}
int Graphics_D3D11_StateCache_SetAlphaTestMode(int mode) {
  const int result = SetMirrored(g_cache.alpha_test_mode, mode, false);
  if (result == 0) D3D11WriteConstantInt(GetD3D11ConstantBuffers().pixel, kPixelAlphaMode, mode);
  return result;
}
int Graphics_D3D11_StateCache_SetShaderFloat4(float value) {
  const int result = SetMirrored(g_cache.shader_float4, value, false);
  if (result == 0) {
    const float four[4] = {value, value, value, value};
    D3D11WriteConstants(GetD3D11ConstantBuffers().transform, kTransformModelFloat, four, 16);
  }
  return result;
}

// Writes the matrix and its inverse together so the shader's pair stays in step. Neither is cached
// here, so each call flushes and writes both.
int Graphics_D3D11_StateCache_SetDrawAreaMatrix(const float matrix[16]) {
  if (NoDevice()) return -1;
  Flush();
  D3D11ConstantBuffer* transform = GetD3D11ConstantBuffers().transform;
  D3D11WriteConstantMatrix(transform, kTransformDrawArea, matrix, 4);
  // Inverted in double precision, as the front end inverts the draw area's viewport.
  MatrixF area{}, inverse{};
  std::memcpy(area.m, matrix, sizeof area.m);
  MatrixD wide{}, wide_inverse{};
  MatrixFloatToDouble(&wide, &area);
  InvertMatrixD(&wide_inverse, &wide);
  MatrixDoubleToFloat(&inverse, &wide_inverse);
  D3D11WriteConstantMatrix(transform, kTransformInverseDrawArea, inverse.m, 4);
  return 0;
}

int Graphics_D3D11_StateCache_SetProjectionMatrix(const float matrix[16]) {
  if (NoDevice()) return -1;
  Flush();
  D3D11WriteConstantMatrix(GetD3D11ConstantBuffers().transform, kTransformProjection, matrix, 4);
  return 0;
}

int Graphics_D3D11_StateCache_SetTextureTransform(int enable, const float matrix[16]) {
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The shortcut covers only off to off. While the transform is on, each call writes the matrix,
  // as a new one may come with the same enable value.
  if (g_cache.force == 0 && enable == 0 && g_cache.texture_transform == 0) return 0;
  if (NoDevice()) return -1;
  Flush();
  g_cache.texture_transform = enable != 0 ? 1 : 0;
  // With the transform off, or no matrix given, the identity is stored, so a shader that
  // multiplies by it leaves the coordinates as they were.
  std::memcpy(g_cache.texture_matrix, enable != 0 && matrix != nullptr ? matrix : kIdentity,
              sizeof g_cache.texture_matrix);
  D3D11WriteConstantMatrix(GetD3D11ConstantBuffers().vertex_extra, kVertexExtraTextureMatrix, g_cache.texture_matrix, 2);
  return 0;
}

// ---- Viewport, shaders, buffers, resources ------------------------------------------------------------

int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT& viewport) {
  const D3D11_VIEWPORT& v = g_cache.viewport;
  if (g_cache.force == 0 && v.top_left_x == viewport.top_left_x && v.top_left_y == viewport.top_left_y &&
      v.width == viewport.width && v.height == viewport.height)
    return 0;
  if (NoDevice()) return -1;
  Flush();
  g_cache.viewport = viewport;
  D3D11Api_RSSetViewports(1, &g_cache.viewport);
  return 0;
}

int Graphics_D3D11_SetViewportRect(int x1, int y1, int x2, int y2) {
  // The second corner lies outside the area: 0, 0, 640, 480 gives a viewport 640 wide and 480
  // high. Depth covers the full 0 to 1.
  const D3D11_VIEWPORT viewport{static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2 - x1),
                                static_cast<float>(y2 - y1), 0.0f, 1.0f};
  return Graphics_D3D11_StateCache_SetViewport(viewport);
}

// Binds at once, not at the next apply. Unlike the state setters above it does not flush, so a
// caller with queued drawing that needs the old shader has to flush first. The owner is part of
// the comparison, and only owner 0 raises the changed mark.
int Graphics_D3D11_StateCache_SetVertexShader(ID3D11VertexShader* shader, int owner) {
  if (g_cache.force == 0 && g_cache.vertex_shader == shader && g_cache.vertex_shader_owner == owner) return 0;
  if (NoDevice()) return -1;
  g_cache.vertex_shader = shader;
  g_cache.vertex_shader_owner = owner;
  D3D11Api_VSSetShader(shader);
  if (owner == 0) g_cache.changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetPixelShader(ID3D11PixelShader* shader, int owner) {
  if (g_cache.force == 0 && g_cache.pixel_shader == shader && g_cache.pixel_shader_owner == owner) return 0;
  if (NoDevice()) return -1;
  g_cache.pixel_shader = shader;
  g_cache.pixel_shader_owner = owner;
  D3D11Api_PSSetShader(shader);
  if (owner == 0) g_cache.changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetGeometryShader(ID3D11GeometryShader* shader) {
  if (g_cache.force == 0 && g_cache.geometry_shader == shader) return 0;
  if (NoDevice()) return -1;
  g_cache.geometry_shader = shader;
  D3D11Api_GSSetShader(shader);
  g_cache.changed = 1;
  return 0;
}

// Skips the cache comparison, so the device's geometry shader is cleared even when the cache
// already says there is none.
int Graphics_D3D11_StateCache_ResetGeometryShader() {
  if (NoDevice()) return -1;
  g_cache.geometry_shader = nullptr;
  D3D11Api_GSSetShader(nullptr);
  g_cache.changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_ResetVertexShader(int keep) {
  if (NoDevice()) return -1;
  // With keep set, a shader that has a nonzero owner stays bound, along with its layout.
  if (keep != 0 && g_cache.vertex_shader != nullptr && g_cache.vertex_shader_owner != 0) return 0;
  g_cache.vertex_shader = nullptr;
  g_cache.vertex_shader_owner = 0;
  // The layout goes with the shader, because Direct3D 11 validates an input layout against a
  // vertex shader's input signature.
  g_cache.input_layout = nullptr;
  D3D11Api_VSSetShader(nullptr);
  D3D11Api_IASetInputLayout(nullptr);
  g_cache.changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetInputLayout(ID3D11InputLayout* layout) {
  if (g_cache.force == 0 && g_cache.input_layout == layout) return 0;
  if (NoDevice()) return -1;
  g_cache.input_layout = layout;
  // A null layout is recorded but not sent to the device.
  if (layout != nullptr) D3D11Api_IASetInputLayout(layout);
  g_cache.changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetVertexBuffer(ID3D11Buffer* buffer, uint32_t stride) {
  if (g_cache.force == 0 && g_cache.vertex_buffer == buffer && g_cache.vertex_stride == stride) return 0;
  if (NoDevice()) return -1;
  g_cache.vertex_buffer = buffer;
  g_cache.vertex_stride = stride;
  // A null buffer changes the cache alone. That is enough for the next real buffer to differ from
  // it and be bound.
  if (buffer != nullptr) {
    const uint32_t offset = 0;
    D3D11Api_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  }
  return 0;
}

int Graphics_D3D11_StateCache_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format) {
  if (g_cache.force == 0 && g_cache.index_buffer == buffer && g_cache.index_format == format) return 0;
  if (NoDevice()) return -1;
  g_cache.index_buffer = buffer;
  g_cache.index_format = format;
  if (buffer != nullptr) D3D11Api_IASetIndexBuffer(buffer, format, 0);
  return 0;
}

int Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  if (Same(g_cache.topology, topology)) return 0;
  if (NoDevice()) return -1;
  g_cache.topology = topology;
  D3D11Api_IASetPrimitiveTopology(topology);
  return 0;
}

// Updates a range of pixel shader views and binds the span that covers the changes. A null array
// clears the whole range, and a range past the last slot is refused.
int Graphics_D3D11_StateCache_SetPSShaderResources(int first, int count, ID3D11ShaderResourceView* const* views) {
  if (first < 0 || count < 0 || first + count > kD3D11ResourceSlots) return -1;
  if (NoDevice()) return -1;
  int low = -1, high = -1;
  for (int i = 0; i < count; ++i) {
    ID3D11ShaderResourceView* view = views != nullptr ? views[i] : nullptr;
    if (g_cache.force == 0 && g_cache.ps_resources[first + i] == view) continue;
    g_cache.ps_resources[first + i] = view;
    // low and high enclose all changed slots. If 1 and 3 change, slots 1 to 3 are bound, and slot
    // 2 simply receives the view it already had.
    if (low < 0) low = first + i;
    high = first + i;
  }
  if (low >= 0)
    D3D11Api_PSSetShaderResources(static_cast<uint32_t>(low), static_cast<uint32_t>(high - low + 1),
                                  &g_cache.ps_resources[low]);
  return 0;
}

// Removes a view from every slot that holds it. If it stayed cached after its release, a new view
// at the same address would look already bound and be skipped.
void Graphics_D3D11_StateCache_ForgetPSShaderResource(ID3D11ShaderResourceView* view) {
  if (view == nullptr) return;
  ID3D11ShaderResourceView* const none = nullptr;
  for (int i = 0; i < kD3D11ResourceSlots; ++i) {
    if (g_cache.ps_resources[i] != view) continue;
    if (NoDevice()) {
      // Without a device the setter would refuse and leave the old pointer behind, so the cache
      // entry is cleared directly.
      g_cache.ps_resources[i] = nullptr;
    } else {
      Graphics_D3D11_StateCache_SetPSShaderResources(i, 1, &none);
    }
  }
}

namespace d3d11_state_cache_detail {

// Shared by both shader stages: slots is the stage's cached array and bind its device call. If one
// buffer differs, the whole range is bound again. buffers must hold count entries.
int SetConstantBuffers(ID3D11Buffer** slots, int first, int count, ID3D11Buffer* const* buffers,
                       void (*bind)(uint32_t, uint32_t, ID3D11Buffer* const*)) {
  if (first < 0 || count < 0 || first + count > kD3D11ConstantSlots) return -1;
  if (NoDevice()) return -1;
  bool differs = g_cache.force != 0;
  for (int i = 0; i < count; ++i) differs = differs || slots[first + i] != buffers[i];
  if (!differs) return 0;
  for (int i = 0; i < count; ++i) slots[first + i] = buffers[i];
  bind(static_cast<uint32_t>(first), static_cast<uint32_t>(count), &slots[first]);
  return 0;
}

}  // namespace d3d11_state_cache_detail

int Graphics_D3D11_StateCache_SetVSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(g_cache.vs_constants, first, count, buffers, D3D11Api_VSSetConstantBuffers);
}

int Graphics_D3D11_StateCache_SetPSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers) {
  return SetConstantBuffers(g_cache.ps_constants, first, count, buffers, D3D11Api_PSSetConstantBuffers);
}

// ---- Render targets ----------------------------------------------------------------------------------

int Graphics_D3D11_SetRenderTargetSlot(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot) {
  if (slot < 0 || slot > 7) return -1;
  if (NoDevice()) return -1;
  D3D11RenderTargetSlot& target = g_cache.targets[slot];
  if (g_cache.force == 0 && target.texture == texture && target.view == view) return 0;
  Flush();
  // The pointers are stored as they are, with no reference taken here.
  target.texture = texture;
  target.view = view;
  target.desc = D3D11_TEXTURE2D_DESC{};
  if (texture != nullptr) D3D11Api_Texture2DGetDesc(texture, &target.desc);
  if (slot == 0 && texture != nullptr && view != nullptr) {
    D3D11_RENDER_TARGET_VIEW_DESC vd{};
    D3D11Api_ViewGetDesc(view, &vd);
    const bool two_d = vd.view_dimension == D3D11_RTV_DIMENSION_TEXTURE2D ||
                       vd.view_dimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    // The texture description gives the size of mip level 0, so a view of a smaller level needs
    // its own viewport. Level 2 of a 256 by 128 texture is 64 by 32.
    if (two_d && vd.mip_slice > 0) {
      int width = 0, height = 0;
      HalveSizeByMipLevel(static_cast<int>(target.desc.width), static_cast<int>(target.desc.height),
                          static_cast<int>(vd.mip_slice), &width, &height);
      Graphics_D3D11_SetViewportRect(0, 0, width, height);
    }
  }
  return Graphics_D3D11_StateCache_ApplyRenderTargets();
}

int Graphics_D3D11_StateCache_SetDepthStencilTarget(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
  if (NoDevice()) return -1;
  if (g_cache.force == 0 && g_cache.depth_texture == texture && g_cache.depth_view == view) return 0;
  Flush();
  g_cache.depth_texture = texture;
  g_cache.depth_view = view;
  g_cache.depth_desc = D3D11_TEXTURE2D_DESC{};
  if (texture != nullptr) D3D11Api_Texture2DGetDesc(texture, &g_cache.depth_desc);
  return Graphics_D3D11_StateCache_ApplyRenderTargets();
}

// Binds all eight targets and the depth view in one call, provided their sizes agree. Direct3D 11
// needs matching sizes, and the setters change one target at a time.
int Graphics_D3D11_StateCache_ApplyRenderTargets() {
  if (NoDevice()) return -1;
  const D3D11_TEXTURE2D_DESC* base = nullptr;
  for (const D3D11RenderTargetSlot& t : g_cache.targets) {
    if (t.texture == nullptr) continue;
    if (base == nullptr) {
      base = &t.desc;
    } else if (!SameSize(*base, t.desc)) {
      // A mismatch is a normal step between two setter calls, so it returns 0 and leaves the
      // device's binding alone. Going from 640 by 480 to 1024 by 768, the colour target waits here
      // until the depth target follows.
      return 0;
    }
  }
  if (base != nullptr && g_cache.depth_texture != nullptr && !SameSize(*base, g_cache.depth_desc)) return 0;
  ID3D11RenderTargetView* views[8];
  // Empty slots are passed as null, which unbinds targets left over from earlier.
  for (int i = 0; i < 8; ++i) views[i] = g_cache.targets[i].view;
  D3D11Api_OMSetRenderTargets(8, views, g_cache.depth_view);
  return 0;
}

// Clears the hull, domain and compute stages, which have no entry in the cache, then applies the
// state groups that are dirty.
int Graphics_D3D11_StateCache_SetBaseState() {
  if (NoDevice()) return -1;
  Flush();
  D3D11Api_HSSetShader(nullptr);
  D3D11Api_DSSetShader(nullptr);
  D3D11Api_CSSetShader(nullptr);
  return ApplyFourGroups();
}

int Graphics_D3D11_FlushStateChanges() { return Graphics_D3D11_ApplyStateChanges(); }

// The step to run before a draw: state objects first, then the constant buffers in their slots,
// then the upload of their contents.
int Graphics_D3D11_ApplyStateChanges() {
  if (NoDevice()) return -1;
  ApplyFourGroups();
  const D3D11CommonConstantBuffers& c = GetD3D11ConstantBuffers();
  // The common buffer stands for the whole set; the others are used without a test, so they must
  // exist whenever it does.
  if (c.common != nullptr) {
    // The position in these arrays is the register the shaders read from, so the order must match
    // them. The calls below pass through the cache and do not rebind buffers that are already in
    // place.
    ID3D11Buffer* const vs[4] = {c.common->buffer, c.transform->buffer, c.vertex_extra->buffer, c.model->buffer};
    ID3D11Buffer* const ps[4] = {c.common->buffer, c.pixel->buffer, c.pixel_shadow->buffer, c.filter->buffer};
    Graphics_D3D11_StateCache_SetVSConstantBuffers(0, 4, vs);
    Graphics_D3D11_StateCache_SetPSConstantBuffers(0, 4, ps);
  }
  Graphics_D3D11_UploadCommonConstantBuffers();
  return 0;
}

// ---- Release -------------------------------------------------------------------------------------------

int Graphics_D3D11_StateCache_ReleaseBlendStates() {
  // The same helper serves blend, depth-stencil and rasteriser: it releases the shared table and
  // any one-off object and clears the dirty flag.
  return ReleaseShared(g_cache.pre_blend, kD3D11PreBlendCount, g_cache.blend_object, g_cache.blend_one_off,
                       g_cache.blend_dirty, D3D11Api_ReleaseBlendState);
}

int Graphics_D3D11_StateCache_ReleaseDepthStencilStates() {
  return ReleaseShared(g_cache.pre_depth_stencil, kD3D11PreDepthStencilCount, g_cache.depth_stencil_object,
                       g_cache.depth_stencil_one_off, g_cache.depth_stencil_dirty, D3D11Api_ReleaseDepthStencilState);
}

int Graphics_D3D11_StateCache_ReleaseRasterizerStates() {
  return ReleaseShared(g_cache.pre_rasterizer, kD3D11PreRasterizerCount, g_cache.rasterizer_object,
                       g_cache.rasterizer_one_off, g_cache.rasterizer_dirty, D3D11Api_ReleaseRasterizerState);
}

// Samplers need their own loop because every slot has a current object. Several slots may point to
// one shared object, so the slots are cleared first and each table entry is then released once.
int Graphics_D3D11_StateCache_ReleaseSamplerStates() {
  g_cache.some_sampler_dirty = 0;
  for (int slot = 0; slot < kD3D11SamplerCount; ++slot) {
    ReleaseOneOff(g_cache.sampler_object[slot], g_cache.sampler_one_off[slot], D3D11Api_ReleaseSamplerState);
    g_cache.sampler_object[slot] = nullptr;
    g_cache.sampler_dirty[slot] = 0;
  }
  for (auto& object : g_cache.pre_sampler) {
    if (object != nullptr) D3D11Api_ReleaseSamplerState(object);
    object = nullptr;
  }
  return 0;
}

// Clears the cached bindings without releasing anything or calling the device. One-off state
// objects would lose their last pointer here, so the four release functions have to run before it.
void Graphics_D3D11_StateCache_ForgetBoundObjects() {
  for (auto& s : g_cache.sampler_object) s = nullptr;
  g_cache.rasterizer_object = nullptr;
  g_cache.depth_stencil_object = nullptr;
  g_cache.blend_object = nullptr;
  for (auto& r : g_cache.ps_resources) r = nullptr;
  g_cache.input_layout = nullptr;
  g_cache.vertex_shader = nullptr;
  g_cache.vertex_shader_owner = 0;
  g_cache.pixel_shader = nullptr;
  g_cache.pixel_shader_owner = 0;
  g_cache.geometry_shader = nullptr;
  g_cache.index_buffer = nullptr;
  g_cache.vertex_buffer = nullptr;
  for (auto& c : g_cache.vs_constants) c = nullptr;
  for (auto& c : g_cache.ps_constants) c = nullptr;
  for (auto& t : g_cache.targets) t = D3D11RenderTargetSlot{};
  g_cache.depth_texture = nullptr;
  g_cache.depth_view = nullptr;
  g_cache.depth_desc = D3D11_TEXTURE2D_DESC{};
  // Light data, the lighting switch and the ambient colour are reset along with the bindings,
  // while fog, viewport and sampler descriptions keep their values.
  std::memset(g_cache.lights, 0, sizeof g_cache.lights);
  for (auto& e : g_cache.light_enable) e = 0;
  g_cache.highest_light = -1;
  g_cache.lighting = 0;
  for (auto& a : g_cache.ambient) a = 0;
}

}  // namespace ZiDiv
