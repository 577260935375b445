// The Direct3D 11 model buffers over the recording device: how triangle lists are gathered into
// shared buffers, the packed copies with their raised bone indices and vertex numbers, the vertex
// writer's fields, the lists that are refused a buffer, and a failed creation that leaves nothing.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/heap.h"
#include "media/core/thread.h"
#include "media/d3d11/d3d11_model.h"
#include "media/graphics/graphics_restore.h"
#include "media/model/model_layer.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/model/d3d11_model_fixture.h"
#include "tests/media/model/model_fixture.h"
#include "tests/media/model/model_list_base.h"
#include "tests/support/capped_child.h"

namespace d3d11_model_buffers_test {

using namespace ZiDiv;

using model_fixture::ListBase;
using model_fixture::ListShape;

const std::vector<uint8_t>& VertexBytes(ModelVertexBufferRecord* r) {
  return testsupport::RecordedBufferBytes(static_cast<platform::d3d11::ID3D11Buffer*>(r->platform_area[0]));
}
std::vector<uint16_t> IndexValues(ModelVertexBufferRecord* r) {
  const auto& b = testsupport::RecordedBufferBytes(static_cast<platform::d3d11::ID3D11Buffer*>(r->platform_area[1]));
  std::vector<uint16_t> out(b.size() / 2);
  std::memcpy(out.data(), b.data(), out.size() * 2);
  return out;
}
int ChainLength(ModelVertexBufferRecord* r) {
  int n = 0;
  for (; r != nullptr; r = r->next) ++n;
  return n;
}

class ModelBuffers : public model_fixture::ModelDeviceTest {
 protected:
  void SetUp() override {
    ModelDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartModels(setup_);
    if (HasFatalFailure()) return;
  }
  testsupport::RecordingDeviceSetup setup_;
};

TEST(ModelVertexFormat, StridesAndTheWrittenFields) {
  struct Case {
    int normal_map, kind, stride;
  };
  for (const Case& c : {Case{0, 0, 64}, Case{0, 1, 84}, Case{0, 2, 104}, Case{1, 0, 88}, Case{1, 1, 108},
                        Case{1, 2, 128}, Case{0, 7, 64}, Case{0, 3, 64}, Case{1, 3, 88}, Case{0, -1, 64},
                        Case{1, -1, 88}})
    EXPECT_EQ(MV1_D3D11_GetVertexStride(c.normal_map, c.kind), c.stride) << c.normal_map << " " << c.kind;

  // An eight-bone normal-mapped vertex written whole: every field where the stride puts it.
  uint8_t bytes[140];
  std::memset(bytes, 0xEE, sizeof bytes);
  uint8_t* cursor = bytes;
  const float position[3] = {1, 2, 3}, normal[3] = {4, 5, 6}, uv0[2] = {0.5f, 0.25f};
  const float tangent[3] = {7, 8, 9}, binormal[3] = {10, 11, 12};
  const float w0[4] = {0.5f, 0.5f, 0, 0}, w4[4] = {0, 0, 0, 1};
  const uint8_t diffuse[4] = {1, 2, 3, 4}, specular[4] = {5, 6, 7, 8}, i0[4] = {0, 1, 2, 53}, i4[4] = {4, 5, 6, 7};
  MV1_D3D11_WriteVertex(&cursor, position, normal, diffuse, specular, uv0, nullptr, tangent, binormal, i0, w0, i4, w4);
  ASSERT_EQ(cursor - bytes, 128);
  EXPECT_EQ(bytes[128], 0xEE);
  float f[4];
  std::memcpy(f, bytes + 12, 12);
  EXPECT_EQ(f[2], 6.0f);
  EXPECT_EQ(std::vector<uint8_t>(bytes + 24, bytes + 32), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
  std::memcpy(f, bytes + 48, 16);  // texture coordinates 1 fall back on set 0
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{0.5f, 0.25f, 1.0f, 1.0f}));
  std::memcpy(f, bytes + 76, 12);
  EXPECT_EQ(f[0], 10.0f);
  EXPECT_EQ(std::vector<uint8_t>(bytes + 88, bytes + 92), (std::vector<uint8_t>{0, 3, 6, 159}));
  std::memcpy(f, bytes + 92, 16);
  EXPECT_EQ(f[1], 0.5f);
  EXPECT_EQ(std::vector<uint8_t>(bytes + 108, bytes + 112), (std::vector<uint8_t>{12, 15, 18, 21}));
  std::memcpy(f, bytes + 112, 16);
  EXPECT_EQ(f[3], 1.0f);

  // Without any coordinates both sets are 0, 0, 1, 1; a rigid vertex stops at 64 bytes.
  cursor = bytes;
  MV1_D3D11_WriteVertex(&cursor, position, normal, diffuse, specular, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr);
  ASSERT_EQ(cursor - bytes, 64);
  std::memcpy(f, bytes + 48, 16);
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{0, 0, 1.0f, 1.0f}));
}

// A bone index byte is stored three times over in 8 bits: 85 is the last that fits, and from 86
// on it wraps (90 x 3 = 270 keeps 14), in both sets of four; the colours trade their first and
// third bytes.
TEST(ModelVertexFormat, BoneIndexBytesAreTripledAndKeptToEightBits) {
  struct Case {
    uint8_t source;
    uint8_t stored;
  };
  const Case cases[] = {{0, 0}, {5, 15}, {85, 255}, {86, 2}, {90, 14}, {171, 1}, {255, 253}};
  const float position[3] = {1, 2, 3}, normal[3] = {0, 0, 1}, w[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  const uint8_t diffuse[4] = {10, 20, 30, 40}, specular[4] = {50, 60, 70, 80};
  for (const Case& c : cases) {
    const uint8_t i0[4] = {c.source, 0, 0, 0}, i4[4] = {0, 0, 0, c.source};
    uint8_t bytes[104];
    uint8_t* cursor = bytes;
    MV1_D3D11_WriteVertex(&cursor, position, normal, diffuse, specular, nullptr, nullptr, nullptr, nullptr, i0, w,
                          i4, w);
    ASSERT_EQ(cursor - bytes, 104);
    EXPECT_EQ(bytes[64], c.stored) << int{c.source} << " first set";
    EXPECT_EQ(bytes[84 + 3], c.stored) << int{c.source} << " second set";
    EXPECT_EQ(std::vector<uint8_t>(bytes + 24, bytes + 32), (std::vector<uint8_t>{30, 20, 10, 40, 70, 60, 50, 80}));
  }
}

TEST_F(ModelBuffers, ListsShareARecordUntilItWouldReachItsLimits) {
  struct Case {
    std::vector<int> vertices;
    int records;
    std::vector<int> record_of;  // per list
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
    ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 1, 0), 0);
    ModelBaseHandleData* b = lb.base();
    EXPECT_EQ(b->vertex_buffer_total, c.records) << c.vertices[0];
    EXPECT_EQ(b->chain_count[0][0][2], c.records);
    EXPECT_EQ(ChainLength(b->chain_first[0][0][2]), c.records);
    EXPECT_EQ(b->vertex_buffers_done, 1);
    EXPECT_EQ(b->vertex_buffers_kept, 1);
    std::vector<ModelVertexBufferRecord*> records;
    for (ModelVertexBufferRecord* r = b->chain_first[0][0][2]; r != nullptr; r = r->next) {
      records.push_back(r);
      EXPECT_GT(r->vertex_count, 0);
      EXPECT_EQ(VertexBytes(r).size(), static_cast<size_t>(r->vertex_count) * 64);
    }
    for (size_t i = 0; i < c.vertices.size(); ++i) {
      EXPECT_EQ(lb.list(static_cast<int>(i)).buffer, records[static_cast<size_t>(c.record_of[i])]) << i;
      EXPECT_EQ(lb.list(static_cast<int>(i)).start_vertex, c.start_vertex[i]) << i;
    }
    // The last vertex of the first list holds its position (k, 2k, 3k).
    const int last = c.vertices[0] - 1;
    float p[3];
    std::memcpy(p, VertexBytes(records[0]).data() + static_cast<size_t>(last) * 64, 12);
    EXPECT_EQ(p[2], 3.0f * static_cast<float>(last));
    EXPECT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0);  // already done: nothing changes
    EXPECT_EQ(b->vertex_buffers_kept, 1);
  }
}

// A record takes lists until its indices would reach 786,432: six lists of 131,070 indices and
// one of 12 reach it exactly, so the last one starts a record; with 11 they all share one. A last
// record left without indices is dropped, and the list in it gets no buffer.
TEST_F(ModelBuffers, AListThatWouldBringTheIndicesTo786432StartsARecordAndAnEmptyLastRecordIsDropped) {
  struct Case {
    int last_indices;
    int records;
  };
  for (const Case& c : {Case{12, 2}, Case{11, 1}}) {
    std::vector<ListShape> shapes(6, ListShape{kModelListRigid, 3, 65535, 65535});
    shapes.push_back(ListShape{kModelListRigid, 3, c.last_indices});
    ListBase lb(shapes, false);
    ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0);
    ModelBaseHandleData* b = lb.base();
    EXPECT_EQ(b->vertex_buffer_total, c.records) << c.last_indices;
    EXPECT_EQ(lb.list(6).buffer, b->chain_last[0][0][2]) << c.last_indices;
    EXPECT_EQ(lb.list(6).start_index, c.records == 2 ? 0 : 786420) << c.last_indices;
    EXPECT_EQ(IndexValues(b->chain_first[0][0][2]).size(), c.records == 2 ? 786420u : 786431u);
  }
  // Vertices without a single index: the record they would open is dropped again.
  ListBase lb({ListShape{kModelListRigid, 393215, 3}, ListShape{kModelListRigid, 3, 0}}, false);
  ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0);
  ModelBaseHandleData* b = lb.base();
  EXPECT_EQ(b->vertex_buffer_total, 1);
  EXPECT_EQ(b->chain_count[0][0][2], 1);
  EXPECT_EQ(b->chain_first[0][0][2], b->chain_last[0][0][2]);
  EXPECT_EQ(b->chain_last[0][0][2]->next, nullptr);
  EXPECT_EQ(lb.list(0).buffer, b->chain_first[0][0][2]);
  EXPECT_EQ(lb.list(1).buffer, nullptr);
  // The only list of its own format, without indices: the whole chain goes.
  ListBase alone({ListShape{kModelListFourBone, 3, 0}}, false);
  ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(alone.handle(), 0, 0), 0);
  EXPECT_EQ(alone.base()->vertex_buffer_total, 0);
  EXPECT_EQ(alone.base()->chain_first[1][0][2], nullptr);
  EXPECT_EQ(alone.base()->chain_count[1][0][2], 0);
  EXPECT_EQ(alone.list(0).buffer, nullptr);
}

// The texture coordinates a list's vertices take from their mesh: none gives (0, 0) for both sets,
// one set is repeated as the second, and of three sets only the first two are used.
TEST_F(ModelBuffers, TheCoordinateSetsOfAMeshFillBothVertexSets) {
  struct Case {
    int sets;
    std::vector<float> expected;  // both sets, four floats each
  };
  const Case cases[] = {
      {0, {0, 0, 1, 1, 0, 0, 1, 1}},
      {1, {0.25f, 0.5f, 1, 1, 0.25f, 0.5f, 1, 1}},
      {2, {0.25f, 0.5f, 1, 1, 0.75f, 1.0f, 1, 1}},
      {3, {0.25f, 0.5f, 1, 1, 0.75f, 1.0f, 1, 1}},
  };
  for (const Case& c : cases) {
    ListShape shape{kModelListRigid, 3, 3};
    shape.texcoords = c.sets;
    ListBase lb({shape}, false);
    ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0);
    const auto& v = VertexBytes(lb.list(0).buffer);
    ASSERT_EQ(v.size(), 3u * 64);
    for (int vertex = 0; vertex < 3; ++vertex) {
      std::vector<float> sets(8);
      std::memcpy(sets.data(), v.data() + vertex * 64 + 32, 32);
      EXPECT_EQ(sets, c.expected) << c.sets << " sets, vertex " << vertex;
    }
  }
}

// A record whose vertex bytes do not fit a buffer's 32-bit width (70,000,000 vertices of 64 bytes)
// is refused before it reaches the device, as a failed creation: nothing is made, the set-up fails
// whole. Run in a child whose address space is capped, so that a wrapped-round width shows as a
// device call instead of the machine's memory filling.
TEST_F(ModelBuffers, ARecordWiderThanABufferCanBeIsRefusedBeforeTheDevice) {
  ListBase lb({ListShape{kModelListRigid, 3, 3}}, false);
  lb.list(0).vertex_count = 70000000;
  const int outcome = testsupport::RunWithAddressRoom(
      size_t{1} << 29,
      [&] {
        testsupport::RecordingDevice& d = testsupport::Recording();
        const int creations = d.creations;
        const int live = d.live;
        if (MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0) != -1) return 11;
        if (d.creations != creations) return 12;
        if (d.live != live || lb.base()->vertex_buffer_total != 0 || lb.list(0).buffer != nullptr) return 13;
        return 0;
      },
      10);
  EXPECT_EQ(outcome, 0);
  lb.list(0).vertex_count = 3;
}

// Setting a base's buffers up hands every Model of that base its shape buffers, and releasing
// them releases the Models' buffers, lowest slot first; a Model still loading, and a Model of
// another base, are left alone.
TEST_F(ModelBuffers, SetUpAndReleaseOfABaseReachItsReadyModelsOnly) {
  static std::vector<std::string> calls;
  calls.clear();
  ModelBackend table = *GetD3D11ModelBackend();
  table.setup_shape_vertex_buffers = [](HandleValue model, int async) {
    calls.push_back("shape " + std::to_string(HandleIndexOf(model)) + " " + std::to_string(async));
    return 0;
  };
  table.release_model_buffers = [](HandleValue model) {
    calls.push_back("release " + std::to_string(HandleIndexOf(model)));
    return 0;
  };
  SetModelBackend(kGraphicsApiDirect3D11, &table);
  ListBase lb({ListShape{kModelListRigid, 3, 3}}, false);
  ListBase other({ListShape{kModelListRigid, 3, 3}}, false);
  const HandleValue models[4] = {CreateHandle(HandleType::Model, 0, -1), CreateHandle(HandleType::Model, 1, -1),
                                 CreateHandle(HandleType::Model, 0, -1), CreateHandle(HandleType::Model, 0, -1)};
  ModelBaseHandleData* owners[4] = {lb.base(), lb.base(), other.base(), lb.base()};
  for (int i = 0; i < 4; ++i) {
    ASSERT_GE(models[i], 0);
    reinterpret_cast<ModelHandleData*>(GetHandleRecord(models[i]))->base = owners[i];
  }
  ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0);
  ASSERT_EQ(MV1_D3D11_ReleaseModelBaseBuffers(lb.handle()), 0);
  const std::string first = std::to_string(HandleIndexOf(models[0]));
  const std::string last = std::to_string(HandleIndexOf(models[3]));
  EXPECT_EQ(calls, (std::vector<std::string>{"shape " + first + " 0", "shape " + last + " 0", "release " + first,
                                             "release " + last}));
  // A base never set up releases nothing of its Models.
  calls.clear();
  EXPECT_EQ(MV1_D3D11_ReleaseModelBaseBuffers(lb.handle()), 0);
  EXPECT_TRUE(calls.empty());
  EndHandleAsyncLoad(models[1], 0, false);
  for (HandleValue model : models) {
    reinterpret_cast<ModelHandleData*>(GetHandleRecord(model))->base = nullptr;
    DeleteHandle(model);
  }
  SetModelBackend(kGraphicsApiDirect3D11, GetD3D11ModelBackend());
}

TEST_F(ModelBuffers, PackedCopiesRaiseBoneIndicesAndVertexNumbers) {
  struct Case {
    ListShape shape;
    int stride;
    int bone_offset;
    std::vector<uint8_t> first_bones;  // bone byte 0 of copies 0, 1, 2
  };
  const Case cases[] = {
      {{kModelListRigid, 100, 300, 0, 3, 1}, 84, 64, {0, 3, 6}},
      {{kModelListFourBone, 100, 300, 30, 3, 5, 2}, 84, 64, {6, 21, 36}},
      {{kModelListEightBone, 10, 30, 0, 3, 18, 17}, 104, 64, {51, 105, 159}},
  };
  for (const Case& c : cases) {
    ListBase lb({c.shape}, true);
    ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0);
    ModelBaseTriangleList& l = lb.list(0);
    ModelVertexBufferRecord* r = l.buffer;
    ASSERT_NE(r, nullptr);
    const int kind = c.shape.type == kModelListEightBone ? 2 : 1;
    EXPECT_EQ(lb.base()->chain_first[kind][0][2], r);
    EXPECT_EQ(r->vertex_count, c.shape.vertices * 3);
    EXPECT_EQ(r->index_count, (c.shape.main_indices + c.shape.second_indices) * 3);
    EXPECT_EQ(l.second_start_index, c.shape.main_indices * 3);
    const auto& v = VertexBytes(r);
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

// A list's vertex records are read from their address rounded up to a multiple of 16: records
// laid down there, with the list pointing a few bytes before, give the vertices their positions.
TEST_F(ModelBuffers, VertexRecordsAreReadFromTheirAddressRoundedUpToSixteen) {
  for (int before : {1, 7, 15}) {
    ListBase lb({ListShape{kModelListRigid, 5, 3}}, false);
    ModelBaseTriangleList& list = lb.list(0);
    // Where the fixture laid its records down.
    const auto* records = reinterpret_cast<const uint8_t*>(
        (reinterpret_cast<uintptr_t>(list.vertex_records) + 15) & ~uintptr_t{15});
    std::vector<uint8_t> moved(5 * 32 + 48, 0xCD);
    uint8_t* aligned =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(moved.data()) + 16 + 15) & ~uintptr_t{15});
    std::memcpy(aligned, records, 5 * 32);
    list.vertex_records = aligned - before;
    ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0) << before;
    const auto& v = VertexBytes(list.buffer);
    for (int k = 0; k < 5; ++k) {
      float p[3];
      std::memcpy(p, v.data() + static_cast<size_t>(k) * 64, 12);
      EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1.0f * k, 2.0f * k, 3.0f * k})) << before << " " << k;
    }
  }
}

TEST_F(ModelBuffers, ListsThatCannotBeDrawnSafelyGetNoBuffer) {
  struct Case {
    const char* name;
    ListShape shape;
    bool packed;
  };
  const Case cases[] = {
      {"pack count 0", {kModelListRigid, 3, 3, 0, 0}, true},
      {"more than 54 matrices in a batch", {kModelListFourBone, 3, 3, 0, 10, 6}, true},
      {"more than 54 matrices in a list", {kModelListFourBone, 3, 3, 0, 1, 55}, false},
      {"55 packed rigid copies", {kModelListRigid, 3, 3, 0, 55}, true},
      {"a bone index outside the list's matrices", {kModelListEightBone, 3, 3, 0, 1, 4, 4}, false},
      {"copies past 16-bit vertex numbers", {kModelListRigid, 30000, 3, 0, 3}, true},
      {"an unknown list type", {7, 3, 3}, false},
  };
  for (const Case& c : cases) {
    ListBase lb({ListShape{}, c.shape}, c.packed);
    ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0) << c.name;
    EXPECT_EQ(lb.list(1).buffer, nullptr) << c.name;
    EXPECT_NE(lb.list(0).buffer, nullptr) << c.name;
    EXPECT_EQ(lb.base()->vertex_buffer_total, 1) << c.name;
  }
}

TEST_F(ModelBuffers, AProcessorListOfAPackedBaseKeepsItsSpaceZeroed) {
  ListShape processor{kModelListProcessor, 4, 6, 0, 2};
  ListBase lb({processor}, true);
  ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0);
  ModelVertexBufferRecord* r = lb.list(0).buffer;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->stride, 64);
  const auto& v = VertexBytes(r);
  ASSERT_EQ(v.size(), 8u * 64);
  EXPECT_EQ(std::count(v.begin(), v.end(), 0), static_cast<long>(v.size()));
}

// A set-up run on a loader thread with the asynchronous flag: every device call (the creations,
// the updates and, when a creation fails, the releases) is made on the main thread, which serves
// the loader's requests, with the outcome of a set-up made there.
struct LoaderSetup {
  HandleValue base = -1;
  int result = -2;
};
LoaderSetup g_loader_setup;
std::atomic<int> g_loader_done{0};
std::atomic<int> g_shape_async{-1};

void SetUpOnLoader(AsyncLoadData*) {
  g_loader_setup.result = MV1_D3D11_SetupVertexBuffers(g_loader_setup.base, 0, 1);
  g_loader_done = 1;
}

TEST_F(ModelBuffers, ALoaderThreadSetsTheBuffersUpThroughTheMainThread) {
  struct Case {
    const char* name;
    int failing_creation;  // counted from the set-up's first, 1-based; 0: none
    int result;
    int buffers;
  };
  // Two formats, two records: vertex and index buffer of the first, then of the second.
  const Case cases[] = {{"every creation made", 0, 0, 4}, {"the last index buffer refused", 4, -1, 0}};
  // The base's Model gets its shape buffers with the flag too (here only noted).
  ModelBackend table = *GetD3D11ModelBackend();
  table.setup_shape_vertex_buffers = [](HandleValue, int async) {
    g_shape_async = async;
    return 0;
  };
  SetModelBackend(kGraphicsApiDirect3D11, &table);
  struct Restore {
    ~Restore() { SetModelBackend(kGraphicsApiDirect3D11, GetD3D11ModelBackend()); }
  } restore;
  for (const Case& c : cases) {
    ListBase lb({ListShape{kModelListRigid, 5, 9}, ListShape{kModelListFourBone, 3, 3, 0, 1, 2, 1}}, false);
    const HandleValue model = CreateHandle(HandleType::Model, 0, -1);
    ASSERT_GE(model, 0);
    reinterpret_cast<ModelHandleData*>(GetHandleRecord(model))->base = lb.base();
    g_shape_async = -1;
    testsupport::RecordingDevice& d = testsupport::Recording();
    const int live = d.live;
    const size_t before = d.calls.size();
    d.setup.fail_creation = c.failing_creation != 0 ? d.creations + c.failing_creation : 0;
    g_loader_setup = LoaderSetup{lb.handle()};
    g_loader_done = 0;
    ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0) << c.name;
    ASSERT_EQ(CreateAsyncLoadThreads(2), 0) << c.name;
    AsyncLoadData* data = AllocAsyncLoadData(0);
    ASSERT_NE(data, nullptr) << c.name;
    data->function = SetUpOnLoader;
    ASSERT_EQ(QueueAsyncLoadData(data), 0) << c.name;
    for (int waited = 0; g_loader_done == 0; ++waited) {
      ASSERT_LT(waited, 20000) << c.name << ": the loader's set-up did not end";
      RunMainThreadRequests();
      SleepMilliseconds(1);
    }
    StopAsyncLoadThreads();
    TerminateAsyncLoadSystem();
    d.setup.fail_creation = 0;
    reinterpret_cast<ModelHandleData*>(GetHandleRecord(model))->base = nullptr;
    DeleteHandle(model);
    EXPECT_EQ(g_loader_setup.result, c.result) << c.name;
    EXPECT_EQ(g_shape_async, c.result == 0 ? 1 : -1) << c.name;
    EXPECT_EQ(d.foreign_calls, 0) << c.name << ": a device call made on the loader thread";
    EXPECT_EQ(d.CallsSince(before, "CreateBuffer").size(), 4u) << c.name;
    EXPECT_EQ(d.live, live + c.buffers) << c.name;
    EXPECT_EQ(lb.base()->vertex_buffers_done, c.result == 0 ? 1 : 0) << c.name;
    if (c.result != 0) {
      EXPECT_TRUE(d.CallsSince(before, "UpdateSubresource").empty()) << c.name;
      EXPECT_EQ(lb.list(0).buffer, nullptr) << c.name;
      continue;
    }
    EXPECT_EQ(d.CallsSince(before, "UpdateSubresource").size(), 4u) << c.name;
    // The buffers are default-usage vertex and index buffers of their records' sizes, without
    // processor access, and hold the lists' vertices.
    struct Expected {
      ModelVertexBufferRecord* record;
      unsigned vertex_bytes, index_bytes;
    };
    for (const Expected& e : {Expected{lb.list(0).buffer, 5 * 64, 9 * 2}, Expected{lb.list(1).buffer, 3 * 84, 3 * 2}}) {
      ASSERT_NE(e.record, nullptr) << c.name;
      for (int i = 0; i < 2; ++i) {
        platform::d3d11::D3D11_BUFFER_DESC desc{};
        static_cast<platform::d3d11::ID3D11Buffer*>(e.record->platform_area[i])->GetDesc(&desc);
        EXPECT_EQ(desc.byte_width, i == 0 ? e.vertex_bytes : e.index_bytes) << i;
        EXPECT_EQ(desc.usage, platform::d3d11::D3D11_USAGE_DEFAULT) << i;
        EXPECT_EQ(desc.bind_flags, i == 0 ? platform::d3d11::D3D11_BIND_VERTEX_BUFFER
                                          : platform::d3d11::D3D11_BIND_INDEX_BUFFER) << i;
        EXPECT_EQ(desc.cpu_access_flags + desc.misc_flags + desc.structure_byte_stride, 0u) << i;
      }
    }
    float p[3];
    std::memcpy(p, VertexBytes(lb.list(0).buffer).data() + 4 * 64, 12);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{4, 8, 12}));
    EXPECT_EQ(MV1_D3D11_ReleaseModelBaseBuffers(lb.handle()), 0);
    EXPECT_EQ(d.live, live);
  }
}

TEST_F(ModelBuffers, ReleaseGivesBackEveryBufferAndAFailedCreationLeavesNothing) {
  {
    ListBase lb({ListShape{kModelListRigid, 3, 3}, ListShape{kModelListFourBone, 3, 3, 0, 1, 2, 1, true}}, false);
    const int live = testsupport::Recording().live;
    ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0);
    EXPECT_EQ(testsupport::Recording().live, live + 4);
    EXPECT_EQ(lb.base()->chain_first[1][1][2]->stride, 108);
    EXPECT_EQ(MV1_D3D11_ReleaseModelBaseBuffers(lb.handle()), 0);
    EXPECT_EQ(testsupport::Recording().live, live);
    EXPECT_EQ(lb.base()->vertex_buffers_done, 0);
    EXPECT_EQ(lb.base()->vertex_buffer_total, 0);
    EXPECT_EQ(lb.list(1).buffer, nullptr);
    EXPECT_EQ(MV1_D3D11_ReleaseModelBaseBuffers(lb.handle()), 0);
  }
  for (int failing = 1; failing <= 4; ++failing) {
    ListBase lb({ListShape{kModelListRigid, 3, 3}, ListShape{kModelListFourBone, 3, 3, 0, 1, 2, 1}}, false);
    testsupport::RecordingDevice& d = testsupport::Recording();
    const int live = d.live;
    d.setup.fail_creation = d.creations + failing;
    EXPECT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), -1) << failing;
    d.setup.fail_creation = 0;
    EXPECT_EQ(d.live, live) << failing;
    EXPECT_EQ(lb.base()->vertex_buffer_total, 0);
    EXPECT_EQ(lb.base()->vertex_buffers_done, 0);
    EXPECT_EQ(lb.base()->chain_first[0][0][2], nullptr);
    EXPECT_EQ(lb.list(0).buffer, nullptr);
    EXPECT_EQ(lb.list(1).buffer, nullptr);
  }
  EXPECT_EQ(MV1_D3D11_SetupVertexBuffers(-1, 0, 0), -1);
  EXPECT_EQ(MV1_D3D11_ReleaseModelBaseBuffers(-1), -1);
}

// Processor skinning: one vertex at (1, 2, 3) with normal (0, 0, 1), drawn after a rigid list so
// that its range starts at vertex 3 of the shared buffer.
TEST_F(ModelBuffers, ProcessorSkinningBlendsTheInfluencesOncePerDraw) {
  struct Pair {
    int32_t matrix;
    float weight;
  };
  struct Case {
    const char* name;
    int max_influences;
    std::vector<Pair> influences;
    bool double_matrices;
    bool shaped;
    std::vector<float> expected;  // position, normal
  };
  const Case cases[] = {
      {"first weight 1 takes its matrix alone", 2, {{0, 1.0f}, {3, 0.5f}}, false, false, {11, 2, 3, 0, 0, 1}},
      {"half and half, a zero weight skipped, -1 ends", 4, {{3, 0.5f}, {7, 0}, {5, 0.5f}, {-1, 0}, {7, 1.0f}}, false,
       false, {1.5f, 3, 4.5f, 0, 0, 1.5f}},
      {"one influence scaled by its weight", 1, {{5, 0.5f}, {3, 0.5f}}, false, false, {0.5f, 1, 1.5f, 0, 0, 0.5f}},
      {"a scale is not taken out of the normal", 1, {{3, 1.0f}}, false, false, {2, 4, 6, 0, 0, 2}},
      {"a matrix outside the frame's table counts for nothing", 2, {{60, 1.0f}, {5, 0.25f}}, false, false,
       {0.25f, 0.5f, 0.75f, 0, 0, 0.25f}},
      {"double matrices", 4, {{3, 0.5f}, {5, 0.5f}, {-1, 0}}, true, false, {1.5f, 3, 4.5f, 0, 0, 1.5f}},
      {"-1 ends the list before a weighted pair", 4, {{3, 0.5f}, {5, 0.5f}, {-1, 0}, {7, 1.0f}}, false, false,
       {1.5f, 3, 4.5f, 0, 0, 1.5f}},
      {"the shape copy gives the position", 1, {{5, 1.0f}}, false, true, {5, 5, 5, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    ListBase lb({ListShape{kModelListRigid, 3, 3}, ListShape{kModelListProcessor, 1, 3}}, false);
    ModelBaseTriangleList& list = lb.list(1);
    alignas(16) uint8_t record[32 + 8 * 8] = {};
    const float position[3] = {1, 2, 3}, normal[3] = {0, 0, 1};
    std::memcpy(record, position, 12);
    std::memcpy(record + 16, normal, 12);
    for (size_t k = 0; k < c.influences.size(); ++k) std::memcpy(record + 32 + 8 * k, &c.influences[k], 8);
    list.vertex_records = record;
    list.processor_vertex_size = sizeof record;
    list.max_influences = c.max_influences;
    ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0);
    ASSERT_EQ(list.start_vertex, 3);

    // Matrices 0 (move by 10 in x), 3 (scale 2), 5 (identity) and 7 (move by 100).
    Matrix4x3F f[8] = {};
    Matrix4x3D d[8] = {};
    for (int j = 0; j < 8; ++j)
      for (int r = 0; r < 3; ++r) f[j].m[r][r] = j == 3 ? 2.0f : 1.0f;
    f[0].m[0][3] = 10.0f;
    for (int r = 0; r < 3; ++r) f[7].m[r][3] = 100.0f;
    void* pointers[8];
    for (int j = 0; j < 8; ++j) {
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col) d[j].m[r][col] = f[j].m[r][col];
      pointers[j] = c.double_matrices ? static_cast<void*>(&d[j]) : static_cast<void*>(&f[j]);
    }
    ModelBaseFrame base_frame{};
    base_frame.skinning_matrix_count = 8;
    ModelFrame frame{};
    frame.matrix_pointers = pointers;
    float copy[3] = {5, 5, 5};
    ModelShapeBufferPair pair{copy, nullptr};
    ModelTriangleList model_list{nullptr, &pair};
    GetModelDrawSettings().double_matrix_mode = c.double_matrices ? 1 : 0;
    testsupport::RecordingDevice& dev = testsupport::Recording();
    const size_t before = dev.calls.size();
    EXPECT_EQ(MV1_D3D11_SkinOnProcessor(&base_frame, &list, &frame, c.shaped ? &model_list : nullptr), 0) << c.name;
    EXPECT_EQ(MV1_D3D11_SkinOnProcessor(&base_frame, &list, &frame, nullptr), 0) << c.name;  // the outline pass
    GetModelDrawSettings().double_matrix_mode = 0;
    EXPECT_EQ(dev.CallsSince(before, "UpdateSubresource").size(), 1u) << c.name;
    const auto& bytes = VertexBytes(list.buffer);
    float got[6];
    std::memcpy(got, bytes.data() + 3 * 64, sizeof got);
    EXPECT_EQ(std::vector<float>(got, got + 6), c.expected) << c.name;
    // The rigid list before it is untouched.
    std::memcpy(got, bytes.data() + 2 * 64, 12);
    EXPECT_EQ(got[0], 2.0f) << c.name;
    list.skinned_this_draw = 0;
    EXPECT_EQ(MV1_D3D11_SkinOnProcessor(&base_frame, &list, &frame, nullptr), 0);
    EXPECT_EQ(dev.CallsSince(before, "UpdateSubresource").size(), 2u) << c.name;
    // The vertex block carries the processor skinning's own tag.
    int tagged = 0;
    for (const std::string& line : FormatTrackedMemoryDump()) tagged += line.find("file:ReZurudU3Z11 ") != std::string::npos;
    EXPECT_EQ(tagged, 1) << c.name;
    EXPECT_EQ(MV1_D3D11_ReleaseTriangleListData(&list), 0);
    EXPECT_EQ(list.processor_vertices, nullptr);
  }
  // A list without buffers cannot be skinned: the draw must leave it out.
  ModelBaseTriangleList bare{};
  ModelBaseFrame base_frame{};
  ModelFrame frame{};
  EXPECT_EQ(MV1_D3D11_SkinOnProcessor(&base_frame, &bare, &frame, nullptr), -1);
}

// The fields that skinning never rewrites come from the mesh vertices when the block is first
// made: colours with their first and third bytes exchanged, each coordinate set padded with 1, 1
// (the second set falls back to the first, and both to 0, 0), and the frame's tangent and
// binormal for a normal-mapped mesh.
TEST_F(ModelBuffers, ProcessorSkinnedBlockHoldsTheMeshVertexFields) {
  struct Case {
    const char* name;
    int texcoords;
    bool normal_map;
    std::vector<float> uv0, uv1;  // both sets with their padding
  };
  const Case cases[] = {
      {"no coordinate set", 0, false, {0, 0, 1, 1}, {0, 0, 1, 1}},
      {"one set, also the second", 1, false, {0.25f, 0.5f, 1, 1}, {0.25f, 0.5f, 1, 1}},
      {"two sets", 2, false, {0.25f, 0.5f, 1, 1}, {0.75f, 1, 1, 1}},
      {"normal-mapped", 2, true, {0.25f, 0.5f, 1, 1}, {0.75f, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    ListShape shape{kModelListProcessor, 5, 3};
    shape.texcoords = c.texcoords;
    shape.normal_map = c.normal_map;
    ListBase lb({shape}, false);
    ModelBaseTriangleList& list = lb.list(0);
    list.max_influences = 0;
    auto* mesh_vertices = static_cast<ModelMeshVertex*>(const_cast<void*>(list.mesh->vertices));
    for (int k = 0; k < 5; ++k) {
      const uint8_t specular[4] = {1, 2, static_cast<uint8_t>(3 + k), 4};
      std::memcpy(mesh_vertices[k].specular, specular, 4);
    }
    ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0);
    const int stride = c.normal_map ? 88 : 64;
    ASSERT_EQ(list.buffer->stride, stride) << c.name;
    ModelBaseFrame base_frame{};
    ModelFrame frame{};
    ASSERT_EQ(MV1_D3D11_SkinOnProcessor(&base_frame, &list, &frame, nullptr), 0) << c.name;
    const auto& bytes = VertexBytes(list.buffer);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(5 * stride)) << c.name;
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE(testing::Message() << c.name << ", vertex " << k);
      const uint8_t* v = bytes.data() + static_cast<size_t>(k) * stride;
      EXPECT_EQ(std::vector<uint8_t>(v + 24, v + 28), (std::vector<uint8_t>{30, 0, 10, 40}));
      EXPECT_EQ(std::vector<uint8_t>(v + 28, v + 32),
                (std::vector<uint8_t>{static_cast<uint8_t>(3 + k), 2, 1, 4}));
      float f[16];
      std::memcpy(f, v + 32, 32);
      EXPECT_EQ(std::vector<float>(f, f + 4), c.uv0);
      EXPECT_EQ(std::vector<float>(f + 4, f + 8), c.uv1);
      if (c.normal_map) {
        std::memcpy(f, v + 64, 24);
        EXPECT_EQ(std::vector<float>(f, f + 6), (std::vector<float>{4, 5, 6, 7, 8, 9}));
      }
    }
  }
}

// A re-created device takes the base's buffers with the old device and makes them again on the
// new one, with the lists pointing into the new records.
TEST_F(ModelBuffers, ARecreatedDeviceRemakesTheBuffers) {
  ListBase lb({ListShape{kModelListRigid, 3, 3}, ListShape{kModelListEightBone, 4, 6, 0, 1, 2, 1}}, false);
  ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(lb.handle(), 0, 0), 0);
  testsupport::RecordingDevice& d = testsupport::Recording();
  const size_t before = d.calls.size();
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  EXPECT_EQ(lb.base()->vertex_buffers_done, 1);
  EXPECT_EQ(lb.base()->vertex_buffers_kept, 1);
  ASSERT_NE(lb.list(1).buffer, nullptr);
  EXPECT_EQ(lb.list(1).buffer, lb.base()->chain_first[2][0][2]);
  EXPECT_EQ(d.CallsSince(before, "CreateBuffer").size() >= 4u, true);
  const auto& v = VertexBytes(lb.list(1).buffer);
  ASSERT_EQ(v.size(), 4u * 104);
  EXPECT_EQ(v[104 + 64], 3);  // bone index 1 of vertex 1, times three
}

}  // namespace d3d11_model_buffers_test
