#pragma once
// A test-made Model with one shaped mesh, drawn by a rigid and a processor-skinned list.
#include <vector>

#include "media/core/memory.h"
#include "media/model/model_layer.h"
#include "tests/media/model/model_fixture.h"

namespace model_fixture {

using namespace ZiDiv;

// One frame with one shaped mesh of three vertices, drawn by a rigid list and a processor-skinned
// list; one shape moves vertex 1 by (1, 0, 0) and its normal by (0, 0, 2). The shaped frame is
// frame `shaped_frame`, after that many frames without meshes; each of them has an animation
// binding of its own (value 0, inactive), the shaped frame's the one that counts.
struct ShapedModel {
  ModelBaseShape shape{};
  ModelShapeMeshDeltas deltas{};
  ModelShapeDelta delta{1, {1.0f, 0, 0}, {0, 0, 2.0f}};
  float positions[3][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  ModelNormalElement normals[1] = {{{0, 0, 1}, {}, {}}};
  ModelMeshVertex vertices[3]{};
  uint32_t vertex_indices[3] = {0, 1, 2};
  alignas(16) float rigid_records[3][8] = {};  // the unshaped positions: never uploaded while shaped
  alignas(16) float processor_records[3][8] = {};
  uint16_t indices[3] = {0, 1, 2};
  ModelBaseTriangleList lists[2]{};
  ModelShapeBufferPair pairs[2]{};
  ModelTriangleList model_lists[2]{};
  ModelShapeState state{};
  float working[3][6]{};
  float animation_value = 0.25f;
  ModelHandleData::ShapeBinding binding{};
  std::vector<ModelHandleData::ShapeBinding> bindings;
  int shaped_frame;
  ModelBuilder builder;
  HandleValue model = -1;

  static std::vector<FrameShape> Frames(int shaped_frame) {
    std::vector<FrameShape> frames(static_cast<size_t>(shaped_frame), FrameShape{-1, {}});
    frames.push_back(FrameShape{-1, {MeshShape{}}});
    return frames;
  }

  explicit ShapedModel(int shaped_frame_number = 0)
      : shaped_frame(shaped_frame_number), builder(Frames(shaped_frame_number), 1) {
    builder.CreateBase(0);
    ModelBaseHandleData* base = builder.base();
    ModelBaseFrame& frame = base->frames[shaped_frame];
    ModelBaseMesh& mesh = base->meshes[0];
    frame.mesh_array = &mesh;
    frame.shape_count = 1;
    frame.shape_list = &shape;
    frame.positions = positions;
    frame.position_size = 12;
    frame.normals = normals;
    for (int v = 0; v < 3; ++v) {
      vertices[v].position_index = static_cast<uint32_t>(v);
      for (int i = 0; i < 3; ++i) rigid_records[v][i] = 100.0f;
    }
    mesh.frame = &frame;
    mesh.material = &base->materials[0];
    mesh.list_count = 2;
    mesh.lists = lists;
    mesh.shape = 1;
    mesh.vertex_count = 3;
    mesh.vertex_size = sizeof(ModelMeshVertex);
    mesh.vertices = vertices;
    for (int l = 0; l < 2; ++l) {
      ModelBaseTriangleList& list = lists[l];
      list.mesh = &mesh;
      list.type = l == 0 ? kModelListRigid : kModelListProcessor;
      list.processor_vertex_size = 32;
      list.vertex_count = 3;
      list.matrix_count = 1;
      list.mesh_vertex_indices = vertex_indices;
      list.vertex_records = l == 0 ? static_cast<void*>(rigid_records) : static_cast<void*>(processor_records);
      list.main_index_count = 3;
      list.main_indices = indices;
      list.pack_count = 1;
      model_lists[l].pair = &pairs[l];
    }
    base->triangle_list_count = 2;
    base->triangle_lists = lists;
    deltas = {&mesh, 1, &delta};
    shape = {1, &deltas};
    model = builder.CreateModel();
    ModelHandleData* m = GetModelData(model);
    m->triangle_lists = model_lists;
    model_lists[0].mesh = model_lists[1].mesh = &m->meshes[0];
    m->meshes[0].working = working;
    m->frames[shaped_frame].shape_states = &state;
    state.shape = &shape;
    m->animation_slot_count = 1;
    m->animation_slots = static_cast<ModelAnimationSlot*>(ZIDIV_ALLOC_ZEROED(sizeof(ModelAnimationSlot)));
    binding = {1, 2.0f, &animation_value};
    static const float kNothing = 0.0f;
    bindings.assign(static_cast<size_t>(shaped_frame) + 1, ModelHandleData::ShapeBinding{0, 0.0f, &kNothing});
    bindings[static_cast<size_t>(shaped_frame)] = binding;
    m->shape_bindings = bindings.data();
  }
  ModelHandleData* data() const { return GetModelData(model); }
};

}  // namespace model_fixture
