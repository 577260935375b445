#pragma once
// Test-made model records: the player never loads a model, so the tests fill a ModelBase and its
// Models through the handle layer, as a loader would, to reach the drawing front and the delete
// walks. The arrays a loader would keep in its source block live in the builder; the blocks the
// layer frees are tracked blocks.
#include <cstring>
#include <string>
#include <deque>
#include <vector>

#include "media/core/memory.h"
#include "media/graphics/graphics_state.h"
#include "media/model/model_layer.h"

namespace model_fixture {

using namespace ZiDiv;

// The graphics state of a started device (api 2 or 1) or of the software renderer (0).
inline void UseGraphicsApi(int api) {
  GraphicsSystemState& s = GetGraphicsSystemState();
  s.api_type = api;
  s.device_in_use = api != kGraphicsApiSoftware ? 1 : 0;
}

struct MeshShape {
  int material = 0;
  int blend_mode = 1;
  int blend_param = 255;
  float diffuse_alpha = 1.0f;
  float opacity = 1.0f;
  bool draw_last = false;
  bool visible = true;
};

struct FrameShape {
  int parent = -1;
  std::vector<MeshShape> meshes;
  bool visible = true;
};

// One ModelBase and the Models made from it. Every node has its own change bit (node 0 the
// Model's root); all bits start set, so the first draw computes every draw value.
class ModelBuilder {
 public:
  ModelBuilder(std::vector<FrameShape> frames, int material_count) : shapes_(std::move(frames)) {
    materials_.resize(static_cast<size_t>(material_count > 0 ? material_count : 1));
    for (const FrameShape& f : shapes_) mesh_count_ += static_cast<int>(f.meshes.size());
    base_frames_.resize(shapes_.size());
    base_meshes_.resize(static_cast<size_t>(mesh_count_));
    int mesh = 0;
    for (size_t i = 0; i < shapes_.size(); ++i) {
      ModelBaseFrame& f = base_frames_[i];
      f.mesh_count = static_cast<int>(shapes_[i].meshes.size());
      for (int axis = 0; axis < 3; ++axis) {
        f.box_min[axis] = -1.0f;
        f.box_max[axis] = 1.0f;
      }
      for (const MeshShape& m : shapes_[i].meshes) base_meshes_[static_cast<size_t>(mesh++)].draw_last = m.draw_last ? 1 : 0;
    }
  }

  ModelBuilder(const ModelBuilder&) = delete;
  ModelBuilder& operator=(const ModelBuilder&) = delete;
  // The records point into the builder: whatever is still alive goes with it.
  ~ModelBuilder() {
    for (HandleValue model : models_)
      if (GetModelData(model) != nullptr) DeleteHandle(model);
    for (int guard = 0; guard < 64 && GetModelBaseData(base_handle_) == base_ && base_ != nullptr; ++guard)
      DeleteHandle(base_handle_);
  }

  // A new ModelBase handle holding `references` references (one more for each Model made).
  HandleValue CreateBase(int references = 1) {
    base_handle_ = CreateHandle(HandleType::ModelBase, 0, -1);
    base_ = GetModelBaseData(base_handle_);
    if (base_ == nullptr) return -1;
    base_->source = ZIDIV_ALLOC(16);
    base_->reference_count = references;
    base_->frame_count = static_cast<int>(base_frames_.size());
    base_->frames = base_frames_.data();
    base_->materials = materials_.data();
    base_->mesh_count = mesh_count_;
    base_->meshes = base_meshes_.data();
    return base_handle_;
  }

  // A new Model of the base, linked into its list and holding one more reference on it.
  HandleValue CreateModel() {
    const HandleValue handle = CreateHandle(HandleType::Model, 0, -1);
    ModelHandleData* model = GetModelData(handle);
    if (model == nullptr) return -1;
    models_.push_back(handle);
    Instance& in = instances_.emplace_back();
    const int nodes = 1 + static_cast<int>(shapes_.size()) + mesh_count_;
    in.words.assign(static_cast<size_t>(nodes / 32 + 1), 0);
    in.infos.resize(static_cast<size_t>(nodes));
    in.frames.resize(shapes_.size());
    in.meshes.resize(static_cast<size_t>(mesh_count_));
    in.materials.resize(static_cast<size_t>(mesh_count_));
    model->source = ZIDIV_ALLOC(16);
    model->base = base_;
    model->base_handle = base_handle_;
    model->change_words = in.words.data();
    model->change_word_bytes = static_cast<int>(in.words.size() * 4);
    model->frames = in.frames.data();
    model->meshes = in.meshes.data();
    model->root_draw.visible = 1;
    model->root_draw.opacity = 1.0f;
    int mesh = 0;
    for (size_t i = 0; i < shapes_.size(); ++i) {
      ModelFrame& f = in.frames[i];
      f.model = model;
      f.base = &base_frames_[i];
      if (shapes_[i].parent >= 0) {
        ModelFrame& parent = in.frames[static_cast<size_t>(shapes_[i].parent)];
        f.parent = &parent;
        // Children are kept in order: append after the last sibling.
        ModelFrame** link = &parent.first_child;
        while (*link != nullptr) link = &(*link)->next_sibling;
        *link = &f;
      } else if (i > 0) {
        ModelFrame* top = &in.frames[0];
        while (top->next_sibling != nullptr) top = top->next_sibling;
        if (top != &f) top->next_sibling = &f;
      }
      for (int r = 0; r < 3; ++r) f.matrix.f.m[r][r] = 1.0f;
      f.change = Ref(in, 1 + static_cast<int>(i));
      f.draw.visible = shapes_[i].visible ? 1 : 0;
      f.draw.opacity = 1.0f;
      f.meshes = in.meshes.empty() ? nullptr : in.meshes.data() + mesh;
      for (const MeshShape& shape : shapes_[i].meshes) {
        ModelMesh& m = in.meshes[static_cast<size_t>(mesh)];
        ModelMaterial& material = in.materials[static_cast<size_t>(mesh)];
        material.base = &materials_[static_cast<size_t>(shape.material)];
        material.diffuse_alpha = shape.diffuse_alpha;
        material.blend_mode = shape.blend_mode;
        material.blend_param = shape.blend_param;
        m.frame = &f;
        m.base = &base_meshes_[static_cast<size_t>(mesh)];
        m.material = &material;
        m.change = Ref(in, 1 + static_cast<int>(shapes_.size()) + mesh);
        m.draw.visible = shape.visible ? 1 : 0;
        m.draw.opacity = shape.opacity;
        m.blend_mode = -1;
        m.blend_param = -1;
        ++mesh;
      }
    }
    for (uint32_t& word : in.words) word = ~0u;
    model->prev = base_->last_model;
    if (base_->last_model != nullptr) base_->last_model->next = model;
    if (base_->first_model == nullptr) base_->first_model = model;
    base_->last_model = model;
    ++base_->model_count;
    ++base_->reference_count;
    return handle;
  }

  ModelBaseHandleData* base() const { return base_; }
  HandleValue base_handle() const { return base_handle_; }
  int mesh_count() const { return mesh_count_; }

 private:
  struct Instance {
    std::vector<uint32_t> words;
    std::vector<ChangeFlagInfo> infos;
    std::vector<ModelFrame> frames;
    std::vector<ModelMesh> meshes;
    std::vector<ModelMaterial> materials;
  };

  static ChangeFlagRef Ref(Instance& in, int node) {
    ChangeFlagInfo& info = in.infos[static_cast<size_t>(node)];
    info = {nullptr, 1, 1u << (node % 32)};
    return {&info, &in.words[static_cast<size_t>(node / 32)]};
  }

  std::vector<FrameShape> shapes_;
  std::vector<ModelBaseMaterial> materials_;
  std::vector<ModelBaseFrame> base_frames_;
  std::vector<ModelBaseMesh> base_meshes_;
  std::deque<Instance> instances_;
  std::vector<HandleValue> models_;
  int mesh_count_ = 0;
  HandleValue base_handle_ = -1;
  ModelBaseHandleData* base_ = nullptr;
};

// A back end that records what the dispatch hands it.
struct RecordingBackend {
  static std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
  }
  static std::vector<ModelMesh*>& Meshes() {
    static std::vector<ModelMesh*> meshes;
    return meshes;
  }
  static ModelBackend Table() {
    ModelBackend t{};
    t.begin_model_draw = [](ModelHandleData*) { Calls().push_back("begin"); return 0; };
    t.draw_mesh = [](ModelMesh* mesh, int list) {
      Calls().push_back("mesh " + std::to_string(list));
      Meshes().push_back(mesh);
    };
    t.end_model_draw = [] { Calls().push_back("end"); return 0; };
    t.setup_model = [](HandleValue) { Calls().push_back("setup_model"); return 0; };
    t.setup_vertex_buffers = [](HandleValue, int kept, int async) {
      Calls().push_back("setup_vertex_buffers " + std::to_string(kept) + " " + std::to_string(async));
      return 0;
    };
    t.setup_shape_vertex_buffers = [](HandleValue, int) { Calls().push_back("setup_shape_vertex_buffers"); return 0; };
    t.delete_model_base = [](ModelBaseHandleData*) { Calls().push_back("delete_model_base"); return 0; };
    t.release_triangle_list = [](ModelBaseTriangleList*) { Calls().push_back("release_triangle_list"); return 0; };
    t.release_model_base_buffers = [](HandleValue) { Calls().push_back("release_model_base_buffers"); return 0; };
    t.release_model_buffers = [](HandleValue) { Calls().push_back("release_model_buffers"); return 0; };
    t.shutdown = [] { Calls().push_back("shutdown"); return 0; };
    return t;
  }
  static void Clear() {
    Calls().clear();
    Meshes().clear();
  }
};

}  // namespace model_fixture
