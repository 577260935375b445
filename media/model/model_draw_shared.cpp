// The matrix arithmetic of the model draws, for both device back ends.
#include "media/model/model_draw_shared.h"

#include <cmath>
#include <cstring>

#include "media/graphics/camera.h"
#include "media/graphics/shadow_maps.h"

namespace ZiDiv {

namespace {

// Supplies the matrices, outline width, material values and texture choices that a back end needs
// to draw a mesh. Matrices pass from the frame's pointers or the packed array through a writer
// callback, one table slot at a time, and the count is checked before the first write. The
// double-matrix and shadow settings decide how a matrix is read and whether the view is folded in.
// Material helpers let a mesh override win over its material, and texture helpers take the first
// source present.
void RoundRows(float out[12], const Matrix4x3D& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[r * 4 + c] = static_cast<float>(m.m[r][c]);
}

}  // namespace

// Both matrices are treated as having a fourth row of 0, 0, 0, 1, which is why b's translation is
// added at the end. With a moving x by 3 and b scaling by 2, the x translation becomes 2 * 3 + 0 =
// 6. The result is written while a and b are still being read, so out must not alias either.
Matrix4x3D* MultiplyMatrix4x3D(Matrix4x3D* out, const Matrix4x3D* a, const Matrix4x3D* b) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c)
      out->m[r][c] = b->m[r][0] * a->m[0][c] + b->m[r][1] * a->m[1][c] + b->m[r][2] * a->m[2][c];
    out->m[r][3] = b->m[r][0] * a->m[0][3] + b->m[r][1] * a->m[1][3] + b->m[r][2] * a->m[2][3] + b->m[r][3];
  }
  return out;
}

bool MV1_DrawingIntoShadowMap() {
  return GetModelDrawSettings().shadow_map_draw_mode != 0 || GetShadowMapSlots().draw_mode != 0;
}

bool MV1_CameraRelative(int shadow) { return GetModelDrawSettings().double_matrix_mode != 0 && shadow == 0; }

void MV1_ShaderMatrixRows(float out[12], const void* matrix, int shadow) {
  if (GetModelDrawSettings().double_matrix_mode == 0) {
    // Twelve floats of four bytes make the 48. The matrix pointer is untyped, so it must point to
    // floats in this mode and to doubles otherwise.
    std::memcpy(out, static_cast<const Matrix4x3F*>(matrix)->m, 48);
    return;
  }
  const Matrix4x3D& d = *static_cast<const Matrix4x3D*>(matrix);
  if (shadow != 0) {
    RoundRows(out, d);
    return;
  }
  // The view is applied in double before rounding. Near 10,000,000 adjacent floats are 1 apart, so
  // an offset of 0.25 there would be lost, while the small distance left after the view survives
  // the rounding.
  Matrix4x3D view;
  MatrixDToMatrix4x3D(&view, &GetViewMatrixD());
  Matrix4x3D world_view;
  MultiplyMatrix4x3D(&world_view, &d, &view);
  RoundRows(out, world_view);
}

int MV1_GatherSkinningMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int shadow,
                               ModelMatrixWriter write, void* context) {
  // Checked before the loop so that a refused list leaves the caller's table untouched.
  if (list->matrix_count < 0 || list->matrix_count > kModelMaxListMatrices) return -1;
  for (int j = 0; j < list->matrix_count; ++j) {
    float rows[12];
    MV1_ShaderMatrixRows(rows, frame->matrix_pointers[list->matrix_numbers[j]], shadow);
    write(context, j, rows);
  }
  return 0;
}

int MV1_GatherPackedMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int first, int count,
                             ModelMatrixWriter write, void* context) {
  const ModelHandleData* model = frame->model;
  const ModelBaseHandleData* base = model->base;
  const bool rigid = list->type == kModelListRigid;
  // A rigid list needs one matrix per instance, a skinned one its whole matrix list. With 10
  // matrices, 5 instances take 50 slots and fit; 6 would take 60 and are refused. The product is
  // formed in 64 bits so that it cannot overflow before the comparison.
  const int per_instance = rigid ? 1 : list->matrix_count;
  if (count < 0 || per_instance < 1 || static_cast<long long>(count) * per_instance > kModelMaxListMatrices) return -1;
  const int frame_number = static_cast<int>(frame - model->frames);
  for (int k = 0; k < count; ++k) {
    // Each instance owns a run of packed_matrices_per_instance matrices, and the runs follow one
    // another. They are already floats and go out as stored, with no view applied here.
    const Matrix4x3F* block = model->packed_matrices + static_cast<long long>(first + k) * base->packed_matrices_per_instance;
    if (rigid) {
      // Rigid matrices are indexed by frame number, so the frame must be an element of the Model's
      // frames array.
      write(context, k, &block[frame_number + base->packed_first_rigid_matrix].m[0][0]);
      continue;
    }
    for (int j = 0; j < list->matrix_count; ++j) {
      // The instance's copy of the matrix sits where the matrix sits in the Model's own array.
      const auto* slot = static_cast<const Matrix4x3D*>(frame->matrix_pointers[list->matrix_numbers[j]]);
      // Only the element distance is used, as an index into the instance's run; the matrix it
      // points to is not read.
      const long long position = slot - model->skinning_matrices;
      write(context, k * list->matrix_count + j, &block[position].m[0][0]);
    }
  }
  return 0;
}

// 130 instances with a pack of 50 give 50, 50 and 30. Filling stops at capacity, so a caller with
// more instances must ask again for the rest, as the packed draw loop does.
int MV1_PackedBatches(int instances, int pack, int* batches, int capacity) {
  if (pack < 1) return 0;
  int n = 0;
  for (int left = instances; left > 0 && n < capacity; left -= pack) batches[n++] = left < pack ? left : pack;
  return n;
}

float MV1_OutlineWidth(const ModelMesh* mesh) {
  const ModelFrame* frame = mesh->frame;
  const ModelMaterial& x = *mesh->material;
  const float w = x.outline_width;
  VectorD p0;
  if (GetModelDrawSettings().double_matrix_mode != 0) {
    p0 = VectorD{frame->matrix.d.m[0][3], frame->matrix.d.m[1][3], frame->matrix.d.m[2][3]};
  } else {
    p0 = VectorD{frame->matrix.f.m[0][3], frame->matrix.f.m[1][3], frame->matrix.f.m[2][3]};
  }
  const MatrixD& view = GetViewMatrixD();
  // A second point, one outline width away along the view's first column, is projected to find how
  // many pixels the width covers horizontally at this frame's origin.
  const VectorD p1{p0.x + w * view.m[0], p0.y + w * view.m[4], p0.z + w * view.m[8]};
  const VectorD s0 = ConvertWorldPosToScreenPosD(p0);
  const VectorD s1 = ConvertWorldPosToScreenPosD(p1);
  const double d = std::fabs(s0.x - s1.x);
  const float m = x.outline_min_width < 1e-7f ? 1.125f : x.outline_min_width;
  // Widens the outline by the missing ratio: a width of 0.5 covering 0.45 pixels against a minimum
  // of 1.125 is scaled by 2.5 to 1.25. A distance near zero takes a fixed factor instead, avoiding
  // a division by zero; a width of 0 stays 0.
  if (m > d) return d < 1e-8 ? w * 10000000.0f : w * static_cast<float>(m / d);
  return w;
}

bool MV1_ModelMaterialColours(const ModelMesh* mesh, float material[17]) {
  // The mesh's effective colour scales come in the material's own order (diffuse, ambient,
  // specular, emissive): each colour is scaled by its own row.
  const ModelMaterial& x = *mesh->material;
  const bool scaled = mesh->draw.effective_scale_set != 0;
  // All 17 values are written even when the function returns false. The verdict comes from the
  // separate diffuse_alpha field, not from the alpha in the colour table.
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i) material[c * 4 + i] = x.colors[c][i] * (scaled ? mesh->draw.effective_scales[c][i] : 1.0f);
  material[16] = x.power;
  const float diffuse_alpha = x.diffuse_alpha * (scaled ? mesh->draw.effective_scales[0][3] : 1.0f);
  return diffuse_alpha > 1.0e-7f;
}

int MV1_ModelBlendParam(const ModelMesh* mesh) {
  // -1 means the mesh has no override; any other value, 0 included, wins over the material.
  return mesh->blend_param != -1 ? mesh->blend_param : mesh->material->blend_param;
}

int MV1_ModelBlendMode(const ModelMesh* mesh, bool plain) {
  if (MV1_DrawingIntoShadowMap() || plain) return 0;
  return mesh->blend_mode != -1 ? mesh->blend_mode : mesh->material->blend_mode;
}

// Expects the array filled by MV1_ModelMaterialColours, where 8 to 10 are the scaled red, green
// and blue of the specular colour. Colour scales can therefore switch specular off.
bool MV1_ModelSpecularOn(const ModelMesh* mesh, const float material[17]) {
  return mesh->base->use_vertex_specular != 0 || material[8] > 1.0e-5f || material[9] > 1.0e-5f ||
         material[10] > 1.0e-5f;
}

HandleValue MV1_GraphOfTexture(const ModelTexture* texture) {
  if (texture == nullptr) return -1;
  // A source that is present ends the search even if its graph is -1; later sources are not tried.
  if (texture->user_graph_set != 0) return texture->user_graph;
  if (texture->own_texture != 0) return texture->own_graph;
  if (texture->base == nullptr) return -1;
  return texture->base->second_image != 0 ? texture->base->second_image_graph : texture->base->graph;
}

namespace {

// A number outside the Model's textures gives null, which MV1_GraphOfTexture then turns into -1.
const ModelTexture* ToonTextureAt(const ModelHandleData* model, int index) {
  const int count = model->base != nullptr ? model->base->texture_count : 0;
  if (model->textures == nullptr || index < 0 || index >= count) return nullptr;
  return &model->textures[index];
}

}  // namespace

ModelToonSwitches MV1_ToonSwitches(const ModelMaterial& x) {
  ModelToonSwitches out;
  out.diffuse_gradation = x.diffuse_gradation_blend == 2 ? 1 : 0;
  out.specular_gradation = x.specular_gradation_blend == 1 ? 1 : 0;
  out.sphere = x.sphere_map < 0 ? 0 : x.sphere_mode == 1 ? 2 : x.sphere_mode == 2 ? 1 : 0;
  return out;
}

ModelToonImages MV1_ToonImages(const ModelHandleData* model, const ModelMaterial& x) {
  ModelToonImages out;
  const int type = x.base != nullptr ? x.base->type : 0;
  // Other material types get the record's defaults, -1 graphs and null textures, without creating
  // the default textures.
  if (type != 1 && type != 2) return out;
  // The default textures are made on first need, and this must come before their handles are read
  // below.
  if (GetModelDefaultTextures().white < 0) MV1_CreateDefaultTextures();
  if (x.diffuse_gradation >= 0) {
    out.diffuse_texture = ToonTextureAt(model, x.diffuse_gradation);
    out.diffuse_gradation = MV1_GraphOfTexture(out.diffuse_texture);
  } else {
    // A negative number selects a default image; type 1 passes that number on to choose which
    // gradation.
    out.diffuse_gradation =
        type == 1 ? MV1_GetDefaultGradationTexture(x.diffuse_gradation) : GetModelDefaultTextures().white;
  }
  if (x.specular_gradation >= 0) {
    out.specular_texture = ToonTextureAt(model, x.specular_gradation);
    out.specular_gradation = MV1_GraphOfTexture(out.specular_texture);
  } else {
    out.specular_gradation = MV1_GetDefaultGradationTexture(x.specular_gradation);
  }
  const ModelTexture* sphere = x.sphere_map >= 0 ? ToonTextureAt(model, x.sphere_map) : nullptr;
  out.sphere_texture = sphere;
  if (sphere != nullptr) {
    HandleValue graph = -1;
    // Unlike MV1_GraphOfTexture, an own texture flagged as not for spheres is passed over and the
    // base's images are tried next.
    if (sphere->user_graph_set != 0) graph = sphere->user_graph;
    else if (sphere->own_texture != 0 && sphere->own_texture_not_sphere == 0) graph = sphere->own_graph;
    else if (sphere->base != nullptr && sphere->base->second_image != 0) graph = sphere->base->second_image_graph;
    else if (sphere->base != nullptr && sphere->base->missing_image == 0) graph = sphere->base->graph;
    out.sphere = graph != -1 ? graph
                             : (x.sphere_mode == 2 ? GetModelDefaultTextures().white : GetModelDefaultTextures().black);
  }
  return out;
}

}  // namespace ZiDiv
