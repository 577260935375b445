// The drawing front on test-made records: the pending mark, mesh ordering, semi-transparency,
// culling, the draw values through the frame tree, the default images and the matrices.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/core/heap.h"
#include "media/core/vector_math.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/platform_dispatch.h"
#include "media/model/model_layer.h"
#include "tests/media/model/model_fixture.h"
#include "tests/support/capped_child.h"

namespace model_draw_test {

using namespace ZiDiv;
using model_fixture::FrameShape;
using model_fixture::MeshShape;
using model_fixture::ModelBuilder;
using model_fixture::RecordingBackend;
using model_fixture::UseGraphicsApi;

class ModelDraw : public testing::Test {
 protected:
  void SetUp() override {
    ResetModelLayerForTest();
    RecordingBackend::Clear();
    table_ = RecordingBackend::Table();
    SetModelBackend(kGraphicsApiDirect3D11, &table_);
    UseGraphicsApi(kGraphicsApiDirect3D11);
    ASSERT_EQ(MV1_Startup(), 0);
  }
  void TearDown() override {
    ResetModelLayerForTest();
    UseGraphicsApi(kGraphicsApiSoftware);
    // No draw area: no view volume, so nothing is culled.
    const IntRect none{0, 0, 0, 0};
    SetDrawAreaStored(&none);
    ResetTransforms();
  }
  // The positions in the Model's mesh array of the meshes the back end drew, in order.
  static std::vector<int> DrawnMeshes(const ModelHandleData* model) {
    std::vector<int> out;
    for (const ModelMesh* mesh : RecordingBackend::Meshes()) out.push_back(static_cast<int>(mesh - model->meshes));
    return out;
  }
  ModelBackend table_{};
};

TEST_F(ModelDraw, FlushWithNothingPendingDoesNothing) {
  EXPECT_EQ(MV1_FlushPendingDraw(), 0);
  EXPECT_TRUE(RecordingBackend::Calls().empty());
}

ModelDraw* g_current = nullptr;
int g_inner_flush = -5;

TEST_F(ModelDraw, TheMarkIsClearedBeforeTheDeferredDraw) {
  ModelBuilder builder({FrameShape{-1, {MeshShape{}}}}, 1);
  builder.CreateBase(0);
  ModelHandleData* model = GetModelData(builder.CreateModel());
  table_.begin_model_draw = [](ModelHandleData*) {
    g_inner_flush = MV1_FlushPendingDraw();  // reached from inside the draw: finds nothing
    return 0;
  };
  MV1_SetPendingDraw(model);
  EXPECT_EQ(ModelPendingDrawFlag, 1);
  EXPECT_EQ(MV1_FlushPendingDraw(), 0);
  EXPECT_EQ(g_inner_flush, 0);
  EXPECT_EQ(MV1_GetPendingDraw(), nullptr);
  EXPECT_EQ(ModelPendingDrawFlag, 0);
  EXPECT_EQ(RecordingBackend::Calls(), (std::vector<std::string>{"mesh -1", "end"}));
  // The graphics front end's flush reaches it too.
  InstallModelModule();
  RecordingBackend::Clear();
  MV1_SetPendingDraw(model);
  FlushPendingDrawing();
  EXPECT_EQ(RecordingBackend::Calls(), (std::vector<std::string>{"mesh -1", "end"}));
  EXPECT_EQ(MV1_GetPendingDraw(), nullptr);
}

// A second deferral does not drop the first: the model already waiting is drawn at once, and the
// new one waits for the next flush.
TEST_F(ModelDraw, ASecondDeferralDrawsTheModelAlreadyWaitingFirst) {
  ModelBuilder one({FrameShape{-1, {MeshShape{}}}}, 1);
  one.CreateBase(0);
  ModelHandleData* a = GetModelData(one.CreateModel());
  ModelBuilder two({FrameShape{-1, {MeshShape{}, MeshShape{}}}}, 1);
  two.CreateBase(0);
  ModelHandleData* b = GetModelData(two.CreateModel());
  MV1_SetPendingDraw(a);
  MV1_SetPendingDraw(b);
  EXPECT_EQ(RecordingBackend::Meshes(), std::vector<ModelMesh*>{&a->meshes[0]});
  EXPECT_EQ(MV1_GetPendingDraw(), b);
  EXPECT_EQ(ModelPendingDrawFlag, 1);
  EXPECT_EQ(MV1_FlushPendingDraw(), 0);
  EXPECT_EQ(RecordingBackend::Meshes(), (std::vector<ModelMesh*>{&a->meshes[0], &b->meshes[0], &b->meshes[1]}));
  // A Model record never filled (no base) is dropped from the flush without a draw.
  ModelHandleData unfilled{};
  MV1_SetPendingDraw(&unfilled);
  EXPECT_EQ(MV1_FlushPendingDraw(), -1);
  EXPECT_EQ(MV1_GetPendingDraw(), nullptr);
  EXPECT_EQ(RecordingBackend::Meshes().size(), 3u);
  // Null clears the mark without drawing.
  MV1_SetPendingDraw(a);
  MV1_SetPendingDraw(nullptr);
  EXPECT_EQ(ModelPendingDrawFlag, 0);
  EXPECT_EQ(MV1_FlushPendingDraw(), 0);
  EXPECT_EQ(RecordingBackend::Meshes().size(), 3u);
}

// Deleting a Model whose draw is still deferred makes that draw first: the mark never names a
// freed record. Deleting another Model leaves the mark alone.
TEST_F(ModelDraw, DeletingTheDeferredModelDrawsItBeforeItsRecordGoes) {
  ModelBuilder builder({FrameShape{-1, {MeshShape{}}}}, 1);
  builder.CreateBase(0);
  const HandleValue first = builder.CreateModel();
  const HandleValue second = builder.CreateModel();
  ModelHandleData* waiting = GetModelData(second);
  MV1_SetPendingDraw(waiting);
  EXPECT_EQ(DeleteHandle(first), 0);
  EXPECT_EQ(MV1_GetPendingDraw(), waiting);
  EXPECT_TRUE(RecordingBackend::Meshes().empty());
  EXPECT_EQ(DeleteHandle(second), 0);
  EXPECT_EQ(MV1_GetPendingDraw(), nullptr);
  EXPECT_EQ(ModelPendingDrawFlag, 0);
  EXPECT_EQ(RecordingBackend::Meshes().size(), 1u);
  EXPECT_EQ(MV1_FlushPendingDraw(), 0);
  EXPECT_EQ(RecordingBackend::Meshes().size(), 1u);
}

TEST_F(ModelDraw, BufferReleaseAndRebuildDrawTheDeferredModelFirst) {
  ModelBuilder builder({FrameShape{-1, {MeshShape{}}}}, 1);
  builder.CreateBase(0);
  ModelHandleData* model = GetModelData(builder.CreateModel());
  // The device's vertex batch is drawn before the deferred model.
  GraphicsBackend graphics{};
  graphics.flush_vertices = [](int async) {
    RecordingBackend::Calls().push_back("flush vertices " + std::to_string(async));
    return 0;
  };
  SetGraphicsBackend(kGraphicsApiDirect3D11, &graphics);
  struct Uninstall {
    ~Uninstall() { SetGraphicsBackend(kGraphicsApiDirect3D11, nullptr); }
  } uninstall;
  const int empty_entries = GetEmptyBackendEntryCount();
  for (int (*change)() : {+[] { return MV1_ReleaseVertexBuffers(); }, +[] { return MV1_RebuildVertexBuffers(0); }}) {
    RecordingBackend::Clear();
    MV1_SetPendingDraw(model);
    EXPECT_EQ(change(), 0);
    EXPECT_EQ(MV1_GetPendingDraw(), nullptr);
    ASSERT_GE(RecordingBackend::Calls().size(), 5u);
    EXPECT_EQ(std::vector<std::string>(RecordingBackend::Calls().begin(), RecordingBackend::Calls().begin() + 4),
              (std::vector<std::string>{"flush vertices 0", "begin", "mesh -1", "end"}));
  }
  EXPECT_EQ(GetEmptyBackendEntryCount(), empty_entries);
}

TEST_F(ModelDraw, ADrawSetsUpAShapedModelFirstAndGivesTheAddColourBack) {
  GraphicsBackend graphics{};
  graphics.set_additive_color = [](int r, int g, int b) {
    RecordingBackend::Calls().push_back("add colour " + std::to_string(r) + " " + std::to_string(g) + " " +
                                        std::to_string(b));
    return 0;
  };
  SetGraphicsBackend(kGraphicsApiDirect3D11, &graphics);
  struct Uninstall {
    ~Uninstall() {
      SetAdditiveColor(0, 0, 0);
      SetGraphicsBackend(kGraphicsApiDirect3D11, nullptr);
    }
  } uninstall;
  SetAdditiveColor(10, 20, 30);
  ModelBuilder builder({FrameShape{-1, {MeshShape{}}}}, 1);
  builder.CreateBase(0);
  ModelHandleData* model = GetModelData(builder.CreateModel());
  // The back end's mesh draw sets a material's add colour of its own.
  table_.draw_mesh = [](ModelMesh*, int list) {
    RecordingBackend::Calls().push_back("mesh " + std::to_string(list));
    SetAdditiveColor(1, 2, 3);
  };
  struct Case {
    int shapes;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {1, {"setup_model", "begin", "mesh -1", "add colour 1 2 3", "end", "add colour 10 20 30"}},
      {0, {"begin", "mesh -1", "add colour 1 2 3", "end", "add colour 10 20 30"}},
  };
  for (const Case& c : cases) {
    RecordingBackend::Clear();
    builder.base()->shape_count = c.shapes;
    model->per_draw_value = 9;
    EXPECT_EQ(MV1_DrawModel(model), 0);
    EXPECT_EQ(RecordingBackend::Calls(), c.calls) << c.shapes;
    int r = -1, g = -1, b = -1;
    GetAdditiveColor(&r, &g, &b);
    EXPECT_EQ(std::vector<int>({r, g, b}), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(model->per_draw_value, 0);
  }
  builder.base()->shape_count = 0;
}

TEST_F(ModelDraw, SortByMaterialKeepsCollectionOrderWithinAMaterial) {
  ModelBuilder builder(
      {FrameShape{-1, {MeshShape{2}, MeshShape{0}, MeshShape{2, 2}, MeshShape{1}}}}, 3);
  builder.CreateBase(0);
  builder.base()->sort_by_material = 1;
  ModelHandleData* model = GetModelData(builder.CreateModel());
  EXPECT_EQ(MV1_DrawModel(model), 0);
  EXPECT_EQ(DrawnMeshes(model), (std::vector<int>{1, 3, 0, 2}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(model->meshes[i].semi_transparent_decided, 0);
}

TEST_F(ModelDraw, OpaqueThenSemiTransparentThenDrawLast) {
  MeshShape last{};
  last.opacity = 0.5f;
  last.draw_last = true;
  MeshShape semi{};
  semi.opacity = 0.5f;
  ModelBuilder builder({FrameShape{-1, {last, semi, MeshShape{}}}}, 1);
  builder.CreateBase(0);
  ModelHandleData* model = GetModelData(builder.CreateModel());
  EXPECT_EQ(MV1_DrawModel(model), 0);
  EXPECT_EQ(DrawnMeshes(model), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(RecordingBackend::Calls().front(), "begin");
  EXPECT_EQ(RecordingBackend::Calls().back(), "end");
  // The draw modes pick the lists.
  struct Case {
    int mode;
    std::vector<int> drawn;
  };
  for (const Case& c : {Case{2, {2}}, Case{1, {1, 0}}, Case{0, {2, 1, 0}}}) {
    RecordingBackend::Clear();
    GetModelDrawSettings().semi_transparent_draw_mode = c.mode;
    MV1_DrawModel(model);
    EXPECT_EQ(DrawnMeshes(model), c.drawn) << c.mode;
  }
}

TEST_F(ModelDraw, SemiTransparencyOfAMesh) {
  struct Case {
    const char* what;
    MeshShape mesh;
    int expected;
  };
  auto with = [](auto change) {
    MeshShape m{};
    change(m);
    return m;
  };
  const Case cases[] = {
      {"plain", MeshShape{}, 0},
      {"blend mode 2", with([](MeshShape& m) { m.blend_mode = 2; }), 1},
      {"blend parameter 254", with([](MeshShape& m) { m.blend_param = 254; }), 1},
      {"opacity 0.999", with([](MeshShape& m) { m.opacity = 0.999f; }), 1},
      {"diffuse alpha 0.5", with([](MeshShape& m) { m.diffuse_alpha = 0.5f; }), 1},
      {"diffuse alpha 0.5 under vertex colours without alpha", with([](MeshShape& m) { m.diffuse_alpha = 0.5f; }), 0},
      {"vertex colours with alpha", MeshShape{}, 1},
      {"first effective colour scale's alpha 0.5", MeshShape{}, 1},
      {"first effective colour scale's alpha 1, another 0.5", MeshShape{}, 0},
  };
  std::vector<MeshShape> meshes;
  for (const Case& c : cases) meshes.push_back(c.mesh);
  ModelBuilder builder({FrameShape{-1, meshes}}, 1);
  builder.CreateBase(0);
  const HandleValue handle = builder.CreateModel();
  {
    ModelHandleData* m = GetModelData(handle);
    m->meshes[5].base->use_vertex_diffuse = 1;
    m->meshes[6].base->use_vertex_diffuse = 1;
    m->meshes[6].base->vertex_alpha = 1;
    // The frame's colour scales (all 1, but for one alpha) reach the meshes as effective scales.
    ModelDrawValues& frame = m->frames[0].draw;
    frame.color_scale_set = 1;
    for (auto& scale : frame.color_scales)
      for (float& v : scale) v = 1.0f;
    for (int mesh : {7, 8}) {
      ModelDrawValues& d = m->meshes[mesh].draw;
      d.color_scale_set = 1;
      for (auto& scale : d.color_scales)
        for (float& v : scale) v = 1.0f;
    }
    m->meshes[7].draw.color_scales[0][3] = 0.5f;
    m->meshes[8].draw.color_scales[1][3] = 0.5f;
  }
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(MV1_IsMeshSemiTransparent(handle, static_cast<int>(i)), cases[i].expected) << cases[i].what;
  EXPECT_EQ(MV1_IsMeshSemiTransparent(handle, -1), -1);
  EXPECT_EQ(MV1_IsMeshSemiTransparent(handle, static_cast<int>(std::size(cases))), -1);
  EXPECT_EQ(MV1_IsMeshSemiTransparent(builder.base_handle(), 0), -1);

  // A mesh override beats the material; a texture with alpha makes the mesh semi-transparent.
  ModelHandleData* model = GetModelData(handle);
  ModelMesh& plain = model->meshes[0];
  plain.blend_mode = 3;
  plain.semi_transparent_decided = 0;
  EXPECT_EQ(MV1_IsMeshSemiTransparent(handle, 0), 1);
  plain.blend_mode = -1;
  ModelBaseTexture base_texture{};
  base_texture.alpha = 1;
  ModelTexture texture{};
  texture.base = &base_texture;
  model->textures = &texture;
  model->base->texture_count = 1;
  plain.material->texture_count = 1;
  plain.material->first_texture = 0;
  struct TextureCase {
    int user, user_alpha, own, own_alpha, second, second_alpha, base_alpha, expected;
  };
  for (const TextureCase& t : {TextureCase{0, 0, 0, 0, 0, 0, 1, 1}, TextureCase{0, 0, 0, 0, 0, 0, 0, 0},
                               TextureCase{0, 0, 0, 0, 1, 0, 1, 0}, TextureCase{0, 0, 1, 1, 1, 0, 0, 1},
                               TextureCase{1, 0, 1, 1, 0, 0, 1, 0}}) {
    texture.user_graph_set = t.user;
    texture.user_graph_alpha = t.user_alpha;
    texture.own_texture = t.own;
    texture.own_alpha = t.own_alpha;
    base_texture.second_image = t.second;
    base_texture.second_image_alpha = t.second_alpha;
    base_texture.alpha = t.base_alpha;
    plain.semi_transparent_decided = 0;
    EXPECT_EQ(MV1_IsMeshSemiTransparent(handle, 0), t.expected) << t.user << t.own << t.second << t.base_alpha;
  }
  // A first texture number outside the Model's textures names no texture: no alpha, opaque.
  base_texture.alpha = 1;
  texture.user_graph_set = 0;
  texture.own_texture = 0;
  base_texture.second_image = 0;
  for (int number : {1, -1, 1 << 28}) {
    plain.material->first_texture = number;
    plain.semi_transparent_decided = 0;
    EXPECT_EQ(MV1_IsMeshSemiTransparent(handle, 0), 0) << number;
  }
  model->base->texture_count = 0;
  model->textures = nullptr;
  plain.material->texture_count = 0;
  // The decision is kept until the mesh's draw values are recomputed: a blend change alone is not
  // seen; once the mesh's change bit is set the next question decides again.
  plain.material->first_texture = 0;
  plain.semi_transparent_decided = 0;
  ASSERT_EQ(MV1_IsMeshSemiTransparent(handle, 0), 0);
  plain.blend_mode = 2;
  EXPECT_EQ(MV1_IsMeshSemiTransparent(handle, 0), 0);
  *plain.change.word |= plain.change.info->own_bit;
  EXPECT_EQ(MV1_IsMeshSemiTransparent(handle, 0), 1);
  EXPECT_EQ(*plain.change.word & plain.change.info->own_bit, 0u);
}

TEST_F(ModelDraw, FramesOutsideTheViewAreCulledUnlessCullingIsOff) {
  // The 2D camera over a 640 x 480 draw area: one unit a pixel, the far plane some way behind.
  const IntRect area{0, 0, 640, 480};
  SetDrawAreaStored(&area);
  ResetCameraFor2D(640, 480);
  MatrixD viewport{};
  BuildViewportMatrixD(&viewport, 320.0, 240.0, 640.0, 480.0);
  SetViewportMatrixD(&viewport);
  ModelBuilder builder({FrameShape{-1, {MeshShape{}}}, FrameShape{-1, {MeshShape{}}}}, 1);
  builder.CreateBase(0);
  ModelHandleData* model = GetModelData(builder.CreateModel());
  // The first frame sits in front of the camera, the second far behind its far plane.
  for (ModelFrame* frame : {&model->frames[0], &model->frames[1]}) {
    frame->matrix.f.m[0][3] = 320.0f;
    frame->matrix.f.m[1][3] = 240.0f;
  }
  model->frames[0].matrix.f.m[2][3] = 5.0f;
  model->frames[1].matrix.f.m[2][3] = 50000.0f;
  VectorF probe[8];
  for (VectorF& p : probe) p = {320.0f, 240.0f, 50000.0f};
  ASSERT_EQ(IsBoxOutsideView(probe), 1);
  for (VectorF& p : probe) p = {320.0f, 240.0f, 5.0f};
  ASSERT_EQ(IsBoxOutsideView(probe), 0);
  struct Case {
    int pack, shadow, no_culling;
    std::vector<int> drawn;
  };
  for (const Case& c : {Case{0, 0, 0, {0}}, Case{1, 0, 0, {0, 1}}, Case{0, 1, 0, {0, 1}}, Case{0, 0, 1, {0, 1}}}) {
    RecordingBackend::Clear();
    builder.base()->pack = c.pack;
    GetModelDrawSettings().shadow_map_draw_mode = c.shadow;
    builder.base()->frames[1].no_culling = c.no_culling;
    EXPECT_EQ(MV1_DrawModel(model), 0);
    EXPECT_EQ(DrawnMeshes(model), c.drawn) << c.pack << c.shadow << c.no_culling;
  }
  // In double-matrix mode the corners go through the frames' double matrices.
  builder.base()->pack = 0;
  GetModelDrawSettings().shadow_map_draw_mode = 0;
  builder.base()->frames[1].no_culling = 0;
  GetModelDrawSettings().double_matrix_mode = 1;
  model->frames[0].matrix.d = Matrix4x3D{{{1, 0, 0, 320}, {0, 1, 0, 240}, {0, 0, 1, 50000}}};
  model->frames[1].matrix.d = Matrix4x3D{{{1, 0, 0, 320}, {0, 1, 0, 240}, {0, 0, 1, 5}}};
  RecordingBackend::Clear();
  EXPECT_EQ(MV1_DrawModel(model), 0);
  EXPECT_EQ(DrawnMeshes(model), std::vector<int>{1});
  GetModelDrawSettings().double_matrix_mode = 0;
}

TEST_F(ModelDraw, DrawValuesFollowTheFrameTree) {
  // Frame 0 is hidden at half opacity; its child inherits both, its sibling neither. The last
  // frame is shown with a hidden mesh of its own beside a shown one.
  FrameShape hidden{-1, {MeshShape{}}};
  hidden.visible = false;
  MeshShape hidden_mesh{};
  hidden_mesh.visible = false;
  ModelBuilder builder(
      {hidden, FrameShape{0, {MeshShape{}}}, FrameShape{-1, {}}, FrameShape{-1, {MeshShape{}, hidden_mesh}}}, 1);
  builder.CreateBase(0);
  ModelHandleData* model = GetModelData(builder.CreateModel());
  model->frames[0].draw.opacity = 0.5f;
  model->frames[0].draw.color_scale_set = 1;
  model->frames[0].draw.color_scales[0][3] = 0.25f;
  model->frames[1].draw.color_scale_set = 1;
  model->frames[1].draw.color_scales[0][3] = 0.5f;
  // The root's own bit is set: one walk recomputes everything and zeroes every change word.
  MV1_UpdateDrawValues(&model->frames[3], nullptr);
  for (int i = 0; i < model->change_word_bytes / 4; ++i) EXPECT_EQ(model->change_words[i], 0u);
  EXPECT_EQ(model->frames[1].draw.effective_visible, 0);
  EXPECT_FLOAT_EQ(model->frames[1].draw.effective_opacity, 0.5f);
  EXPECT_FLOAT_EQ(model->frames[1].draw.effective_scales[0][3], 0.125f);
  EXPECT_EQ(model->meshes[1].draw.effective_visible, 0);
  EXPECT_FLOAT_EQ(model->meshes[1].draw.effective_scales[0][3], 0.125f);
  // A mesh without scales of its own under a frame with them takes the frame's, which are then
  // in force for it.
  EXPECT_EQ(model->meshes[1].draw.effective_scale_set, 1);
  EXPECT_EQ(model->meshes[0].draw.effective_scale_set, 1);
  EXPECT_FLOAT_EQ(model->meshes[0].draw.effective_scales[0][3], 0.25f);
  EXPECT_EQ(model->meshes[2].draw.effective_visible, 1);
  EXPECT_FLOAT_EQ(model->meshes[2].draw.effective_opacity, 1.0f);
  EXPECT_EQ(model->frames[3].draw.effective_scale_set, 0);
  EXPECT_EQ(model->meshes[3].draw.effective_visible, 0);
  EXPECT_EQ(MV1_DrawModel(model), 0);
  EXPECT_EQ(DrawnMeshes(model), (std::vector<int>{2}));
  // A frame without meshes is passed over without a look at its change bit.
  *model->frames[2].change.word |= model->frames[2].change.info->own_bit;
  EXPECT_EQ(MV1_DrawModel(model), 0);
  EXPECT_NE(*model->frames[2].change.word & model->frames[2].change.info->own_bit, 0u);
}

// A change below the root recomputes only the subtree of the highest changed ancestor: the walk
// climbs to frame 1 (its parent is unchanged), clears that subtree's bits, recomputes frame 1 and
// its child but not frame 1's sibling nor the unchanged parent, and lets every mesh it reaches
// decide its semi-transparency again. A mesh changed alone is recomputed from its frame.
TEST_F(ModelDraw, AChangeBelowTheRootRecomputesOnlyTheSubtreeOfItsHighestChangedAncestor) {
  // Frames: 0 top, 1 child of 0, 2 child of 1, 3 child of 0 after 1; meshes 0, 1, 2 on frames 1, 2, 3.
  ModelBuilder builder({FrameShape{-1, {}}, FrameShape{0, {MeshShape{}}}, FrameShape{1, {MeshShape{}}},
                        FrameShape{0, {MeshShape{}}}},
                       1);
  builder.CreateBase(0);
  ModelHandleData* model = GetModelData(builder.CreateModel());
  MV1_UpdateDrawValues(&model->frames[0], nullptr);  // the root's bit: everything, every bit cleared
  ASSERT_EQ(model->change_words[0], 0u);
  // Nodes: 0 the root, 1 to 4 the frames, 5 to 7 the meshes; frame 1's subtree holds frames 1
  // and 2 and meshes 0 and 1.
  const uint32_t subtree_masks[1] = {(1u << 2) | (1u << 3) | (1u << 5) | (1u << 6)};
  const ChangeFlagInfo subtree{subtree_masks, 1, 1u << 2};
  model->frames[1].change = {&subtree, &model->change_words[0]};
  for (int f = 0; f < 4; ++f) {
    model->frames[f].draw.opacity = 0.5f;
    model->frames[f].recomputed_flag = 1;
  }
  for (int m = 0; m < 3; ++m) model->meshes[m].semi_transparent_decided = 1;
  // Frames 1 and 2 and mesh 0 changed; a bit outside the subtree (mesh 2's) stays.
  model->change_words[0] = (1u << 2) | (1u << 3) | (1u << 5) | (1u << 7);
  MV1_UpdateDrawValues(&model->frames[2], nullptr);
  EXPECT_EQ(model->change_words[0], 1u << 7);
  // Frame 0 kept its old effective opacity 1: frame 1 is 0.5 x 1, frame 2 is 0.5 x 0.5.
  const float expected_frames[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  const int expected_flags[4] = {1, 0, 0, 1};
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(model->frames[f].draw.effective_opacity, expected_frames[f]) << "frame " << f;
    EXPECT_EQ(model->frames[f].recomputed_flag, expected_flags[f]) << "frame " << f;
  }
  const int expected_decided[3] = {0, 0, 1};
  for (int m = 0; m < 3; ++m)
    EXPECT_EQ(model->meshes[m].semi_transparent_decided, expected_decided[m]) << "mesh " << m;
  EXPECT_EQ(model->meshes[1].draw.effective_opacity, 0.25f);
  // Mesh 2 alone: from its (unchanged) frame 3, its own bit and its decision cleared. Neither
  // it nor its frame sets colour scales, so its effective scales keep their old values.
  model->meshes[2].draw.opacity = 0.5f;
  model->meshes[2].draw.color_scales[0][3] = 0.75f;
  model->meshes[2].draw.effective_scales[0][3] = 0.125f;
  MV1_UpdateDrawValues(nullptr, &model->meshes[2]);
  EXPECT_EQ(model->change_words[0], 0u);
  EXPECT_EQ(model->meshes[2].semi_transparent_decided, 0);
  EXPECT_EQ(model->meshes[2].draw.effective_opacity, 0.5f);
  EXPECT_EQ(model->meshes[2].draw.effective_scale_set, 0);
  EXPECT_EQ(model->meshes[2].draw.effective_scales[0][3], 0.125f);
}

// A work buffer that cannot be had fails the draw before the device is touched and leaves the
// buffer empty with no room: the next draw, of a model smaller than any drawn before, allocates
// again rather than writing through the lost buffer. Run in a child whose address space is capped.
TEST_F(ModelDraw, AFailedWorkBufferLeavesNoRoomSoTheNextDrawAllocatesAgain) {
  ModelBuilder small({FrameShape{-1, {MeshShape{}}}}, 1);
  small.CreateBase(0);
  ModelHandleData* a = GetModelData(small.CreateModel());
  ModelBuilder large({FrameShape{-1, {MeshShape{}, MeshShape{}, MeshShape{}}}}, 1);
  large.CreateBase(0);
  ModelHandleData* b = GetModelData(large.CreateModel());
  ASSERT_EQ(MV1_DrawModel(b), 0);
  ASSERT_EQ(GetModelDrawListCapacity(), 3);
  // The huge model asks for 3 x 200,000,000 pointers, far beyond the 256 MiB of room left.
  const int outcome = testsupport::RunWithAddressRoom(
      size_t{1} << 28,
      [&] {
        b->base->mesh_count = 200000000;
        RecordingBackend::Clear();
        if (MV1_DrawModel(b) != -1) return 11;
        if (!RecordingBackend::Calls().empty()) return 12;
        if (GetModelDrawListCapacity() != 0) return 13;
        b->base->mesh_count = 3;
        if (MV1_DrawModel(a) != 0) return 14;
        if (GetModelDrawListCapacity() != 1 || RecordingBackend::Meshes().size() != 1) return 15;
        return 0;
      },
      10);
  EXPECT_EQ(outcome, 0);
}

TEST_F(ModelDraw, ADeepFrameChainIsWalkedWhole) {
  // Deeper than a walk stack of 1,024 entries: every frame gets its values.
  constexpr int kDepth = 3000;
  std::vector<FrameShape> frames;
  for (int i = 0; i < kDepth; ++i) frames.push_back(FrameShape{i - 1, {}});
  frames.back().meshes.push_back(MeshShape{});
  ModelBuilder builder(frames, 1);
  builder.CreateBase(0);
  ModelHandleData* model = GetModelData(builder.CreateModel());
  model->frames[0].draw.opacity = 0.5f;
  EXPECT_EQ(MV1_DrawModel(model), 0);
  EXPECT_FLOAT_EQ(model->frames[kDepth - 1].draw.effective_opacity, 0.5f);
  EXPECT_EQ(DrawnMeshes(model), (std::vector<int>{0}));
}

TEST_F(ModelDraw, ChangeFlagsOfASubtreeUseItsMasks) {
  uint32_t words[3] = {0, 0, 0};
  const uint32_t masks[2] = {0xF0000000u, 0x0000000Fu};
  const ChangeFlagInfo subtree{masks, 2, 0x10000000u};
  const ChangeFlagRef ref{&subtree, &words[0]};
  MV1_SetChangeFlags(&ref);
  EXPECT_EQ(words[0], 0xF0000000u);
  EXPECT_EQ(words[1], 0x0000000Fu);
  // Already set: nothing more happens.
  words[1] = 0;
  MV1_SetChangeFlags(&ref);
  EXPECT_EQ(words[1], 0u);
  words[0] |= 1u;
  MV1_ClearChangeFlags(&ref);
  EXPECT_EQ(words[0], 1u);
  const ChangeFlagInfo single{nullptr, 0, 4u};
  const ChangeFlagRef own{&single, &words[2]};
  MV1_SetChangeFlags(&own);
  EXPECT_EQ(words[2], 4u);
  MV1_ClearChangeFlags(&own);
  EXPECT_EQ(words[2], 0u);
}

TEST_F(ModelDraw, TheWorkBufferGrowsWithTheLargestModelAndTheEndFreesIt) {
  ModelBuilder small({FrameShape{-1, {MeshShape{}}}}, 1);
  small.CreateBase(0);
  ModelHandleData* a = GetModelData(small.CreateModel());
  ModelBuilder large({FrameShape{-1, {MeshShape{}, MeshShape{}, MeshShape{}}}}, 1);
  large.CreateBase(0);
  ModelHandleData* b = GetModelData(large.CreateModel());
  EXPECT_EQ(GetModelDrawListCapacity(), 0);
  MV1_DrawModel(b);
  EXPECT_EQ(GetModelDrawListCapacity(), 3);
  // One block of three lists of three mesh pointers, tagged with the model layer's source.
  int tagged = 0;
  for (const std::string& line : FormatTrackedMemoryDump()) {
    if (line.find("file:DxModel ") == std::string::npos) continue;
    ++tagged;
    EXPECT_NE(line.find("line:459 "), std::string::npos) << line;
    EXPECT_NE(line.find("user size:" + std::string(10 - std::to_string(3 * 3 * sizeof(void*)).size(), ' ') +
                        std::to_string(3 * 3 * sizeof(void*)) + "("),
              std::string::npos)
        << line;
  }
  EXPECT_EQ(tagged, 1);
  MV1_DrawModel(a);
  EXPECT_EQ(GetModelDrawListCapacity(), 3);
  MV1_Shutdown();
  EXPECT_EQ(GetModelDrawListCapacity(), 0);
  EXPECT_EQ(MV1_DrawModel(a), -1);
}

// The three embedded images, built here from their description.
std::vector<uint8_t> Truevision(int width, int height, int bits, int descriptor,
                                const std::vector<uint8_t>& row_packets) {
  std::vector<uint8_t> out = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int v : {width, height}) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  out.push_back(static_cast<uint8_t>(bits));
  out.push_back(static_cast<uint8_t>(descriptor));
  for (int row = 0; row < 8; ++row) out.insert(out.end(), row_packets.begin(), row_packets.end());
  out.insert(out.end(), 8, 0);
  const std::string signature = "TRUEVISION-XFILE.";
  out.insert(out.end(), signature.begin(), signature.end());
  out.push_back(0);
  return out;
}

TEST_F(ModelDraw, EmbeddedDefaultImagesHoldTheirBytes) {
  struct Case {
    const char* name;
    ModelEmbeddedImage image;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"white", GetModelDefaultWhiteImage(), Truevision(8, 8, 32, 8, {0x87, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"black", GetModelDefaultBlackImage(), Truevision(8, 8, 24, 0, {0x87, 0, 0, 0})},
      {"step", GetModelStepGradationImage(),
       Truevision(256, 8, 24, 0,
                  {0xBF, 0, 0, 0, 0xBF, 0x55, 0x55, 0x55, 0xBF, 0xAA, 0xAA, 0xAA, 0xBF, 0xFF, 0xFF, 0xFF})},
  };
  const int sizes[] = {84, 76, 172};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    ASSERT_EQ(c.image.size, sizes[i]) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(c.image.bytes, c.image.bytes + c.image.size), c.expected) << c.name;
  }
  EXPECT_EQ(MV1_GetDefaultGradationTexture(-3), -1);
  EXPECT_EQ(MV1_GetDefaultGradationTexture(0), -1);
  EXPECT_EQ(GetModelDefaultTextures().step_gradation, -1);
  EXPECT_EQ(GetModelDefaultTextures().smooth_gradation, -1);
}

TEST_F(ModelDraw, MatrixConversions) {
  Matrix4x3D d{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) d.m[r][c] = r * 4 + c + 0.5;
  Matrix4x3F f{};
  Matrix4x3DToF(&f, &d);
  MatrixF m{};
  Matrix4x3FToMatrix(&m, &f);
  // Row j of the 4x4 matrix is column j of the frame matrix; its last column is 0, 0, 0, 1.
  for (int j = 0; j < 4; ++j) {
    for (int r = 0; r < 3; ++r) EXPECT_FLOAT_EQ(m.m[j * 4 + r], static_cast<float>(d.m[r][j]));
    EXPECT_FLOAT_EQ(m.m[j * 4 + 3], j == 3 ? 1.0f : 0.0f);
  }
  MatrixD md{};
  for (int i = 0; i < 16; ++i) md.m[i] = i;
  Matrix4x3D back{};
  MatrixDToMatrix4x3D(&back, &md);
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(back.m[r][j], md.m[j * 4 + r]);
  GetModelDrawSettings().double_matrix_mode = 1;
  MatrixF from_double{};
  Matrix4x3ToMatrix(&from_double, &d);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(from_double.m[i], m.m[i]);
}

}  // namespace model_draw_test
