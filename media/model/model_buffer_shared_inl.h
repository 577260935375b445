/*
 * Supplies the two template bodies that turn a model base's stored data into vertices: one walks a
 * list's vertices for a writer, the other rebuilds a model's shaped positions and normals. They
 * meet in the working arrays, which hold six floats per mesh vertex. The shape pass writes them,
 * and the vertex walk reads them when it is given one. Shapes therefore have to be applied before
 * the walk if its vertices are to show them.
 */
#pragma once
// The template bodies of model_buffer_shared.h.
#include <cstring>

namespace ZiDiv {

// Joins three sources for each vertex: the list's record by list position, the mesh vertex through
// the list's index table, and the frame's normal element through that mesh vertex.
template <typename Visit>
void MV1_ForListVertexSources(const ModelBaseTriangleList& list, bool packed, int copies, const float (*working)[6],
                              Visit visit) {
  const ModelBaseMesh* mesh = list.mesh;
  const bool normal_map = mesh->material != nullptr && mesh->material->normal_map != 0;
  const uint8_t* records = MV1_ListVertexRecords(list);
  const ModelNormalElement* normals = mesh->frame != nullptr ? mesh->frame->normals : nullptr;
  // Stands in when the frame has no normals, so a writer can always read a normal.
  static const float kZero[3] = {0, 0, 0};
  static const float kOneWeight[4] = {1.0f, 0, 0, 0};
  if (packed && list.type == kModelListProcessor) return;
  for (int copy = 0; copy < copies; ++copy) {
    // Moves a copy's bone numbers past those of earlier copies: with 10 matrices per copy, bone 3
    // of copy 2 becomes 23.
    const int raise = copy * list.matrix_count;
    for (int k = 0; k < list.vertex_count; ++k) {
      const uint32_t vertex = list.mesh_vertex_indices[k];
      const auto* mv = reinterpret_cast<const ModelMeshVertex*>(static_cast<const uint8_t*>(mesh->vertices) +
                                                                static_cast<size_t>(vertex) * mesh->vertex_size);
      const ModelNormalElement* ne = normals != nullptr ? &normals[mv->normal_index] : nullptr;
      ModelVertexSource s{};
      s.normal = ne != nullptr ? ne->normal : kZero;
      // Null means the material has no normal map; zeros mean it has one but the frame lacks
      // normal elements.
      s.tangent = normal_map ? (ne != nullptr ? ne->tangent : kZero) : nullptr;
      s.binormal = normal_map ? (ne != nullptr ? ne->binormal : kZero) : nullptr;
      s.diffuse = mv->diffuse;
      s.specular = mv->specular;
      s.uv = mesh->texcoord_count >= 1 ? mv->uv0 : nullptr;
      s.texcoord_count = mesh->texcoord_count;
      // Indexed by mesh vertex, not by list vertex, so list vertices that share a mesh vertex
      // share its shaped position.
      const float* shaped = working != nullptr ? working[vertex] : nullptr;
      s.shaped_normal = shaped != nullptr ? shaped + 3 : nullptr;
      // The source's bone pointers refer to these locals, so the visitor must use or copy them
      // before it returns.
      uint8_t b0[4] = {0, 0, 0, 0};
      uint8_t b4[4] = {0, 0, 0, 0};
      switch (list.type) {
        case kModelListRigid:
          s.position = shaped != nullptr ? shaped : reinterpret_cast<const float*>(records + static_cast<size_t>(k) * 32);
          if (packed) {
            // A rigid copy needs one matrix, so the copy number itself is the bone, with full
            // weight on it.
            b0[0] = static_cast<uint8_t>(copy);
            s.bones0 = b0;
            s.weights0 = kOneWeight;
          }
          break;
        case kModelListFourBone: {
          const uint8_t* v = records + static_cast<size_t>(k) * 48;
          for (int b = 0; b < 4; ++b) b0[b] = static_cast<uint8_t>(v[44 + b] + raise);
          s.position = shaped != nullptr ? shaped : reinterpret_cast<const float*>(v + 16);
          s.bones0 = b0;
          s.weights0 = reinterpret_cast<const float*>(v);
          break;
        }
        case kModelListEightBone: {
          const uint8_t* v = records + static_cast<size_t>(k) * 64;
          for (int b = 0; b < 4; ++b) {
            b0[b] = static_cast<uint8_t>(v[44 + b] + raise);
            // The second four bones belong to the same copy and take the same raise as the first.
            b4[b] = static_cast<uint8_t>(v[60 + b] + raise);
          }
          s.position = shaped != nullptr ? shaped : reinterpret_cast<const float*>(v + 48);
          s.bones0 = b0;
          s.weights0 = reinterpret_cast<const float*>(v);
          s.bones4 = b4;
          s.weights4 = reinterpret_cast<const float*>(v + 16);
          break;
        }
        // Processor-skinned vertices pass on their unskinned position and leave bones and weights
        // null.
        default: {
          const uint8_t* v = records + static_cast<size_t>(k) * list.processor_vertex_size;
          s.position = shaped != nullptr ? shaped : reinterpret_cast<const float*>(v);
          break;
        }
      }
      visit(s);
    }
  }
}

// Works in two passes because offsets are added on top of the working values: without the reset,
// each call would pile onto the last. The first pass only reads the change flags; the second
// clears them.
template <typename AfterFrame>
void MV1_ApplyShapes(ModelHandleData* model, AfterFrame after_frame) {
  ModelBaseHandleData* base = model->base;
  // Pointer subtraction gives the frame's number, which also indexes the model's own frame array.
  // The pointer must lie inside the base's frame array.
  auto frame_of = [base](const ModelBaseFrame* frame) { return static_cast<int>(frame - base->frames); };

  // Reset the working arrays of the changed frames' shaped meshes.
  for (int m = 0; m < base->mesh_count; ++m) {
    const ModelBaseMesh& mesh = base->meshes[m];
    if (mesh.shape == 0 || mesh.frame == nullptr) continue;
    if (model->frames[frame_of(mesh.frame)].shape_changed == 0) continue;
    float (*working)[6] = model->meshes[m].working;
    if (working == nullptr) continue;
    for (int v = 0; v < mesh.vertex_count; ++v) {
      const auto* mv = reinterpret_cast<const ModelMeshVertex*>(static_cast<const uint8_t*>(mesh.vertices) +
                                                                static_cast<size_t>(v) * mesh.vertex_size);
      const auto* position = reinterpret_cast<const float*>(static_cast<const uint8_t*>(mesh.frame->positions) +
                                                            static_cast<size_t>(mv->position_index) *
                                                                mesh.frame->position_size);
      std::memcpy(working[v], position, 12);
      if (mesh.frame->normals != nullptr) std::memcpy(working[v] + 3, mesh.frame->normals[mv->normal_index].normal, 12);
    }
  }

  for (int f = 0; f < base->frame_count; ++f) {
    const ModelBaseFrame& frame = base->frames[f];
    ModelFrame& mine = model->frames[f];
    if (frame.shape_count <= 0 || mine.shape_changed == 0) continue;
    // Cleared even when shapes are off. The arrays were already reset, so such a frame simply
    // shows its unshaped vertices.
    mine.shape_changed = 0;
    if (model->shapes_off == 0 && mine.shape_states != nullptr) {
      for (int s = 0; s < frame.shape_count; ++s) {
        const ModelShapeState& state = mine.shape_states[s];
        float rate;
        // Mode 0 adds the animations to the shape's own rate: 0.2 with one binding of value 0.5
        // and blend rate 0.4 gives 0.4.
        if (state.mode == 0) {
          rate = state.rate;
          for (int slot = 0; slot < model->animation_slot_count && model->shape_bindings != nullptr; ++slot) {
            if (model->animation_slots == nullptr || model->animation_slots[slot].detached != 0) continue;
            // The bindings form a table with one row per frame and one column per animation slot.
            const auto& binding = model->shape_bindings[f * model->animation_slot_count + slot];
            if (binding.active == 0 || binding.values == nullptr) continue;
            rate += binding.values[s] * binding.blend_rate;
          }
        } else if (state.mode == 1) {
          // Mode 1 uses the stored rate alone and ignores animations; a shape in any other mode
          // adds nothing.
          rate = state.rate;
        } else {
          continue;
        }
        // Written as a negated comparison so that a NaN rate is skipped too, along with zero,
        // negative and tiny ones.
        if (!(rate >= 1.0e-7f) || state.shape == nullptr) continue;
        for (int m = 0; m < state.shape->mesh_count; ++m) {
          const ModelShapeMeshDeltas& deltas = state.shape->meshes[m];
          float (*working)[6] = model->meshes[deltas.mesh - base->meshes].working;
          if (working == nullptr) continue;
          for (int d = 0; d < deltas.count; ++d) {
            const ModelShapeDelta& delta = deltas.deltas[d];
            // Keeps a delta with an out-of-range index from writing past the working array.
            if (delta.index >= static_cast<uint32_t>(deltas.mesh->vertex_count)) continue;
            for (int i = 0; i < 3; ++i) {
              // Several shapes can move the same vertex; their weighted offsets add up, and the
              // normal is not normalised afterwards.
              working[delta.index][i] += rate * delta.position[i];
              working[delta.index][3 + i] += rate * delta.normal[i];
            }
          }
        }
      }
    }
    // Runs once all shapes of the frame are in, so the callback sees that frame's finished sums.
    after_frame(f);
  }
}

}  // namespace ZiDiv
