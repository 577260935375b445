#pragma once
// The model layer: the ModelBase (13) and Model (14) handle types, their start-up and end, the
// delete callbacks, the release and rebuild of the device buffers around a device change, the
// pending-draw mark and the drawing front, and the dispatch of the eleven device operations to
// the back end that GraphicsApiType names.
//
// The layer starts only when hardware drawing is in use. Every operation runs on the thread that
// draws. Results: 0 success, -1 failure, unless stated.
#include "media/core/handle.h"
#include "media/model/model_records.h"

namespace ZiDiv {

struct MatrixF;
struct MatrixD;

// ---- life cycle ----

// 0 when the layer is started (also when it was already, or when hardware drawing is not in use
// and the layer stays stopped); -1 when a handle type cannot be registered (nothing is left
// registered then).
int MV1_Startup();
int MV1_Shutdown();
// 1 while the layer is started.
int MV1_IsStarted();
int MV1_DeleteAllModels();
int MV1_DeleteAllModelBases();
int MV1_ReleaseVertexBuffers();
int MV1_RebuildVertexBuffers(int async);

// The delete callbacks: 1 keeps the record (a ModelBase still referenced), 0 frees it.
int MV1_DeleteModelBaseRecord(HandleHeader* record);
int MV1_DeleteModelRecord(HandleHeader* record);

int MV1_ReleaseAnimationSlot(HandleValue model, int slot);
// Scope: frame < 0 and mesh < 0 the Model; a frame alone; a mesh of the frame, or of the whole
// Model when the frame is not valid.
int MV1_ReleaseDerivedBlock(HandleValue model, int frame, int first_switch, int second_switch,
                            int mesh);
int MV1_ReleaseChainedBlock(HandleValue model, int frame, int mesh);
int ReleaseModelPhysics(ModelHandleData* model);
// -1 when the world has no dynamics world.
int ReleaseModelPhysicsWorld(ModelPhysicsWorld* world);

// The record of a valid Model handle (a pending load completed first), or null.
ModelHandleData* GetModelData(HandleValue handle);
ModelBaseHandleData* GetModelBaseData(HandleValue handle);
// The same with `wait` 0: the live record as it is, a load still pending on it left pending (a
// loader thread working on the handle's own load cannot wait for that load).
ModelHandleData* GetModelData(HandleValue handle, int wait);
ModelBaseHandleData* GetModelBaseData(HandleValue handle, int wait);

// ---- drawing front ----

// Puts a Model's draw off until the next device-state change; a model already waiting is drawn
// first. Null clears the mark.
void MV1_SetPendingDraw(ModelHandleData* model);
ModelHandleData* MV1_GetPendingDraw();
int MV1_FlushPendingDraw();
int MV1_DrawModel(ModelHandleData* model);
// 1 semi-transparent, 0 opaque, -1 invalid.
int MV1_IsMeshSemiTransparent(HandleValue model, int mesh);
void MV1_UpdateDrawValues(ModelFrame* frame, ModelMesh* mesh);
void MV1_SetChangeFlags(const ChangeFlagRef* ref);
void MV1_ClearChangeFlags(const ChangeFlagRef* ref);

// The model settings the front reads: 0 draws every list, 1 only the semi-transparent ones, 2
// only the opaque one. Nothing in the player changes them.
struct ModelDrawSettings {
  int semi_transparent_draw_mode;
  int shadow_map_draw_mode;  // culling is off while shadow maps are drawn
  int double_matrix_mode;    // frame matrices are Matrix4x3D
  int plain_pass_mode;       // 1: meshes drawn with the plain-pass shaders and without blending
  // 1: the user shaders and shader textures chosen in the graphics front end draw the meshes in
  // place of the built-in shaders (and the model's outline-off switch for user shaders decides
  // the outline).
  int user_shader_switch;
};
ModelDrawSettings& GetModelDrawSettings();

// The capacity of the draw work buffer, in meshes (0 before the first draw).
int GetModelDrawListCapacity();

// ---- default textures ----

struct ModelDefaultTextures {
  HandleValue white;
  HandleValue black;
  HandleValue step_gradation;
  HandleValue smooth_gradation;
};
ModelDefaultTextures& GetModelDefaultTextures();
int MV1_CreateDefaultTextures();
// -1 the step gradation, -2 the smooth one; any other number -1.
int MV1_GetDefaultGradationTexture(int number);
int MV1_CreateSmoothGradationTexture();

// The embedded images (Truevision files, run-length encoded).
struct ModelEmbeddedImage {
  const unsigned char* bytes;
  int size;
};
ModelEmbeddedImage GetModelDefaultWhiteImage();
ModelEmbeddedImage GetModelDefaultBlackImage();
ModelEmbeddedImage GetModelStepGradationImage();

// ---- matrices ----

Matrix4x3F* Matrix4x3DToF(Matrix4x3F* out, const Matrix4x3D* in);
void Matrix4x3FToMatrix(MatrixF* out, const Matrix4x3F* in);
// From the frame matrix in the current matrix mode.
void Matrix4x3ToMatrix(MatrixF* out, const void* frame_matrix);
Matrix4x3D* MatrixDToMatrix4x3D(Matrix4x3D* out, const MatrixD* in);

// ---- dispatch ----

// What a device back end does for models. Every entry is filled; where a back end has no work
// its entry does nothing and returns 0. Dispatching an entry left null is a fault, reported
// through the graphics dispatch's count of empty entries with -1.
struct ModelBackend {
  int (*begin_model_draw)(ModelHandleData* model);
  void (*draw_mesh)(ModelMesh* mesh, int triangle_list);
  int (*end_model_draw)();
  int (*setup_model)(HandleValue model);
  int (*setup_vertex_buffers)(HandleValue model_base, int kept, int async);
  int (*setup_shape_vertex_buffers)(HandleValue model, int async);
  int (*delete_model_base)(ModelBaseHandleData* base);
  int (*release_triangle_list)(ModelBaseTriangleList* list);
  int (*release_model_base_buffers)(HandleValue model_base);
  int (*release_model_buffers)(HandleValue model);
  int (*shutdown)();
};

// Installs the table of a back end (kGraphicsApiDirect3D9 or kGraphicsApiDirect3D11); null
// empties the slot.
void SetModelBackend(int api_type, const ModelBackend* table);
const ModelBackend* GetModelBackend(int api_type);

int MV1_BeginModelDrawPlatform(ModelHandleData* model);
void MV1_DrawMeshPlatform(ModelMesh* mesh, int triangle_list);
int MV1_EndModelDrawPlatform();
int MV1_SetupModelPlatform(HandleValue model);
int MV1_SetupVertexBuffersPlatform(HandleValue model_base, int kept, int async);
int MV1_SetupShapeVertexBuffersPlatform(HandleValue model, int async);
int MV1_DeleteModelBasePlatform(ModelBaseHandleData* base);
int MV1_ReleaseTriangleListPlatform(ModelBaseTriangleList* list);
int MV1_ReleaseModelBaseBuffersPlatform(HandleValue model_base);
int MV1_ReleaseModelBuffersPlatform(HandleValue model);
int MV1_ShutdownPlatform();

// ---- the program ----

// Fills the media layer's model module (start-up and end of both layers), the graphics front
// end's delete-all hooks and its pending-draw flush.
void InstallModelModule();

// For tests: the layer stopped, its settings and back-end tables back to their start values.
void ResetModelLayerForTest();

}  // namespace ZiDiv
