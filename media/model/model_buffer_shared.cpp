// The device-independent half of the model buffers: list checks, record chains, and skinning on
// the processor.
#include "media/model/model_buffer_shared.h"

#include <cstring>

#include "media/core/memory.h"

namespace ZiDiv {

namespace {

// Groups a model base's triangle lists into shared vertex and index buffer records, tears those
// records down again, and can skin list vertices on the processor. Assignment comes first: each
// list that passes the fit test gets a record and start offsets inside it. The header's fill
// helper then writes at those offsets, and the finish step hands the copies to the device through
// a callback. Release undoes this, using the base's done flag to tell whether anything was set up.
// Skinning stands apart: it reads a list's records and a frame's matrices and touches no buffer
// record.
constexpr int kRecordVertexLimit = 0x60000;
// Both limits are compared with >=, so a record that already holds vertices never reaches either
// of them by taking another list.
constexpr int kRecordIndexLimit = 0xC0000;

// The zeroed allocation matters: the counts, links and copy pointers must start at zero because
// assignment adds to them and freeing tests them.
ModelVertexBufferRecord* NewRecord() {
  auto* r = static_cast<ModelVertexBufferRecord*>(ZIDIV_ALLOC_ZEROED(sizeof(ModelVertexBufferRecord)));
  if (r != nullptr) r->platform = r->platform_area;
  return r;
}

// The start offsets mean something only together with the record pointer, so all four fields are
// reset at once.
void ClearListBuffers(ModelBaseHandleData* base) {
  for (int i = 0; i < base->triangle_list_count; ++i) {
    ModelBaseTriangleList& list = base->triangle_lists[i];
    list.buffer = nullptr;
    list.start_vertex = 0;
    list.start_index = 0;
    list.second_start_index = 0;
  }
}

// Forgets the chains without freeing them. The records must already have been freed, or nothing
// can reach them any more.
void ClearChains(ModelBaseHandleData* base) {
  std::memset(base->chain_count, 0, sizeof base->chain_count);
  std::memset(base->chain_first, 0, sizeof base->chain_first);
  std::memset(base->chain_last, 0, sizeof base->chain_last);
  base->vertex_buffer_total = 0;
}

}  // namespace

// Rounds the address up to a multiple of 16: one ending in 0x08 moves on 8 bytes to 0x10, and one
// already aligned stays. Every reader of the records has to start here, not at the raw pointer.
const uint8_t* MV1_ListVertexRecords(const ModelBaseTriangleList& list) {
  uintptr_t at = reinterpret_cast<uintptr_t>(list.vertex_records);
  return reinterpret_cast<const uint8_t*>((at + 15) & ~static_cast<uintptr_t>(15));
}

// The tests run from cheap to costly; the scan over each vertex's bone bytes comes last and only
// for four- and eight-bone lists.
bool MV1_ListFitsBuffer(const ModelBaseTriangleList& list, bool packed) {
  if (list.type < kModelListRigid || list.type > kModelListProcessor || list.vertex_count <= 0 ||
      list.mesh == nullptr)
    return false;
  // The pack count is meaningful only on a packed base; otherwise the list is laid down once.
  const int copies = packed ? list.pack_count : 1;
  if (copies < 1) return false;
  // Vertices of one batch are reached through 16-bit indices.
  if (packed && static_cast<int64_t>(list.vertex_count) * copies > 65536) return false;
  // Record layout used by the scan: a four-bone record is 48 bytes with its bone bytes at 44, an
  // eight-bone record is 64 bytes with bone bytes at 44 and 60.
  int bone_bytes = 0;
  int stride = 0;
  int offsets[2] = {0, 0};
  if (list.type == kModelListFourBone) {
    bone_bytes = 4, stride = 48, offsets[0] = 44;
  } else if (list.type == kModelListEightBone) {
    bone_bytes = 8, stride = 64, offsets[0] = 44, offsets[1] = 60;
  }
  // A packed rigid list counts as skinned because each copy is given a matrix of its own. Unpacked
  // rigid lists and processor lists need no matrix check.
  const bool skinned = bone_bytes != 0 || (packed && list.type == kModelListRigid);
  if (!skinned) return true;
  // Copies multiply the matrices needed. With the limit of 54, a list of 20 matrices fits twice
  // (40) but not three times (60).
  const int per_copy = list.type == kModelListRigid ? 1 : list.matrix_count;
  if (per_copy < 1 || static_cast<int64_t>(per_copy) * copies > kModelMaxListMatrices) return false;
  const uint8_t* records = MV1_ListVertexRecords(list);
  for (int k = 0; k < list.vertex_count && bone_bytes != 0; ++k)
    for (int b = 0; b < bone_bytes; ++b)
      if (records[static_cast<size_t>(k) * stride + offsets[b / 4] + b % 4] >= list.matrix_count) return false;
  return true;
}

// One pass over the lists in base order, keeping one open record per chain. Any records from an
// earlier assignment must be freed beforehand, since the clearing below only drops the pointers.
int MV1_AssignBufferRecords(ModelBaseHandleData* base, ModelChainSlotOf slot_of) {
  ClearChains(base);
  ClearListBuffers(base);
  const bool packed = base->pack != 0;
  ModelVertexBufferRecord* current[3][2][9] = {};
  for (int i = 0; i < base->triangle_list_count; ++i) {
    ModelBaseTriangleList& list = base->triangle_lists[i];
    ModelChainSlot slot{};
    // A skipped list keeps the null buffer set above, and that null is how later steps recognise
    // it.
    if (!MV1_ListFitsBuffer(list, packed) || !slot_of(list, packed, &slot)) continue;
    const int k = slot.kind, n = slot.normal_map, s = slot.coords;
    const int copies = packed ? list.pack_count : 1;
    const int vertices = list.vertex_count * copies;
    const int main = list.main_index_count * copies;
    const int indices = (list.main_index_count + list.second_index_count) * copies;
    // A reference, so that opening a new record below also changes the chain's open record for the
    // lists that follow.
    ModelVertexBufferRecord*& cur = current[k][n][s];
    // A record that holds nothing yet takes any list, so no empty record is left behind.
    const bool full = cur != nullptr && cur->vertex_count > 0 &&
                      (cur->index_count + indices >= kRecordIndexLimit || cur->vertex_count + vertices >= kRecordVertexLimit);
    if (cur == nullptr || full) {
      ModelVertexBufferRecord* r = NewRecord();
      if (r == nullptr) {
        // No device buffers exist yet, so no release callback is needed. This also clears the
        // lists that already point at records about to be freed.
        MV1_FreeBufferRecords(base, nullptr, 0);
        return -1;
      }
      if (cur == nullptr) {
        base->chain_first[k][n][s] = r;
      } else {
        cur->next = r;
        r->prev = cur;
      }
      base->chain_last[k][n][s] = r;
      cur = r;
      ++base->chain_count[k][n][s];
      ++base->vertex_buffer_total;
    }
    // The offsets are the record's counts before this list is added, so lists lie back to back in
    // base order.
    list.buffer = cur;
    list.start_vertex = cur->vertex_count;
    list.start_index = cur->index_count;
    // The second indices follow all copies of the main ones. With 300 main indices, 4 copies and a
    // start of 1000, they begin at 2200.
    list.second_start_index = list.start_index + main;
    cur->vertex_count += vertices;
    cur->index_count += indices;
  }

  // Drop a last record that holds no indices.
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 2; ++n)
      for (int s = 0; s < 9; ++s) {
        ModelVertexBufferRecord* last = base->chain_last[k][n][s];
        if (last == nullptr || last->index_count != 0) continue;
        // Lists that contributed vertices but no indices may still point at this record, so they
        // are detached before it is freed.
        for (int i = 0; i < base->triangle_list_count; ++i)
          if (base->triangle_lists[i].buffer == last) base->triangle_lists[i].buffer = nullptr;
        base->chain_last[k][n][s] = last->prev;
        if (last->prev != nullptr) last->prev->next = nullptr;
        else base->chain_first[k][n][s] = nullptr;
        ZIDIV_FREE(last);
        --base->chain_count[k][n][s];
        --base->vertex_buffer_total;
      }
  return 0;
}

void MV1_FreeBufferRecords(ModelBaseHandleData* base, void (*release)(ModelVertexBufferRecord* record, int async),
                           int async) {
  // The visitor may free the record because the iteration reads its next link before calling. The
  // release callback runs first, while the record and its copies still exist.
  MV1_ForEachBufferRecord(base, [&](ModelChainSlot, ModelVertexBufferRecord* r) {
    if (release != nullptr) release(r, async);
    if (r->vertex_copy != nullptr) ZIDIV_FREE(r->vertex_copy);
    if (r->index_copy != nullptr) ZIDIV_FREE(r->index_copy);
    ZIDIV_FREE(r);
  });
  ClearChains(base);
  ClearListBuffers(base);
}

// Raises each copy's indices to its own vertices: with 100 vertices, index 5 becomes 205 in copy
// 2. The cast to 16 bits loses nothing only because packed lists over 65536 vertices were refused
// earlier.
void MV1_CopyListIndices(uint16_t* out, const uint16_t* in, int count, int copies, int vertex_count) {
  for (int copy = 0; copy < copies; ++copy)
    for (int i = 0; i < count; ++i) *out++ = static_cast<uint16_t>(in[i] + copy * vertex_count);
}

void MV1_FinishBaseBuffers(ModelBaseHandleData* base, void (*finish)(ModelVertexBufferRecord* record, int async),
                           int async) {
  MV1_ForEachBufferRecord(base, [finish, async](ModelChainSlot, ModelVertexBufferRecord* r) {
    // The callback has to dispose of the two copies itself; the pointers are cleared next without
    // being freed here.
    finish(r, async);
    r->vertex_copy = nullptr;
    r->index_copy = nullptr;
  });
  base->vertex_buffers_done = 1;
  MV1_ForModelsOfBase(base, [](HandleValue model, int a) { MV1_SetupShapeVertexBuffersPlatform(model, a); }, async);
}

int MV1_ReleaseBaseBuffers(HandleValue model_base, void (*release)(ModelVertexBufferRecord* record, int async)) {
  ModelBaseHandleData* base = GetModelBaseData(model_base);
  if (base == nullptr) return -1;
  // Makes a repeated release harmless: once the flag is cleared, a second call returns 0 without
  // touching anything.
  if (base->vertex_buffers_done == 0) return 0;
  MV1_FreeBufferRecords(base, release, 0);
  base->vertex_buffers_done = 0;
  MV1_ForModelsOfBase(base, [](HandleValue model, int) { MV1_ReleaseModelBuffersPlatform(model); }, 0);
  return 0;
}

void MV1_ForModelsOfBase(const ModelBaseHandleData* base, void (*fn)(HandleValue model, int value), int value) {
  HandleManager* manager = GetHandleManager(HandleType::Model);
  if (manager == nullptr || manager->initialised == 0 || manager->count <= 0) return;
  // The slot range can contain gaps, hence the null test. Models still loading are passed over, so
  // the callback never sees a half-loaded one.
  for (int slot = manager->lowest; slot <= manager->highest; ++slot) {
    auto* model = reinterpret_cast<ModelHandleData*>(manager->slots[slot]);
    if (model == nullptr || model->base != base || IsHandleAsyncLoading(model->header.handle) != 0) continue;
    fn(model->header.handle, value);
  }
}

namespace {

// A processor-skinned record: position, 4 bytes, normal, 4 bytes, then (matrix, weight) pairs.
struct Influence {
  int32_t matrix;
  float weight;
};

// Builds one blended 3x4 matrix per vertex and applies it to position and normal. The frame's
// matrix pointers are cast to Matrix unchecked, so the type chosen by the caller must match what
// the table holds.
template <typename Real, typename Matrix>
void SkinVertices(const ModelBaseFrame* base_frame, const ModelBaseTriangleList* list, const ModelFrame* frame,
                  const float* shaped, uint8_t* out, int stride) {
  // Without a base frame the table counts as empty, so every lookup gives null and the vertices
  // come out as zeros.
  const int table = base_frame != nullptr ? base_frame->skinning_matrix_count : 0;
  auto matrix = [&](int32_t index) -> const Matrix* {
    if (index < 0 || index >= table || frame->matrix_pointers == nullptr) return nullptr;
    return static_cast<const Matrix*>(frame->matrix_pointers[index]);
  };
  // Four- and eight-bone lists: a bone byte indexes the list's matrix numbers, gathered once.
  const Matrix* listed[kModelMaxListMatrices] = {};
  if (list->type != kModelListProcessor)
    for (int k = 0; k < list->matrix_count && k < kModelMaxListMatrices; ++k) listed[k] = matrix(list->matrix_numbers[k]);
  auto bone = [&](uint8_t b) -> const Matrix* { return b < list->matrix_count && b < kModelMaxListMatrices ? listed[b] : nullptr; };

  const uint8_t* records = MV1_ListVertexRecords(*list);
  const bool processor = list->type == kModelListProcessor;
  const bool eight = list->type == kModelListEightBone;
  // Four-bone records hold weights at 0, position at 16, normal at 32 and bones at 44. Eight-bone
  // records hold weights at 0, normal at 32, bones at 44, position at 48 and further bones at 60.
  const int record_size = processor ? list->processor_vertex_size : eight ? 64 : 48;
  const int influence_limit = processor ? list->max_influences : eight ? 8 : 4;
  for (int i = 0; i < list->vertex_count; ++i) {
    const uint8_t* r = records + static_cast<size_t>(i) * record_size;
    // Influence k of the vertex: false past the last one.
    auto influence = [&](int k, const Matrix** to, float* weight) {
      if (k >= influence_limit) return false;
      if (processor) {
        Influence in;
        std::memcpy(&in, r + 32 + 8 * static_cast<size_t>(k), sizeof in);
        // Only a later pair can end the list. A first pair of -1 yields a null matrix and the
        // pairs after it are still read.
        if (k > 0 && in.matrix == -1) return false;
        *to = matrix(in.matrix);
        *weight = in.weight;
      } else {
        *to = bone(r[k < 4 ? 44 + k : 56 + k]);
        // Weights are contiguous although bone bytes are split: influence 5 has its weight at byte
        // 20 and its bone at byte 61.
        std::memcpy(weight, r + 4 * k, 4);
      }
      return true;
    };
    const float* position =
        shaped != nullptr ? shaped + 3 * i : reinterpret_cast<const float*>(r + (processor ? 0 : eight ? 48 : 16));
    // The normal comes from the record even when shaped positions are given.
    const float* normal = reinterpret_cast<const float*>(r + (processor ? 16 : 32));
    Real m[3][4] = {};
    const Matrix* first = nullptr;
    float first_weight = 0.0f;
    // An exact weight of 1 copies the matrix and ignores any further influences.
    if (influence(0, &first, &first_weight) && first != nullptr && first_weight == 1.0f) {
      for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) m[row][col] = static_cast<Real>(first->m[row][col]);
    } else {
      const Matrix* s = nullptr;
      float weight = 0.0f;
      for (int k = 0; influence(k, &s, &weight); ++k) {
        if (k > 0 && weight == 0.0f) continue;
        if (s == nullptr) continue;  // outside the frame's matrices: no influence
        const Real w = static_cast<Real>(weight);
        // The sum is not divided by the total weight. If two influences weigh 0.5 and one has no
        // matrix, the result is scaled by half.
        for (int row = 0; row < 3; ++row)
          for (int col = 0; col < 4; ++col) m[row][col] += w * static_cast<Real>(s->m[row][col]);
      }
    }
    float result[6];
    for (int row = 0; row < 3; ++row) {
      result[row] = static_cast<float>(m[row][0] * position[0] + m[row][1] * position[1] + m[row][2] * position[2] +
                                       m[row][3]);
      // The normal leaves out the translation column, since it is a direction.
      result[3 + row] = static_cast<float>(m[row][0] * normal[0] + m[row][1] * normal[1] + m[row][2] * normal[2]);
    }
    // Writes 24 bytes per vertex and leaves the rest of the stride alone, so the stride must be at
    // least 24.
    std::memcpy(out + static_cast<size_t>(i) * stride, result, sizeof result);
  }
}

}  // namespace

bool MV1_SkinListVertices(const ModelBaseFrame* base_frame, const ModelBaseTriangleList* list, const ModelFrame* frame,
                          const float* shaped, uint8_t* out, int stride) {
  if (list->type != kModelListFourBone && list->type != kModelListEightBone && list->type != kModelListProcessor)
    return false;
  // The mode selects both the arithmetic and the type the matrix pointers are read as; the output
  // is floats either way.
  if (GetModelDrawSettings().double_matrix_mode != 0)
    SkinVertices<double, Matrix4x3D>(base_frame, list, frame, shaped, out, stride);
  else
    SkinVertices<float, Matrix4x3F>(base_frame, list, frame, shaped, out, stride);
  return true;
}

}  // namespace ZiDiv
