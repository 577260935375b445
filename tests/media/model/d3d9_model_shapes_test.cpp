// The Direct3D 9 shapes of a Model over the OpenGL device: a rigid list of a shaped mesh gets a
// dynamic buffer the shape pass fills with the working positions and normals; a list drawn from
// system memory gets a position copy instead.
#include <cstring>
#include <vector>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_model.h"
#include "platform/d3d9/d3d9_runtime.h"
#include "tests/media/model/d3d9_model_fixture.h"
#include "tests/media/model/model_handle_load.h"
#include "tests/media/model/model_shaped.h"

namespace d3d9_model_shapes_test {

using namespace ZiDiv;
using model_fixture::PendingHandleLoad;
using model_fixture::RunAsHandleLoad;
using model_fixture::ShapedModel;

class D3D9ModelShapes : public model_fixture::D3D9ModelDeviceTest {
 protected:
  void SetUp() override {
    D3D9ModelDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartModels();
  }
  // Position and normal of a vertex of the rigid list's shape buffer (64 bytes a vertex).
  static std::vector<float> Shaped(const ShapedModel& s, int vertex) {
    const std::vector<uint8_t> bytes =
        Bytes(static_cast<platform::d3d9::IDirect3DVertexBuffer9*>(s.pairs[0].buffer), 3 * 64);
    std::vector<float> v(6);
    if (bytes.empty()) return v;
    std::memcpy(v.data(), bytes.data() + static_cast<size_t>(vertex) * 64, 24);
    return v;
  }
};

TEST_F(D3D9ModelShapes, TheShapePassWritesShapedPositionsAndNormals) {
  struct Case {
    const char* name;
    int mode;
    float rate;
    bool shapes_off;
    float moved;   // x of vertex 1 after the pass
    float normal;  // z of its normal
  };
  const Case cases[] = {
      {"mode 0: own rate plus value x blend rate", 0, 0.5f, false, 11.0f, 3.0f},
      {"mode 1: own rate only", 1, 0.5f, false, 10.5f, 2.0f},
      {"a rate below the threshold", 1, 1.0e-8f, false, 10.0f, 1.0f},
      {"shapes off", 1, 1.0f, true, 10.0f, 1.0f},
  };
  for (const Case& c : cases) {
    ShapedModel s;
    ModelHandleData* m = s.data();
    ASSERT_NE(m, nullptr);
    const int live = platform::d3d9::LiveD3D9ObjectCount();
    ASSERT_EQ(MV1_D3D9_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0) << c.name;
    EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live + 3) << c.name;  // the shared pair and one shape buffer
    ASSERT_NE(s.pairs[0].buffer, nullptr) << c.name;
    EXPECT_EQ(s.pairs[1].buffer, nullptr) << c.name;
    ASSERT_NE(s.pairs[1].positions, nullptr) << c.name;
    EXPECT_EQ(m->shape_update_pending, 1);
    s.state.mode = c.mode;
    s.state.rate = c.rate;
    m->shapes_off = c.shapes_off ? 1 : 0;
    ASSERT_EQ(MV1_D3D9_SetupModel(s.model), 0) << c.name;
    EXPECT_EQ(Shaped(s, 1), (std::vector<float>{c.moved, 0, 0, 0, 0, c.normal})) << c.name;
    EXPECT_EQ(Shaped(s, 2), (std::vector<float>{0, 10, 0, 0, 0, 1})) << c.name;
    EXPECT_EQ(s.pairs[1].positions[3], c.moved) << c.name;
    EXPECT_EQ(m->shape_update_pending, 0);
    EXPECT_EQ(m->frames[0].shape_changed, 0);
    EXPECT_EQ(MV1_D3D9_ReleaseModelBaseBuffers(s.builder.base_handle()), 0);
    EXPECT_EQ(s.pairs[0].buffer, nullptr);
    EXPECT_EQ(s.pairs[1].positions, nullptr);
    EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live) << c.name;
  }
  EXPECT_EQ(MV1_D3D9_SetupModel(-1), -1);
  EXPECT_EQ(MV1_D3D9_SetupShapeVertexBuffers(-1, 0), -1);
  EXPECT_EQ(MV1_D3D9_ReleaseModelBuffers(-1), -1);
}


// Each list vertex takes the shaped entry of the mesh vertex its table names: through a permuted
// table, the rigid list's shape buffer holds each one's working position and normal, and the
// processor-skinned list's copy its position.
TEST_F(D3D9ModelShapes, EachListVertexTakesTheShapedMeshVertexItsTableNames) {
  ShapedModel s;
  ModelHandleData* m = s.data();
  ASSERT_NE(m, nullptr);
  const uint32_t permuted[3] = {2, 0, 1};
  std::memcpy(s.vertex_indices, permuted, sizeof permuted);
  ASSERT_EQ(MV1_D3D9_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0);
  ASSERT_NE(s.pairs[0].buffer, nullptr);
  ASSERT_NE(s.pairs[1].positions, nullptr);
  s.state.mode = 1;
  s.state.rate = 0.5f;
  ASSERT_EQ(MV1_D3D9_SetupModel(s.model), 0);
  // Mesh vertex 1 moved by half its offsets: (10.5, 0, 0), its normal (0, 0, 2).
  const std::vector<float> shaped[3] = {{0, 0, 0, 0, 0, 1}, {10.5f, 0, 0, 0, 0, 2.0f}, {0, 10, 0, 0, 0, 1}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(Shaped(s, k), shaped[permuted[k]]) << "list vertex " << k;
    EXPECT_EQ(std::vector<float>(s.pairs[1].positions + 3 * k, s.pairs[1].positions + 3 * k + 3),
              std::vector<float>(shaped[permuted[k]].begin(), shaped[permuted[k]].begin() + 3))
        << "processor copy of list vertex " << k;
  }
  EXPECT_EQ(MV1_D3D9_ReleaseModelBaseBuffers(s.builder.base_handle()), 0);
}

// Without the model shaders (vertex shaders still usable) every list is drawn from system
// memory, the rigid one too: it gets a position copy, no shape buffer, and the vertices the
// processor path draws show the shape.
TEST_F(D3D9ModelShapes, WithoutTheModelShadersARigidListsShapeReachesTheProcessorPath) {
  D3D9BackendState& backend = GetD3D9BackendState();
  ASSERT_TRUE(backend.vs20 != 0 || backend.vs30 != 0);
  const int shaders = backend.shaders_usable;
  backend.shaders_usable = 0;
  {
    ShapedModel s;
    ModelHandleData* m = s.data();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(MV1_D3D9_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0);
    ASSERT_NE(s.lists[0].buffer, nullptr);  // the rigid list's own layout needs no shader
    EXPECT_EQ(s.pairs[0].buffer, nullptr);
    ASSERT_NE(s.pairs[0].positions, nullptr);
    s.state.mode = 1;
    s.state.rate = 0.5f;
    ASSERT_EQ(MV1_D3D9_SetupModel(s.model), 0);
    // Mesh vertex 1 moved by half its offsets: x 10.5.
    EXPECT_EQ(s.pairs[0].positions[3], 10.5f);
    ASSERT_TRUE(MV1_D3D9_SkinOnProcessor(m->frames[0].base, &s.lists[0], &m->frames[0], &s.model_lists[0]));
    float drawn[3];
    std::memcpy(drawn, MV1_D3D9_SoftwareVertices(&s.lists[0]) + MV1_D3D9_SoftwareStride(&s.lists[0]), sizeof drawn);
    EXPECT_EQ(std::vector<float>(drawn, drawn + 3), (std::vector<float>{10.5f, 0, 0}));
    EXPECT_EQ(MV1_D3D9_ReleaseModelBaseBuffers(s.builder.base_handle()), 0);
    MV1_D3D9_ReleaseTriangleListData(&s.lists[0]);
  }
  backend.shaders_usable = shaders;
}

// A packed base draws pack-count copies of a list from whichever vertex buffer is bound: a shaped
// rigid list's shape buffer holds every copy, each with the shape and with its own matrix slot
// (3 x the copy), as the shared buffer holds them.
TEST_F(D3D9ModelShapes, APackedBasesShapeBufferHoldsEveryCopyShaped) {
  ShapedModel s;
  ModelHandleData* m = s.data();
  ASSERT_NE(m, nullptr);
  s.builder.base()->pack = 1;
  s.lists[0].pack_count = 3;
  ASSERT_EQ(MV1_D3D9_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0);
  ASSERT_NE(s.lists[0].buffer, nullptr);
  ASSERT_EQ(s.lists[0].buffer->stride, 52);  // group 1 without coordinates: 52 bytes
  auto* buffer = static_cast<platform::d3d9::IDirect3DVertexBuffer9*>(s.pairs[0].buffer);
  ASSERT_NE(buffer, nullptr);
  s.state.mode = 1;
  s.state.rate = 0.5f;
  ASSERT_EQ(MV1_D3D9_SetupModel(s.model), 0);
  for (int copy = 0; copy < 3; ++copy) {
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(static_cast<uint32_t>(copy * 3 * 52), 3 * 52, &data, 0), 0) << "copy " << copy;
    const auto* bytes = static_cast<const uint8_t*>(data);
    float x = 0;
    std::memcpy(&x, bytes + 52, 4);  // vertex 1's position
    EXPECT_EQ(x, 10.5f) << "copy " << copy;
    EXPECT_EQ(bytes[52 + 12], 3 * copy) << "copy " << copy;  // its first matrix slot
    buffer->Unlock();
  }
  EXPECT_EQ(MV1_D3D9_ReleaseModelBaseBuffers(s.builder.base_handle()), 0);
}

// A set-up run as a handle's own load on a loader thread, with the asynchronous flag, takes the
// base and the Model as they are (a loader thread cannot wait for the load it runs) and hands
// every device call to the main thread: the creations, the locks and the unlocks.
TEST_F(D3D9ModelShapes, ASetUpRunAsTheHandlesOwnLoadWaitsForNothingAndCallsTheDeviceOnTheMainThread) {
  static HandleValue g_base, g_model;
  static int g_shapes;
  struct Case {
    const char* name;
    bool load_of_base;
  };
  for (const Case& c : {Case{"the base's own load", true}, Case{"the Model's own load", false}}) {
    ShapedModel s;
    g_base = s.builder.base_handle();
    g_model = s.model;
    g_shapes = -2;
    const int live = platform::d3d9::LiveD3D9ObjectCount();
    const int posted = D3D9Api_GetPostedCallCount();
    const int result = RunAsHandleLoad(c.load_of_base ? g_base : g_model, [](HandleValue) {
      const int base = MV1_D3D9_SetupVertexBuffers(g_base, 0, 1);
      g_shapes = MV1_D3D9_SetupShapeVertexBuffers(g_model, 1);
      return base;
    });
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(g_shapes, 0) << c.name;
    EXPECT_EQ(s.builder.base()->vertex_buffers_done, 1) << c.name;
    ASSERT_NE(s.pairs[0].buffer, nullptr) << c.name;
    EXPECT_NE(s.pairs[1].positions, nullptr) << c.name;
    // The shared vertex and index buffer (each made, locked and unlocked) and the rigid list's
    // shape buffer (made): seven calls, three objects.
    EXPECT_EQ(D3D9Api_GetPostedCallCount() - posted, 7) << c.name;
    EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live + 3) << c.name;
    EXPECT_EQ(MV1_D3D9_ReleaseModelBaseBuffers(g_base), 0) << c.name;
    EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live) << c.name;
  }
}

// The Model's release waits for no load pending on it: its buffers go and the load stays
// pending. The shape pass does wait, and with no loader thread to finish the load it refuses the
// handle.
TEST_F(D3D9ModelShapes, TheModelsReleaseWaitsForNoLoadPendingOnIt) {
  ShapedModel s;
  ASSERT_EQ(MV1_D3D9_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0);
  ASSERT_NE(s.pairs[0].buffer, nullptr);
  ASSERT_NE(s.pairs[1].positions, nullptr);
  const int live = platform::d3d9::LiveD3D9ObjectCount();
  PendingHandleLoad pending(s.model);
  ASSERT_TRUE(pending.queued());
  EXPECT_EQ(MV1_D3D9_ReleaseModelBuffers(s.model), 0);
  EXPECT_EQ(s.pairs[0].buffer, nullptr);
  EXPECT_EQ(s.pairs[1].positions, nullptr);
  EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live - 1);
  EXPECT_NE(IsHandleAsyncLoading(s.model), 0);
  EXPECT_EQ(MV1_D3D9_SetupModel(s.model), -1);
  pending.Finish();
  EXPECT_EQ(IsHandleAsyncLoading(s.model), 0);
  EXPECT_EQ(MV1_D3D9_ReleaseModelBaseBuffers(s.builder.base_handle()), 0);
}

}  // namespace d3d9_model_shapes_test
