#pragma once
// What both device back ends do alike with a ModelBase's triangle lists: which lists can be given
// a shared buffer, how lists are gathered into chains of buffer records, the per-vertex sources a
// vertex writer reads (with the bone indices of packed copies raised), the shape pass over a
// Model's working arrays and the blending of skinned vertices on the processor.
#include <cstdint>

#include "media/model/model_layer.h"

namespace ZiDiv {

// The first 16-byte boundary of a list's vertex records.
const uint8_t* MV1_ListVertexRecords(const ModelBaseTriangleList& list);

// Whether a list can have a buffer: a known type, a pack count of at least 1 on a packed base,
// at most 54 matrices in one batch with every bone index inside the list's matrices, and every
// vertex of a batch reachable by a 16-bit index.
bool MV1_ListFitsBuffer(const ModelBaseTriangleList& list, bool packed);

// A record chain of a base: vertex kind (0 to 2), normal-map flag (0, 1), coordinate slot (0 to 8).
struct ModelChainSlot {
  int kind;
  int normal_map;
  int coords;
};
// The chain a list goes into; false for a list that gets no buffer.
using ModelChainSlotOf = bool (*)(const ModelBaseTriangleList& list, bool packed, ModelChainSlot* slot);

// Gathers the base's lists into records, in base order: a chain's last record takes a list
// unless it would reach 393,216 vertices or 786,432 indices; a list larger than that alone gets a
// record of its own, with no empty one left before it. Sets each list's record, start vertex,
// start index and second start index. -1 when a record cannot be allocated (every record freed).
int MV1_AssignBufferRecords(ModelBaseHandleData* base, ModelChainSlotOf slot_of);
// Frees every record of the base after `release` has given back its device buffers, empties the
// chains and the lists' buffer fields.
void MV1_FreeBufferRecords(ModelBaseHandleData* base, void (*release)(ModelVertexBufferRecord* record, int async),
                           int async);
// Calls visit(slot, record) for every record, kind by kind, normal map 0 then 1, slot by slot.
template <typename Visit>
void MV1_ForEachBufferRecord(ModelBaseHandleData* base, Visit visit) {
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 2; ++n)
      for (int s = 0; s < 9; ++s)
        for (ModelVertexBufferRecord* r = base->chain_first[k][n][s]; r != nullptr;) {
          ModelVertexBufferRecord* next = r->next;
          visit(ModelChainSlot{k, n, s}, r);
          r = next;
        }
}

// Copies a part's indices `copies` times, copy i raised by i x the list's vertex count (the
// batch's vertices are known to fit 16-bit numbers).
void MV1_CopyListIndices(uint16_t* out, const uint16_t* in, int count, int copies, int vertex_count);

// Fills every list's part of its record's copies (vertex_copy and index_copy, skipped while
// either is missing): write_vertices(list, out, copies, stride) lays down the vertices from the
// list's start vertex, then the main and second indices go to their starts, `copies` times for a
// packed base (the list's pack count), once otherwise.
template <typename WriteVertices>
void MV1_FillBufferCopies(ModelBaseHandleData* base, bool packed, WriteVertices write_vertices) {
  for (int i = 0; i < base->triangle_list_count; ++i) {
    ModelBaseTriangleList& list = base->triangle_lists[i];
    ModelVertexBufferRecord* r = list.buffer;
    if (r == nullptr || r->vertex_copy == nullptr || r->index_copy == nullptr) continue;
    const int copies = packed ? list.pack_count : 1;
    write_vertices(list, static_cast<uint8_t*>(r->vertex_copy) + static_cast<size_t>(list.start_vertex) * r->stride,
                   copies, r->stride);
    auto* indices = static_cast<uint16_t*>(r->index_copy);
    MV1_CopyListIndices(indices + list.start_index, list.main_indices, list.main_index_count, copies, list.vertex_count);
    if (list.second_index_count != 0)
      MV1_CopyListIndices(indices + list.second_start_index, list.second_indices, list.second_index_count, copies,
                          list.vertex_count);
  }
}

// Calls fn(handle) for every live Model of the base without a pending asynchronous load.
void MV1_ForModelsOfBase(const ModelBaseHandleData* base, void (*fn)(HandleValue model, int value), int value);

// Ends a base's buffer set-up: finish(record, async) hands every record's copies to its device
// buffers (and lets them go), the copies are forgotten, the base counts as set up and its Models
// get their shape buffers.
void MV1_FinishBaseBuffers(ModelBaseHandleData* base, void (*finish)(ModelVertexBufferRecord* record, int async),
                           int async);

// The base's buffers given back (records freed through `release`) and its Models' shape
// buffers with them; -1 for an invalid handle, 0 when nothing was set up.
int MV1_ReleaseBaseBuffers(HandleValue model_base, void (*release)(ModelVertexBufferRecord* record, int async));

// Where one vertex of a list takes its fields from. Bone index bytes are already raised for the
// copy they belong to (by the copy's number times the list's matrices; a packed rigid vertex
// names the copy's one matrix); weights and bones are null for a rigid vertex.
struct ModelVertexSource {
  const float* position;
  const float* normal;
  const float* shaped_normal;  // the working normal, when a working array is given
  const float* tangent;
  const float* binormal;
  const uint8_t* diffuse;   // blue, green, red, alpha
  const uint8_t* specular;
  const float* uv;          // texcoord_count (u, v) pairs; null when the mesh has none
  int texcoord_count;
  const uint8_t* bones0;
  const float* weights0;
  const uint8_t* bones4;
  const float* weights4;
};
// Calls visit(source) for each vertex of `copies` copies of a list in order. On a packed base a
// rigid list's vertices are one-bone vertices; processor-skinned lists give no packed copies.
// `working` (per mesh vertex: position, normal), when given, supplies the positions.
template <typename Visit>
void MV1_ForListVertexSources(const ModelBaseTriangleList& list, bool packed, int copies, const float (*working)[6],
                              Visit visit);

// The shape pass over a Model's working arrays: resets the working position and normal of every
// shaped mesh of a frame whose shapes changed, then, frame by frame, clears the change and adds
// the weighted offsets of its shapes (unless the Model's shapes are off), calling
// after_frame(frame number) for each changed frame.
template <typename AfterFrame>
void MV1_ApplyShapes(ModelHandleData* model, AfterFrame after_frame);

// Calls visit(list, model_list) for every triangle list of every shaped mesh of a frame.
template <typename Visit>
void MV1_ForShapedLists(ModelHandleData* model, const ModelBaseFrame& frame, Visit visit) {
  ModelBaseHandleData* base = model->base;
  if (frame.mesh_array == nullptr || model->triangle_lists == nullptr) return;
  for (int m = 0; m < frame.mesh_count; ++m) {
    ModelBaseMesh& mesh = frame.mesh_array[m];
    if (mesh.shape == 0) continue;
    for (int l = 0; l < mesh.list_count; ++l) {
      ModelBaseTriangleList& list = mesh.lists[l];
      visit(list, model->triangle_lists[&list - base->triangle_lists]);
    }
  }
}

// Skins a list's vertices on the processor: for each vertex the position and normal (not
// normalised) by the weighted sum of its matrices, the first alone when its weight is exactly 1;
// written as six floats `stride` bytes apart from `out`. Four- and eight-bone lists take their
// matrices through the list's matrix numbers, processor-skinned lists directly (pairs until a
// matrix number of -1); a matrix outside the frame's table counts for nothing. `shaped` (three
// floats per list vertex), when given, replaces the source positions. Doubles in double-matrix
// mode. False for a list of another kind.
bool MV1_SkinListVertices(const ModelBaseFrame* base_frame, const ModelBaseTriangleList* list, const ModelFrame* frame,
                          const float* shaped, uint8_t* out, int stride);

}  // namespace ZiDiv

#include "media/model/model_buffer_shared_inl.h"
