#pragma once
// The records of the model layer: a ModelBase (the shared, loaded form of a model) and a Model
// (one drawable instance of a base), with the element records the layer's life cycle frees and
// the drawing front reads.
//
// No operation of the player loads a model: these records are filled only by a loader outside
// the player (and by tests). Every "block" is tracked memory; an owned switch says whether the
// record owns the block beside it. The layer sets each block pointer it frees to null.
#include <cstdint>

#include "media/core/handle.h"

class btCollisionObject;
class btTypedConstraint;
class btCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDynamicsWorld;
class btOverlapFilterCallback;

namespace ZiDiv {

struct ModelHandleData;
struct ModelBaseHandleData;
struct ModelFrame;
struct ModelMesh;

// ---- change bits ----

// The bits of one node of a Model: its own bit in its word, and (for a node with children) the
// masks of its whole subtree, one for each word from its own word on.
struct ChangeFlagInfo {
  const uint32_t* masks;  // null: the node's bits are its own bit alone
  int word_count;
  uint32_t own_bit;
};

struct ChangeFlagRef {
  const ChangeFlagInfo* info;
  uint32_t* word;  // the word that holds the own bit; the masks start here
};

// ---- draw values ----

// The root of a Model uses only the own part (visible to opacity).
struct ModelDrawValues {
  uint8_t visible;
  uint8_t color_scale_set;
  float color_scales[4][4];  // diffuse, specular, emissive, ambient: red, green, blue, alpha
  float opacity;
  uint8_t effective_visible;
  uint8_t effective_scale_set;
  float effective_scales[4][4];
  float effective_opacity;
};

// Affine frame matrices: output r = m[r][0] x + m[r][1] y + m[r][2] z + m[r][3].
struct Matrix4x3F {
  float m[3][4];
};
struct Matrix4x3D {
  double m[3][4];
};

// ---- blocks the life cycle frees ----

struct OwnedBlock {
  int owned;
  void* block;
};

struct OwnedBlockPair {
  int owned;
  void* first;
  void* second;
};

// A derived-block slot set: at model and frame scope four slots (slot 2 x first switch + second
// switch), at mesh scope only the first two are used (the first switch alone chooses).
struct ModelDerivedBlock {
  int valid[4];
  void* slots[4];
};

struct ModelChainExtension {
  int32_t values[3];
  ModelChainExtension* next;
};

struct ModelChainHeader {
  int32_t values[3];
  ModelChainExtension* first;
};

// A chained block: its header (usually inside the block) starts the chain of extension blocks.
struct ModelChainedBlock {
  int32_t values[19];
  ModelChainHeader* header;
};

// A block chain of the base: each block links to the next.
struct ModelBaseChainBlock {
  int32_t values[2];
  ModelBaseChainBlock* next;
};

// ---- ModelBase ----

struct ModelBaseMesh;
struct ModelBaseTriangleList;
struct ModelBaseMaterial;

// A frame's normal element: the normal, then the tangent and binormal normal maps use.
struct ModelNormalElement {
  float normal[3];
  float tangent[3];
  float binormal[3];
};

// One vertex offset of a shape.
struct ModelShapeDelta {
  uint32_t index;  // the mesh vertex
  float position[3];
  float normal[3];
};

struct ModelShapeMeshDeltas {
  ModelBaseMesh* mesh;
  int count;
  const ModelShapeDelta* deltas;
};

// A shape of a frame: offsets for some of its meshes' vertices, weighted by a rate.
struct ModelBaseShape {
  int mesh_count;
  const ModelShapeMeshDeltas* meshes;
};

struct ModelBaseFrame {
  OwnedBlock block;
  int position_size;          // bytes from one position element to the next
  const void* positions;      // the position is the first three floats of an element
  const ModelBaseShape* shape_list;  // shape_count entries
  int skinning_matrix_count;  // entries of a Model frame's matrix pointer list
  ModelBaseMesh* mesh_array;          // the frame's run of the base's meshes
  const ModelNormalElement* normals;  // indexed by a mesh vertex's normal index
  float box_min[3];  // bounding box in the frame's local space
  float box_max[3];
  int no_culling;
  int mesh_count;
  int shape_count;
};

// A mesh vertex as the buffer set-up reads it; the mesh's vertex size steps from one to the next.
struct ModelMeshVertex {
  uint32_t position_index;
  uint32_t normal_index;
  uint8_t diffuse[4];
  uint8_t specular[4];
  uint8_t reserved[4];
  float uv0[2];
  float uv1[2];
};

struct ModelBaseMesh {
  OwnedBlock block;
  ModelBaseFrame* frame;
  ModelBaseMaterial* material;
  int list_count;
  ModelBaseTriangleList* lists;
  uint8_t shape;
  int texcoord_count;
  int vertex_count;
  int vertex_size;
  const void* vertices;  // ModelMeshVertex records vertex_size apart
  int use_vertex_diffuse;
  int vertex_alpha;
  uint8_t draw_last;
  int use_vertex_specular;
  uint8_t culling;  // 0 none, 1 back faces, 2 front faces
};

// A material's number is its position in the base's array.
struct ModelBaseMaterial {
  int32_t reserved;
  int32_t normal_map;  // non-zero: the meshes use the normal-mapped vertex formats
  int32_t type;                // 1 and 2 the toon types (drawn with an outline), 3 to 8 their own shaders
  int32_t normal_map_texture;  // the ModelTexture of the normal map
};

struct ModelBaseTexture {
  OwnedBlockPair first;
  OwnedBlockPair second;
  void* block_after_second;
  OwnedBlockPair third;
  void* block_after_third;
  HandleValue graph;  // 0 once deleted
  int alpha;
  int second_image;  // switch: the second image is drawn in place of the first
  int second_image_alpha;
  HandleValue second_image_graph;
  int missing_image;  // the image file was not found
};

// One pair of device buffers shared by the triangle lists of one vertex format of a base. The
// records of a format hang in a chain from the base.
struct ModelVertexBufferRecord {
  int vertex_count;
  int index_count;
  void* vertex_copy;  // system-memory copies, alive only while the buffers are set up
  void* index_copy;
  int stride;
  void** platform;  // points at platform_area
  ModelVertexBufferRecord* next;
  ModelVertexBufferRecord* prev;
  void* platform_area[3];  // the back end's buffers
};

// Triangle-list types.
enum : int16_t {
  kModelListRigid = 0,
  kModelListFourBone = 1,
  kModelListEightBone = 2,
  kModelListProcessor = 3,
};

// The most matrices one list (or one batch of packed copies) may use.
constexpr int kModelMaxListMatrices = 54;

struct ModelBaseTriangleList {
  OwnedBlock first;
  OwnedBlock second;
  void* platform_blocks[2];  // what the device back end made for the list
  ModelBaseMesh* mesh;
  int16_t type;
  uint16_t processor_vertex_size;  // bytes of one processor-skinned vertex record
  int vertex_count;
  int matrix_count;
  const uint32_t* mesh_vertex_indices;  // one per list vertex
  const void* vertex_records;           // rounded up to 16 bytes before use
  uint16_t main_index_count;
  const uint16_t* main_indices;
  uint16_t second_index_count;
  const uint16_t* second_indices;
  int pack_count;  // copies laid down when the base draws packed
  ModelVertexBufferRecord* buffer;
  int start_vertex;
  int start_index;
  int second_start_index;
  void* processor_vertices;  // the processor-skinned copy, made on first use
  int max_influences;        // matrix and weight pairs in one processor-skinned record
  uint8_t skinned_this_draw;
  int32_t matrix_numbers[kModelMaxListMatrices];  // entries of the frame's matrix pointer list
};

struct ModelShapeEntry {
  void* block;
  int owned;
};

struct ModelBaseHandleData {
  HandleHeader header;
  void* source;
  int model_count;
  ModelHandleData* first_model;
  ModelHandleData* last_model;
  int pack;
  int sort_by_material;
  int reference_count;
  int frame_count;
  ModelBaseFrame* frames;
  ModelBaseMaterial* materials;
  int texture_count;
  ModelBaseTexture* textures;
  int texture_array_owned;
  int mesh_count;
  ModelBaseMesh* meshes;
  int shape_count;
  ModelShapeEntry* shapes;
  int rigid_body_count;
  int constraint_count;
  int triangle_list_count;
  ModelBaseTriangleList* triangle_lists;
  void* values_block;
  int32_t values[9];
  int pair_count;
  OwnedBlockPair* pairs;
  ModelBaseChainBlock* chain;
  int vertex_buffers_kept;  // stored by the device back end's buffer set-up
  int packed_matrices_per_instance;
  int packed_first_rigid_matrix;  // where rigid frames' matrices start in an instance's block
  // The vertex-buffer chains: vertex kind (3) x normal-map flag (2) x texture-coordinate slot (9).
  int vertex_buffer_total;
  int vertex_buffers_done;
  int chain_count[3][2][9];
  ModelVertexBufferRecord* chain_first[3][2][9];
  ModelVertexBufferRecord* chain_last[3][2][9];
};

// ---- Model ----

// The state of one shape of a frame: mode 0 adds the animations' values to the rate, mode 1 uses
// the rate alone.
struct ModelShapeState {
  const ModelBaseShape* shape;
  int mode;
  float rate;
};

struct ModelFrame {
  ModelHandleData* model;
  ModelShapeState* shape_states;  // one per shape of the base frame
  void** matrix_pointers;  // the skinning matrices (Matrix4x3F, or Matrix4x3D in double-matrix mode)
  ModelBaseFrame* base;
  ModelFrame* parent;
  ModelFrame* first_child;
  ModelFrame* next_sibling;
  ChangeFlagRef matrix_change;
  union {
    Matrix4x3F f;
    Matrix4x3D d;
  } matrix;  // local to world; doubles in double-matrix mode
  ModelMesh* meshes;  // the frame's run of the Model's mesh array
  ChangeFlagRef change;
  ModelDrawValues draw;
  uint8_t recomputed_flag;  // cleared by every recomputation of the draw values
  uint8_t animation_flag;   // cleared when an animation slot that drives the frame goes
  int shape_changed;
  ModelDerivedBlock derived;
  ModelChainedBlock* chained;
  int texture_transform;        // switch: the texture coordinates go through texture_matrix
  float texture_matrix[16];     // row-vector form
};

struct ModelMaterial {
  ModelBaseMaterial* base;
  float diffuse_alpha;
  int texture_count;
  int first_texture;
  int blend_mode;
  int blend_param;
  float colors[4][4];  // diffuse, ambient, specular, emissive: red, green, blue, alpha
  float power;
  int32_t extension[4];  // handed to the device material unchanged
  int add_color[3];      // red, green, blue, 0 to 255
  float outline_color[4];
  float outline_width;
  float outline_min_width;  // on the screen, in pixels
  int second_layer_blend;   // 0 to 3: the blend of the second texture over the first
  int second_texture;       // texture index of the second layer
  int specular_map;         // switch, and its texture index
  int specular_map_texture;
  int diffuse_gradation;    // texture indexes; negative: none (toon type 1 takes a default)
  int specular_gradation;
  int sphere_map;           // texture index, negative: none
  int sphere_mode;
  int diffuse_gradation_blend;
  int specular_gradation_blend;
  int alpha_test;           // switch, comparison function (1 never to 8 always), reference 0 to 255
  int alpha_func;
  int alpha_ref;
};

// What a Model keeps for a triangle list with shapes: a position copy (processor-skinned lists)
// or a vertex buffer of its own (the others).
struct ModelShapeBufferPair {
  float* positions;
  void* buffer;
};

struct ModelTriangleList {
  ModelMesh* mesh;
  ModelShapeBufferPair* pair;
};

struct ModelMesh {
  ModelFrame* frame;
  float (*working)[6];  // per mesh vertex: position and normal with the shapes applied
  ModelBaseMesh* base;
  ModelMaterial* material;
  ChangeFlagRef change;
  ModelDrawValues draw;
  uint8_t semi_transparent_decided;
  uint8_t semi_transparent;
  int blend_mode;   // -1: the material's
  int blend_param;  // -1: the material's
  ModelDerivedBlock derived;  // slots 0 and 1
  ModelChainedBlock* chained;
};

struct ModelTexture {
  ModelBaseTexture* base;
  void* own_blocks[6];
  int own_texture;
  HandleValue own_graph;  // -1 once deleted
  int own_alpha;
  int user_graph_set;
  HandleValue user_graph;
  int user_graph_alpha;
  int own_texture_not_sphere;  // the sphere map does not take the own texture
  int address_u, address_v;  // 1 wrap, 2 mirror, 3 clamp, 4 border
  float scale_u, scale_v;    // texture-coordinate scales
  int filter_mode;           // 0 point, 1 linear, 2 anisotropic
};

struct ModelRigidBodyEntry {
  int keep;
  btCollisionObject* object;  // owned by the entry
  void* references[2];
};

struct ModelConstraintEntry {
  int keep;
  void* reference;
};

struct ModelAnimationSlot {
  int in_use;
  void* data;                // freed with the slot
  int driven_frame_count;    // from the animation's source record
  const int* driven_frames;  // frame numbers
  uint8_t detached;          // a detached slot adds nothing to the shapes
};

// The six parts of a Model's physics; the fifth is the dynamics world.
struct ModelPhysicsWorld {
  btCollisionConfiguration* configuration;
  btCollisionDispatcher* dispatcher;
  btBroadphaseInterface* broadphase;
  btConstraintSolver* solver;
  btDynamicsWorld* world;
  btOverlapFilterCallback* filter;
};

struct ModelHandleData {
  HandleHeader header;
  void* source;
  ModelHandleData* next;
  ModelHandleData* prev;
  HandleValue base_handle;
  ModelBaseHandleData* base;  // null when the record was never filled
  uint32_t* change_words;
  int change_word_bytes;
  ModelFrame* frames;
  ModelRigidBodyEntry* rigid_bodies;
  ModelConstraintEntry* constraints;
  ModelMesh* meshes;
  ModelTexture* textures;
  int texture_array_owned;
  ModelDerivedBlock derived;
  ModelChainedBlock* chained;
  int animation_slots_in_use;
  int animation_slot_count;
  ModelAnimationSlot* animation_slots;
  int* animation_bindings;  // frame count rows of animation slot count entries
  ModelPhysicsWorld physics;
  ModelDrawValues root_draw;  // own part only
  int per_draw_value;         // set to 0 by every draw
  int shape_update_pending;
  uint8_t animation_flags[2];  // cleared with every animation slot release
  uint8_t shapes_off;
  uint8_t alpha_multiply;
  Matrix4x3D* skinning_matrices;  // a slot per matrix; a Matrix4x3F at its start unless in double mode
  int packed_instance_count;
  const Matrix4x3F* packed_matrices;
  ModelTriangleList* triangle_lists;  // one per triangle list of the base
  // The depth, fill and pass settings the model draws with.
  int normal_pass_off;
  int outline_off;       // with the built-in shaders
  int outline_off_user;  // with user shaders
  int depth_test;
  int depth_write;
  int depth_func;
  int depth_bias;
  uint8_t wireframe;
  int max_anisotropy;
  // Per frame, one per animation slot: what the animation gives each shape of the frame.
  struct ShapeBinding {
    uint8_t active;
    float blend_rate;
    const float* values;
  }* shape_bindings;
};

}  // namespace ZiDiv
