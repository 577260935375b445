// The Direct3D 9 model buffers over the OpenGL device: the layouts and their strides and format
// codes, how lists are gathered into chains by group, normal map and coordinate slot, the packed
// copies with their raised bone slots and vertex numbers, the lists refused a buffer, and a
// failed creation that leaves nothing behind.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_model.h"
#include "media/graphics/graphics_state.h"
#include "platform/d3d9/d3d9_runtime.h"
#include "tests/media/model/d3d9_model_fixture.h"
#include "tests/media/model/model_list_base.h"
#include "tests/support/capped_child.h"

namespace d3d9_model_buffers_test {

using namespace ZiDiv;
using model_fixture::ListBase;
using model_fixture::ListShape;

class D3D9ModelBuffers : public model_fixture::D3D9ModelDeviceTest {
 protected:
  void SetUp() override {
    D3D9ModelDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartModels();
  }
};

TEST(D3D9ModelVertexFormat, StridesAndFormatCodesOfEveryLayout) {
  struct Case {
    int group, normal_map, coords, stride;
    uint32_t format;
  };
  const Case cases[] = {
      {0, 0, 0, 64, 0xD2},         {0, 0, 1, 80, 0xD2 | 0x00020100}, {0, 0, 2, 96, 0xD2 | 0x000A0200},
      {0, 0, 8, 192, 0xD2 | 0xAAAA0800}, {0, 1, 2, 88, 0},           {1, 0, 2, 84, 0},
      {1, 1, 2, 108, 0},           {2, 0, 2, 104, 0},                {2, 1, 3, 144, 0},
      {3, 0, 2, 0, 0},             {0, 0, 9, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MV1_D3D9_GetVertexStride(c.group, c.normal_map, c.coords), c.stride)
        << c.group << " " << c.normal_map << " " << c.coords;
    EXPECT_EQ(MV1_D3D9_GetVertexFormat(c.group, c.normal_map, c.coords), c.format)
        << c.group << " " << c.normal_map << " " << c.coords;
  }
  const int slots[][2] = {{0, 0}, {1, 2}, {2, 2}, {5, 5}};
  for (const auto& s : slots) EXPECT_EQ(MV1_D3D9_CoordSlotOf(s[0]), s[1]);
}

// Every field of a vertex where its layout puts it: a four-bone normal-mapped vertex and a rigid
// one of a one-set mesh, whose second set repeats the first and whose last 32 bytes stay zero.
TEST(D3D9ModelVertexFormat, FieldsLieWhereTheLayoutPutsThem) {
  ListBase lb({ListShape{kModelListFourBone, 2, 3, 0, 1, 3, 2, true, 2}, ListShape{kModelListRigid, 2, 3}}, false);
  std::vector<uint8_t> out(2 * 140, 0);
  MV1_D3D9_WriteListVertices(lb.list(0), out.data(), false, 1, nullptr, 108, 2);
  const uint8_t* v = out.data() + 108;  // vertex 1 at (1, 2, 3)
  float f[4];
  std::memcpy(f, v, 12);
  EXPECT_EQ(std::vector<float>(f, f + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(std::vector<uint8_t>(v + 12, v + 16), (std::vector<uint8_t>{6, 6, 6, 6}));
  std::memcpy(f, v + 16, 16);
  EXPECT_EQ(f[0], 1.0f);
  std::memcpy(f, v + 32, 12);
  EXPECT_EQ(f[0], 4.0f);  // tangent
  std::memcpy(f, v + 44, 12);
  EXPECT_EQ(f[0], 7.0f);  // binormal
  std::memcpy(f, v + 56, 12);
  EXPECT_EQ(f[0], 1.0f);  // normal
  EXPECT_EQ(std::vector<uint8_t>(v + 68, v + 72), (std::vector<uint8_t>{10, 0, 30, 40}));  // bytes unchanged
  std::memcpy(f, v + 76, 16);
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{0.25f, 0.5f, 1, 1}));
  std::memcpy(f, v + 92, 16);
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{0.75f, 1.0f, 1, 1}));

  std::fill(out.begin(), out.end(), 0);
  MV1_D3D9_WriteListVertices(lb.list(1), out.data(), false, 1, nullptr, 96, 2);
  v = out.data() + 96;
  std::memcpy(f, v + 32, 16);
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{0.25f, 0.5f, 1, 1}));
  std::memcpy(f, v + 48, 16);
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{0.25f, 0.5f, 1, 1}));
  EXPECT_EQ(std::count(v + 64, v + 96, 0), 32);
}

TEST_F(D3D9ModelBuffers, ListsShareARecordUntilItWouldReachItsLimits) {
  struct Case {
    std::vector<int> vertices;
    int records;
    std::vector<int> record_of;
    std::vector<int> start_vertex;
  };
  const Case cases[] = {
      {{300000, 100000}, 2, {0, 1}, {0, 0}},
      {{200000, 190000}, 1, {0, 0}, {0, 200000}},
      {{393215, 1}, 2, {0, 1}, {0, 0}},
      // A list larger than a record alone gets a record of its own, and no empty one before it.
      {{400000, 10, 10}, 2, {0, 1, 1}, {0, 0, 10}},
  };
  for (const Case& c : cases) {
    std::vector<ListShape> shapes;
    for (int v : c.vertices) shapes.push_back(ListShape{kModelListRigid, v, 3});
    ListBase lb(shapes, false);
    ASSERT_EQ(MV1_D3D9_SetupVertexBuffers(lb.handle(), 1, 0), 0);
    ModelBaseHandleData* b = lb.base();
    EXPECT_EQ(b->vertex_buffer_total, c.records) << c.vertices[0];
    EXPECT_EQ(b->chain_count[0][0][2], c.records);
    EXPECT_EQ(b->vertex_buffers_done, 1);
    EXPECT_EQ(b->vertex_buffers_kept, 1);
    std::vector<ModelVertexBufferRecord*> records;
    for (ModelVertexBufferRecord* r = b->chain_first[0][0][2]; r != nullptr; r = r->next) {
      records.push_back(r);
      EXPECT_EQ(r->stride, 96);
      EXPECT_EQ(MV1_D3D9_RecordFormat(r), 0xD2u | 0x000A0200u);
    }
    ASSERT_EQ(records.size(), static_cast<size_t>(c.records));
    for (size_t i = 0; i < c.vertices.size(); ++i) {
      EXPECT_EQ(lb.list(static_cast<int>(i)).buffer, records[static_cast<size_t>(c.record_of[i])]) << i;
      EXPECT_EQ(lb.list(static_cast<int>(i)).start_vertex, c.start_vertex[i]) << i;
    }
    const int last = c.vertices[0] - 1;
    const std::vector<uint8_t> bytes = VertexBytes(records[0]);
    float p[3];
    std::memcpy(p, bytes.data() + static_cast<size_t>(last) * 96, 12);
    EXPECT_EQ(p[2], 3.0f * static_cast<float>(last));
    EXPECT_EQ(MV1_D3D9_SetupVertexBuffers(lb.handle(), 0, 0), 0);
    EXPECT_EQ(b->vertex_buffers_kept, 1);
  }
}

TEST_F(D3D9ModelBuffers, PackedCopiesRaiseBoneSlotsAndVertexNumbers) {
  struct Case {
    ListShape shape;
    int group;
    int stride;
    int bone_offset;
    std::vector<uint8_t> first_bones;  // bone slot byte 0 of copies 0, 1, 2
  };
  const Case cases[] = {
      {{kModelListRigid, 100, 300, 0, 3, 1}, 1, 84, 12, {0, 3, 6}},
      {{kModelListFourBone, 100, 300, 30, 3, 5, 2}, 1, 84, 12, {6, 21, 36}},
      {{kModelListEightBone, 10, 30, 0, 3, 18, 17}, 2, 104, 16, {51, 105, 159}},
  };
  for (const Case& c : cases) {
    ListBase lb({c.shape}, true);
    ASSERT_EQ(MV1_D3D9_SetupVertexBuffers(lb.handle(), 0, 0), 0);
    ModelBaseTriangleList& l = lb.list(0);
    ModelVertexBufferRecord* r = l.buffer;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(lb.base()->chain_first[c.group][0][2], r);
    EXPECT_EQ(r->stride, c.stride);
    EXPECT_EQ(r->vertex_count, c.shape.vertices * 3);
    EXPECT_EQ(r->index_count, (c.shape.main_indices + c.shape.second_indices) * 3);
    EXPECT_EQ(l.second_start_index, c.shape.main_indices * 3);
    const std::vector<uint8_t> v = VertexBytes(r);
    for (int copy = 0; copy < 3; ++copy) {
      const size_t at = static_cast<size_t>(copy * c.shape.vertices + 1) * static_cast<size_t>(c.stride);
      EXPECT_EQ(v[at + static_cast<size_t>(c.bone_offset)], c.first_bones[static_cast<size_t>(copy)]) << copy;
      float p[3];
      std::memcpy(p, v.data() + at, 12);
      EXPECT_EQ(p[1], 2.0f);
    }
    const std::vector<uint16_t> idx = IndexValues(r);
    ASSERT_EQ(idx.size(), static_cast<size_t>(r->index_count));
    for (int copy = 0; copy < 3; ++copy) {
      EXPECT_EQ(idx[static_cast<size_t>(copy * c.shape.main_indices + 1)], copy * c.shape.vertices + 1);
      if (c.shape.second_indices != 0) {
        EXPECT_EQ(idx[static_cast<size_t>(l.second_start_index + copy * c.shape.second_indices + 2)],
                  copy * c.shape.vertices + 2);
      }
    }
  }
}

TEST_F(D3D9ModelBuffers, ListsThatCannotBeDrawnFromBuffersGetNone) {
  struct Case {
    const char* name;
    ListShape shape;
    bool packed;
    bool shaders;  // the back end's shaders were made
  };
  const Case cases[] = {
      {"pack count 0", {kModelListRigid, 3, 3, 0, 0}, true, true},
      {"more than 54 matrices in a batch", {kModelListFourBone, 3, 3, 0, 10, 6}, true, true},
      {"more than 54 matrices in a list", {kModelListFourBone, 3, 3, 0, 1, 55}, false, true},
      {"55 packed rigid copies", {kModelListRigid, 3, 3, 0, 55}, true, true},
      {"a bone slot outside the list's matrices", {kModelListEightBone, 3, 3, 0, 1, 4, 4}, false, true},
      {"copies past 16-bit vertex numbers", {kModelListRigid, 30000, 3, 0, 3}, true, true},
      {"a processor-skinned list", {kModelListProcessor, 3, 3}, false, true},
      {"an unknown list type", {7, 3, 3}, false, true},
      {"four bones without shaders", {kModelListFourBone, 3, 3, 0, 1, 2}, false, false},
      {"a normal map without shaders", {kModelListRigid, 3, 3, 0, 1, 1, 0, true}, false, false},
      // Alone in its chain (no coordinate sets), so its record ends up holding no index.
      {"no indices", {kModelListRigid, 3, 0, 0, 1, 1, 0, false, 0}, false, true},
      {"no indices, packed", {kModelListRigid, 3, 0, 0, 2, 1, 0, false, 0}, true, true},
  };
  D3D9BackendState& state = GetD3D9BackendState();
  const int shaders = state.shaders_usable;
  ASSERT_NE(shaders, 0);
  for (const Case& c : cases) {
    ListBase lb({ListShape{}, c.shape}, c.packed);
    lb.list(0).pack_count = 1;
    state.shaders_usable = c.shaders ? shaders : 0;
    EXPECT_EQ(MV1_D3D9_SetupVertexBuffers(lb.handle(), 0, 0), 0) << c.name;
    state.shaders_usable = shaders;
    EXPECT_EQ(lb.list(1).buffer, nullptr) << c.name;
    EXPECT_NE(lb.list(0).buffer, nullptr) << c.name;
    EXPECT_EQ(lb.base()->vertex_buffer_total, 1) << c.name;
  }
}

// The shared buffers are made only while the device draws (not the software renderer) and runs
// vertex shaders of version 2.0 or later, whichever of its two capability flags says so; otherwise
// the set-up answers 0 with no buffer made and nothing marked done, so a later set-up on a device
// that can starts afresh.
TEST_F(D3D9ModelBuffers, BuffersOnlyWhileTheDeviceDrawsWithVertexShadersOfVersionTwoOrLater) {
  struct Case {
    const char* name;
    int device_in_use;
    int vs20, vs30;
    bool made;
  };
  const Case cases[] = {
      {"device drawing, vertex shaders 2.0 and 3.0", 1, 1, 1, true},
      {"device drawing, vertex shaders 2.0 only", 1, 1, 0, true},
      {"device drawing, vertex shaders 3.0 flag only", 1, 0, 1, true},
      {"device drawing, no vertex shaders", 1, 0, 0, false},
      {"software drawing", 0, 1, 1, false},
  };
  D3D9BackendState& backend = GetD3D9BackendState();
  GraphicsSystemState& graphics = GetGraphicsSystemState();
  const int vs20 = backend.vs20, vs30 = backend.vs30, in_use = graphics.device_in_use;
  const int software = graphics.software_requested;
  ASSERT_NE(in_use, 0);
  ASSERT_EQ(software, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListBase lb({ListShape{kModelListRigid, 5, 3}}, false);
    const int live = platform::d3d9::LiveD3D9ObjectCount();
    backend.vs20 = c.vs20;
    backend.vs30 = c.vs30;
    graphics.device_in_use = c.device_in_use;
    graphics.software_requested = c.device_in_use == 0 ? 1 : 0;
    const int result = MV1_D3D9_SetupVertexBuffers(lb.handle(), 0, 0);
    backend.vs20 = vs20;
    backend.vs30 = vs30;
    graphics.device_in_use = in_use;
    graphics.software_requested = software;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(lb.list(0).buffer != nullptr, c.made);
    EXPECT_EQ(lb.base()->vertex_buffers_done, c.made ? 1 : 0);
    EXPECT_EQ(lb.base()->vertex_buffer_total, c.made ? 1 : 0);
    EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live + (c.made ? 2 : 0));
    // Back on a device that can, the set-up makes the buffers.
    EXPECT_EQ(MV1_D3D9_SetupVertexBuffers(lb.handle(), 0, 0), 0);
    EXPECT_NE(lb.list(0).buffer, nullptr);
    EXPECT_EQ(MV1_D3D9_ReleaseModelBaseBuffers(lb.handle()), 0);
    EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live);
  }
}

TEST_F(D3D9ModelBuffers, ReleaseGivesBackEveryBufferAndAFailedCreationLeavesNothing) {
  {
    ListBase lb({ListShape{kModelListRigid, 3, 3}, ListShape{kModelListFourBone, 3, 3, 0, 1, 2, 1, true}}, false);
    const int live = platform::d3d9::LiveD3D9ObjectCount();
    ASSERT_EQ(MV1_D3D9_SetupVertexBuffers(lb.handle(), 0, 0), 0);
    EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live + 4);
    EXPECT_EQ(lb.base()->chain_first[1][1][2]->stride, 108);
    EXPECT_EQ(MV1_D3D9_ReleaseModelBaseBuffers(lb.handle()), 0);
    EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live);
    EXPECT_EQ(lb.base()->vertex_buffers_done, 0);
    EXPECT_EQ(lb.base()->vertex_buffer_total, 0);
    EXPECT_EQ(lb.list(1).buffer, nullptr);
    EXPECT_EQ(MV1_D3D9_ReleaseModelBaseBuffers(lb.handle()), 0);
  }
  for (int failing = 1; failing <= 4; ++failing) {
    ListBase lb({ListShape{kModelListRigid, 3, 3}, ListShape{kModelListFourBone, 3, 3, 0, 1, 2, 1}}, false);
    const int live = platform::d3d9::LiveD3D9ObjectCount();
    platform::d3d9::FailD3D9CreationForTest(failing);
    EXPECT_EQ(MV1_D3D9_SetupVertexBuffers(lb.handle(), 0, 0), -1) << failing;
    platform::d3d9::FailD3D9CreationForTest(0);
    EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live) << failing;
    EXPECT_EQ(lb.base()->vertex_buffer_total, 0);
    EXPECT_EQ(lb.base()->vertex_buffers_done, 0);
    EXPECT_EQ(lb.base()->chain_first[0][0][2], nullptr);
    EXPECT_EQ(lb.list(0).buffer, nullptr);
    EXPECT_EQ(lb.list(1).buffer, nullptr);
    // A later set-up starts again.
    EXPECT_EQ(MV1_D3D9_SetupVertexBuffers(lb.handle(), 0, 0), 0) << failing;
    EXPECT_NE(lb.list(1).buffer, nullptr);
  }
  EXPECT_EQ(MV1_D3D9_SetupVertexBuffers(-1, 0, 0), -1);
  EXPECT_EQ(MV1_D3D9_ReleaseModelBaseBuffers(-1), -1);
}

// A record whose vertex bytes do not fit a buffer's 32-bit length (70,000,000 vertices of 64
// bytes) is refused before it reaches the device, as a failed creation: nothing is made and the
// set-up fails whole. Run in a child whose address space is capped, so that a wrapped-round length
// shows as a creation (or an overrun of it) instead of the machine's memory filling.
TEST_F(D3D9ModelBuffers, ARecordWiderThanABufferCanBeIsRefusedBeforeTheDevice) {
  ListBase lb({ListShape{kModelListRigid, 3, 3}}, false);
  lb.list(0).vertex_count = 70000000;
  const int outcome = testsupport::RunWithAddressRoom(
      size_t{1} << 29,
      [&] {
        const int live = platform::d3d9::LiveD3D9ObjectCount();
        platform::d3d9::FailD3D9CreationForTest(0);
        if (MV1_D3D9_SetupVertexBuffers(lb.handle(), 0, 0) != -1) return 11;
        if (platform::d3d9::D3D9CreationsForTest() != 0) return 12;
        if (platform::d3d9::LiveD3D9ObjectCount() != live || lb.base()->vertex_buffer_total != 0 ||
            lb.list(0).buffer != nullptr)
          return 13;
        return 0;
      },
      10);
  EXPECT_EQ(outcome, 0);
  lb.list(0).vertex_count = 3;
}

}  // namespace d3d9_model_buffers_test
