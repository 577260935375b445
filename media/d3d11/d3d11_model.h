#pragma once
// The Direct3D 11 side of the model layer: the packed model vertex formats, the writer of one
// vertex, and the shared vertex and index buffers a ModelBase's triangle lists are drawn from.
#include <cstdint>

#include "media/core/handle.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/model/model_draw_shared.h"
#include "media/model/model_layer.h"

namespace ZiDiv {

// Bytes of one vertex: 64 (88 with a normal map), plus 20 for kind 1 and 40 for kind 2.
int MV1_D3D11_GetVertexStride(int normal_map, int kind);

// Writes one vertex at *cursor and moves the cursor past it. The colours trade their first and
// third bytes; texture coordinates 1 fall back on set 0; the fields from the tangent on are
// written only when their source is given. Bone index bytes are multiplied by three.
void MV1_D3D11_WriteVertex(uint8_t** cursor, const float* position, const float* normal, const uint8_t* diffuse,
                           const uint8_t* specular, const float* uv0, const float* uv1, const float* tangent,
                           const float* binormal, const uint8_t* indices0, const float* weights0,
                           const uint8_t* indices4, const float* weights4);

// Writes `copies` copies of a list's vertices at `out` in its buffer's format (on a packed base
// rigid lists are one-bone vertices and each copy raises the bone indices); `working` (per mesh
// vertex: position, normal), when given, supplies the positions.
void MV1_D3D11_WriteListVertices(const ModelBaseTriangleList& list, uint8_t* out, bool packed, int copies,
                                 const float (*working)[6]);

// 0 when the buffers are made (or were already); -1 for an invalid handle or a failure, with
// nothing left behind.
int MV1_D3D11_SetupVertexBuffers(HandleValue model_base, int kept, int async);
int MV1_D3D11_ReleaseModelBaseBuffers(HandleValue model_base);
int MV1_D3D11_ReleaseTriangleListData(ModelBaseTriangleList* list);

// Whether a list can have a buffer: a known type, a pack count of at least 1 on a packed base,
// at most 54 matrices in one batch with every bone index inside the list's matrices, and every
// vertex of a batch reachable by a 16-bit index.
bool MV1_D3D11_ListFitsBuffer(const ModelBaseTriangleList& list, bool packed);

// The table the dispatch uses while Direct3D 11 draws.
const ModelBackend* GetD3D11ModelBackend();

}  // namespace ZiDiv

namespace ZiDiv {

// What the model shader choice depends on, each a small number.
struct D3D11ModelShaderInputs {
  int outline = 0;           // the outline pass
  int shadow_map_draw = 0;   // drawing into a shadow map
  int plain_pass = 0;        // the plain-pass mode
  int lighting = 1;          // the back end's lighting switch
  int kind = 0;              // 0 rigid, 1 four-bone, 2 eight-bone, 3 processor-skinned (drawn as rigid)
  int normal_map = 0;        // n
  int alpha = 0;             // a
  int shadow = 0;            // s: shadow maps in use
  int fog = 0;               // f: 0 to 3
  int layer = 0;             // l: 0 to 4
  int material_type = 0;     // 1 and 2 toon, 3 to 8 their own table, others like 0
  int diffuse_gradation = 0; // g1
  int specular_gradation = 0;// g2
  int sphere = 0;            // e: 0 to 2
  int light_kinds[3] = {0, 0, 0};  // device lights 0 to 2: 0 off, 1 point, 2 spot, 3 directional
  int light_count = 0;       // c: enabled device lights, 0 to 6
};

// The slots a choice names: the first pair and, for rules 3 and 7, the light-count pair
// (negative when there is none).
struct D3D11ModelShaderChoice {
  int rule;  // 1 to 7
  int vertex;
  int pixel;
  int count_vertex;
  int count_pixel;
};

inline constexpr int kD3D11ModelShaderSlots = 2476;

// The light-combination numbers of three light kinds in non-increasing order (0 to 19), and of
// three reduced kinds 0 to 2 (0 to 9); any other order gives 0.
int D3D11LightCombination(int k0, int k1, int k2);
int D3D11ReducedLightCombination(int k0, int k1, int k2);

D3D11ModelShaderChoice MV1_D3D11_ChooseShaderSlots(const D3D11ModelShaderInputs& in);

// The model pack's code slots (filled on first use) and the shader objects made from them.
struct D3D11ModelShaders {
  int code_ready;
  uint8_t* block;  // the decoded pack the code slots point into
  D3D11ShaderSlot code[kD3D11ModelShaderSlots];
  d3d::ID3D11VertexShader* vertex[kD3D11ModelShaderSlots];
  d3d::ID3D11PixelShader* pixel[kD3D11ModelShaderSlots];
  int per_pixel_lighting;  // the back end's per-pixel light switch (nothing turns it on)
};
D3D11ModelShaders& GetD3D11ModelShaders();

// The selection values of a list in a pass, from the mesh's material, the model settings and
// the back end's fog and lights. The shadow variant is on while a shadow-map slot holds a map.
D3D11ModelShaderInputs MV1_D3D11_ShaderInputs(const ModelMesh* mesh, int kind, int outline);
// Chooses, makes on first use and binds the vertex and pixel shaders and the input layout a
// list draws with; 0 (the list is not drawn) when the pack cannot be opened or a shader cannot
// be made, with a log line for the shader.
int MV1_D3D11_ShaderSetup(ModelMesh* mesh, int kind, int outline);

}  // namespace ZiDiv

namespace ZiDiv {

// The common block the shape pass builds its uploads in: 0 when it holds at least `size` bytes.
// It grows to the size plus 16,384 rounded up to 16 and keeps nothing of the old contents; a
// failure (or a size beyond what 32 bits hold) is logged and leaves it empty.
int MV1_D3D11_SetupCommonBuffer(int size);
int MV1_D3D11_GetCommonBufferCapacity();

// A Model's shape buffers: -1 when the layer is stopped, the handle invalid, or an allocation or
// creation fails (what was made stays).
int MV1_D3D11_SetupShapeVertexBuffers(HandleValue model, int async);
// The shape pass: applies the shapes of the changed frames and uploads the shaped vertices.
int MV1_D3D11_SetupModel(HandleValue model);
int MV1_D3D11_ReleaseModelBuffers(HandleValue model);
int MV1_D3D11_Shutdown();
// No work on this back end: 0.
int MV1_D3D11_DeleteModelBase(ModelBaseHandleData* base);

}  // namespace ZiDiv

namespace ZiDiv {

// Skins a processor-skinned list into its range of the shared vertex buffer: each vertex's
// position and normal by the weighted sum of its matrices (the first alone when its weight is
// exactly 1). Once per draw: a second call before the flag is cleared does nothing. -1 when the
// vertex block cannot be had or the list has no buffer; the caller must then not draw the list,
// whose buffer range holds no skinned vertices.
int MV1_D3D11_SkinOnProcessor(const ModelBaseFrame* base_frame, ModelBaseTriangleList* list, ModelFrame* frame,
                              ModelTriangleList* model_list);

}  // namespace ZiDiv

namespace ZiDiv {

// The blend-state number a model blend mode draws with (-1: the blend state is left as it is).
int MV1_D3D11_BlendStateOf(int blend_mode, int alpha_multiply);

// Sets a mesh's material, culling, factor and add colours, blend state and specular switches.
// False (and nothing set) when the mesh's diffuse alpha is 1e-7 or less: it is not drawn.
bool MV1_D3D11_SetupMaterial(ModelMesh* mesh);
// The toon outline: the outline colour (alpha 1) alone, front faces culled, no specular.
void MV1_D3D11_SetupOutlineMaterial(ModelMesh* mesh, float width);

}  // namespace ZiDiv

namespace ZiDiv {

// Writes a rigid list's world rows (camera-relative in double-matrix mode without shadow maps,
// when the view rows become the identity).
void MV1_D3D11_SetRigidWorldMatrix(const void* frame_matrix, int shadow);
// Writes a skinned list's matrices into skinning slots 0 on; -1 (nothing written) for a list
// with more matrices than the 54 slots.
int MV1_D3D11_SetSkinningMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int shadow);
// Writes the matrices of `count` packed instances, from instance `first`, into the skinning
// slots; -1 (nothing written) when they do not fit the 54 slots.
int MV1_D3D11_SetPackedMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int first, int count);
// The instance counts of the draws of a packed list: at most `pack` each; none for a pack
// count below 1.
int MV1_D3D11_PackedBatches(int instances, int pack, int* batches, int capacity);

}  // namespace ZiDiv

namespace ZiDiv {

// The shader-resource views of a graph (its first texture piece), of a model texture (user
// graph, own texture, second image or the base's graph, in that order) and of the default
// white texture (made first when it does not exist); null when there is none.
d3d::ID3D11ShaderResourceView* MV1_D3D11_GetGraphTextureView(HandleValue handle);
d3d::ID3D11ShaderResourceView* MV1_D3D11_GetModelTextureView(const ModelTexture* texture);
d3d::ID3D11ShaderResourceView* MV1_D3D11_GetDefaultWhiteTextureView();
// The texture-coordinate transform, the views of slots 0 to 10 and their samplers for a mesh.
void MV1_D3D11_SetupTextures(ModelMesh* mesh);

// The model's depth, fill, anisotropy and alpha-multiply state, with the front end's view and
// projection handed to the shader constants.
int MV1_D3D11_BeginModelDraw(ModelHandleData* model);
// Draws a mesh's triangle lists (all for a negative selection) in the normal pass and, for the
// toon materials, the outline pass. A processor-skinned list whose skinning failed is skipped.
void MV1_D3D11_DrawMesh(ModelMesh* mesh, int selection);
int MV1_D3D11_EndModelDraw();
// The outline width at the mesh's frame: at least the minimum screen width (1.125 pixels when
// none is set) measured along the view's first column.
float MV1_D3D11_OutlineWidth(const ModelMesh* mesh);

}  // namespace ZiDiv
