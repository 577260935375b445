// The Direct3D 11 mesh draw over the recording device: which lists are drawn in the normal and
// outline passes and with which index ranges, packed instances in batches, a mesh that is not
// drawn, the lazy creation of the model shaders and a failed one, and the outline width.
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_model.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/d3d11/d3d11_handle_objects.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_select.h"
#include "media/d3d11/d3d11_filter.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/movie/movie.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/shadow_maps.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/d3d11/d3d11_shadow_map_fixture.h"
#include "tests/media/model/d3d11_model_fixture.h"
#include "tests/media/model/model_fixture.h"
#include "tests/media/movie/movie_fixture.h"
#include "tests/support/temp_folder.h"

namespace d3d11_model_mesh_draw_test {

using namespace ZiDiv;

struct ListShape {
  int main_indices = 3;
  int second_indices = 0;
  int pack = 1;
  int16_t type = kModelListRigid;
};

// One Model of one frame and one mesh whose lists are rigid triangles.
class MeshRig {
 public:
  MeshRig(const std::vector<ListShape>& shapes, bool packed)
      : builder_({model_fixture::FrameShape{-1, {model_fixture::MeshShape{}}, true}}, 1) {
    lists_.resize(shapes.size());
    vertices_.resize(3);
    for (auto& v : vertices_) v.diffuse[3] = 255;
    records_.assign(3 * 32 + 16, 0);
    builder_.CreateBase();
    ModelBaseHandleData* base = builder_.base();
    ModelBaseMesh& mesh = base->meshes[0];
    mesh.frame = &base->frames[0];
    mesh.list_count = static_cast<int>(shapes.size());
    mesh.lists = lists_.data();
    mesh.vertex_count = 3;
    mesh.vertex_size = sizeof(ModelMeshVertex);
    mesh.vertices = vertices_.data();
    for (size_t i = 0; i < shapes.size(); ++i) {
      ModelBaseTriangleList& l = lists_[i];
      l.mesh = &mesh;
      l.type = shapes[i].type;
      l.processor_vertex_size = 32;
      l.vertex_count = 3;
      l.mesh_vertex_indices = vertex_indices_;
      l.vertex_records = records_.data();
      l.main_index_count = static_cast<uint16_t>(shapes[i].main_indices);
      l.main_indices = indices_;
      l.second_index_count = static_cast<uint16_t>(shapes[i].second_indices);
      l.second_indices = indices_;
      l.pack_count = shapes[i].pack;
    }
    base->pack = packed ? 1 : 0;
    base->packed_matrices_per_instance = 1;
    base->triangle_list_count = static_cast<int>(shapes.size());
    base->triangle_lists = lists_.data();
    MV1_D3D11_SetupVertexBuffers(builder_.base_handle(), 0, 0);
    model_ = GetModelData(builder_.CreateModel());
    for (auto& m : instances_) m = Matrix4x3F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    model_->packed_matrices = instances_;
    model_->meshes[0].material->sphere_map = -1;
  }
  ~MeshRig() { MV1_D3D11_ReleaseModelBaseBuffers(builder_.base_handle()); }

  ModelHandleData* model() { return model_; }
  ModelMesh* mesh() { return &model_->meshes[0]; }
  ModelBaseTriangleList& list(int i) { return lists_[static_cast<size_t>(i)]; }
  void Draw(int selection = -1) {
    MV1_D3D11_BeginModelDraw(model_);
    MV1_D3D11_DrawMesh(mesh(), selection);
    MV1_D3D11_EndModelDraw();
  }

 private:
  std::vector<ModelBaseTriangleList> lists_;  // before the builder, which deletes the base
  std::vector<ModelMeshVertex> vertices_;
  std::vector<uint8_t> records_;
  uint32_t vertex_indices_[3] = {0, 1, 2};
  uint16_t indices_[6] = {0, 1, 2, 0, 2, 1};
  Matrix4x3F instances_[16];
  model_fixture::ModelBuilder builder_;
  ModelHandleData* model_ = nullptr;
};

class ModelMeshDraw : public model_fixture::ModelDeviceTest {
 protected:
  void SetUp() override {
    ModelDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartModels();
    if (HasFatalFailure()) return;
  }
  // The draws recorded from `from` on.
  static std::vector<std::string> Draws(size_t from) { return testsupport::Recording().CallsSince(from, "DrawIndexed"); }
  static size_t Now() { return testsupport::Recording().calls.size(); }
};

TEST_F(ModelMeshDraw, NormalAndOutlinePassesDrawTheirPartsOfTheSelectedLists) {
  MeshRig rig({{3, 3}, {6, 0}, {3, 6}}, false);
  ModelMaterial& material = *rig.mesh()->material;
  material.base->type = 1;  // toon: an outline pass
  material.outline_width = 0.01f;
  struct Case {
    const char* what;
    int selection;
    int normal_pass_off;
    std::vector<std::string> draws;
  };
  const Case cases[] = {
      {"all lists, then the outline of those with a second part", -1, 0,
       {"DrawIndexed 3 0 0", "DrawIndexed 6 6 3", "DrawIndexed 3 12 6", "DrawIndexed 3 3 0", "DrawIndexed 6 15 6"}},
      {"the third list alone in both passes", 2, 0, {"DrawIndexed 3 12 6", "DrawIndexed 6 15 6"}},
      {"the second list has no outline part", 1, 0, {"DrawIndexed 6 6 3"}},
      {"the normal pass off leaves the outline", -1, 1, {"DrawIndexed 3 3 0", "DrawIndexed 6 15 6"}},
  };
  for (const Case& c : cases) {
    rig.model()->normal_pass_off = c.normal_pass_off;
    const size_t from = Now();
    rig.Draw(c.selection);
    EXPECT_EQ(Draws(from), c.draws) << c.what;
  }
  // Without a toon type, or with no width at all, there is no outline pass.
  rig.model()->normal_pass_off = 0;
  material.base->type = 0;
  size_t from = Now();
  rig.Draw(2);
  EXPECT_EQ(Draws(from), (std::vector<std::string>{"DrawIndexed 3 12 6"}));
  material.base->type = 2;
  material.outline_width = 0.0f;
  from = Now();
  rig.Draw(2);
  EXPECT_EQ(Draws(from), (std::vector<std::string>{"DrawIndexed 3 12 6"}));
}

TEST_F(ModelMeshDraw, PackedInstancesAreDrawnInBatchesOfThePackCount) {
  MeshRig rig({{3, 0, 4}}, true);
  struct Case {
    int instances;
    std::vector<std::string> draws;
  };
  for (const Case& c : {Case{10, {"DrawIndexed 12 0 0", "DrawIndexed 12 0 0", "DrawIndexed 6 0 0"}},
                        Case{4, {"DrawIndexed 12 0 0"}}, Case{0, {}}}) {
    rig.model()->packed_instance_count = c.instances;
    const size_t from = Now();
    rig.Draw();
    EXPECT_EQ(Draws(from), c.draws) << c.instances;
  }
}

TEST_F(ModelMeshDraw, AProcessorListWhoseSkinningFailsIsNotDrawn) {
  // A processor-skinned list and a rigid one share a record; with its vertex buffer gone the
  // skinning cannot write the list's vertices, so the list is skipped rather than drawn stale.
  MeshRig rig({{3, 0, 1, kModelListProcessor}, {3, 0}}, false);
  ModelVertexBufferRecord* record = rig.list(0).buffer;
  ASSERT_NE(record, nullptr);
  void* vertices = record->platform_area[0];
  record->platform_area[0] = nullptr;
  size_t from = Now();
  rig.Draw();
  EXPECT_EQ(Draws(from), (std::vector<std::string>{"DrawIndexed 3 3 3"}));
  record->platform_area[0] = vertices;
  from = Now();
  rig.Draw();
  EXPECT_EQ(Draws(from), (std::vector<std::string>{"DrawIndexed 3 0 0", "DrawIndexed 3 3 3"}));
}

// A processor-skinned list follows its matrix from one draw to the next, in whichever pass draws
// it first: every mesh draw skins it again.
TEST_F(ModelMeshDraw, AProcessorSkinnedListIsSkinnedAgainAtEveryMeshDraw) {
  MeshRig rig({{3, 3, 1, kModelListProcessor}}, false);
  ModelBaseTriangleList& list = rig.list(0);
  ASSERT_NE(list.buffer, nullptr);
  // Three vertices of 40 bytes (position, 4 bytes, normal, 4 bytes, one matrix and weight pair)
  // at x = 1, 2, 3, each wholly taken by matrix 0 of the frame.
  alignas(16) uint8_t records[3 * 40] = {};
  for (int k = 0; k < 3; ++k) {
    const float x = static_cast<float>(k + 1);
    const int32_t matrix = 0;
    const float weight = 1.0f;
    std::memcpy(records + 40 * k, &x, 4);
    std::memcpy(records + 40 * k + 32, &matrix, 4);
    std::memcpy(records + 40 * k + 36, &weight, 4);
  }
  list.vertex_records = records;
  list.processor_vertex_size = 40;
  list.max_influences = 1;
  ModelFrame& frame = rig.model()->frames[0];
  frame.base->skinning_matrix_count = 1;
  Matrix4x3D slot{};  // room for either precision; a float matrix at its start
  void* pointers[1] = {&slot};
  frame.matrix_pointers = pointers;
  ModelMaterial& material = *rig.mesh()->material;
  material.base->type = 1;
  material.outline_width = 0.01f;
  auto* vertex_buffer = static_cast<platform::d3d11::ID3D11Buffer*>(list.buffer->platform_area[0]);
  const size_t stride = static_cast<size_t>(list.buffer->stride);
  auto drawn_x = [&](int k) {
    const std::vector<uint8_t>& bytes = testsupport::RecordedBufferBytes(vertex_buffer);
    float x = 0;
    const size_t at = (static_cast<size_t>(list.start_vertex) + k) * stride;
    if (bytes.size() >= at + 4) std::memcpy(&x, bytes.data() + at, 4);
    return x;
  };
  struct Case {
    const char* what;
    int normal_pass_off;
    float shift;  // the matrix's x translation at this draw
  };
  const Case cases[] = {{"first draw", 0, 10.0f},
                        {"the next draw moves with the matrix", 0, 20.0f},
                        {"only the outline pass: it skins", 1, 30.0f},
                        {"and again at the next draw", 1, 40.0f}};
  for (const Case& c : cases) {
    rig.model()->normal_pass_off = c.normal_pass_off;
    const Matrix4x3F m{{{1, 0, 0, c.shift}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    std::memcpy(&slot, &m, sizeof m);
    const size_t from = Now();
    rig.Draw();
    EXPECT_FALSE(Draws(from).empty()) << c.what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(drawn_x(k), static_cast<float>(k + 1) + c.shift) << c.what << ", vertex " << k;
  }
  rig.model()->normal_pass_off = 0;
}

TEST_F(ModelMeshDraw, AnInvisibleMeshSetsNothingAfterTheTopology) {
  MeshRig rig({{3, 0}}, false);
  rig.mesh()->material->diffuse_alpha = 0.0f;
  const size_t from = Now();
  rig.Draw();
  EXPECT_TRUE(Draws(from).empty());
  EXPECT_TRUE(testsupport::Recording().CallsSince(from, "PSSetShaderResources").empty());
  EXPECT_TRUE(testsupport::Recording().CallsSince(from, "VSSetShader").empty());
}

TEST_F(ModelMeshDraw, ShadersAreMadeOnceAndAFailedOneSkipsTheListAndIsTriedAgain) {
  log_folder::LogFolder log;
  MeshRig rig({{3, 0}, {3, 0}}, false);
  testsupport::RecordingDevice& device = testsupport::Recording();
  ASSERT_EQ(MV1_CreateDefaultTextures(), 0);
  // The next creation (the vertex shader of the first list) fails: that list is skipped, the
  // second makes the pair and draws.
  device.setup.fail_creation = device.creations + 1;
  size_t from = Now();
  rig.Draw();
  EXPECT_EQ(Draws(from), (std::vector<std::string>{"DrawIndexed 3 3 3"}));
  EXPECT_NE(log.Read().find("MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２"), std::string::npos);
  // Drawn again: every shader is there, nothing is made.
  from = Now();
  rig.Draw();
  EXPECT_EQ(Draws(from), (std::vector<std::string>{"DrawIndexed 3 0 0", "DrawIndexed 3 3 3"}));
  EXPECT_TRUE(device.CallsSince(from, "CreateVertexShader").empty());
  EXPECT_TRUE(device.CallsSince(from, "CreatePixelShader").empty());
  EXPECT_TRUE(device.CallsSince(from, "CreateInputLayout").empty());
}

TEST_F(ModelMeshDraw, MoreThanThreeLightsDrawWithTheLightCountPair) {
  log_folder::LogFolder log;
  MeshRig rig({{3, 0}}, false);
  ASSERT_EQ(MV1_CreateDefaultTextures(), 0);
  D3D11StateCache& cache = GetD3D11StateCache();
  const int32_t directional = 3;
  for (int i = 0; i < 4; ++i) {
    std::memcpy(cache.lights[i].bytes, &directional, 4);
    cache.light_enable[i] = 1;
  }
  Graphics_D3D11_StateCache_SetLighting(1);
  const D3D11ModelShaderInputs in = MV1_D3D11_ShaderInputs(rig.mesh(), 0, 0);
  const D3D11ModelShaderChoice choice = MV1_D3D11_ChooseShaderSlots(in);
  EXPECT_EQ(choice.count_vertex, 2);
  EXPECT_EQ(choice.count_pixel, 320);
  // The light-count pair's vertex shader fails: its line ends "その１" and nothing is drawn.
  testsupport::RecordingDevice& device = testsupport::Recording();
  device.setup.fail_creation = device.creations + 1;
  size_t from = Now();
  rig.Draw();
  EXPECT_TRUE(Draws(from).empty());
  EXPECT_NE(log.Read().find("MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１"), std::string::npos);
  // Made on the next draw, into the light-count pair's slots.
  from = Now();
  rig.Draw();
  EXPECT_EQ(Draws(from).size(), 1u);
  EXPECT_NE(GetD3D11ModelShaders().vertex[2], nullptr);
  EXPECT_NE(GetD3D11ModelShaders().pixel[320], nullptr);
  for (int i = 0; i < 4; ++i) cache.light_enable[i] = 0;
}

// With the back end's per-pixel light switch on, one light draws with the light-count pair
// (vertex slot 2, pixel slot 314 for one light, material type 0) in place of the
// light-combination pair (642 and 2084 for one directional light); and the model's vertex shader
// takes the place of a geometry shader left bound, which is unbound.
TEST_F(ModelMeshDraw, PerPixelLightingTakesTheLightCountPairAndAGeometryShaderIsUnbound) {
  MeshRig rig({{3, 0}}, false);
  D3D11StateCache& cache = GetD3D11StateCache();
  D3D11ModelShaders& shaders = GetD3D11ModelShaders();
  const int32_t directional = 3;
  std::memcpy(cache.lights[0].bytes, &directional, 4);
  cache.light_enable[0] = 1;
  Graphics_D3D11_StateCache_SetLighting(1);
  struct Restore {
    ~Restore() {
      GetD3D11ModelShaders().per_pixel_lighting = 0;
      GetD3D11StateCache().light_enable[0] = 0;
    }
  } restore;
  const struct {
    int per_pixel;
    int vertex, pixel;
  } cases[] = {{0, 642, 2084}, {1, 2, 314}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.per_pixel);
    shaders.per_pixel_lighting = c.per_pixel;
    const char code[] = "geometry";
    platform::d3d11::ID3D11GeometryShader* geometry = nullptr;
    ASSERT_EQ(D3D11Api_CreateGeometryShader(code, sizeof code - 1, &geometry), platform::d3d11::S_OK);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetGeometryShader(geometry), 0);
    ASSERT_EQ(cache.geometry_shader, geometry);
    const size_t from = Now();
    rig.Draw();
    EXPECT_EQ(Draws(from).size(), 1u);
    ASSERT_NE(shaders.vertex[c.vertex], nullptr);
    ASSERT_NE(shaders.pixel[c.pixel], nullptr);
    EXPECT_EQ(cache.vertex_shader, shaders.vertex[c.vertex]);
    EXPECT_EQ(cache.pixel_shader, shaders.pixel[c.pixel]);
    EXPECT_EQ(cache.geometry_shader, nullptr);
    D3D11Api_ReleaseGeometryShader(geometry);
  }
}

// Two wrapping, unscaled textures over the given graphs, the model's textures while this lives.
struct TwoTextures {
  TwoTextures(ModelHandleData* model, HandleValue first, HandleValue second) : model_(model) {
    base[0].graph = first;
    base[1].graph = second;
    for (int i = 0; i < 2; ++i) {
      textures[i].base = &base[i];
      textures[i].address_u = textures[i].address_v = 1;
      textures[i].scale_u = textures[i].scale_v = 1.0f;
    }
    model->textures = textures;
    model->base->texture_count = 2;
  }
  ~TwoTextures() {
    model_->textures = nullptr;
    model_->base->texture_count = 0;
  }
  TwoTextures(const TwoTextures&) = delete;
  TwoTextures& operator=(const TwoTextures&) = delete;

  ModelBaseTexture base[2] = {};
  ModelTexture textures[2] = {};

 private:
  ModelHandleData* model_;
};

TEST_F(ModelMeshDraw, TextureSlotsTakeTheMaterialsTexturesOrTheDefaults) {
  MeshRig rig({{3, 0}}, false);
  ModelHandleData* model = rig.model();
  ModelMaterial& material = *rig.mesh()->material;
  ASSERT_EQ(MV1_CreateDefaultTextures(), 0);
  const ModelDefaultTextures& defaults = GetModelDefaultTextures();
  // Two model textures over the default graphs: texture 0 shows black, texture 1 white.
  TwoTextures two(model, defaults.black, defaults.white);
  ModelBaseTexture (&base_textures)[2] = two.base;
  ModelTexture (&textures)[2] = two.textures;
  auto view = [](HandleValue h) { return MV1_D3D11_GetGraphTextureView(h); };
  auto slot = [](int i) { return GetD3D11StateCache().ps_resources[i]; };
  const D3D11StateCache& cache = GetD3D11StateCache();

  // No texture: default white in slot 0, white for the missing specular map, nothing else.
  material.texture_count = 0;
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(slot(0), view(defaults.white));
  EXPECT_EQ(slot(2), view(defaults.white));
  EXPECT_EQ(slot(3), nullptr);
  EXPECT_EQ(cache.texture_transform, 0);

  // One texture, toon type 1 with the default gradations: the step one for -1, the smooth one
  // for -2; a sphere map whose image is missing shows black for mode 1 and white for mode 2.
  material.texture_count = 1;
  material.first_texture = 0;
  material.base->type = 1;
  material.diffuse_gradation = -1;
  material.specular_gradation = -2;
  material.sphere_map = 1;
  base_textures[1].missing_image = 1;
  material.sphere_mode = 1;
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(slot(0), view(defaults.black));
  EXPECT_EQ(slot(3), view(MV1_GetDefaultGradationTexture(-1)));
  EXPECT_EQ(slot(4), view(MV1_GetDefaultGradationTexture(-2)));
  EXPECT_EQ(slot(5), view(defaults.black));
  material.sphere_mode = 2;
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(slot(5), view(defaults.white));
  // Toon type 2 takes white for a default diffuse gradation.
  material.base->type = 2;
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(slot(3), view(defaults.white));

  // Scales of the first texture turn the texture transform on, (0, 0) and (1, 1) scaled; a
  // difference of 1e-4 or less is no scaling.
  textures[0].scale_u = 2.0f;
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(cache.texture_transform, 1);
  EXPECT_EQ(cache.texture_matrix[0], 2.0f);
  EXPECT_EQ(cache.texture_matrix[5], 1.0f);
  textures[0].scale_u = 1.00005f;
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(cache.texture_transform, 0);

  // An index past the model's textures names nothing: the slot stays empty.
  material.first_texture = 7;
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(slot(0), view(defaults.white));
}

// A slot whose view comes from a model texture takes that texture's address modes U and V, W
// clamped (3), and the filter of its filter mode (0 point, 1 linear 21, 2 anisotropic 85); a
// material without texture leaves sampler 0 alone; the toon volume's sampler 6 is clamped and
// linear. The sphere-map slot takes, in order: the user graph, the own texture unless its second
// switch keeps it from the sphere map, the base texture's second image, the base texture's graph.
TEST_F(ModelMeshDraw, TextureSamplersAndTheSphereMapFollowTheSlotTable) {
  MeshRig rig({{3, 0}}, false);
  ModelHandleData* model = rig.model();
  ModelMaterial& material = *rig.mesh()->material;
  ASSERT_EQ(MV1_CreateDefaultTextures(), 0);
  const ModelDefaultTextures& defaults = GetModelDefaultTextures();
  const HandleValue step = MV1_GetDefaultGradationTexture(-1), smooth = MV1_GetDefaultGradationTexture(-2);
  TwoTextures two(model, defaults.white, defaults.black);
  ModelBaseTexture (&base_textures)[2] = two.base;
  ModelTexture (&textures)[2] = two.textures;
  const D3D11StateCache& cache = GetD3D11StateCache();
  auto sampler = [&](int i) {
    const d3d::D3D11_SAMPLER_DESC& d = cache.sampler[i];
    return std::vector<int>{static_cast<int>(d.address_u), static_cast<int>(d.address_v),
                            static_cast<int>(d.address_w), static_cast<int>(d.filter)};
  };
  auto view = [](HandleValue h) { return MV1_D3D11_GetGraphTextureView(h); };

  // No texture: sampler 0 keeps what it had.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureAddressModeUVW(4, 4, 4, 0), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetSamplerFilter(21, 0), 0);
  material.texture_count = 0;
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(sampler(0), (std::vector<int>{4, 4, 4, 21}));

  const struct {
    const char* row;
    int filter_mode, address_u, address_v;
    std::vector<int> want;
  } rows[] = {
      {"filter mode 0: point", 0, 2, 4, {2, 4, 3, 0}},
      {"filter mode 1: linear", 1, 3, 1, {3, 1, 3, 21}},
      {"filter mode 2: anisotropic", 2, 4, 2, {4, 2, 3, 85}},
  };
  material.texture_count = 1;
  material.first_texture = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    textures[0].filter_mode = r.filter_mode;
    textures[0].address_u = r.address_u;
    textures[0].address_v = r.address_v;
    MV1_D3D11_SetupTextures(rig.mesh());
    EXPECT_EQ(sampler(0), r.want);
  }

  // Toon type 1: sampler 6 clamped and linear whatever sampler 6 held.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureAddressModeUVW(1, 1, 1, 6), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetSamplerFilter(0, 6), 0);
  material.base->type = 1;
  material.diffuse_gradation = -1;
  material.specular_gradation = -1;
  material.sphere_map = 1;
  textures[1].filter_mode = 2;
  textures[1].address_u = 2;
  textures[1].address_v = 3;
  const struct {
    const char* row;
    int user, own, own_not_sphere, second, missing;
    HandleValue want;
  } spheres[] = {
      {"user graph first", 1, 1, 0, 1, 0, step},
      {"own texture next", 0, 1, 0, 1, 0, smooth},
      {"own texture kept from the sphere map: second image", 0, 1, 1, 1, 0, defaults.white},
      {"second image", 0, 0, 0, 1, 0, defaults.white},
      {"base graph", 0, 0, 0, 0, 0, defaults.black},
  };
  textures[1].user_graph = step;
  textures[1].own_graph = smooth;
  base_textures[1].second_image_graph = defaults.white;
  for (const auto& r : spheres) {
    SCOPED_TRACE(r.row);
    textures[1].user_graph_set = r.user;
    textures[1].own_texture = r.own;
    textures[1].own_texture_not_sphere = r.own_not_sphere;
    base_textures[1].second_image = r.second;
    base_textures[1].missing_image = r.missing;
    MV1_D3D11_SetupTextures(rig.mesh());
    EXPECT_EQ(cache.ps_resources[5], view(r.want));
    EXPECT_EQ(sampler(5), (std::vector<int>{2, 3, 3, 85}));
    EXPECT_EQ(sampler(6), (std::vector<int>{3, 3, 3, 21}));
  }
  material.base->type = 0;
  material.sphere_map = -1;
}

// The texture-coordinate transform goes to the device while the frame's switch is on or the
// first texture has a scale (a difference from 1 of more than 0.0001); a frame whose switch is off
// contributes the identity, so a scale alone scales the plain coordinates, as on Direct3D 9.
TEST_F(ModelMeshDraw, TheTextureTransformIsSentForTheFramesSwitchOrAScaleAndASwitchedOffMatrixReadsAsIdentity) {
  MeshRig rig({{3, 0}}, false);
  ModelHandleData* model = rig.model();
  ModelMaterial& material = *rig.mesh()->material;
  ASSERT_EQ(MV1_CreateDefaultTextures(), 0);
  ModelBaseTexture base_texture{};
  base_texture.graph = GetModelDefaultTextures().white;
  ModelTexture texture{};
  texture.base = &base_texture;
  texture.address_u = texture.address_v = 1;
  model->textures = &texture;
  model->base->texture_count = 1;
  material.texture_count = 1;
  material.first_texture = 0;
  ModelFrame& frame = *rig.mesh()->frame;
  // Row-vector form: scales 2 and 3, a shear of 0.5 and a move of (0.25, -0.5).
  const float m[16] = {2, 0.5f, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0.25f, -0.5f, 0, 1};
  std::memcpy(frame.texture_matrix, m, sizeof m);
  struct Case {
    const char* row;
    int frame_switch;
    float scale_u, scale_v;
    int sent;
    std::vector<float> matrix;
  };
  const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const Case cases[] = {
      {"switch off, no scale: nothing sent", 0, 1.0f, 1.0f, 0, identity},
      {"switch off, a scale within 0.0001 of 1: nothing sent", 0, 1.00005f, 1.0f, 0, identity},
      {"switch off, U scaled: the identity scaled", 0, 2.0f, 1.0f, 1, {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"switch off, V scaled: the identity scaled", 0, 1.0f, 0.5f, 1, {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"switch on, no scale: the frame's matrix", 1, 1.0f, 1.0f, 1, std::vector<float>(m, m + 16)},
      {"switch on, both scaled: the frame's diagonal scaled", 1, 1.0002f, 0.5f, 1,
       {2 * 1.0002f, 0.5f, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1, 0, 0.25f, -0.5f, 0, 1}},
  };
  const D3D11StateCache& cache = GetD3D11StateCache();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    frame.texture_transform = c.frame_switch;
    texture.scale_u = c.scale_u;
    texture.scale_v = c.scale_v;
    MV1_D3D11_SetupTextures(rig.mesh());
    EXPECT_EQ(cache.texture_transform, c.sent);
    EXPECT_EQ(std::vector<float>(cache.texture_matrix, cache.texture_matrix + 16), c.matrix);
  }
  frame.texture_transform = 0;
  MV1_D3D11_SetupTextures(rig.mesh());
  model->textures = nullptr;
  model->base->texture_count = 0;
}

TEST_F(ModelMeshDraw, ShadowMapSlotsBindTheMapsDepthPicturesExceptTheOneDrawnInto) {
  MeshRig rig({{3, 0}}, false);
  const int first = d3d11_test::MakeShadowMap(16, 16, 32), third = d3d11_test::MakeShadowMap(16, 16, 16);
  ASSERT_GE(first, 0);
  ASSERT_GE(third, 0);
  // The colour texture the shadow-map draw writes the light-space depth into.
  auto picture = [](int map) { return Graphics_D3D11_ShadowMapObjects(GetShadowMapData(map))->view; };
  auto slot = [](int i) { return GetD3D11StateCache().ps_resources[i]; };
  const D3D11StateCache& cache = GetD3D11StateCache();
  ASSERT_EQ(SetShadowMapSlot(0, first), 0);
  ASSERT_EQ(SetShadowMapSlot(2, third), 0);
  // The empty slot's sampler keeps what it had.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetSamplerFilter(0, 9), 0);
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(slot(8), picture(first));
  EXPECT_EQ(slot(9), nullptr);
  EXPECT_EQ(slot(10), picture(third));
  for (int sampler : {8, 10}) {
    SCOPED_TRACE(sampler);
    EXPECT_EQ(cache.sampler[sampler].filter, platform::d3d11::D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(cache.sampler[sampler].address_u, platform::d3d11::D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(cache.sampler[sampler].address_w, platform::d3d11::D3D11_TEXTURE_ADDRESS_CLAMP);
  }
  EXPECT_EQ(cache.sampler[9].filter, platform::d3d11::D3D11_FILTER_MIN_MAG_MIP_POINT);

  // While drawing goes into the first map, its texture is the target and is not read.
  ASSERT_EQ(BeginShadowMapDraw(first), 0);
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(slot(8), nullptr);
  EXPECT_EQ(slot(10), picture(third));
  ASSERT_EQ(EndShadowMapDraw(), 0);

  // A deleted map leaves its slot empty.
  DeleteHandle(third);
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(slot(8), picture(first));
  EXPECT_EQ(slot(10), nullptr);
  DeleteHandle(first);
}

TEST_F(ModelMeshDraw, BeginSetsTheModelsStateAndDoubleMatricesDrawCameraRelative) {
  MeshRig rig({{3, 0}}, false);
  ModelHandleData* model = rig.model();
  model->depth_test = 1;
  model->depth_write = 1;
  model->depth_func = 4;
  model->depth_bias = 7;
  model->wireframe = 1;
  model->max_anisotropy = 8;
  model->alpha_multiply = 1;
  MV1_D3D11_BeginModelDraw(model);
  const D3D11StateCache& cache = GetD3D11StateCache();
  EXPECT_EQ(cache.depth_stencil.depth_enable, 1);
  EXPECT_EQ(cache.depth_stencil.depth_write_mask, platform::d3d11::D3D11_DEPTH_WRITE_MASK_ALL);
  EXPECT_EQ(cache.depth_stencil.depth_func, platform::d3d11::D3D11_COMPARISON_LESS_EQUAL);  // 4
  EXPECT_EQ(cache.alpha_multiply, 1);
  EXPECT_EQ(cache.rasterizer.depth_bias, 7);
  EXPECT_EQ(cache.rasterizer.fill_mode, platform::d3d11::D3D11_FILL_WIREFRAME);
  for (int sampler = 0; sampler < 3; ++sampler) EXPECT_EQ(cache.sampler[sampler].max_anisotropy, 8u) << sampler;
  MV1_D3D11_EndModelDraw();

  // Double-matrix mode without shadow maps: the shaders get world x view with the view as the
  // identity, both in single precision; after the draw the view rows are the front end's again.
  SetCameraEyeTargetUpD(VectorD{100000.5, 2, -3}, VectorD{100000.5, 0, 0}, VectorD{0, 1, 0});
  GetModelDrawSettings().double_matrix_mode = 1;
  ModelFrame& frame = model->frames[0];
  frame.matrix.d = Matrix4x3D{{{1, 0, 0, 100000.25}, {0, 1, 0, 1}, {0, 0, 1, 2}}};
  const size_t from = Now();
  rig.Draw();
  ASSERT_EQ(Draws(from).size(), 1u);
  D3D11ConstantBuffer* transform = GetD3D11ConstantBuffers().transform;
  const std::vector<uint8_t>& sent =
      testsupport::RecordedBufferBytes(static_cast<platform::d3d11::ID3D11Buffer*>(transform->buffer));
  ASSERT_GE(sent.size(), static_cast<size_t>(kTransformWorld + 48));
  float world[12], view[12];
  std::memcpy(world, sent.data() + kTransformWorld, sizeof world);
  std::memcpy(view, sent.data() + kTransformView, sizeof view);
  // The plain model: the frame's translation through the view, in double precision.
  const MatrixD& v = GetViewMatrixD();
  const double t[3] = {100000.25, 1, 2};
  for (int r = 0; r < 3; ++r) {
    const double expected = t[0] * v.m[r] + t[1] * v.m[4 + r] + t[2] * v.m[8 + r] + v.m[12 + r];
    EXPECT_EQ(world[r * 4 + 3], static_cast<float>(expected)) << r;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(view[r * 4 + c], r == c ? 1.0f : 0.0f) << r << " " << c;
  }
  float restored[12];
  std::memcpy(restored, transform->memory + kTransformView, sizeof restored);
  EXPECT_EQ(restored[3], static_cast<float>(v.m[12]));  // the view's translation is back
  GetModelDrawSettings().double_matrix_mode = 0;
}

// A vertex or pixel shader handle over the recording device.
int MakeUserShader(int kind) {
  const char code[] = "user shader";
  return CreateShaderFromCode(kind, code, sizeof code - 1, 0);
}

TEST_F(ModelMeshDraw, WithTheUserShaderSwitchTheFrontEndsShadersDrawUnlessTheirPixelShaderFails) {
  MeshRig rig({{3, 3}}, false);
  ASSERT_EQ(MV1_CreateDefaultTextures(), 0);
  testsupport::RecordingDevice& device = testsupport::Recording();
  const D3D11StateCache& cache = GetD3D11StateCache();
  struct EndUser {
    ~EndUser() {
      GetModelDrawSettings().user_shader_switch = 0;
      SelectVertexShaderHandle(0);
      SelectPixelShaderHandle(0);
    }
  } end_user;
  GetModelDrawSettings().user_shader_switch = 1;
  // No user shader chosen: nothing is bound but the alpha-test reference and the layout; the one
  // shader made is the unlit vertex shader of the format, which the layout is made with.
  size_t from = Now();
  EXPECT_EQ(MV1_D3D11_ShaderSetup(rig.mesh(), 0, 0), 1);
  for (const char* call : {"CreatePixelShader", "VSSetShader", "PSSetShader"})
    EXPECT_TRUE(device.CallsSince(from, call).empty()) << call;
  EXPECT_EQ(device.CallsSince(from, "CreateVertexShader").size(), 1u);
  EXPECT_NE(GetD3D11ModelShaders().vertex[608], nullptr);
  EXPECT_EQ(cache.input_layout, GetD3D11BaseShaders().model_layouts[0][0]);
  EXPECT_NE(cache.input_layout, nullptr);

  // Both chosen: they are bound in place of the built-in pair, which is not made.
  const int vertex = MakeUserShader(0), pixel = MakeUserShader(1);
  ASSERT_GE(vertex, 0);
  ASSERT_GE(pixel, 0);
  ASSERT_EQ(SelectVertexShaderHandle(vertex), 0);
  ASSERT_EQ(SelectPixelShaderHandle(pixel), 0);
  const D3D11ModelShaderChoice builtin = MV1_D3D11_ChooseShaderSlots(MV1_D3D11_ShaderInputs(rig.mesh(), 0, 0));
  from = Now();
  EXPECT_EQ(MV1_D3D11_ShaderSetup(rig.mesh(), 0, 0), 1);
  EXPECT_TRUE(device.CallsSince(from, "CreateVertexShader").empty());
  EXPECT_EQ(GetD3D11ModelShaders().vertex[builtin.vertex], nullptr);
  void* user_vertex = cache.vertex_shader;
  void* user_pixel = cache.pixel_shader;
  EXPECT_NE(user_vertex, nullptr);
  EXPECT_NE(user_pixel, nullptr);

  // The pixel shader's device object gone: the built-in pair is made and bound as without the
  // switch.
  Graphics_D3D11_ReleaseUserShader(GetShaderData(pixel));
  EXPECT_EQ(MV1_D3D11_ShaderSetup(rig.mesh(), 0, 0), 1);
  ASSERT_NE(GetD3D11ModelShaders().vertex[builtin.vertex], nullptr);
  EXPECT_EQ(cache.vertex_shader, GetD3D11ModelShaders().vertex[builtin.vertex]);
  EXPECT_EQ(cache.pixel_shader, GetD3D11ModelShaders().pixel[builtin.pixel]);
  DeleteHandle(vertex);
  DeleteHandle(pixel);
}

// A pixel shader that cannot be made: the list is not drawn (0), the log gets the pixel shader's
// line of the pair in use (その１ for the light-count pair, その２ for the first pair) and not
// the vertex shader's, and the vertex shader just made stays bound. The next call makes the
// pixel shader and draws. One directional light takes the first pair (642, 2084); four take the
// light-count pair (2, 314 + 2 x 3).
TEST_F(ModelMeshDraw, AFailedPixelShaderLogsItsPairsLineAndLeavesTheNewVertexShaderBound) {
  MeshRig rig({{3, 0}}, false);
  ASSERT_EQ(MV1_CreateDefaultTextures(), 0);
  D3D11StateCache& cache = GetD3D11StateCache();
  const D3D11ModelShaders& shaders = GetD3D11ModelShaders();
  testsupport::RecordingDevice& device = testsupport::Recording();
  struct Restore {
    ~Restore() {
      for (int& enable : GetD3D11StateCache().light_enable) enable = 0;
    }
  } restore;
  Graphics_D3D11_StateCache_SetLighting(1);
  const struct {
    const char* name;
    int lights;
    int vertex, pixel;
    const char* line;
    const char* other_line;
  } cases[] = {
      {"first pair", 1, 642, 2084, "MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\r\n",
       "MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１"},
      {"light-count pair", 4, 2, 320, "MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\r\n",
       "MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２"},
  };
  const int32_t directional = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    for (int i = 0; i < 6; ++i) {
      std::memcpy(cache.lights[i].bytes, &directional, 4);
      cache.light_enable[i] = i < c.lights ? 1 : 0;
    }
    ASSERT_EQ(shaders.vertex[c.vertex], nullptr);
    ASSERT_EQ(shaders.pixel[c.pixel], nullptr);
    // The vertex shader is the next creation, the pixel shader the one after.
    device.setup.fail_creation = device.creations + 2;
    EXPECT_EQ(MV1_D3D11_ShaderSetup(rig.mesh(), 0, 0), 0);
    ASSERT_NE(shaders.vertex[c.vertex], nullptr);
    EXPECT_EQ(cache.vertex_shader, shaders.vertex[c.vertex]);
    EXPECT_EQ(shaders.pixel[c.pixel], nullptr);
    const std::string text = log.Read();
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(text.find(c.other_line), std::string::npos) << text;
    EXPECT_EQ(text.find("頂点シェーダーの作成に失敗しました"), std::string::npos) << text;
    // Tried again at the next call.
    EXPECT_EQ(MV1_D3D11_ShaderSetup(rig.mesh(), 0, 0), 1);
    ASSERT_NE(shaders.pixel[c.pixel], nullptr);
    EXPECT_EQ(cache.pixel_shader, shaders.pixel[c.pixel]);
    EXPECT_EQ(cache.vertex_shader, shaders.vertex[c.vertex]);
  }
}

// With the user shader switch on and the front end's user vertex and pixel shaders bound, a user
// geometry shader handle that cannot be bound (here the handle of a pixel shader) marks the user
// set as failed: the list draws with the built-in pair, as without the switch. With no
// geometry shader handle the user pair stays bound and no built-in shader is made.
TEST_F(ModelMeshDraw, AUserGeometryShaderThatCannotBeBoundSendsTheListToTheBuiltInShaders) {
  MeshRig rig({{3, 0}}, false);
  ASSERT_EQ(MV1_CreateDefaultTextures(), 0);
  const D3D11StateCache& cache = GetD3D11StateCache();
  const D3D11ModelShaders& shaders = GetD3D11ModelShaders();
  auto& settings = const_cast<DrawSettings&>(GetDrawSettings());
  struct EndUser {
    ~EndUser() {
      GetModelDrawSettings().user_shader_switch = 0;
      const_cast<DrawSettings&>(GetDrawSettings()).user_shader3 = 0;
      SelectVertexShaderHandle(0);
      SelectPixelShaderHandle(0);
    }
  } end_user;
  GetModelDrawSettings().user_shader_switch = 1;
  const int vertex = MakeUserShader(0), pixel = MakeUserShader(1);
  ASSERT_GE(vertex, 0);
  ASSERT_GE(pixel, 0);
  ASSERT_EQ(SelectVertexShaderHandle(vertex), 0);
  ASSERT_EQ(SelectPixelShaderHandle(pixel), 0);
  const D3D11ModelShaderChoice builtin = MV1_D3D11_ChooseShaderSlots(MV1_D3D11_ShaderInputs(rig.mesh(), 0, 0));
  ASSERT_GE(builtin.vertex, 0);
  ASSERT_GE(builtin.pixel, 0);

  // No geometry shader: the user pair.
  EXPECT_EQ(MV1_D3D11_ShaderSetup(rig.mesh(), 0, 0), 1);
  EXPECT_EQ(shaders.vertex[builtin.vertex], nullptr);
  EXPECT_EQ(shaders.pixel[builtin.pixel], nullptr);
  const void* user_vertex = cache.vertex_shader;
  const void* user_pixel = cache.pixel_shader;
  ASSERT_NE(user_vertex, nullptr);
  ASSERT_NE(user_pixel, nullptr);

  // A geometry shader handle that does not bind: the built-in pair.
  settings.user_shader3 = pixel;
  EXPECT_EQ(MV1_D3D11_ShaderSetup(rig.mesh(), 0, 0), 1);
  ASSERT_NE(shaders.vertex[builtin.vertex], nullptr);
  ASSERT_NE(shaders.pixel[builtin.pixel], nullptr);
  EXPECT_EQ(cache.vertex_shader, shaders.vertex[builtin.vertex]);
  EXPECT_EQ(cache.pixel_shader, shaders.pixel[builtin.pixel]);
  EXPECT_NE(static_cast<const void*>(cache.vertex_shader), user_vertex);
  EXPECT_NE(static_cast<const void*>(cache.pixel_shader), user_pixel);
  DeleteHandle(vertex);
  DeleteHandle(pixel);
}

TEST_F(ModelMeshDraw, TheOutlineOffSwitchOfTheShadersInUseDecidesTheOutline) {
  MeshRig rig({{3, 3}}, false);
  ModelMaterial& material = *rig.mesh()->material;
  material.base->type = 1;
  material.outline_width = 0.01f;
  struct Case {
    int user_switch, outline_off, outline_off_user;
    size_t draws;
  };
  struct EndUser {
    ~EndUser() { GetModelDrawSettings().user_shader_switch = 0; }
  } end_user;
  for (const Case& c : {Case{0, 0, 1, 2}, Case{0, 1, 0, 1}, Case{1, 1, 0, 2}, Case{1, 0, 1, 1}, Case{2, 0, 0, 1}}) {
    GetModelDrawSettings().user_shader_switch = c.user_switch;
    rig.model()->outline_off = c.outline_off;
    rig.model()->outline_off_user = c.outline_off_user;
    const size_t from = Now();
    rig.Draw();
    EXPECT_EQ(Draws(from).size(), c.draws) << c.user_switch << c.outline_off << c.outline_off_user;
  }
}

TEST_F(ModelMeshDraw, WithTheUserShaderSwitchTheShaderTexturesTakeTheirSlots) {
  MeshRig rig({{3, 0}}, false);
  ASSERT_EQ(MV1_CreateDefaultTextures(), 0);
  const ModelDefaultTextures& defaults = GetModelDefaultTextures();
  const int map = d3d11_test::MakeShadowMap(16, 16, 32);
  ASSERT_GE(map, 0);
  struct EndUser {
    ~EndUser() {
      GetModelDrawSettings().user_shader_switch = 0;
      for (int slot = 0; slot < 16; ++slot) SetShaderTextureGraph(slot, -1);
    }
  } end_user;
  ASSERT_EQ(SetShaderTextureGraph(0, defaults.black), 0);
  ASSERT_EQ(SetShaderTextureGraph(12, map), 0);
  auto slot = [](int i) { return GetD3D11StateCache().ps_resources[i]; };
  // Without the switch the slots are the mesh's own.
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(slot(0), MV1_D3D11_GetGraphTextureView(defaults.white));
  EXPECT_EQ(slot(12), nullptr);
  GetModelDrawSettings().user_shader_switch = 1;
  const size_t from = Now();
  MV1_D3D11_SetupTextures(rig.mesh());
  EXPECT_EQ(slot(0), MV1_D3D11_GetGraphTextureView(defaults.black));
  EXPECT_EQ(slot(12), Graphics_D3D11_ShadowMapObjects(GetShadowMapData(map))->view);
  // The views are bound up to the highest slot given: thirteen from slot 0.
  const std::vector<std::string> binds = testsupport::Recording().CallsSince(from, "PSSetShaderResources");
  ASSERT_FALSE(binds.empty());
  EXPECT_EQ(binds.back().rfind("PSSetShaderResources 0 13", 0), 0u) << binds.back();
  DeleteHandle(map);
}

// Counts the frame updates of the movie a graph shows.
int g_movie_updates = 0;
int32_t CountMovieUpdate(MovieHandleData*, int32_t) {
  ++g_movie_updates;
  return 0;
}

TEST_F(ModelMeshDraw, EachDrawAdvancesTheMoviesItsUserGraphsShowAndNoOtherGraph) {
  g_movie_updates = 0;
  ASSERT_EQ(InitializeMovieModule(), 0);
  struct EndMovies {
    ~EndMovies() { TerminateMovieModule(); }
  } end_movies;
  testsupport::TempFolder folder;
  const std::filesystem::path file = folder.path() / "m.ogv";
  ASSERT_TRUE(movie_test::MakeTheoraMovie(file, {16, 16, 30, 4, 0, 2}));
  const std::u16string wide = movie_test::Wide(file);
  GraphLoadParams params;
  InitGraphLoadParams(&params);
  params.file_name = wide.c_str();
  const int movie_graph = LoadGraphFromParams(&params);
  ASSERT_GE(movie_graph, 0);
  MovieHandleData* movie = GetMovieRecord(GetGraphData(movie_graph)->image->movie);
  ASSERT_NE(movie, nullptr);
  movie->update_callback = CountMovieUpdate;
  ASSERT_EQ(MV1_CreateDefaultTextures(), 0);

  MeshRig rig({{3, 0}}, false);
  ModelHandleData* model = rig.model();
  // Texture 0 shows the movie as its user graph, texture 1 a still user graph, texture 2 the movie
  // with its user-graph switch off.
  ModelBaseTexture base_textures[3] = {};
  ModelTexture textures[3] = {};
  const HandleValue user[3] = {movie_graph, GetModelDefaultTextures().white, movie_graph};
  for (int i = 0; i < 3; ++i) {
    textures[i].base = &base_textures[i];
    textures[i].user_graph = user[i];
    textures[i].user_graph_set = i == 2 ? 0 : 1;
  }
  model->textures = textures;
  model->base->texture_count = 3;
  for (int draws = 1; draws <= 2; ++draws) {
    EXPECT_EQ(MV1_DrawModel(model), 0);
    EXPECT_EQ(g_movie_updates, draws);
  }
  model->textures = nullptr;
  model->base->texture_count = 0;
  DeleteHandle(movie_graph);
}

TEST_F(ModelMeshDraw, TheOutlineKeepsItsMinimumScreenWidthMeasuredAtTheFramesPlace) {
  MeshRig rig({{3, 3}}, false);
  // A view turned about y (right axis (0.6, 0, -0.8) in the world) and moved 20 along z, a
  // projection that divides by the view depth, and a viewport of 160 pixels a unit around
  // (160, 120). A step of W along the right axis keeps the view depth, so on the screen it spans
  // d = 160 W / z, z = 0.8 x + 0.6 z + 20 of the frame's place: the same width spans fewer
  // pixels the farther the frame stands.
  const MatrixD identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  const MatrixD view{{0.6, 0, 0.8, 0, 0, 1, 0, 0, -0.8, 0, 0.6, 0, 0, 0, 20, 1}};
  const MatrixD projection{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5, 1, 0, 0, 0, 0}};
  const MatrixD viewport{{160, 0, 0, 0, 0, -120, 0, 0, 0, 0, 1, 0, 160, 120, 0, 1}};
  ASSERT_EQ(SetWorldMatrixD(&identity), 0);
  ASSERT_EQ(SetViewMatrixD(&view), 0);
  ASSERT_EQ(SetProjectionMatrixDirect(&projection), 0);
  ASSERT_EQ(SetViewportMatrixD(&viewport), 0);
  ModelMaterial& material = *rig.mesh()->material;
  ModelFrame& frame = rig.model()->frames[0];
  struct Case {
    const char* what;
    double x, y, z;  // the frame's place
    float width, minimum;
    float expected;  // W, or W x (m / d) rounded to float, m = 1.125 without a minimum
  };
  const Case cases[] = {
      {"spans 0.5 pixels: the default minimum doubles and a quarter", 0, 0, -28, 0.01f, 0.0f, 0.0225f},
      {"spans 3 pixels: kept", 0, 0, -28, 0.06f, 0.0f, 0.06f},
      {"off the origin, 30 deep: 0.1 spans 8/15 pixel", 5, 2, 10, 0.1f, 0.0f, 0.1f * static_cast<float>(1.125 / (16.0 / 30))},
      {"the same place with a minimum of 4 pixels", 5, 2, 10, 0.1f, 4.0f, 0.1f * static_cast<float>(4.0 / (16.0 / 30))},
      {"a minimum below the span keeps the width", 5, 2, 10, 0.1f, 0.5f, 0.1f},
      {"a span below 1e-8 pixels: ten million times the width", 5, 2, 10, 1e-9f, 0.0f, 1e-9f * 10000000.0f},
      {"no width at all", 5, 2, 10, 0.0f, 2.0f, 0.0f},
  };
  for (int mode : {0, 1}) {
    GetModelDrawSettings().double_matrix_mode = mode;
    for (const Case& c : cases) {
      // The frame's place is its matrix's translation column, of the form the mode draws with.
      std::memset(&frame.matrix, 0, sizeof frame.matrix);
      if (mode == 0) {
        frame.matrix.f = Matrix4x3F{{{1, 0, 0, static_cast<float>(c.x)}, {0, 1, 0, static_cast<float>(c.y)},
                                     {0, 0, 1, static_cast<float>(c.z)}}};
      } else {
        frame.matrix.d = Matrix4x3D{{{1, 0, 0, c.x}, {0, 1, 0, c.y}, {0, 0, 1, c.z}}};
      }
      material.outline_width = c.width;
      material.outline_min_width = c.minimum;
      // The span and the ratio come out of double arithmetic: a float's 4 units in the last place.
      EXPECT_FLOAT_EQ(MV1_D3D11_OutlineWidth(rig.mesh()), c.expected) << c.what << ", double matrices " << mode;
    }
  }
  GetModelDrawSettings().double_matrix_mode = 0;
}

}  // namespace d3d11_model_mesh_draw_test
