// The system-memory vertices the fixed-function path draws a list from, skinned on the processor,
// and the toon lighting that gives them the colours and gradation coordinates the toon shaders
// would compute.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "media/core/memory.h"
#include "media/d3d9/d3d9_model.h"
#include "media/model/model_buffer_shared.h"

namespace ZiDiv {

namespace {

// Indexed by the mesh's own coordinate set count, 0 to 6, so an index must be range-checked first,
// as MV1_D3D9_SoftwareVertexFormat does.
constexpr uint32_t kSoftwareSetCodes[7] = {0x000A0200, 0x002A0300, 0x00AA0400, 0x02AA0500,
                                              0x0AAA0600, 0x2AAA0700, 0xAAAA0800};

// Returned by reference, so that allocation and release can store through it as well as read it.
void*& SoftwareBlock(ModelBaseTriangleList* list) { return list->platform_blocks[0]; }
// Holds the address as allocated, which is the one to free; drawing code takes the rounded address
// from MV1_D3D9_OutlineVertices instead.
void*& OutlineBlock(ModelBaseTriangleList* list) { return list->platform_blocks[1]; }

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length(const float* v) { return std::sqrt(Dot(v, v)); }
// A vector of zero length stays as it is, which avoids dividing by 0.
void Normalise(float* v) {
  const float l = Length(v);
  if (l > 0.0f)
    for (int i = 0; i < 3; ++i) v[i] /= l;
}
// Row-vector transforms: the point with the translation row, the direction without.
void TransformPoint(const float (*m)[4], const float* p, float* out) {
  // out must not overlap p: each component is written while all of p is still needed for the next.
  // The lighting therefore transforms into separate arrays and copies back.
  for (int c = 0; c < 3; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
}
void TransformDirection(const float (*m)[4], const float* v, float* out) {
  for (int c = 0; c < 3; ++c) out[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c];
}
// Held to 0 to 254.9999 and truncated; a value that is not a number (from colours that are not)
// gives 0 rather than a conversion out of range.
uint8_t Channel(float value) { return value > 0.0f ? static_cast<uint8_t>(std::min(value, 254.9999f)) : 0; }
// A material byte scaled by a full-brightness factor, truncated. A light of negative colour can
// give a factor below 0 (and the byte then a negative value): that channel is dark, 0, rather
// than a conversion out of range that wraps to a bright one.
uint8_t ScaledByte(uint8_t byte, float factor) {
  // For example, a byte of 201 with a factor of 0.5 gives 100.5 and is stored as 100.
  const float value = byte * factor;
  return value > 0.0f ? static_cast<uint8_t>(std::min(value, 255.0f)) : 0;
}

}  // namespace

// Each vertex has 32 bytes of position (0), normal (12), diffuse (24) and specular (28), then 16
// bytes for each coordinate set. There are two sets more than the mesh has, so a mesh with one set
// has a stride of 80.
int MV1_D3D9_SoftwareStride(const ModelBaseTriangleList* list) { return (list->mesh->texcoord_count + 4) * 16; }

uint32_t MV1_D3D9_SoftwareVertexFormat(int texcoord_count) {
  // 0 tells the caller that no format exists for this count; it also keeps the table index in
  // range.
  if (texcoord_count < 0 || texcoord_count > 6) return 0;
  return 0xD2 | kSoftwareSetCodes[texcoord_count];
}

uint8_t* MV1_D3D9_SoftwareVertices(const ModelBaseTriangleList* list) {
  return static_cast<uint8_t*>(list->platform_blocks[0]);
}

// Rounds the block up to a multiple of 16. An address ending in 8 moves up by 8 bytes; the most it
// can move is 15, which the spare vertex of the allocation covers.
uint8_t* MV1_D3D9_OutlineVertices(const ModelBaseTriangleList* list) {
  const auto at = reinterpret_cast<uintptr_t>(list->platform_blocks[1]);
  return at == 0 ? nullptr : reinterpret_cast<uint8_t*>((at + 15) & ~static_cast<uintptr_t>(15));
}

// Builds the block once and keeps it for later draws. Colours and coordinates come from the mesh;
// positions and normals are filled here only for a rigid list, while other lists get theirs from
// MV1_D3D9_SkinOnProcessor.
bool MV1_D3D9_AllocSoftwareVertices(ModelBaseTriangleList* list) {
  if (SoftwareBlock(list) != nullptr) return true;
  const ModelBaseMesh* mesh = list->mesh;
  // The mesh has to be checked before the stride is computed, since the stride reads its set
  // count.
  if (mesh == nullptr || list->vertex_count <= 0) return false;
  const int stride = MV1_D3D9_SoftwareStride(list);
  // Zeroed: the two sets the lighting fills, and the skinned fields, start defined.
  auto* block = static_cast<uint8_t*>(ZIDIV_ALLOC_ZEROED(static_cast<size_t>(list->vertex_count) * stride));
  if (block == nullptr) return false;
  const uint8_t* records = MV1_ListVertexRecords(*list);
  for (int k = 0; k < list->vertex_count; ++k) {
    uint8_t* v = block + static_cast<size_t>(k) * stride;
    // The size of a mesh vertex is known only at run time, so the element is found by byte offset
    // and not by indexing an array of ModelMeshVertex.
    const auto* mv = reinterpret_cast<const ModelMeshVertex*>(static_cast<const uint8_t*>(mesh->vertices) +
                                                              static_cast<size_t>(list->mesh_vertex_indices[k]) *
                                                                  mesh->vertex_size);
    std::memcpy(v + 24, mv->diffuse, 4);
    std::memcpy(v + 28, mv->specular, 4);
    // The mesh vertex's (u, v) pairs follow one another from its first set on.
    const uint8_t* pairs = reinterpret_cast<const uint8_t*>(mv) + offsetof(ModelMeshVertex, uv0);
    for (int set = 0; set < mesh->texcoord_count; ++set) {
      // Only the first two floats are overwritten, so a pair (0.25, 0.5) is stored as (0.25, 0.5,
      // 1, 1).
      float c[4] = {0, 0, 1.0f, 1.0f};
      std::memcpy(c, pairs + 8 * set, 8);
      std::memcpy(v + 32 + 16 * set, c, sizeof c);
    }
    if (list->type == kModelListRigid) {
      // A rigid record is 32 bytes, with the position at 0 and the normal at 16. The block packs
      // the normal at 12, hence two copies rather than one.
      std::memcpy(v, records + static_cast<size_t>(k) * 32, 12);
      std::memcpy(v + 12, records + static_cast<size_t>(k) * 32 + 16, 12);
    }
  }
  // Stored last, so a block that is present has already been filled.
  SoftwareBlock(list) = block;
  return true;
}

// Asks for 16 bytes a vertex and one vertex more, the room MV1_D3D9_OutlineVertices needs for
// rounding: 10 vertices take 176 bytes.
bool MV1_D3D9_AllocOutlineVertices(ModelBaseTriangleList* list) {
  if (OutlineBlock(list) != nullptr) return true;
  if (list->vertex_count <= 0) return false;
  // The outline pass writes every vertex before it draws.
  OutlineBlock(list) = ZIDIV_ALLOC_ZEROED((static_cast<size_t>(list->vertex_count) + 1) * 16);
  return OutlineBlock(list) != nullptr;
}

// Brings the block's vertices up to date for this draw, allocating the block on first use.
// skinned_this_draw is set only on success, so a failed allocation or skinning leaves it
// untouched.
bool MV1_D3D9_SkinOnProcessor(const ModelBaseFrame* base_frame, ModelBaseTriangleList* list, const ModelFrame* frame,
                              const ModelTriangleList* model_list) {
  if (!MV1_D3D9_AllocSoftwareVertices(list)) return false;
  // Shaped positions are packed three floats to a vertex in list order; null means that the list
  // has no shape applied.
  const float* shaped =
      model_list != nullptr && model_list->pair != nullptr ? model_list->pair->positions : nullptr;
  uint8_t* block = MV1_D3D9_SoftwareVertices(list);
  if (list->type == kModelListRigid) {
    // A rigid list is moved by the device; only a shaped one takes new positions.
    if (shaped != nullptr)
      for (int k = 0; k < list->vertex_count; ++k)
        std::memcpy(block + static_cast<size_t>(k) * MV1_D3D9_SoftwareStride(list), shaped + 3 * k, 12);
    list->skinned_this_draw = 1;
    return true;
  }
  if (!MV1_SkinListVertices(base_frame, list, frame, shaped, block, MV1_D3D9_SoftwareStride(list))) return false;
  list->skinned_this_draw = 1;
  return true;
}

// Clearing both slots makes a second call harmless and lets a later allocation build the blocks
// afresh.
int MV1_D3D9_ReleaseTriangleListData(ModelBaseTriangleList* list) {
  if (SoftwareBlock(list) != nullptr) ZIDIV_FREE(SoftwareBlock(list));
  if (OutlineBlock(list) != nullptr) ZIDIV_FREE(OutlineBlock(list));
  SoftwareBlock(list) = nullptr;
  OutlineBlock(list) = nullptr;
  return 0;
}

// Divides the colour by its largest channel, keeping the hue and dropping the brightness: (0.5,
// 0.25, 0.125) becomes (1, 0.5, 0.25).
void MV1_D3D9_ColorToMaxBrightness(float r, float g, float b, float* out_r, float* out_g, float* out_b) {
  float in[3] = {r, g, b};
  float* out[3] = {out_r, out_g, out_b};
  const int hi = static_cast<int>(std::max_element(in, in + 3) - in);
  const int lo = static_cast<int>(std::min_element(in, in + 3) - in);
  const float range = in[hi] - in[lo];
  // Near-black and grey colours have no usable hue and give white. Past this test the sum is
  // positive, so the largest channel is too, and neither division below meets a 0.
  if (r + g + b < 0.00001f || range < 0.00001f || hi == lo) {
    *out_r = *out_g = *out_b = 1.0f;
    return;
  }
  // The three indices add up to 3, so with the largest at 0 and the smallest at 2 the middle one
  // is 1.
  const int mid = 3 - hi - lo;
  *out[hi] = 1.0f;
  *out[lo] = 1.0f - range / in[hi];
  *out[mid] = 1.0f - (1.0f - (in[mid] - in[lo]) / range) * (range / in[hi]);
}

// Lights each vertex of the block and writes back colours and gradation coordinates, leaving its
// position and normal alone. The block must already exist and hold current positions. Input
// colours are read from the material or the mesh, not from the block, so repeated calls do not
// build on their own results.
void MV1_D3D9_ComputeToonVertexLighting(ModelBaseTriangleList* list, const D3D9ToonInputs& in, int scaled,
                                        const float (*matrix)[4]) {
  uint8_t* block = MV1_D3D9_SoftwareVertices(list);
  if (block == nullptr || (in.material_type != 1 && in.material_type != 2)) return;
  const ModelBaseMesh* mesh = list->mesh;
  const int stride = MV1_D3D9_SoftwareStride(list);
  for (int k = 0; k < list->vertex_count; ++k) {
    uint8_t* v = block + static_cast<size_t>(k) * stride;
    const auto* mv = reinterpret_cast<const ModelMeshVertex*>(static_cast<const uint8_t*>(mesh->vertices) +
                                                              static_cast<size_t>(list->mesh_vertex_indices[k]) *
                                                                  mesh->vertex_size);
    // The material's bytes (red, green, blue, alpha), or the vertex's own.
    uint8_t diffuse[4], specular[4];
    std::memcpy(diffuse, in.diffuse, 4);
    std::memcpy(specular, in.specular, 4);
    // Mesh colours are stored blue first. They are turned to red first here so that index c
    // matches the light's channels, and turned back when written.
    auto vertex_bytes = [](uint8_t* to, const uint8_t* bgra) {
      const uint8_t rgba[4] = {bgra[2], bgra[1], bgra[0], bgra[3]};
      std::memcpy(to, rgba, 4);
    };
    if (mesh->use_vertex_diffuse != 0) vertex_bytes(diffuse, mv->diffuse);
    if (mesh->use_vertex_specular != 0) vertex_bytes(specular, mv->specular);

    float p[3], n[3];
    std::memcpy(p, v, 12);
    std::memcpy(n, v + 12, 12);
    // The matrix changes only these local copies, so lighting uses the moved vertex while the
    // block keeps the unmoved one.
    if (matrix != nullptr) {
      float moved[3], turned[3];
      TransformPoint(matrix, p, moved);
      TransformDirection(matrix, n, turned);
      std::memcpy(p, moved, 12);
      std::memcpy(n, turned, 12);
      Normalise(n);
    }
    // Scaling changes the length of a normal, which would scale every dot product below.
    if (scaled != 0) Normalise(n);
    float p_view[3], n_view[3];
    TransformPoint(in.view, p, p_view);
    TransformDirection(in.view, n, n_view);
    // The viewer is at the origin of view space, so the direction to it is the negated position.
    float eye[3] = {-p_view[0], -p_view[1], -p_view[2]};
    Normalise(eye);

    float intensity = 0.0f;
    float diffuse_sum[3] = {}, ambient_sum[3] = {}, specular_sum[3] = {}, colour_sum[3] = {};
    for (int l = 0; l < in.light_count; ++l) {
      const D3D9ToonLight& light = in.lights[l];
      float dir[3];
      float fade = 1.0f;  // attenuation x spot factor
      // Kind 3 has a direction but no position, so its fade stays 1; the other kinds fade with
      // distance.
      if (light.kind == 3) {
        for (int c = 0; c < 3; ++c) dir[c] = -light.direction[c];
      } else {
        for (int c = 0; c < 3; ++c) dir[c] = light.position[c] - p[c];
        const float d = Length(dir);
        if (d > 0.0f)
          for (int c = 0; c < 3; ++c) dir[c] /= d;
        // Attenuation factors of 1, 0.1 and 0 at a distance of 10 give 1 / 2, a fade of 0.5.
        fade = 1.0f / (light.attenuation[0] + light.attenuation[1] * d + light.attenuation[2] * d * d);
        if (light.kind == 2) {
          // dir points from the vertex to the light, so it is negated to compare with the way the
          // light shines.
          const float rho = -Dot(dir, light.direction);
          float spot;
          if (rho < light.cos_half_outer) {
            spot = 0.0f;
          } else if (rho > light.cos_half_inner) {
            spot = 1.0f;
          } else {
            float divisor = light.cos_half_inner - light.cos_half_outer;
            // Inner and outer cones of equal angle would otherwise divide by 0.
            if (std::fabs(divisor) < 0.0000001f) divisor = 0.0000001f;
            // Linear between the cones: with cosines 0.5 (outer) and 0.9 (inner), a rho of 0.7
            // gives 0.5.
            spot = (rho - light.cos_half_outer) / divisor;
          }
          fade *= spot;
        }
      }
      const float facing = std::max(0.0f, Dot(n, dir));
      const float f = facing * fade;
      float dir_view[3], half[3];
      TransformDirection(in.view, dir, dir_view);
      for (int c = 0; c < 3; ++c) half[c] = eye[c] + dir_view[c];
      Normalise(half);
      // A negative base with a fractional power gives a value that is not a number. With 0.0f as
      // its first argument, std::max then returns 0, so the order of the arguments matters.
      float s = std::max(0.0f, std::pow(Dot(n_view, half), in.power));
      if (light.kind != 3) s *= fade;
      for (int c = 0; c < 3; ++c) {
        specular_sum[c] += light.specular[c] * s;
        // Type 2 adds the light colours unfaded: angle and distance reach only intensity, which
        // picks the place in the gradation. Type 1 fades its sums and looks up by brightness.
        if (in.material_type == 2) {
          diffuse_sum[c] += light.diffuse[c];
          ambient_sum[c] += light.ambient[c];
        } else {
          diffuse_sum[c] += light.diffuse[c] * f;
          colour_sum[c] += (light.diffuse[c] * facing + light.ambient[c]) * fade;
        }
      }
      intensity += f;
    }

    uint8_t out_diffuse[4], out_specular[4];  // blue, green, red, alpha
    float set1[2], set2[2];
    bool write_set2 = true;
    if (in.material_type == 2) {
      for (int c = 0; c < 3; ++c) {
        // A byte of 100 under a diffuse sum of 1 and a total ambient of 0.5 gives 227.5, stored as
        // 227. The index 2 - c puts red third.
        out_diffuse[2 - c] = Channel(diffuse[c] * diffuse_sum[c] + (in.scene_ambient[c] + ambient_sum[c]) * 255.0f);
        out_specular[2 - c] = Channel(specular[c] * specular_sum[c]);
      }
      set1[0] = set1[1] = intensity;
      write_set2 = in.sphere_map != 0;
      // Maps the view-space normal from -1..1 to 0..1 with the second axis flipped: a normal
      // pointing straight up lands at (0.5, 0).
      set2[0] = n_view[0] * 0.5f + 0.5f;
      set2[1] = 0.5f - n_view[1] * 0.5f;
    } else {
      float d[3], s[3];
      // The vertex colours carry only the hue of the light. Its brightness goes into the
      // coordinates below, so it is not counted twice.
      MV1_D3D9_ColorToMaxBrightness(diffuse_sum[0], diffuse_sum[1], diffuse_sum[2], &d[0], &d[1], &d[2]);
      MV1_D3D9_ColorToMaxBrightness(specular_sum[0], specular_sum[1], specular_sum[2], &s[0], &s[1], &s[2]);
      for (int c = 0; c < 3; ++c) {
        out_diffuse[2 - c] = ScaledByte(diffuse[c], d[c]);
        out_specular[2 - c] = ScaledByte(specular[c], s[c]);
      }
      // The brightest channel, ambient included, becomes the diffuse coordinate; the brightest
      // specular channel becomes the specular one.
      float m = in.scene_ambient[0] + colour_sum[0], top = specular_sum[0];
      for (int c = 1; c < 3; ++c) {
        m = std::max(m, in.scene_ambient[c] + colour_sum[c]);
        top = std::max(top, specular_sum[c]);
      }
      set1[0] = set1[1] = m;
      set2[0] = set2[1] = top;
    }
    // Alpha passes through unlit.
    out_diffuse[3] = diffuse[3];
    out_specular[3] = specular[3];
    std::memcpy(v + 24, out_diffuse, 4);
    std::memcpy(v + 28, out_specular, 4);
    // Offset 48 is the second set; the first, at 32, keeps the mesh's own coordinates for the
    // diffuse texture.
    std::memcpy(v + 48, set1, 8);
    // A mesh without a set of its own has vertices of two sets (64 bytes): its vertex format
    // carries no second gradation set, and the next vertex starts where that set would lie.
    if (write_set2 && stride >= 64 + 16) std::memcpy(v + 64, set2, 8);
  }
}

}  // namespace ZiDiv
