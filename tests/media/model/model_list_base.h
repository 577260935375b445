/*
 * Turns each row of a shape table into vertex data, skinning records and index arrays, then links
 * them through raw pointers into a mesh and its triangle list. The arrays belong to the object's
 * own containers, and the base handle's record only points at them, so the object must outlive
 * every use of the handle. All the work happens in the constructor; the destructor gives the
 * handle back while the arrays still exist.
 */
#pragma once
// A test-made ModelBase whose meshes hold one triangle list each, described by a table row.
#include <cstring>
#include <deque>
#include <vector>

#include "media/core/memory.h"
#include "media/model/model_layer.h"

namespace model_fixture {

using namespace ZiDiv;

// One list as a test describes it.
struct ListShape {
  int16_t type = kModelListRigid;
  // Must be above zero when either index count is, because indices are taken modulo this number.
  int vertices = 3;
  int main_indices = 3;
  int second_indices = 0;
  int pack = 1;
  int matrices = 1;
  uint8_t bone = 0;       // every bone index byte of a skinned record
  bool normal_map = false;
  int texcoords = 1;
};

// A ModelBase whose meshes hold one list each; vertex k sits at (k, 2k, 3k).
class ListBase {
 public:
  ListBase(const std::vector<ListShape>& shapes, bool packed) {
    const size_t n = shapes.size();
    // Both vectors get their full size before the loop, since meshes and lists store each other's
    // addresses and later growth would leave those dangling.
    meshes_.resize(n);
    lists_.resize(n);
    materials_[1].normal_map = 1;
    frame_.normals = normals_;
    // Gives normal (1, 2, 3), tangent (4, 5, 6) and binormal (7, 8, 9), so a swapped vector or
    // component shows.
    for (int i = 0; i < 3; ++i) {
      normals_[0].normal[i] = static_cast<float>(i + 1);
      normals_[0].tangent[i] = static_cast<float>(i + 4);
      normals_[0].binormal[i] = static_cast<float>(i + 7);
    }
    for (size_t i = 0; i < n; ++i) {
      const ListShape& s = shapes[i];
      ModelBaseMesh& m = meshes_[i];
      ModelBaseTriangleList& l = lists_[i];
      auto& mv = mesh_vertices_.emplace_back(static_cast<size_t>(s.vertices));
      for (int k = 0; k < s.vertices; ++k) {
        mv[static_cast<size_t>(k)].diffuse[0] = 10;
        mv[static_cast<size_t>(k)].diffuse[2] = 30;
        mv[static_cast<size_t>(k)].diffuse[3] = 40;
        mv[static_cast<size_t>(k)].uv0[0] = 0.25f;
        mv[static_cast<size_t>(k)].uv0[1] = 0.5f;
        mv[static_cast<size_t>(k)].uv1[0] = 0.75f;
        mv[static_cast<size_t>(k)].uv1[1] = 1.0f;
      }
      auto& vi = vertex_indices_.emplace_back(static_cast<size_t>(s.vertices));
      for (int k = 0; k < s.vertices; ++k) vi[static_cast<size_t>(k)] = static_cast<uint32_t>(k);
      const int record = s.type == kModelListFourBone ? 48 : s.type == kModelListEightBone ? 64 : 32;
      // The 16 spare bytes leave room to move the first record up to a 16-byte boundary: an
      // address ending in 8 moves up by 8.
      auto& rec = records_.emplace_back(static_cast<size_t>(s.vertices) * record + 16, 0);
      uint8_t* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(rec.data()) + 15) & ~uintptr_t{15});
      for (int k = 0; k < s.vertices; ++k) {
        uint8_t* v = at + static_cast<size_t>(k) * record;
        const float p[3] = {static_cast<float>(k), static_cast<float>(2 * k), static_cast<float>(3 * k)};
        const float w[4] = {1.0f, 0, 0, 0};
        // Four-bone records hold weights at 0, position at 16 and bone bytes at 44; eight-bone
        // ones move the position to 48 and add four more bone bytes at 60.
        const size_t position = s.type == kModelListFourBone ? 16 : s.type == kModelListEightBone ? 48 : 0;
        std::memcpy(v + position, p, sizeof p);
        if (s.type == kModelListFourBone || s.type == kModelListEightBone) {
          std::memcpy(v, w, sizeof w);
          std::memset(v + 44, s.bone, 4);
          if (s.type == kModelListEightBone) std::memset(v + 60, s.bone, 4);
        }
      }
      auto& main = indices_.emplace_back(static_cast<size_t>(s.main_indices));
      // Indices wrap round the vertices: 5 indices over 3 vertices give 0, 1, 2, 0, 1.
      for (int k = 0; k < s.main_indices; ++k) main[static_cast<size_t>(k)] = static_cast<uint16_t>(k % s.vertices);
      auto& second = indices_.emplace_back(static_cast<size_t>(s.second_indices));
      for (int k = 0; k < s.second_indices; ++k) second[static_cast<size_t>(k)] = static_cast<uint16_t>(k % s.vertices);
      m.frame = &frame_;
      m.material = &materials_[s.normal_map ? 1 : 0];
      m.list_count = 1;
      m.lists = &l;
      m.texcoord_count = s.texcoords;
      m.vertex_count = s.vertices;
      m.vertex_size = sizeof(ModelMeshVertex);
      m.vertices = mv.data();
      l.mesh = &m;
      l.type = s.type;
      l.processor_vertex_size = 32;
      l.vertex_count = s.vertices;
      l.matrix_count = s.matrices;
      l.mesh_vertex_indices = vi.data();
      l.vertex_records = rec.data();
      // The count narrows to 16 bits, so a shape can ask for at most 65535 indices.
      l.main_index_count = static_cast<uint16_t>(s.main_indices);
      l.main_indices = main.data();
      l.second_index_count = static_cast<uint16_t>(s.second_indices);
      l.second_indices = second.data();
      l.pack_count = s.pack;
    }
    handle_ = CreateHandle(HandleType::ModelBase, 0, -1);
    base_ = GetModelBaseData(handle_);
    // On failure base() stays null, which a test can check.
    if (base_ == nullptr) return;
    base_->source = ZIDIV_ALLOC(16);
    base_->reference_count = 1;
    base_->pack = packed ? 1 : 0;
    base_->mesh_count = static_cast<int>(n);
    base_->meshes = meshes_.data();
    base_->triangle_list_count = static_cast<int>(n);
    base_->triangle_lists = lists_.data();
  }
  ~ListBase() {
    // Deletes only if the handle still leads to the same record, so a test may delete it first.
    if (GetModelBaseData(handle_) == base_ && base_ != nullptr) DeleteHandle(handle_);
  }
  HandleValue handle() const { return handle_; }
  ModelBaseHandleData* base() const { return base_; }
  ModelBaseTriangleList& list(int i) { return lists_[static_cast<size_t>(i)]; }

 private:
  HandleValue handle_ = -1;
  ModelBaseHandleData* base_ = nullptr;
  ModelBaseFrame frame_{};
  ModelNormalElement normals_[1]{};
  ModelBaseMaterial materials_[2]{};
  std::vector<ModelBaseMesh> meshes_;
  std::vector<ModelBaseTriangleList> lists_;
  std::deque<std::vector<ModelMeshVertex>> mesh_vertices_;
  std::deque<std::vector<uint32_t>> vertex_indices_;
  std::deque<std::vector<uint8_t>> records_;
  // Takes two entries per shape; a deque keeps the reference to the first valid while the second
  // is added.
  std::deque<std::vector<uint16_t>> indices_;
};

}  // namespace model_fixture
