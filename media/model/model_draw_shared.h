#pragma once
// The matrix arithmetic both device back ends' model draws share: the rows a matrix is handed to
// the shaders as (camera-relative in double-matrix mode), the gathering of a skinned list's bone
// matrices and of packed instances' matrices with the 54-matrix limit, the batches of packed
// draws and the outline width on the screen.
#include "media/model/model_layer.h"

namespace ZiDiv {

// O = A then B (O must be a third matrix). Returns O.
Matrix4x3D* MultiplyMatrix4x3D(Matrix4x3D* out, const Matrix4x3D* a, const Matrix4x3D* b);

// Drawing goes into a shadow map: the front end's shadow-map drawing is open, or the model
// settings' mode says so.
bool MV1_DrawingIntoShadowMap();

// Whether matrices are drawn camera-relative: double-matrix mode without shadow maps, the view
// being folded into each matrix and the device view becoming the identity.
bool MV1_CameraRelative(int shadow);
// The three rows (12 floats) a frame or bone matrix is handed to the shaders as: the float matrix
// as it is; in double-matrix mode the double matrix rounded, or followed by the view first when
// drawn camera-relative.
void MV1_ShaderMatrixRows(float out[12], const void* matrix, int shadow);

// Receives matrix `slot` of a draw's matrix table.
using ModelMatrixWriter = void (*)(void* context, int slot, const float rows[12]);

// Hands a skinned list's matrices, in matrix-list order, to `write`; -1 (nothing handed) for a
// list with more matrices than the 54 slots.
int MV1_GatherSkinningMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int shadow,
                               ModelMatrixWriter write, void* context);
// Hands the matrices of `count` packed instances, from instance `first`, instance after
// instance; -1 (nothing handed) when they do not fit the 54 slots.
int MV1_GatherPackedMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int first, int count,
                             ModelMatrixWriter write, void* context);
// The instance counts of the draws of a packed list: at most `pack` each; none for a pack count
// below 1.
int MV1_PackedBatches(int instances, int pack, int* batches, int capacity);
// Draws the packed instances of a list batch after batch (at most the list's pack count each):
// set(first, count) hands a batch's matrices (non-zero stops the draw), draw(count) draws it.
template <typename SetMatrices, typename Draw>
void MV1_DrawPackedInstances(const ModelHandleData* model, const ModelBaseTriangleList* list, SetMatrices set,
                             Draw draw) {
  int batches[64];
  int left = model->packed_instance_count;
  int first = 0;
  while (left > 0) {
    const int made = MV1_PackedBatches(left, list->pack_count, batches, 64);
    if (made == 0) return;
    for (int b = 0; b < made; ++b) {
      if (set(first, batches[b]) != 0) return;
      draw(batches[b]);
      first += batches[b];
      left -= batches[b];
    }
  }
}
// The outline width at the mesh's frame: at least the minimum screen width (1.125 pixels when
// none is set) measured along the view's first column.
float MV1_OutlineWidth(const ModelMesh* mesh);

// The device material of a mesh (diffuse, ambient, specular, emissive colours, then the power)
// with the mesh's effective colour scales applied; false when the resulting diffuse alpha is
// 1e-7 or less and the mesh is not drawn.
bool MV1_ModelMaterialColours(const ModelMesh* mesh, float material[17]);
// The blend parameter (mesh override or material) and the blend mode (0 while drawing into a
// shadow map or when `plain` says so; else the mesh override or the material's).
int MV1_ModelBlendParam(const ModelMesh* mesh);
int MV1_ModelBlendMode(const ModelMesh* mesh, bool plain);
// Specular: the mesh uses vertex specular, or a channel of the material's specular exceeds 1e-5.
bool MV1_ModelSpecularOn(const ModelMesh* mesh, const float material[17]);

// The fog the model shaders compute: the device's fog mode (1 exp, 2 exp2, 3 linear) while fog
// is on, else 0.
inline int MV1_ModelFogMode(int enable, int mode) { return enable != 0 && mode >= 1 && mode <= 3 ? mode : 0; }

// The images of a toon material (types 1 and 2) as graph handles, -1 for none: the diffuse
// gradation (its texture; else toon 1 the default gradation of its number, toon 2 white), the
// specular gradation (its texture, else the default gradation), and the sphere map (the user
// graph, the own texture unless it is kept from sphere maps, the second image, the image; a
// sphere texture without any image gives white to multiply by, black to add). `sphere_texture`
// is the sphere map's texture record, for its sampler settings, or null.
struct ModelToonImages {
  HandleValue diffuse_gradation = -1;
  HandleValue specular_gradation = -1;
  HandleValue sphere = -1;
  const ModelTexture* diffuse_texture = nullptr;
  const ModelTexture* specular_texture = nullptr;
  const ModelTexture* sphere_texture = nullptr;
};
// The toon shader switches of a material: the diffuse gradation added (1) or multiplied (0), the
// specular gradation scaling the light's specular (1) or standing for it (0), and the sphere map
// added (1), multiplied (2) or absent (0).
struct ModelToonSwitches {
  int diffuse_gradation;
  int specular_gradation;
  int sphere;
};
ModelToonSwitches MV1_ToonSwitches(const ModelMaterial& material);
ModelToonImages MV1_ToonImages(const ModelHandleData* model, const ModelMaterial& material);
// The graph a model texture shows (user graph, own texture, the base's second image or its
// image), or -1.
HandleValue MV1_GraphOfTexture(const ModelTexture* texture);

}  // namespace ZiDiv
