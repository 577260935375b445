#pragma once
// The Direct3D 9 side of the model layer: the shared vertex and index buffers of a ModelBase and
// the shape buffers of its Models, the system-memory vertices the fixed-function path draws (with
// skinning and toon lighting on the processor), and the material arithmetic of the model shader
// selection codes.
#include <cstdint>
#include <string>

#include "media/core/handle.h"
#include "media/model/model_layer.h"
#include "platform/d3d9/d3d9_interfaces.h"

namespace ZiDiv {

// A vertex group (0 rigid, 1 four-bone or packed rigid, 2 eight-bone), its normal-map flag and
// its number of coordinate sets u (0 to 8): the stride and the fixed-function format code (0 for
// the layouts only a shader reads).
int MV1_D3D9_GetVertexStride(int group, int normal_map, int coords);
uint32_t MV1_D3D9_GetVertexFormat(int group, int normal_map, int coords);
// The coordinate slot of a mesh: its set count, one counted as two.
int MV1_D3D9_CoordSlotOf(int texcoord_count);

// Writes `copies` copies of a list's vertices at `out` in the layout of its group with `coords`
// coordinate sets (position; bone slots x 3 and weights; tangent and binormal; normal; diffuse and
// specular bytes unchanged; the sets as u, v, 1, 1, the second repeating the first for a
// one-set mesh). `working` (per mesh vertex: position, normal), when given, supplies positions
// and normals. Bytes a layout does not use are left as they are.
void MV1_D3D9_WriteListVertices(const ModelBaseTriangleList& list, uint8_t* out, bool packed, int copies,
                                const float (*working)[6], int stride, int coords);

// 0 when the buffers are made (or were already, or no shader can read them); -1 for an invalid
// handle or a failure, with nothing left behind.
int MV1_D3D9_SetupVertexBuffers(HandleValue model_base, int kept, int async);
int MV1_D3D9_ReleaseModelBaseBuffers(HandleValue model_base);
int MV1_D3D9_SetupShapeVertexBuffers(HandleValue model, int async);
// The shape pass: applies the shapes of the changed frames and writes the shaped vertices.
int MV1_D3D9_SetupModel(HandleValue model);
int MV1_D3D9_ReleaseModelBuffers(HandleValue model);

// The device buffers of a record (the format code is kept beside them).
platform::d3d9::IDirect3DVertexBuffer9* MV1_D3D9_RecordVertexBuffer(const ModelVertexBufferRecord* record);
platform::d3d9::IDirect3DIndexBuffer9* MV1_D3D9_RecordIndexBuffer(const ModelVertexBufferRecord* record);
uint32_t MV1_D3D9_RecordFormat(const ModelVertexBufferRecord* record);

// The table the dispatch uses while Direct3D 9 draws.
const ModelBackend* GetD3D9ModelBackend();

}  // namespace ZiDiv

namespace ZiDiv {

// The system-memory vertices of a list: position, normal, diffuse, specular (32 bytes), then the
// mesh's coordinate sets and two more (16 bytes each). True when they exist or were made.
bool MV1_D3D9_AllocSoftwareVertices(ModelBaseTriangleList* list);
// The outline vertices (position and colour, 16 bytes each, from a 16-byte boundary).
bool MV1_D3D9_AllocOutlineVertices(ModelBaseTriangleList* list);
uint8_t* MV1_D3D9_SoftwareVertices(const ModelBaseTriangleList* list);
uint8_t* MV1_D3D9_OutlineVertices(const ModelBaseTriangleList* list);
int MV1_D3D9_SoftwareStride(const ModelBaseTriangleList* list);
// The fixed-function format of the system-memory vertices of a mesh with `texcoord_count` sets
// (0 when the count is beyond 6).
uint32_t MV1_D3D9_SoftwareVertexFormat(int texcoord_count);
// Skins a four-bone, eight-bone or processor-skinned list into its system-memory vertices; false
// (the list must not be drawn) when they cannot be had.
bool MV1_D3D9_SkinOnProcessor(const ModelBaseFrame* base_frame, ModelBaseTriangleList* list, const ModelFrame* frame,
                              const ModelTriangleList* model_list);
// Frees both arrays.
int MV1_D3D9_ReleaseTriangleListData(ModelBaseTriangleList* list);

// The colour with its largest channel raised to 1 and the others kept in proportion to the gap;
// white for black or grey.
void MV1_D3D9_ColorToMaxBrightness(float r, float g, float b, float* out_r, float* out_g, float* out_b);

// One light as the toon lighting reads it, with the back end's products for it.
struct D3D9ToonLight {
  int kind;  // 1 point, 2 spot, 3 directional
  float position[3];
  float direction[3];
  float cos_half_inner;  // cos(theta / 2)
  float cos_half_outer;  // cos(phi / 2)
  float diffuse[3];      // diffuse product
  float specular[3];     // specular product
  float ambient[3];      // ambient product
  float attenuation[3];  // a0, a1, a2
};
struct D3D9ToonInputs {
  int material_type;       // 1 or 2
  uint8_t diffuse[4];      // material bytes, red, green, blue, alpha
  uint8_t specular[4];
  float scene_ambient[3];  // A
  float power;
  float view[4][4];        // row-vector form
  int light_count;
  const D3D9ToonLight* lights;
  int sphere_map;          // the base material has a sphere map
};
// Writes the toon colours and gradation coordinates of every system-memory vertex of a list:
// `matrix` (row-vector 4x4), when given, moves positions and normals first; `scaled` normalises
// the normal once more.
void MV1_D3D9_ComputeToonVertexLighting(ModelBaseTriangleList* list, const D3D9ToonInputs& in, int scaled,
                                        const float (*matrix)[4]);

}  // namespace ZiDiv

namespace ZiDiv {

// The four selection codes of a model draw.
struct ModelShaderSelection {
  int vertex;
  int vertex2;
  int pixel;
  int pixel2;
};

// What the material adds to the selection codes.
struct D3D9MaterialSelectionInputs {
  int type;                      // base material type
  int diffuse_gradation_blend;
  int specular_gradation_blend;
  int sphere_map;                // texture number, negative: none
  int sphere_mode;
  int texture_count;             // diffuse textures
  int second_layer_blend;
  int normal_map;
  int specular;                  // the specular switch
  int specular_map;
};
void MV1_D3D9_AdjustShaderSelection(ModelShaderSelection* codes, const D3D9MaterialSelectionInputs& in);
// The additions a list kind makes to the vertex codes: 640 and 16 for eight bones, 320 and 8 for
// four bones and the rigid lists of a packed base.
void MV1_D3D9_AddSkinSelection(ModelShaderSelection* codes, int kind, bool packed);
// The outline vertex code: (192 plus the fog mode when fog is on) x 40.
int MV1_D3D9_OutlineVertexCode(int fog_on, int fog_mode);

// The alpha blend a model blend mode sets: false when the mode leaves the blend fields as they
// are. `outline` takes the outline pass's rules.
struct D3D9ModelBlend {
  int enable;  // -1: copy the back end's current blend
  int source;
  int destination;
  int operation;
};
bool MV1_D3D9_ModelBlendOf(int blend_mode, int alpha_multiply, bool outline, D3D9ModelBlend* out);

}  // namespace ZiDiv

namespace ZiDiv {

// The first vertex register of the model matrices (three registers a matrix).
inline constexpr int kD3D9ModelMatrixRegister = 94;

// The model's depth, shade, fill and anisotropy states, the constant sets in force and the
// alpha-multiply and add-colour register.
int MV1_D3D9_BeginModelDraw(ModelHandleData* model);
// Writes a rigid list's world rows (camera-relative in double-matrix mode without shadow maps,
// when the device view becomes the identity until MV1_D3D9_RestoreViewMatrix).
void MV1_D3D9_SetRigidWorldMatrix(const void* frame_matrix, int shadow);
// A skinned list's matrices from the first model register on; -1 (nothing written) for more
// than 54.
int MV1_D3D9_SetSkinningMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int shadow);
// The matrices of `count` packed instances from instance `first`; -1 (nothing written) when they
// do not fit the 54.
int MV1_D3D9_SetPackedMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int first, int count);
void MV1_D3D9_RestoreViewMatrix();

}  // namespace ZiDiv

namespace ZiDiv {

struct D3D9BlendInfo;

// Sets a mesh's material, culling, add colour, specular, vertex-colour and lighting switches,
// fills the blend fields of `blend` and adds the material's features to the selection codes.
// False (nothing set) when the mesh's diffuse alpha is 1e-7 or less: it is not drawn.
bool MV1_D3D9_SetupMeshMaterial(ModelShaderSelection* codes, D3D9BlendInfo* blend, ModelMesh* mesh, int* specular);
// The toon outline: the outline colour alone, its width in vertex register 42 of set 2, front
// faces culled, no specular and no lighting; the lighting setter's result.
int MV1_D3D9_SetupOutlineMaterial(D3D9BlendInfo* blend, ModelMesh* mesh, float width);

}  // namespace ZiDiv

namespace ZiDiv {

// What the fixed-function texture stages of a mesh are made from: graph handles already chosen
// (0: none; the gradations already replaced by the built-in ones where the material asks so).
struct D3D9ModelStageInputs {
  int type;
  int texture_count;
  uint32_t diffuse, second, sphere, diffuse_gradation, specular_gradation, white;
  int second_layer_blend;
  int sphere_map;  // texture number, negative: none
  int sphere_mode;
  int diffuse_gradation_blend, specular_gradation_blend;
  int temp_register;  // the device takes the temporary register as a stage argument
  uint32_t factor;    // the blend info's factor colour
  int blend_mode;
};
// Fills the stages of `blend` and its stage count (returned).
int MV1_D3D9_FixedFunctionStages(const D3D9ModelStageInputs& in, D3D9BlendInfo* blend);
// The outline's stages: the white texture by the vertex colour, the factor stage, the closing one.
int MV1_D3D9_FixedFunctionOutlineStages(uint32_t white, uint32_t factor, int blend_mode, D3D9BlendInfo* blend);

}  // namespace ZiDiv

namespace ZiDiv {

struct GraphicsBackend;

// A model shader variant: list kind (0 rigid, 1 four bones or packed rigid, 2 eight bones),
// vertex lighting, the specular term and the outline pass.
struct D3D9ModelShaderVariant {
  int kind;
  int lit;
  int specular;
  int outline;
  int toon;    // 0 none, 1 or 2 the toon type (the gradations of stages 3 and 4, the sphere map of 5)
  int g1;      // toon 1: the diffuse gradation added (1) or multiplied (0)
  int g2;      // toon 1: the specular gradation multiplied by the light's (1) or in its place (0)
  int sphere;  // toon 2: the sphere map added (1), multiplied (2) or absent (0)
  int fog;     // 0 none, 1 exp, 2 exp2, 3 linear, of the view depth
  int normal_map;    // the normal from stage 1 in the tangent frame, lit per pixel
  int specular_map;  // stage 2 scales the specular term
  int layer;         // 0 none; 1 to 4 the second layer (stage 7) by alpha, added, multiplied, twice multiplied
  int shadow;        // lit: each light weighed by the shadow maps of stages 8 to 10 it takes
  int shadow_draw;   // drawing into a shadow map: the depth in red
  // The pixel-lit form of a lit variant: the vertex shader lights nothing, and the pixel shader
  // lights the six device lights of pixel registers 32 + 7i at each pixel, light i of the type
  // in base-4 digit i of `light_types` (light 0 lowest; 0 off, 1 point, 2 spot, 3 directional).
  // It needs pixel shader model 3.0 for those registers.
  int pixel_lights;
  int light_types;
};
// The shader code of a variant.
std::string MV1_D3D9_ModelShaderSource(const D3D9ModelShaderVariant& variant, bool pixel);
// The alternative of a variant: its pixel-lit form for the device lights 0 to 5 the state cache
// holds switched on. False (nothing written) for a variant that has none: unlit, the outline,
// drawing into a shadow map, or already pixel-lit.
bool MV1_D3D9_AlternativeModelShader(const D3D9ModelShaderVariant& variant, D3D9ModelShaderVariant* alternative);
// Binds the variant's shaders (made on first need) and the declaration of the layout with the
// normal-map flag and `sets` coordinate sets; 0 (a failure logged) when they cannot be had. The
// alternative, when given, is bound in the variant's place when the device runs vertex and pixel
// shader model 3.0, the variant has an alternative, the alternative's code can be written, and
// either any of device lights 3 to 5 is on (the shader selection's flag) or a shader of the
// variant could not be made.
int Graphics_D3D9_ModelShader_Setup(const D3D9ModelShaderVariant& variant, const D3D9ModelShaderVariant* alternative,
                                    int normal_map, int sets);
// The object of a variant's vertex or pixel shader made so far, or null.
platform::d3d9::IUnknown9* MV1_D3D9_ModelShaderObject(const D3D9ModelShaderVariant& variant, bool pixel);
int Graphics_D3D9_ReleaseModelShaders();
// The device texture of a graph handle's first piece, or null.
platform::d3d9::IDirect3DTexture9* MV1_D3D9_GraphTexture(HandleValue graph);
// The texture stage of a mesh (its first texture, else the default white one) and of its
// outline (white), with the sampler's address modes.
void MV1_D3D9_SetupMeshTextures(D3D9BlendInfo* blend, ModelMesh* mesh);
// The two rows (u, then v) the model vertex shaders take texture coordinates through (vertex
// registers 88 and 89): the frame's texture transform when switched on, else the identity, with
// the first texture's scales on its diagonal when they differ from 1.
void MV1_D3D9_TextureTransformRows(const ModelFrame& frame, const ModelTexture* first, float rows[8]);
void MV1_D3D9_SetupOutlineTextures(D3D9BlendInfo* blend);
// The mesh draw: the normal pass over its lists (all, or the selected one), then the toon
// outline pass; the view is put back at the end of the model.
void MV1_D3D9_DrawMesh(ModelMesh* mesh, int selection);
int MV1_D3D9_EndModelDraw();
// The texture record `index` of a model, or null.
// Sets a sampler for a model texture: its address modes in U and V, clamped in W, and the
// filters of its filter mode. Nothing for no texture.
void MV1_D3D9_SetTextureSampler(const ModelTexture* texture, int sampler);
const ModelTexture* MV1_D3D9_TextureAt(const ModelHandleData* model, int index);

// The mesh draw without the model shaders: every list (all, or the selected one) from its
// system-memory vertices through the fixed-function stages, then the toon outline the same way.
void MV1_D3D9_DrawMeshOnProcessor(ModelMesh* mesh, int selection);
// The fixed-function texture set-up of a mesh: the texture-coordinate transform of stages 0 to
// 3, the stages of the material (diffuse texture by the vertex colour, second layer, sphere map,
// gradations, factor, closing stage) installed with their samplers; the specular switch, off for
// toon materials.
void MV1_D3D9_SetupMeshTexturesFixedFunction(D3D9BlendInfo* blend, ModelMesh* mesh, int specular);
// The outline's: the white texture by the vertex colour, the factor stage and the closing one.
void MV1_D3D9_SetupOutlineTexturesFixedFunction(D3D9BlendInfo* blend, ModelMesh* mesh);
// The toon lighting's inputs for a mesh from the material and lights on the device (the enabled
// lights in index order, at most `capacity`, written to `lights`; none with lighting switched
// off).
D3D9ToonInputs MV1_D3D9_GatherToonInputs(const ModelMesh* mesh, D3D9ToonLight* lights, int capacity);
// A new model: the device world matrix no longer counts as the identity.
void MV1_D3D9_ClearIdentityWorldMark();
// Which texture set-up a mesh draw's blend record holds, so that consecutive lists of one path
// share it.
enum : int { kD3D9NoTextures, kD3D9FixedMeshTextures, kD3D9FixedOutlineTextures, kD3D9ShaderTextures };
struct D3D9MeshPass {
  ModelMesh* mesh;
  D3D9BlendInfo* blend;  // the mesh's (or the outline's) blend fields
  int specular;
  int* installed;        // the texture set-up mark
};
// One list from its memory vertices through the fixed-function stages (its world, the mesh's
// fixed-function textures unless installed, skinning, toon lighting, the draw), and its outline.
void MV1_D3D9_DrawListOnProcessor(const D3D9MeshPass& pass, ModelBaseTriangleList* list);
void MV1_D3D9_DrawOutlineOnProcessor(const D3D9MeshPass& pass, ModelBaseTriangleList* list, float width);
// No work on this back end: both return 0.
int MV1_D3D9_DeleteModelBase(ModelBaseHandleData* base);
int MV1_D3D9_Shutdown();
// The model's projection into clip space, handed to vertex registers 2 to 5.
void MV1_D3D9_SetProjectionRegisters();
// The front end's lighting switch and lights reach the device (and the model shaders' light
// registers) through these entries of the back-end table.
void InstallD3D9LightEntries(GraphicsBackend* table);
// Fills the fog entries (switch, mode, colour, start and end) of the back-end table with the
// state cache's, so the front end's fog reaches the device and the model shaders.
void InstallD3D9FogEntries(GraphicsBackend* table);

}  // namespace ZiDiv
