// The Direct3D 11 shapes of a Model over the recording device: the common block's growth, the
// shape buffers a base's set-up makes for its Models, and the shape pass's rates and uploads.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/memory.h"
#include "media/core/heap.h"
#include "media/d3d11/d3d11_model.h"
#include "media/model/model_layer.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/model/d3d11_model_fixture.h"
#include "tests/media/model/model_fixture.h"
#include "tests/media/model/model_handle_load.h"
#include "tests/media/model/model_shaped.h"

namespace d3d11_model_shapes_test {

using namespace ZiDiv;

TEST(ModelCommonBuffer, GrowsWithHeadroomAndAnOversizedRequestIsLoggedAndRefused) {
  log_folder::LogFolder log;
  MV1_D3D11_Shutdown();
  struct Step {
    int request;
    int result;
    int capacity;
  };
  const Step steps[] = {{1, 0, 16400}, {16400, 0, 16400}, {100, 0, 16400}, {16401, 0, 32800}, {0, 0, 32800},
                        // Counted wide: the rounded size does not fit 32 bits, so nothing is made.
                        {INT_MAX, -1, 0}, {100000, 0, 116384}};
  for (const Step& s : steps) {
    EXPECT_EQ(MV1_D3D11_SetupCommonBuffer(s.request), s.result) << s.request;
    EXPECT_EQ(MV1_D3D11_GetCommonBufferCapacity(), s.capacity) << s.request;
    // The one block, of the capacity, carries the model processing's own tag.
    int tagged = 0;
    for (const std::string& line : FormatTrackedMemoryDump()) {
      if (line.find("file:ReZurudU3Z11 ") == std::string::npos) continue;
      ++tagged;
      EXPECT_NE(line.find("user size:" + std::string(10 - std::to_string(s.capacity).size(), ' ') +
                          std::to_string(s.capacity) + "("),
                std::string::npos)
          << line;
    }
    EXPECT_EQ(tagged, s.capacity != 0 ? 1 : 0) << s.request;
  }
  EXPECT_NE(log.Read().find("モデル処理用の汎用バッファの作成に失敗しました( サイズ 2147500032 byte )"),
            std::string::npos)
      << log.Read();
  EXPECT_EQ(MV1_D3D11_Shutdown(), 0);
  EXPECT_EQ(MV1_D3D11_GetCommonBufferCapacity(), 0);
  EXPECT_EQ(MV1_D3D11_Shutdown(), 0);
}

using model_fixture::PendingHandleLoad;
using model_fixture::RunAsHandleLoad;
using model_fixture::ShapedModel;

class ModelShapes : public model_fixture::ModelDeviceTest {
 protected:
  void SetUp() override {
    ModelDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartModels();
    if (HasFatalFailure()) return;
  }
  void TearDown() override {
    ResetModelLayerForTest();
    MV1_D3D11_Shutdown();
    ModelDeviceTest::TearDown();
  }
  static std::vector<float> UploadedPosition(const ShapedModel& s, int vertex) {
    const auto& bytes = testsupport::RecordedBufferBytes(static_cast<platform::d3d11::ID3D11Buffer*>(s.pairs[0].buffer));
    std::vector<float> p(3);
    std::memcpy(p.data(), bytes.data() + static_cast<size_t>(vertex) * 64, 12);
    return p;
  }
};

TEST_F(ModelShapes, TheBaseSetUpMakesShapeBuffersAndTheShapePassUploadsTheRates) {
  struct Case {
    const char* name;
    int mode;
    float rate;
    bool shapes_off;
    bool detached;
    float moved;  // x of vertex 1 after the pass
  };
  const Case cases[] = {
      {"mode 0: own rate plus value x blend rate", 0, 0.5f, false, false, 11.0f},
      {"mode 0 with the animation slot detached", 0, 0.5f, false, true, 10.5f},
      {"mode 1: own rate only", 1, 0.5f, false, false, 10.5f},
      {"a rate below the threshold", 1, 1.0e-8f, false, false, 10.0f},
      {"a negative rate", 1, -1.0f, false, false, 10.0f},
      {"another mode", 2, 1.0f, false, false, 10.0f},
      {"shapes off", 1, 1.0f, true, false, 10.0f},
  };
  for (const Case& c : cases) {
    ShapedModel s;
    ModelHandleData* m = s.data();
    ASSERT_NE(m, nullptr);
    testsupport::RecordingDevice& d = testsupport::Recording();
    ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0) << c.name;
    ASSERT_NE(s.pairs[0].buffer, nullptr) << c.name;
    ASSERT_NE(s.pairs[1].positions, nullptr) << c.name;
    EXPECT_EQ(m->shape_update_pending, 1);
    EXPECT_EQ(m->frames[0].shape_changed, 1);
    s.state.mode = c.mode;
    s.state.rate = c.rate;
    m->shapes_off = c.shapes_off ? 1 : 0;
    m->animation_slots[0].detached = c.detached ? 1 : 0;
    const size_t before = d.calls.size();
    ASSERT_EQ(MV1_D3D11_SetupModel(s.model), 0) << c.name;
    EXPECT_EQ(d.CallsSince(before, "UpdateSubresource").size(), 1u) << c.name;
    EXPECT_EQ(UploadedPosition(s, 1), (std::vector<float>{c.moved, 0, 0})) << c.name;
    EXPECT_EQ(UploadedPosition(s, 2), (std::vector<float>{0, 10, 0})) << c.name;
    EXPECT_EQ(s.pairs[1].positions[3], c.moved) << c.name;
    EXPECT_EQ(m->shape_update_pending, 0);
    EXPECT_EQ(m->frames[0].shape_changed, 0);
    // Nothing pending: nothing is uploaded.
    const size_t again = d.calls.size();
    EXPECT_EQ(MV1_D3D11_SetupModel(s.model), 0);
    EXPECT_TRUE(d.CallsSince(again, "UpdateSubresource").empty());
  }
}

TEST_F(ModelShapes, ReleaseAndTheRefusedCalls) {
  ShapedModel s;
  testsupport::RecordingDevice& d = testsupport::Recording();
  const int live = d.live;
  ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0);
  EXPECT_EQ(d.live, live + 3);  // the shared pair and the rigid list's shape buffer
  EXPECT_EQ(MV1_D3D11_ReleaseModelBuffers(s.model), 0);
  EXPECT_EQ(s.pairs[0].buffer, nullptr);
  EXPECT_EQ(s.pairs[1].positions, nullptr);
  EXPECT_EQ(d.live, live + 2);
  // The base's release has the Models' buffers released too.
  ASSERT_EQ(MV1_D3D11_SetupShapeVertexBuffers(s.model, 0), 0);
  EXPECT_EQ(MV1_D3D11_ReleaseModelBaseBuffers(s.builder.base_handle()), 0);
  EXPECT_EQ(s.pairs[0].buffer, nullptr);
  EXPECT_EQ(d.live, live);
  EXPECT_EQ(MV1_D3D11_SetupModel(-1), -1);
  EXPECT_EQ(MV1_D3D11_SetupShapeVertexBuffers(-1, 0), -1);
  EXPECT_EQ(MV1_D3D11_ReleaseModelBuffers(-1), -1);
  MV1_Shutdown();
  EXPECT_EQ(MV1_D3D11_SetupModel(s.model), -1);
}


// A shape buffer whose creation fails makes the set-up answer -1 at once: the list after it gets
// no position copy and no flag is set; what was made before stays. The next call makes the rest.
TEST_F(ModelShapes, AFailedShapeBufferCreationStopsTheSetUpAndTheNextCallMakesTheRest) {
  ShapedModel s;
  ModelHandleData* m = s.data();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0);
  ASSERT_EQ(MV1_D3D11_ReleaseModelBuffers(s.model), 0);
  m->shape_update_pending = 0;
  m->frames[0].shape_changed = 0;
  testsupport::RecordingDevice& device = testsupport::Recording();
  device.setup.fail_creation = device.creations + 1;
  EXPECT_EQ(MV1_D3D11_SetupShapeVertexBuffers(s.model, 0), -1);
  device.setup.fail_creation = 0;
  EXPECT_EQ(s.pairs[0].buffer, nullptr);
  EXPECT_EQ(s.pairs[1].positions, nullptr);
  EXPECT_EQ(m->shape_update_pending, 0);
  EXPECT_EQ(m->frames[0].shape_changed, 0);
  EXPECT_EQ(MV1_D3D11_SetupShapeVertexBuffers(s.model, 0), 0);
  EXPECT_NE(s.pairs[0].buffer, nullptr);
  EXPECT_NE(s.pairs[1].positions, nullptr);
  EXPECT_EQ(m->shape_update_pending, 1);
  EXPECT_EQ(m->frames[0].shape_changed, 1);
  // Both made: a further call changes nothing and sets no flag.
  void* buffer = s.pairs[0].buffer;
  m->shape_update_pending = 0;
  m->frames[0].shape_changed = 0;
  EXPECT_EQ(MV1_D3D11_SetupShapeVertexBuffers(s.model, 0), 0);
  EXPECT_EQ(s.pairs[0].buffer, buffer);
  EXPECT_EQ(m->shape_update_pending, 0);
  EXPECT_EQ(m->frames[0].shape_changed, 0);
}

// The shape pass against a model of its arithmetic: on the second frame (whose animation binding
// is its own), two shapes each weighted by its own animation value, the list's vertices taken
// through a permuted vertex table, the rate threshold's two sides, and a second pass over the
// frame that starts again from the unshaped positions. The working array takes every offset,
// normals included; the upload takes the shaped positions and the frame's own normals.
TEST_F(ModelShapes, TheShapePassAddsEachWeightedOffsetOnceToTheVerticesItNames) {
  struct Case {
    const char* name;
    int mode;
    float rate;
    uint8_t active;  // the shaped frame's animation binding
  };
  const Case cases[] = {
      {"mode 0: own rate plus each shape's value x blend rate", 0, 0.5f, 1},
      {"mode 0 with the binding inactive", 0, 0.5f, 0},
      {"mode 1 at the threshold: applied", 1, 1.0e-7f, 1},
      {"mode 1 just below the threshold: skipped", 1, 9.9e-8f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapedModel s(1);
    ModelHandleData* m = s.data();
    ASSERT_NE(m, nullptr);
    ModelBaseFrame& frame = s.builder.base()->frames[1];
    // A second shape moves vertex 2 by (0, 1, 0) and its normal by (1, 0, 0).
    ModelShapeDelta second_delta{2, {0, 1.0f, 0}, {1.0f, 0, 0}};
    ModelShapeMeshDeltas second_deltas{&s.builder.base()->meshes[0], 1, &second_delta};
    ModelBaseShape shapes[2] = {s.shape, {1, &second_deltas}};
    frame.shape_count = 2;
    frame.shape_list = shapes;
    ModelShapeState states[2] = {{&shapes[0], c.mode, c.rate}, {&shapes[1], c.mode, c.rate}};
    m->frames[1].shape_states = states;
    const float values[2] = {0.25f, 0.75f};
    s.bindings[1] = {c.active, 2.0f, values};
    const uint32_t permuted[3] = {2, 0, 1};
    std::memcpy(s.vertex_indices, permuted, sizeof permuted);
    ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0);
    ASSERT_NE(s.pairs[0].buffer, nullptr);
    ASSERT_NE(s.pairs[1].positions, nullptr);
    // The model: each shape's rate in single precision, applied from 1.0e-7 up.
    float expected[3][6] = {{0, 0, 0, 0, 0, 1}, {10, 0, 0, 0, 0, 1}, {0, 10, 0, 0, 0, 1}};
    for (int shape = 0; shape < 2; ++shape) {
      float rate = c.rate;
      if (c.mode == 0 && c.active != 0) rate += values[shape] * 2.0f;
      if (!(rate >= 1.0e-7f)) continue;
      const ModelShapeDelta& d = shape == 0 ? s.delta : second_delta;
      for (int i = 0; i < 3; ++i) {
        expected[d.index][i] += rate * d.position[i];
        expected[d.index][3 + i] += rate * d.normal[i];
      }
    }
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "first pass" : "second pass");
      if (pass == 1) {
        m->shape_update_pending = 1;
        m->frames[1].shape_changed = 1;
      }
      ASSERT_EQ(MV1_D3D11_SetupModel(s.model), 0);
      EXPECT_EQ(m->frames[1].shape_changed, 0);
      for (int v = 0; v < 3; ++v)
        EXPECT_EQ(std::vector<float>(s.working[v], s.working[v] + 6), std::vector<float>(expected[v], expected[v] + 6))
            << "working entry " << v;
      const auto& bytes = testsupport::RecordedBufferBytes(static_cast<platform::d3d11::ID3D11Buffer*>(s.pairs[0].buffer));
      ASSERT_GE(bytes.size(), 3u * 64u);
      for (int k = 0; k < 3; ++k) {
        const float* shaped = expected[permuted[k]];
        float uploaded[6];
        std::memcpy(uploaded, bytes.data() + static_cast<size_t>(k) * 64, sizeof uploaded);
        EXPECT_EQ(std::vector<float>(uploaded, uploaded + 6), (std::vector<float>{shaped[0], shaped[1], shaped[2], 0, 0, 1}))
            << "uploaded list vertex " << k;
        EXPECT_EQ(std::vector<float>(s.pairs[1].positions + 3 * k, s.pairs[1].positions + 3 * k + 3),
                  std::vector<float>(shaped, shaped + 3))
            << "processor copy of list vertex " << k;
      }
    }
    // A frame marked changed while the Model has nothing pending is left for the pass that is.
    m->frames[1].shape_changed = 1;
    ASSERT_EQ(m->shape_update_pending, 0);
    const size_t before = testsupport::Recording().calls.size();
    ASSERT_EQ(MV1_D3D11_SetupModel(s.model), 0);
    EXPECT_TRUE(testsupport::Recording().CallsSince(before, "UpdateSubresource").empty());
    EXPECT_EQ(m->frames[1].shape_changed, 1);
  }
}

// A packed base draws pack-count copies of a list from whichever vertex buffer is bound: a shaped
// rigid list's shape buffer is as long as every copy and holds each one shaped, with its own
// matrix slot (3 x the copy) and the full weight on it, as the shared buffer holds them.
TEST_F(ModelShapes, APackedBasesShapeBufferHoldsEveryCopyShaped) {
  ShapedModel s;
  ModelHandleData* m = s.data();
  ASSERT_NE(m, nullptr);
  s.builder.base()->pack = 1;
  s.lists[0].pack_count = 3;
  ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0);
  ASSERT_NE(s.lists[0].buffer, nullptr);
  constexpr int kStride = 84;  // a four-bone vertex without a normal map
  ASSERT_EQ(s.lists[0].buffer->stride, kStride);
  ASSERT_NE(s.pairs[0].buffer, nullptr);
  const auto& bytes = testsupport::RecordedBufferBytes(static_cast<platform::d3d11::ID3D11Buffer*>(s.pairs[0].buffer));
  ASSERT_EQ(bytes.size(), size_t{3} * 3 * kStride);
  s.state.mode = 1;
  s.state.rate = 0.5f;
  ASSERT_EQ(MV1_D3D11_SetupModel(s.model), 0);
  const float shaped[3][3] = {{0, 0, 0}, {10.5f, 0, 0}, {0, 10, 0}};
  for (int copy = 0; copy < 3; ++copy)
    for (int v = 0; v < 3; ++v) {
      SCOPED_TRACE("copy " + std::to_string(copy) + " vertex " + std::to_string(v));
      const uint8_t* at = bytes.data() + static_cast<size_t>(copy * 3 + v) * kStride;
      float position[3], weights[4];
      std::memcpy(position, at, sizeof position);
      std::memcpy(weights, at + 68, sizeof weights);
      EXPECT_EQ(std::vector<float>(position, position + 3), std::vector<float>(shaped[v], shaped[v] + 3));
      EXPECT_EQ(std::vector<uint8_t>(at + 64, at + 68), (std::vector<uint8_t>{static_cast<uint8_t>(3 * copy), 0, 0, 0}));
      EXPECT_EQ(std::vector<float>(weights, weights + 4), (std::vector<float>{1, 0, 0, 0}));
    }
}

// The shape buffers' set-up run as the Model's own load on a loader thread, with the
// asynchronous flag, takes the Model as it is (a loader thread cannot wait for the load it runs)
// and has the buffer made on the main thread.
TEST_F(ModelShapes, AShapeSetUpRunAsTheModelsOwnLoadWaitsForNothingAndCreatesOnTheMainThread) {
  static HandleValue g_model;
  ShapedModel s;
  ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0);
  ASSERT_EQ(MV1_D3D11_ReleaseModelBuffers(s.model), 0);
  ASSERT_EQ(s.pairs[0].buffer, nullptr);
  testsupport::RecordingDevice& d = testsupport::Recording();
  const int live = d.live;
  const int foreign = d.foreign_calls;
  g_model = s.model;
  EXPECT_EQ(RunAsHandleLoad(s.model, [](HandleValue) { return MV1_D3D11_SetupShapeVertexBuffers(g_model, 1); }), 0);
  EXPECT_NE(s.pairs[0].buffer, nullptr);
  EXPECT_NE(s.pairs[1].positions, nullptr);
  EXPECT_EQ(d.live, live + 1);
  EXPECT_EQ(d.foreign_calls, foreign);
  EXPECT_EQ(s.data()->shape_update_pending, 1);
  EXPECT_EQ(MV1_D3D11_ReleaseModelBaseBuffers(s.builder.base_handle()), 0);
}

// The base's buffer set-up run as the base's own load on a loader thread, with the asynchronous
// flag, takes the base as it is (a loader thread cannot wait for the load it runs), makes its
// buffers on the main thread and goes on to the Model's shape buffers.
TEST_F(ModelShapes, ABufferSetUpRunAsTheBasesOwnLoadWaitsForNothingAndCreatesOnTheMainThread) {
  static HandleValue g_base;
  ShapedModel s;
  g_base = s.builder.base_handle();
  testsupport::RecordingDevice& d = testsupport::Recording();
  const int live = d.live;
  const int foreign = d.foreign_calls;
  EXPECT_EQ(RunAsHandleLoad(g_base, [](HandleValue) { return MV1_D3D11_SetupVertexBuffers(g_base, 0, 1); }), 0);
  EXPECT_EQ(s.builder.base()->vertex_buffers_done, 1);
  EXPECT_NE(s.lists[0].buffer, nullptr);
  EXPECT_NE(s.pairs[0].buffer, nullptr);
  EXPECT_GT(d.live, live);
  EXPECT_EQ(d.foreign_calls, foreign);
  EXPECT_EQ(MV1_D3D11_ReleaseModelBaseBuffers(g_base), 0);
  EXPECT_EQ(d.live, live);
}

// The Model's release waits for no load pending on it: its buffers go and the load stays
// pending. The shape pass does wait, and with no loader thread to finish the load it refuses the
// handle.
TEST_F(ModelShapes, TheModelsReleaseWaitsForNoLoadPendingOnIt) {
  ShapedModel s;
  ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0);
  ASSERT_NE(s.pairs[0].buffer, nullptr);
  ASSERT_NE(s.pairs[1].positions, nullptr);
  testsupport::RecordingDevice& d = testsupport::Recording();
  const int live = d.live;
  PendingHandleLoad pending(s.model);
  ASSERT_TRUE(pending.queued());
  EXPECT_EQ(MV1_D3D11_ReleaseModelBuffers(s.model), 0);
  EXPECT_EQ(s.pairs[0].buffer, nullptr);
  EXPECT_EQ(s.pairs[1].positions, nullptr);
  EXPECT_EQ(d.live, live - 1);
  EXPECT_NE(IsHandleAsyncLoading(s.model), 0);
  EXPECT_EQ(MV1_D3D11_SetupModel(s.model), -1);
  pending.Finish();
  EXPECT_EQ(IsHandleAsyncLoading(s.model), 0);
  EXPECT_EQ(MV1_D3D11_ReleaseModelBaseBuffers(s.builder.base_handle()), 0);
}

// A list whose vertices take more bytes than a 32-bit count holds (64 x 67,108,865 =
// 4,294,967,360) gets no shape buffer, and the shape pass skips it with the common block's line
// for the rounded size: nothing is built in a block smaller than the list.
TEST_F(ModelShapes, AListWiderThanA32BitCountGetsNoShapeBufferAndNoUpload) {
  log_folder::LogFolder log;
  ShapedModel s;
  ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(s.builder.base_handle(), 0, 0), 0);
  ASSERT_NE(s.pairs[0].buffer, nullptr);
  ASSERT_EQ(s.lists[0].buffer->stride, 64);
  s.lists[0].vertex_count = 67108865;
  testsupport::RecordingDevice& d = testsupport::Recording();
  const size_t before = d.calls.size();
  EXPECT_EQ(MV1_D3D11_SetupModel(s.model), 0);
  EXPECT_TRUE(d.CallsSince(before, "UpdateSubresource").empty());
  EXPECT_EQ(MV1_D3D11_GetCommonBufferCapacity(), 0);
  EXPECT_NE(log.Read().find("モデル処理用の汎用バッファの作成に失敗しました( サイズ 4294983744 byte )"), std::string::npos)
      << log.Read();
  // The processor-skinned list of the mesh still takes its shaped positions.
  EXPECT_EQ(s.pairs[1].positions[3], 10.5f);
  ASSERT_EQ(MV1_D3D11_ReleaseModelBuffers(s.model), 0);
  const int live = d.live;
  EXPECT_EQ(MV1_D3D11_SetupShapeVertexBuffers(s.model, 0), -1);
  EXPECT_EQ(s.pairs[0].buffer, nullptr);
  EXPECT_EQ(d.live, live);
  s.lists[0].vertex_count = 3;
  EXPECT_EQ(MV1_D3D11_ReleaseModelBaseBuffers(s.builder.base_handle()), 0);
}

}  // namespace d3d11_model_shapes_test
