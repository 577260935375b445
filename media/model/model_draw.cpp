// The drawing front of the model layer: the pending-draw mark and its flush, the draw of one
// Model (draw values, culling, mesh ordering, dispatch of each mesh), the semi-transparency of
// a mesh and the propagation of draw values through the frame tree.
#include <cstring>
#include <vector>

#include "media/core/memory.h"
#include "media/core/vector_math.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/model/model_layer.h"
#include "media/movie/movie.h"
#include "media/model/model_state.h"
#include "media/model/model_draw_shared.h"

namespace ZiDiv {

namespace model_draw_detail {

// Draws one Model at a time, either directly or through a single pending slot that is flushed when
// another Model takes its place. A draw brings stale frame and mesh values up to date, drops what
// is hidden or out of view, sorts the remaining meshes into up to three lists and hands them to
// the back end between a begin and an end call. Visibility, opacity and colour scales flow from
// the Model's root through its frames to the meshes; change bits mark where the stored results are
// out of date. The layer state, the settings and the walk stack are shared globals, so the code
// serves one draw at a time.
ModelLayerState g_state{};
ModelDrawSettings g_settings{};
// The explicit stack of the frame walk: it grows with the deepest tree walked.
struct WalkEntry {
  ModelFrame* frame;
  // Tells the walk whether to go on to the frame's next sibling. It is false for a walk that
  // starts at a single changed frame, whose siblings must stay untouched.
  bool siblings;
};
// Emptied at the start of each walk but never shrunk, so later walks reuse its storage.
std::vector<WalkEntry> g_walk;

// Tests the own bit in the first word only. A reference without info or word counts as unchanged.
bool IsChanged(const ChangeFlagRef& ref) {
  return ref.info != nullptr && ref.word != nullptr && (*ref.word & ref.info->own_bit) != 0;
}

// What a node takes from the level above. The scales are a pointer into the parent's record, not a
// copy, so a value of this type must not outlive that record.
struct ParentValues {
  uint8_t visible;
  uint8_t scale_set;
  const float (*scales)[4];
  float opacity;
};

// The root has nothing above it, so its own values serve directly; its effective fields are not
// read.
ParentValues RootValues(const ModelDrawValues& root) {
  return {root.visible, root.color_scale_set, root.color_scales, root.opacity};
}

// Reads the results already combined for this node, so the node must have been computed before its
// children use them.
ParentValues EffectiveValues(const ModelDrawValues& node) {
  return {node.effective_visible, node.effective_scale_set, node.effective_scales, node.effective_opacity};
}

// Opacity and scales multiply down the tree: 0.5 under a parent of 0.5 gives 0.25. Visibility
// needs both levels. When neither level sets scales, effective_scales keeps its old contents, so
// readers must check effective_scale_set first.
void ComputeDrawValues(ModelDrawValues& node, const ParentValues& parent) {
  if (parent.scale_set == 0) {
    if (node.color_scale_set != 0) std::memcpy(node.effective_scales, node.color_scales, sizeof(node.color_scales));
    node.effective_scale_set = node.color_scale_set;
  } else if (node.color_scale_set == 0) {
    std::memcpy(node.effective_scales, parent.scales, sizeof(node.effective_scales));
    node.effective_scale_set = 1;
  } else {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) node.effective_scales[i][j] = node.color_scales[i][j] * parent.scales[i][j];
    node.effective_scale_set = 1;
  }
  node.effective_opacity = node.opacity * parent.opacity;
  node.effective_visible = (node.visible != 0 && parent.visible != 0) ? 1 : 0;
}

// Computes the frame before its meshes, because they take the frame's fresh effective values. Each
// mesh's semi-transparency is marked undecided, since it depends on the opacity and scales just
// replaced.
void ComputeFrame(ModelFrame* frame) {
  const ParentValues parent =
      frame->parent != nullptr ? EffectiveValues(frame->parent->draw) : RootValues(frame->model->root_draw);
  ComputeDrawValues(frame->draw, parent);
  frame->recomputed_flag = 0;
  const int mesh_count = frame->base != nullptr ? frame->base->mesh_count : 0;
  for (int i = 0; i < mesh_count; ++i) {
    ModelMesh& mesh = frame->meshes[i];
    ComputeDrawValues(mesh.draw, EffectiveValues(frame->draw));
    mesh.semi_transparent_decided = 0;
  }
}

// One of the eight corners of a box, in the fixed order the culling test takes them.
void BoxCorner(const ModelBaseFrame& base, int corner, double out[3]) {
  static const int kPick[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                  {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
  for (int axis = 0; axis < 3; ++axis)
    out[axis] = kPick[corner][axis] != 0 ? base.box_max[axis] : base.box_min[axis];
}

// Transforms the box corners by the frame's matrix, with the translation in the fourth column, and
// culls only when the test returns exactly 1. The matrix is read as double or float according to
// double_matrix_mode, so the stored matrix must match that mode.
bool FrameOutsideView(const ModelFrame& frame) {
  VectorF corners[8];
  for (int c = 0; c < 8; ++c) {
    double p[3];
    BoxCorner(*frame.base, c, p);
    float out[3];
    for (int r = 0; r < 3; ++r) {
      if (g_settings.double_matrix_mode != 0) {
        const double* m = frame.matrix.d.m[r];
        out[r] = static_cast<float>(m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3]);
      } else {
        const float* m = frame.matrix.f.m[r];
        const float x = static_cast<float>(p[0]), y = static_cast<float>(p[1]), z = static_cast<float>(p[2]);
        out[r] = m[0] * x + m[1] * y + m[2] * z + m[3];
      }
    }
    corners[c] = {out[0], out[1], out[2]};
  }
  return IsBoxOutsideView(corners) == 1;
}

// The index is a pointer difference, valid only while the mesh's material points into this base's
// own materials array.
int MaterialNumber(const ModelBaseHandleData* base, const ModelMesh* mesh) {
  return static_cast<int>(mesh->material->base - base->materials);
}

}  // namespace model_draw_detail

using namespace model_draw_detail;

ModelLayerState& GetModelLayerState() { return g_state; }
ModelDrawSettings& GetModelDrawSettings() { return g_settings; }
int GetModelDrawListCapacity() { return g_state.draw_list_capacity; }

// Replacing a pending Model draws the earlier one first, which keeps the draw order. Passing null
// drops the pending Model without drawing it.
void MV1_SetPendingDraw(ModelHandleData* model) {
  if (g_state.pending_draw != nullptr && model != nullptr) MV1_FlushPendingDraw();
  g_state.pending_draw = model;
  ModelPendingDrawFlag = model != nullptr ? 1 : 0;
}

ModelHandleData* MV1_GetPendingDraw() { return g_state.pending_draw; }

int MV1_FlushPendingDraw() {
  ModelHandleData* model = g_state.pending_draw;
  if (model == nullptr) return 0;
  // The slot and the flag are cleared before the draw, so a flush reached from inside it finds
  // nothing pending and cannot recurse.
  g_state.pending_draw = nullptr;
  ModelPendingDrawFlag = 0;
  return MV1_DrawModel(model);
}

// A set own bit is taken to mean that the whole mask is already set, so the words are not touched
// again. With masks, one call marks every bit they cover; without them only the own bit is set.
void MV1_SetChangeFlags(const ChangeFlagRef* ref) {
  if (IsChanged(*ref)) return;
  const ChangeFlagInfo* info = ref->info;
  if (info->masks == nullptr) {
    *ref->word |= info->own_bit;
    return;
  }
  for (int i = 0; i < info->word_count; ++i) ref->word[i] |= info->masks[i];
}

void MV1_ClearChangeFlags(const ChangeFlagRef* ref) {
  const ChangeFlagInfo* info = ref->info;
  if (info->masks == nullptr) {
    *ref->word &= ~info->own_bit;
    return;
  }
  for (int i = 0; i < info->word_count; ++i) ref->word[i] &= ~info->masks[i];
}

// Brings a frame, or a mesh through its frame, up to date. If the frame is stale, a walk
// recomputes it together with its meshes and everything below; if only the mesh is stale, the mesh
// alone is recomputed from the frame's current values. With both arguments null nothing happens.
void MV1_UpdateDrawValues(ModelFrame* frame, ModelMesh* mesh) {
  if (frame == nullptr) {
    if (mesh == nullptr) return;
    frame = mesh->frame;
  }
  if (IsChanged(frame->change)) {
    ModelHandleData* model = frame->model;
    ModelFrame* start = nullptr;
    bool siblings = false;
    // Bit 0 of the first word stands for the whole Model: all change words are wiped and the walk
    // starts at the first frame, including siblings, so that the other top-level frames are
    // reached too.
    if (model->change_words != nullptr && model->change_word_bytes >= 4 && (model->change_words[0] & 1u) != 0) {
      std::memset(model->change_words, 0, static_cast<size_t>(model->change_word_bytes));
      start = model->frames;
      siblings = true;
    } else {
      // Climbs while the parent is changed as well, because a child computed from a stale parent
      // would be wrong. If A, its child B and B's child C are all marked, a request for C starts
      // at A.
      start = frame;
      while (start->parent != nullptr && IsChanged(start->parent->change)) start = start->parent;
      MV1_ClearChangeFlags(&start->change);
    }
    // The stack grows with the tree, so a deep chain of frames is walked whole.
    g_walk.clear();
    g_walk.push_back({start, siblings});
    while (!g_walk.empty()) {
      const WalkEntry entry = g_walk.back();
      g_walk.pop_back();
      ComputeFrame(entry.frame);
      // The sibling is pushed before the child, so the child is popped first. Either way a parent
      // is computed before its children, which the inheritance relies on.
      if (entry.siblings && entry.frame->next_sibling != nullptr) g_walk.push_back({entry.frame->next_sibling, true});
      if (entry.frame->first_child != nullptr) g_walk.push_back({entry.frame->first_child, true});
    }
  } else if (mesh != nullptr) {
    ComputeDrawValues(mesh->draw, EffectiveValues(frame->draw));
    if (mesh->change.info != nullptr && mesh->change.word != nullptr) *mesh->change.word &= ~mesh->change.info->own_bit;
    mesh->semi_transparent_decided = 0;
  }
}

// Returns -1 for a bad handle or number, otherwise 1 or 0. The answer is stored in the mesh and
// reused until its draw values are next recomputed.
int MV1_IsMeshSemiTransparent(HandleValue handle, int number) {
  if (g_state.started == 0) return -1;
  ModelHandleData* model = GetModelData(handle);
  if (model == nullptr || model->base == nullptr) return -1;
  if (number < 0 || number >= model->base->mesh_count) return -1;
  ModelMesh& mesh = model->meshes[number];
  if (IsChanged(mesh.change)) MV1_UpdateDrawValues(nullptr, &mesh);
  if (mesh.semi_transparent_decided != 0) return mesh.semi_transparent;
  // Semi-transparent is the default; 0 needs every test below to pass.
  int result = 1;
  const ModelMaterial& material = *mesh.material;
  const int blend_mode = mesh.blend_mode != -1 ? mesh.blend_mode : material.blend_mode;
  const int blend_param = mesh.blend_param != -1 ? mesh.blend_param : material.blend_param;
  bool opaque = blend_mode == 1 && blend_param == 255;
  if (opaque) {
    if (mesh.base->use_vertex_diffuse == 0) {
      // The alpha and its scale must each be exactly 1. An alpha of 0.5 scaled by 2 still counts
      // as semi-transparent, although the product is 1.
      opaque = material.diffuse_alpha == 1.0f &&
               (mesh.draw.effective_scale_set == 0 || mesh.draw.effective_scales[0][3] == 1.0f);
    } else {
      opaque = mesh.base->vertex_alpha == 0;
    }
  }
  if (opaque && mesh.draw.effective_opacity == 1.0f) {
    int alpha = 0;
    // A texture number outside the Model's textures names no texture, and so no alpha.
    if (material.texture_count > 0 && model->textures != nullptr && material.first_texture >= 0 &&
        material.first_texture < model->base->texture_count) {
      // The first source present decides alone, in the order user graph, own texture, second
      // image, base image. A user graph without alpha hides an alpha in the base image.
      const ModelTexture& texture = model->textures[material.first_texture];
      if (texture.user_graph_set != 0) {
        alpha = texture.user_graph_alpha;
      } else if (texture.own_texture != 0) {
        alpha = texture.own_alpha;
      } else if (texture.base != nullptr) {
        alpha = texture.base->second_image != 0 ? texture.base->second_image_alpha : texture.base->alpha;
      }
    }
    if (alpha == 0) result = 0;
  }
  mesh.semi_transparent_decided = 1;
  mesh.semi_transparent = static_cast<uint8_t>(result);
  return result;
}

int MV1_DrawModel(ModelHandleData* model) {
  if (g_state.started == 0) return -1;
  // A Model record that was never filled has no base to draw from.
  if (model == nullptr || model->base == nullptr) return -1;
  ModelBaseHandleData* base = model->base;
  // Movie textures advance a frame.
  for (int i = 0; i < base->texture_count && model->textures != nullptr; ++i) {
    const ModelTexture& texture = model->textures[i];
    if (texture.user_graph_set == 0) continue;
    GraphHandleData* graph = GetGraphData(texture.user_graph, 0);
    if (graph != nullptr && graph->image != nullptr && graph->image->movie != -1) UpdateMovieFrame(graph->image->movie, 0);
  }
  const int mesh_count = base->mesh_count;
  // One block holds three lists of mesh_count pointers, so any list could take every mesh and no
  // bounds checks are needed below. The block is kept between draws and grows only for a larger
  // Model; old contents are not copied, since each draw refills the lists.
  if (mesh_count > g_state.draw_list_capacity) {
    FreeTrackedMemory(g_state.draw_lists);
    // The block carries the model layer's own source tag in the allocation dump.
    g_state.draw_lists = static_cast<ModelMesh**>(
        AllocTrackedMemory(sizeof(ModelMesh*) * 3 * static_cast<size_t>(mesh_count), "DxModel", 459));
    if (g_state.draw_lists == nullptr) {
      // A capacity of zero makes the next draw try the allocation again instead of using the null
      // pointer.
      g_state.draw_list_capacity = 0;
      return -1;
    }
    g_state.draw_list_capacity = mesh_count;
  }
  ModelMesh** opaque = g_state.draw_lists;
  ModelMesh** semi = opaque + mesh_count;
  ModelMesh** last = semi + mesh_count;
  int opaque_count = 0, semi_count = 0, last_count = 0;
  if (base->shape_count != 0) MV1_SetupModelPlatform(model->header.handle);
  int add_red = 0, add_green = 0, add_blue = 0;
  GetAdditiveColor(&add_red, &add_green, &add_blue);
  MV1_BeginModelDrawPlatform(model);
  for (int f = 0; f < base->frame_count; ++f) {
    ModelFrame* frame = &model->frames[f];
    // A frame without meshes is skipped before its change mark is looked at; a marked descendant
    // climbs to it when it needs its values.
    if (frame->base->mesh_count < 1) continue;
    if (IsChanged(frame->change)) MV1_UpdateDrawValues(frame, nullptr);
    if (frame->draw.effective_visible == 0) continue;
    // Culling is left out for packed Models and for drawing into a shadow map.
    if (base->pack == 0 && !MV1_DrawingIntoShadowMap() && frame->base->no_culling == 0 &&
        FrameOutsideView(*frame)) {
      continue;
    }
    for (int i = 0; i < frame->base->mesh_count; ++i) {
      ModelMesh* mesh = &frame->meshes[i];
      if (IsChanged(mesh->change)) MV1_UpdateDrawValues(nullptr, mesh);
      if (mesh->draw.effective_visible == 0) continue;
      // A stable insertion sort by material number: materials 2, 0, 2, 1 come out as 0, 1, 2, 2,
      // with the two 2s in frame order. These meshes all go into the first list, and their
      // semi-transparency is not consulted.
      if (base->sort_by_material != 0) {
        const int number = MaterialNumber(base, mesh);
        int at = opaque_count;
        while (at > 0 && MaterialNumber(base, opaque[at - 1]) > number) {
          opaque[at] = opaque[at - 1];
          --at;
        }
        opaque[at] = mesh;
        ++opaque_count;
        continue;
      }
      if (mesh->semi_transparent_decided == 0)
        MV1_IsMeshSemiTransparent(model->header.handle, static_cast<int>(mesh - model->meshes));
      if (mesh->semi_transparent == 0) {
        opaque[opaque_count++] = mesh;
      } else if (mesh->base->draw_last != 0) {
        last[last_count++] = mesh;
      } else {
        semi[semi_count++] = mesh;
      }
    }
  }
  // Mode 0 draws everything, 2 only the first list and 1 only the other two. The draw_last meshes
  // follow the other semi-transparent ones.
  const int mode = g_settings.semi_transparent_draw_mode;
  if (mode == 0 || mode == 2)
    for (int i = 0; i < opaque_count; ++i) MV1_DrawMeshPlatform(opaque[i], -1);
  if (mode == 0 || mode == 1) {
    for (int i = 0; i < semi_count; ++i) MV1_DrawMeshPlatform(semi[i], -1);
    for (int i = 0; i < last_count; ++i) MV1_DrawMeshPlatform(last[i], -1);
  }
  MV1_EndModelDrawPlatform();
  // Puts back the colour read before the begin call, so a change made during the draw does not
  // outlast it.
  SetAdditiveColor(add_red, add_green, add_blue);
  model->per_draw_value = 0;
  return 0;
}

void ResetModelDrawForTest() {
  // The lists must be freed before the state is overwritten, or their only pointer would be lost.
  if (g_state.draw_lists != nullptr) FreeTrackedMemory(g_state.draw_lists);
  g_state = ModelLayerState{};
  g_settings = ModelDrawSettings{};
  ModelPendingDrawFlag = 0;
}

}  // namespace ZiDiv
