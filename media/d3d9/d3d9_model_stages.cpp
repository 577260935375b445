// The fixed-function texture stages of a model mesh and of its outline on Direct3D 9: the
// diffuse texture modulated by the vertex colour, then the second layer, the sphere map and the
// toon gradations the vertex lighting indexes, the factor colour, and a closing stage.
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_model.h"

namespace ZiDiv {

namespace {

// Texture-stage arguments and operations.
enum : int16_t { kDiffuse = 0, kCurrent = 1, kTexture = 2, kFactor = 3, kArgSpecular = 4, kTemp = 5 };
enum : int16_t {
  kDisable = 1,
  kSelect = 2,
  kModulate = 4,
  kModulate2x = 5,
  kAdd = 7,
  kBlendTextureAlpha = 13,
  kBlendFactorAlpha = 14,
  kBlendCurrentAlpha = 16,
};

void Colour(D3D9StageEntry& e, int16_t a1, int16_t a2, int16_t op) {
  e.color_arg1 = a1, e.color_arg2 = a2, e.color_op = op;
}
void Alpha(D3D9StageEntry& e, int16_t a1, int16_t a2, int16_t op) {
  e.alpha_arg1 = a1, e.alpha_arg2 = a2, e.alpha_op = op;
}
// Also resets result to 0, so a stage that writes to the temporary register must set it after this
// call.
void Texture(D3D9StageEntry& e, uint32_t texture, int32_t coord_index) {
  e.texture = texture, e.coord_index = coord_index, e.result = 0;
}

// The factor stage (when the factor colour is not opaque white) and the closing stage.
int CloseStages(D3D9BlendInfo* blend, int next, uint32_t factor, int blend_mode) {
  // Opaque white would change neither colour nor alpha, so the stage is left out.
  if (factor != 0xFFFFFFFFu) {
    D3D9StageEntry& f = blend->stages[next++];
    Texture(f, 0, 0);
    // Mode 11 mixes the factor colour in by the factor's alpha and keeps the current alpha; the
    // other modes keep the colour and multiply the alpha.
    if (blend_mode == 11) {
      Colour(f, kCurrent, kFactor, kBlendFactorAlpha);
      Alpha(f, kCurrent, kCurrent, kSelect);
    } else {
      Colour(f, kCurrent, kCurrent, kSelect);
      Alpha(f, kCurrent, kFactor, kModulate);
    }
  }
  D3D9StageEntry& end = blend->stages[next];
  Texture(end, 0, 0);
  Colour(end, kTexture, kCurrent, kDisable);
  Alpha(end, kTexture, kCurrent, kDisable);
  // The count includes the closing stage: with one stage before it and an opaque white factor, the
  // result is 2.
  blend->stage_count = next + 1;
  return blend->stage_count;
}

}  // namespace

// Fills the stages in order, with next as the first free index, and returns their count. No path
// fills more than six: the longest are type 2 with a sphere map and type 1 with the temporary
// register, each with a factor stage.
int MV1_D3D9_FixedFunctionStages(const D3D9ModelStageInputs& in, D3D9BlendInfo* blend) {
  D3D9StageEntry* s = blend->stages;
  // A mesh without a diffuse texture samples white, so the modulation leaves the vertex colour as
  // it is.
  Texture(s[0], in.diffuse != 0 ? in.diffuse : in.white, 0);
  Colour(s[0], kTexture, kDiffuse, kModulate);
  Alpha(s[0], kTexture, kDiffuse, kModulate);
  int next = 1;
  const bool toon = in.type == 1 || in.type == 2;
  if (!toon && in.texture_count >= 2) {
    Texture(s[1], in.second, 1);
    static const int16_t kLayerOps[4] = {kBlendTextureAlpha, kAdd, kModulate, kModulate2x};
    // Values outside 1 to 3 fall back to entry 0, blending by the texture's alpha, and the table
    // index stays in range.
    const int kind = in.second_layer_blend >= 1 && in.second_layer_blend <= 3 ? in.second_layer_blend : 0;
    Colour(s[1], kTexture, kCurrent, kLayerOps[kind]);
    Alpha(s[1], kCurrent, kCurrent, kSelect);
    next = 2;
  }
  // Stage 1 is free here, as the second layer is set only for types that are not toon. Coordinate
  // set 2 is the one the vertex lighting fills from the view-space normal.
  if (in.type == 2 && in.sphere_map >= 0 && in.sphere_mode != 3) {
    Texture(s[1], in.sphere, 2);
    if (in.sphere_mode == 1 || in.sphere_mode == 2) {
      Colour(s[1], kTexture, kCurrent, in.sphere_mode == 1 ? kAdd : kModulate);
      Alpha(s[1], kCurrent, kCurrent, kSelect);
    }
    next = 2;
  }
  if (toon) {
    const int n = next;
    Texture(s[n], in.diffuse_gradation, 1);
    if (in.diffuse_gradation_blend == 0 || in.diffuse_gradation_blend == 2) {
      Colour(s[n], kTexture, kCurrent, in.diffuse_gradation_blend == 0 ? kBlendTextureAlpha : kModulate);
      Alpha(s[n], kCurrent, kCurrent, kSelect);
    }
    // Type 2 has no specular gradation: the vertex's specular colour is added directly, with no
    // texture.
    if (in.type == 2) {
      Texture(s[n + 1], 0, -1);
      Colour(s[n + 1], kArgSpecular, kCurrent, kAdd);
      Alpha(s[n + 1], kCurrent, kCurrent, kSelect);
      next = n + 2;
    } else {
      const int kind = in.specular_gradation_blend;
      Texture(s[n + 1], in.specular_gradation, 2);
      // Without a temporary register the gradation goes straight onto the current colour, unscaled
      // by the vertex's specular colour.
      if (in.temp_register == 0) {
        if (kind == 0 || kind == 1) {
          Colour(s[n + 1], kTexture, kCurrent, kind == 0 ? kBlendTextureAlpha : kAdd);
          Alpha(s[n + 1], kCurrent, kCurrent, kSelect);
        }
        next = n + 2;
      } else {
        // The specular gradation is computed apart and combined with what the stages before
        // left in the temporary register.
        if (kind == 0 || kind == 1) s[n].result = 1;
        // Tints the gradation with the vertex's specular colour while the diffuse result waits in
        // the temporary register.
        Colour(s[n + 1], kTexture, kArgSpecular, kModulate);
        Alpha(s[n + 1], kCurrent, kCurrent, kSelect);
        Texture(s[n + 2], 0, 0);
        if (kind == 0 || kind == 1) {
          if (kind == 1) Colour(s[n + 2], kTemp, kCurrent, kAdd);
          else Colour(s[n + 2], kCurrent, kTemp, kBlendCurrentAlpha);
          // Takes the alpha from the temporary register, since that holds the result of the
          // diffuse gradation stage.
          Alpha(s[n + 2], kTemp, kCurrent, kSelect);
        }
        next = n + 3;
      }
    }
  }
  return CloseStages(blend, next, in.factor, in.blend_mode);
}

int MV1_D3D9_FixedFunctionOutlineStages(uint32_t white, uint32_t factor, int blend_mode, D3D9BlendInfo* blend) {
  // White stands in for a texture, so the outline takes its colour from the vertices alone.
  Texture(blend->stages[0], white, 0);
  Colour(blend->stages[0], kTexture, kDiffuse, kModulate);
  Alpha(blend->stages[0], kTexture, kDiffuse, kModulate);
  return CloseStages(blend, 1, factor, blend_mode);
}

}  // namespace ZiDiv
