// The model layer's start-up and end on both paths, the delete callbacks' walks over test-made
// records, the release and rebuild around a device change, and the dispatch.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/thread.h"
#include "media/d3d11/d3d11_model.h"
#include "media/d3d9/d3d9_model.h"
#include "media/graphics/platform_dispatch.h"
#include "media/core/memory.h"
#include "media/model/model_layer.h"
#include "tests/media/model/model_fixture.h"

namespace model_lifecycle_test {

using namespace ZiDiv;
using model_fixture::FrameShape;
using model_fixture::MeshShape;
using model_fixture::ModelBuilder;
using model_fixture::RecordingBackend;
using model_fixture::UseGraphicsApi;

bool TypeReady(HandleType type) { return GetHandleManager(type)->initialised != 0; }

class ModelLifecycle : public testing::Test {
 protected:
  void SetUp() override {
    ResetModelLayerForTest();
    RecordingBackend::Clear();
    table_ = RecordingBackend::Table();
    SetModelBackend(kGraphicsApiDirect3D11, &table_);
    SetModelBackend(kGraphicsApiDirect3D9, &table_);
  }
  void TearDown() override {
    ResetModelLayerForTest();
    UseGraphicsApi(kGraphicsApiSoftware);
  }
  ModelBackend table_{};
};

TEST_F(ModelLifecycle, SoftwareLeavesTheLayerStoppedAndEveryOperationIdle) {
  UseGraphicsApi(kGraphicsApiSoftware);
  EXPECT_EQ(MV1_Startup(), 0);
  EXPECT_EQ(MV1_IsStarted(), 0);
  EXPECT_FALSE(TypeReady(HandleType::ModelBase));
  EXPECT_FALSE(TypeReady(HandleType::Model));
  EXPECT_EQ(MV1_RebuildVertexBuffers(0), -1);
  EXPECT_EQ(MV1_ReleaseVertexBuffers(), 0);
  EXPECT_EQ(MV1_DeleteAllModels(), -1);
  EXPECT_EQ(MV1_DeleteAllModelBases(), -1);
  EXPECT_EQ(MV1_Shutdown(), 0);
  // Every dispatched operation does nothing without a device back end.
  ModelBaseTriangleList list{};
  EXPECT_EQ(MV1_BeginModelDrawPlatform(nullptr), 0);
  MV1_DrawMeshPlatform(nullptr, -1);
  EXPECT_EQ(MV1_EndModelDrawPlatform(), 0);
  EXPECT_EQ(MV1_SetupModelPlatform(1), 0);
  EXPECT_EQ(MV1_SetupVertexBuffersPlatform(1, 1, 0), 0);
  EXPECT_EQ(MV1_SetupShapeVertexBuffersPlatform(1, 0), 0);
  EXPECT_EQ(MV1_DeleteModelBasePlatform(nullptr), 0);
  EXPECT_EQ(MV1_ReleaseTriangleListPlatform(&list), 0);
  EXPECT_EQ(MV1_ReleaseModelBaseBuffersPlatform(1), 0);
  EXPECT_EQ(MV1_ReleaseModelBuffersPlatform(1), 0);
  EXPECT_EQ(MV1_ShutdownPlatform(), 0);
  EXPECT_TRUE(RecordingBackend::Calls().empty());
}

// The operations of the dispatch by their names, each with the entry it reaches and whether the
// back end has no work for it (its entry then does nothing and returns 0).
TEST_F(ModelLifecycle, BothDeviceTablesFillEveryOperationOfTheDispatch) {
  struct Row {
    const char* name;
    bool filled_9, filled_11;
    bool no_work_9, no_work_11;
  };
  const ModelBackend& d9 = *GetD3D9ModelBackend();
  const ModelBackend& d11 = *GetD3D11ModelBackend();
  const Row rows[] = {
      {"MV1_BeginModelDrawPlatform", d9.begin_model_draw != nullptr, d11.begin_model_draw != nullptr, false, false},
      {"MV1_DrawMeshPlatform", d9.draw_mesh != nullptr, d11.draw_mesh != nullptr, false, false},
      {"MV1_EndModelDrawPlatform", d9.end_model_draw != nullptr, d11.end_model_draw != nullptr, false, false},
      {"MV1_SetupModelPlatform", d9.setup_model != nullptr, d11.setup_model != nullptr, false, false},
      {"MV1_SetupVertexBuffersPlatform", d9.setup_vertex_buffers != nullptr, d11.setup_vertex_buffers != nullptr,
       false, false},
      {"MV1_SetupShapeVertexBuffersPlatform", d9.setup_shape_vertex_buffers != nullptr,
       d11.setup_shape_vertex_buffers != nullptr, false, false},
      {"MV1_DeleteModelBasePlatform", d9.delete_model_base != nullptr, d11.delete_model_base != nullptr, true, true},
      {"MV1_ReleaseTriangleListPlatform", d9.release_triangle_list != nullptr, d11.release_triangle_list != nullptr,
       false, false},
      {"MV1_ReleaseModelBaseBuffersPlatform", d9.release_model_base_buffers != nullptr,
       d11.release_model_base_buffers != nullptr, false, false},
      {"MV1_ReleaseModelBuffersPlatform", d9.release_model_buffers != nullptr, d11.release_model_buffers != nullptr,
       false, false},
      {"MV1_ShutdownPlatform", d9.shutdown != nullptr, d11.shutdown != nullptr, true, false},
  };
  EXPECT_EQ(std::size(rows) * sizeof(void*), sizeof(ModelBackend));
  for (const Row& row : rows) {
    EXPECT_TRUE(row.filled_9) << row.name << " on the older device";
    EXPECT_TRUE(row.filled_11) << row.name << " on the newer device";
  }
  // The entries without work return 0 without reading their argument.
  EXPECT_EQ(d9.delete_model_base(nullptr), 0);
  EXPECT_EQ(d11.delete_model_base(nullptr), 0);
  EXPECT_EQ(d9.shutdown(), 0);

  // The real tables reach their back ends through the dispatch: the model base's delete has no
  // work on either.
  for (const int api : {kGraphicsApiDirect3D9, kGraphicsApiDirect3D11}) {
    SetModelBackend(api, api == kGraphicsApiDirect3D9 ? &d9 : &d11);
    UseGraphicsApi(api);
    EXPECT_EQ(MV1_DeleteModelBasePlatform(nullptr), 0) << api;
  }
  UseGraphicsApi(kGraphicsApiSoftware);
}

TEST_F(ModelLifecycle, AnEmptyEntryIsReportedNotTakenForNoWork) {
  UseGraphicsApi(kGraphicsApiDirect3D11);
  table_.begin_model_draw = nullptr;
  table_.draw_mesh = nullptr;
  const int before = GetEmptyBackendEntryCount();
  EXPECT_EQ(MV1_BeginModelDrawPlatform(nullptr), -1);
  MV1_DrawMeshPlatform(nullptr, -1);
  EXPECT_EQ(GetEmptyBackendEntryCount(), before + 2);
  EXPECT_EQ(MV1_EndModelDrawPlatform(), 0);  // filled entries still answer
  EXPECT_EQ(RecordingBackend::Calls(), std::vector<std::string>{"end"});
}

// Each operation of the dispatch, by its name, reaches its own entry of the table of the back end
// that GraphicsApiType names at the time of the call, with its arguments unchanged, and gives
// back that entry's result.
namespace dispatch_rows {
std::vector<std::string> g_seen;
std::string Tag(int api) { return api == kGraphicsApiDirect3D9 ? "9 " : "11 "; }
template <int Api>
ModelBackend ArgumentTable() {
  ModelBackend t{};
  t.begin_model_draw = [](ModelHandleData* m) { g_seen.push_back(Tag(Api) + "begin " + std::to_string(m != nullptr)); return 31; };
  t.draw_mesh = [](ModelMesh* m, int list) {
    g_seen.push_back(Tag(Api) + "mesh " + std::to_string(m != nullptr) + " " + std::to_string(list));
  };
  t.end_model_draw = [] { g_seen.push_back(Tag(Api) + "end"); return 32; };
  t.setup_model = [](HandleValue h) { g_seen.push_back(Tag(Api) + "setup_model " + std::to_string(h)); return 33; };
  t.setup_vertex_buffers = [](HandleValue h, int kept, int async) {
    g_seen.push_back(Tag(Api) + "setup_vertex_buffers " + std::to_string(h) + " " + std::to_string(kept) + " " +
                     std::to_string(async));
    return 34;
  };
  t.setup_shape_vertex_buffers = [](HandleValue h, int async) {
    g_seen.push_back(Tag(Api) + "setup_shape_vertex_buffers " + std::to_string(h) + " " + std::to_string(async));
    return 35;
  };
  t.delete_model_base = [](ModelBaseHandleData* b) { g_seen.push_back(Tag(Api) + "delete_model_base " + std::to_string(b != nullptr)); return 36; };
  t.release_triangle_list = [](ModelBaseTriangleList* l) {
    g_seen.push_back(Tag(Api) + "release_triangle_list " + std::to_string(l != nullptr));
    return 37;
  };
  t.release_model_base_buffers = [](HandleValue h) { g_seen.push_back(Tag(Api) + "release_model_base_buffers " + std::to_string(h)); return 38; };
  t.release_model_buffers = [](HandleValue h) { g_seen.push_back(Tag(Api) + "release_model_buffers " + std::to_string(h)); return 39; };
  t.shutdown = [] { g_seen.push_back(Tag(Api) + "shutdown"); return 40; };
  return t;
}
}  // namespace dispatch_rows

TEST_F(ModelLifecycle, EachDispatchedOperationReachesItsEntryWithItsArgumentsOnTheBackEndInUse) {
  using dispatch_rows::g_seen;
  const ModelBackend d9 = dispatch_rows::ArgumentTable<kGraphicsApiDirect3D9>();
  const ModelBackend d11 = dispatch_rows::ArgumentTable<kGraphicsApiDirect3D11>();
  SetModelBackend(kGraphicsApiDirect3D9, &d9);
  SetModelBackend(kGraphicsApiDirect3D11, &d11);
  ModelHandleData model{};
  ModelMesh mesh{};
  ModelBaseHandleData base{};
  ModelBaseTriangleList list{};
  struct Row {
    const char* name;
    int (*call)(ModelHandleData*, ModelMesh*, ModelBaseHandleData*, ModelBaseTriangleList*);
    int result;
    const char* seen;
  };
  const Row rows[] = {
      {"MV1_BeginModelDrawPlatform", [](ModelHandleData* m, ModelMesh*, ModelBaseHandleData*, ModelBaseTriangleList*) { return MV1_BeginModelDrawPlatform(m); }, 31, "begin 1"},
      {"MV1_DrawMeshPlatform", [](ModelHandleData*, ModelMesh* m, ModelBaseHandleData*, ModelBaseTriangleList*) { MV1_DrawMeshPlatform(m, 5); return 0; }, 0, "mesh 1 5"},
      {"MV1_EndModelDrawPlatform", [](ModelHandleData*, ModelMesh*, ModelBaseHandleData*, ModelBaseTriangleList*) { return MV1_EndModelDrawPlatform(); }, 32, "end"},
      {"MV1_SetupModelPlatform", [](ModelHandleData*, ModelMesh*, ModelBaseHandleData*, ModelBaseTriangleList*) { return MV1_SetupModelPlatform(71); }, 33, "setup_model 71"},
      {"MV1_SetupVertexBuffersPlatform", [](ModelHandleData*, ModelMesh*, ModelBaseHandleData*, ModelBaseTriangleList*) { return MV1_SetupVertexBuffersPlatform(72, 1, 1); }, 34, "setup_vertex_buffers 72 1 1"},
      {"MV1_SetupShapeVertexBuffersPlatform", [](ModelHandleData*, ModelMesh*, ModelBaseHandleData*, ModelBaseTriangleList*) { return MV1_SetupShapeVertexBuffersPlatform(73, 1); }, 35, "setup_shape_vertex_buffers 73 1"},
      {"MV1_DeleteModelBasePlatform", [](ModelHandleData*, ModelMesh*, ModelBaseHandleData* b, ModelBaseTriangleList*) { return MV1_DeleteModelBasePlatform(b); }, 36, "delete_model_base 1"},
      {"MV1_ReleaseTriangleListPlatform", [](ModelHandleData*, ModelMesh*, ModelBaseHandleData*, ModelBaseTriangleList* l) { return MV1_ReleaseTriangleListPlatform(l); }, 37, "release_triangle_list 1"},
      {"MV1_ReleaseModelBaseBuffersPlatform", [](ModelHandleData*, ModelMesh*, ModelBaseHandleData*, ModelBaseTriangleList*) { return MV1_ReleaseModelBaseBuffersPlatform(74); }, 38, "release_model_base_buffers 74"},
      {"MV1_ReleaseModelBuffersPlatform", [](ModelHandleData*, ModelMesh*, ModelBaseHandleData*, ModelBaseTriangleList*) { return MV1_ReleaseModelBuffersPlatform(75); }, 39, "release_model_buffers 75"},
      {"MV1_ShutdownPlatform", [](ModelHandleData*, ModelMesh*, ModelBaseHandleData*, ModelBaseTriangleList*) { return MV1_ShutdownPlatform(); }, 40, "shutdown"},
  };
  for (const Row& row : rows) {
    // The back end is chosen again on every call.
    for (const int api : {kGraphicsApiDirect3D11, kGraphicsApiDirect3D9, kGraphicsApiSoftware}) {
      UseGraphicsApi(api);
      g_seen.clear();
      const int result = row.call(&model, &mesh, &base, &list);
      if (api == kGraphicsApiSoftware) {
        EXPECT_EQ(result, 0) << row.name;
        EXPECT_TRUE(g_seen.empty()) << row.name;
        continue;
      }
      EXPECT_EQ(result, row.result) << row.name << " " << api;
      EXPECT_EQ(g_seen, std::vector<std::string>{dispatch_rows::Tag(api) + row.seen}) << row.name;
    }
  }
  // A device back end whose table was never installed: every operation is an empty entry, reported.
  SetModelBackend(kGraphicsApiDirect3D11, nullptr);
  UseGraphicsApi(kGraphicsApiDirect3D11);
  const int before = GetEmptyBackendEntryCount();
  g_seen.clear();
  for (const Row& row : rows) {
    const int result = row.call(&model, &mesh, &base, &list);
    if (row.result != 0) {
      EXPECT_EQ(result, -1) << row.name;
    }
  }
  EXPECT_EQ(GetEmptyBackendEntryCount(), before + static_cast<int>(std::size(rows)));
  EXPECT_TRUE(g_seen.empty());
  UseGraphicsApi(kGraphicsApiSoftware);
}

TEST_F(ModelLifecycle, DeviceRegistersBothTypesOnceAndEndsThemWithNothingLeft) {
  for (const int api : {kGraphicsApiDirect3D11, kGraphicsApiDirect3D9}) {
    UseGraphicsApi(api);
    const int blocks = GetTrackedAllocCount();
    // Handles left from an earlier start: the white, step and smooth ones are forgotten, the
    // black one is not touched.
    GetModelDefaultTextures() = ModelDefaultTextures{7, 8, 9, 10};
    EXPECT_EQ(MV1_Startup(), 0);
    EXPECT_EQ(MV1_Startup(), 0);
    EXPECT_EQ(MV1_IsStarted(), 1);
    // The two rows of handle types: number, name, maximum and the callbacks.
    struct Row {
      HandleType type;
      int number;
      const char16_t* name;
      int maximum;
      HandleDeleteAction on_delete;
    };
    for (const Row& row : {Row{HandleType::ModelBase, 13, u"ModelBase", 32768, MV1_DeleteModelBaseRecord},
                           Row{HandleType::Model, 14, u"Model", 32768, MV1_DeleteModelRecord}}) {
      SCOPED_TRACE(row.number);
      EXPECT_EQ(static_cast<int>(row.type), row.number);
      const HandleManager* manager = GetHandleManager(row.type);
      ASSERT_TRUE(TypeReady(row.type));
      EXPECT_EQ(manager->limit, row.maximum);
      EXPECT_EQ(std::u16string(manager->name_utf16), row.name);
      EXPECT_EQ(manager->delete_action, row.on_delete);
      ASSERT_NE(manager->create_action, nullptr);
      HandleHeader header{};
      EXPECT_EQ(manager->create_action(&header), 0);
    }
    EXPECT_EQ(GetModelDefaultTextures().white, -1);
    EXPECT_EQ(GetModelDefaultTextures().black, 8);
    EXPECT_EQ(GetModelDefaultTextures().step_gradation, -1);
    EXPECT_EQ(GetModelDefaultTextures().smooth_gradation, -1);
    EXPECT_EQ(MV1_ReleaseVertexBuffers(), 0);
    EXPECT_EQ(MV1_RebuildVertexBuffers(0), 0);
    EXPECT_EQ(MV1_Shutdown(), 0);
    EXPECT_EQ(MV1_IsStarted(), 0);
    EXPECT_FALSE(TypeReady(HandleType::ModelBase));
    EXPECT_FALSE(TypeReady(HandleType::Model));
    EXPECT_EQ(GetTrackedAllocCount(), blocks);
    // The end reached the back end; empty tables gave it nothing else to do.
    EXPECT_EQ(RecordingBackend::Calls(), std::vector<std::string>{"shutdown"});
    RecordingBackend::Clear();
  }
}

// The end deletes every Model first, each dropping its reference on its base, and then the
// bases, before the back end ends: a base two Models hold goes with the second of them.
TEST_F(ModelLifecycle, TheEndDeletesTheModelsBeforeTheirBases) {
  UseGraphicsApi(kGraphicsApiDirect3D11);
  const int blocks = GetTrackedAllocCount();
  ASSERT_EQ(MV1_Startup(), 0);
  ModelBuilder builder({FrameShape{-1, {MeshShape{}}}}, 1);
  ASSERT_GE(builder.CreateBase(0), 0);
  ASSERT_GE(builder.CreateModel(), 0);
  ASSERT_GE(builder.CreateModel(), 0);
  RecordingBackend::Clear();
  EXPECT_EQ(MV1_Shutdown(), 0);
  EXPECT_EQ(RecordingBackend::Calls(),
            (std::vector<std::string>{"release_model_buffers", "release_model_buffers", "release_model_base_buffers",
                                      "delete_model_base", "shutdown"}));
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

TEST_F(ModelLifecycle, AFailedRegistrationFailsTheStartAndLeavesNothingRegistered) {
  UseGraphicsApi(kGraphicsApiDirect3D11);
  // Type 14 is held by someone else: the layer cannot register it.
  ASSERT_EQ(InitHandleType(HandleType::Model, sizeof(HandleHeader), 4, nullptr, nullptr, u"Model"), 0);
  EXPECT_EQ(MV1_Startup(), -1);
  EXPECT_EQ(MV1_IsStarted(), 0);
  EXPECT_FALSE(TypeReady(HandleType::ModelBase));
  TerminateHandleType(HandleType::Model);
}

TEST_F(ModelLifecycle, ABaseWithTwoHoldersSurvivesTheFirstDelete) {
  UseGraphicsApi(kGraphicsApiDirect3D11);
  ASSERT_EQ(MV1_Startup(), 0);
  ModelBuilder builder({FrameShape{-1, {MeshShape{}}}}, 1);
  const HandleValue base = builder.CreateBase(2);
  ASSERT_GE(base, 0);
  EXPECT_EQ(DeleteHandle(base), 0);
  ASSERT_NE(GetModelBaseData(base), nullptr);
  EXPECT_EQ(GetModelBaseData(base)->reference_count, 1);
  EXPECT_EQ(DeleteHandle(base), 0);
  EXPECT_EQ(GetModelBaseData(base), nullptr);
  // Deleting all bases goes on until a base of three holders is gone too.
  ModelBuilder other({FrameShape{-1, {}}}, 1);
  const HandleValue third = other.CreateBase(3);
  EXPECT_EQ(MV1_DeleteAllModelBases(), 0);
  EXPECT_EQ(GetModelBaseData(third), nullptr);
  EXPECT_EQ(RecordingBackend::Calls(),
            (std::vector<std::string>{"release_model_base_buffers", "delete_model_base",
                                      "release_model_base_buffers", "delete_model_base"}));
}

// A load queued for a handle: it marks the record and ends.
void MarkRecordLoad(AsyncLoadData* data) {
  HandleValue handle;
  std::memcpy(&handle, AsyncParamBlockOf(data), sizeof handle);
  if (HandleHeader* record = GetHandleRecord(handle)) record->async_load_result = 77;
  EndHandleAsyncLoad(handle, 77, false);
}
void PackHandle(uint8_t* block, int* offset, const void* arguments) {
  if (block != nullptr) std::memcpy(block + *offset, arguments, sizeof(HandleValue));
  *offset += static_cast<int>(sizeof(HandleValue));
}

TEST_F(ModelLifecycle, ALookUpFinishesAPendingLoadOrRefusesAHandleWhoseLoadCannotBeForced) {
  UseGraphicsApi(kGraphicsApiDirect3D11);
  ASSERT_EQ(MV1_Startup(), 0);
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  struct EndLoader {
    ~EndLoader() {
      StopAsyncLoadThreads();
      TerminateAsyncLoadSystem();
    }
  } end_loader;
  const HandleValue model = CreateHandle(HandleType::Model, 0, -1);
  const HandleValue base = CreateHandle(HandleType::ModelBase, 0, -1);
  ASSERT_GE(model, 0);
  ASSERT_GE(base, 0);
  // No loader thread: nothing can run the queued loads now, so the handles are refused at once
  // (not waited for) and their records are left as they were.
  for (HandleValue h : {model, base}) ASSERT_EQ(QueuePackedHandleLoad(h, MarkRecordLoad, PackHandle, &h), 0);
  EXPECT_EQ(GetModelData(model), nullptr);
  EXPECT_EQ(GetModelBaseData(base), nullptr);
  EXPECT_EQ(MV1_ReleaseChainedBlock(model, -1, -1), -1);
  EXPECT_EQ(GetHandleRecord(model)->async_load_count, 1);
  // With the loader's threads the look-up has the load finished first.
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);
  ModelHandleData* m = GetModelData(model);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->header.async_load_count, 0);
  EXPECT_EQ(m->header.async_load_result, 77);
  ModelBaseHandleData* b = GetModelBaseData(base);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->header.async_load_result, 77);
  // The Model was never filled: its delete frees nothing of a base.
  EXPECT_EQ(DeleteHandle(model), 0);
  EXPECT_EQ(DeleteHandle(base), 0);
}

// A load that hands a piece of its work to the main thread before it ends: it ends only while
// the main thread serves requests, as a wait for the handle's loads does.
int MarkRequest(MainThreadRequest* request) { return request->result = 5; }
void LoadThroughTheMainThread(AsyncLoadData* data) {
  HandleValue handle;
  std::memcpy(&handle, AsyncParamBlockOf(data), sizeof handle);
  MainThreadRequest request{MarkRequest, 0, 0};
  RequestMainThreadCall(&request);
  EndHandleAsyncLoad(handle, request.result, false);
}
// The same, begun only once the base's buffers were released (or after some 5 s at most).
std::atomic<int> g_base_released{0};
void LoadAfterTheBaseRelease(AsyncLoadData* data) {
  for (int i = 0; i < 5000 && g_base_released.load() == 0; ++i) SleepMilliseconds(1);
  LoadThroughTheMainThread(data);
}

// Before a base's or a Model's buffers are released around a device change, the loads still
// pending on its handle are waited for: the release sees no load left.
TEST_F(ModelLifecycle, TheBufferReleaseWaitsForEachHandlesPendingLoadsFirst) {
  UseGraphicsApi(kGraphicsApiDirect3D11);
  ASSERT_EQ(MV1_Startup(), 0);
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  struct EndLoader {
    ~EndLoader() {
      StopAsyncLoadThreads();
      TerminateAsyncLoadSystem();
    }
  } end_loader;
  // Three workers: the Model's load waits in one while the base's runs in another.
  ASSERT_EQ(CreateAsyncLoadThreads(4), 0);
  ASSERT_GE(GetAsyncLoadRunningLimit(), 2);
  g_base_released = 0;
  table_.release_model_base_buffers = [](HandleValue h) {
    RecordingBackend::Calls().push_back("base loads " + std::to_string(GetHandleRecord(h)->async_load_count));
    g_base_released = 1;
    return 0;
  };
  table_.release_model_buffers = [](HandleValue h) {
    RecordingBackend::Calls().push_back("model loads " + std::to_string(GetHandleRecord(h)->async_load_count));
    return 0;
  };
  const HandleValue base = CreateHandle(HandleType::ModelBase, 0, -1);
  const HandleValue model = CreateHandle(HandleType::Model, 0, -1);
  HandleValue h = base;
  ASSERT_EQ(QueuePackedHandleLoad(h, LoadThroughTheMainThread, PackHandle, &h), 0);
  h = model;
  ASSERT_EQ(QueuePackedHandleLoad(h, LoadAfterTheBaseRelease, PackHandle, &h), 0);
  EXPECT_EQ(MV1_ReleaseVertexBuffers(), 0);
  EXPECT_EQ(RecordingBackend::Calls(), (std::vector<std::string>{"base loads 0", "model loads 0"}));
  for (HandleValue h : {base, model}) {
    WaitHandleAsyncLoad(h);
    EXPECT_EQ(GetHandleRecord(h)->async_load_result, 5);
  }
  EXPECT_EQ(DeleteHandle(model), 0);
  EXPECT_EQ(DeleteHandle(base), 0);
}

// Tracked blocks of every kind the delete walks free, hung on a test-made base and Model.
struct Blocks {
  static void* Block() { return ZIDIV_ALLOC(24); }
  static ModelChainedBlock* Chained(int extensions) {
    auto* block = static_cast<ModelChainedBlock*>(
        ZIDIV_ALLOC_ZEROED(sizeof(ModelChainedBlock) + sizeof(ModelChainHeader)));
    block->header = reinterpret_cast<ModelChainHeader*>(block + 1);
    ModelChainExtension** link = &block->header->first;
    for (int i = 0; i < extensions; ++i) {
      *link = static_cast<ModelChainExtension*>(ZIDIV_ALLOC_ZEROED(sizeof(ModelChainExtension)));
      link = &(*link)->next;
    }
    return block;
  }
};

TEST_F(ModelLifecycle, DeletingAModelFreesEveryBlockAndUnlinksItFromItsBase) {
  UseGraphicsApi(kGraphicsApiDirect3D11);
  ASSERT_EQ(MV1_Startup(), 0);
  const int blocks = GetTrackedAllocCount();
  ModelBuilder builder({FrameShape{-1, {MeshShape{}, MeshShape{}}}, FrameShape{0, {MeshShape{}}}}, 1);
  const HandleValue base_handle = builder.CreateBase(0);
  const HandleValue first = builder.CreateModel();
  const HandleValue second = builder.CreateModel();
  ASSERT_GE(second, 0);
  ModelBaseHandleData* base = builder.base();
  // Base blocks: owned and not owned (the latter stay with their owner).
  void* borrowed = Blocks::Block();
  ModelBaseTexture textures[2]{};
  textures[0].first = {1, Blocks::Block(), Blocks::Block()};
  textures[0].second = {1, Blocks::Block(), nullptr};
  textures[0].third = {0, borrowed, nullptr};
  textures[0].block_after_second = Blocks::Block();
  textures[0].block_after_third = Blocks::Block();
  textures[1].third = {1, Blocks::Block(), Blocks::Block()};
  base->texture_count = 2;
  base->textures = textures;
  // The texture's graph: a handle of its own type, deleted with the base and its field set to 0.
  const bool graph_type_made = GetHandleManager(HandleType::Graph)->initialised == 0;
  if (graph_type_made) {
    ASSERT_EQ(InitHandleType(HandleType::Graph, static_cast<int>(sizeof(HandleHeader)) + 8, 4, nullptr, nullptr, u"Graph"), 0);
  }
  const HandleValue graph = CreateHandle(HandleType::Graph, 0, -1);
  ASSERT_GE(graph, 0);
  textures[0].graph = graph;
  void* borrowed_shape = Blocks::Block();
  ModelShapeEntry shapes[2] = {{Blocks::Block(), 1}, {borrowed_shape, 0}};
  base->shape_count = 2;
  base->shapes = shapes;
  ModelBaseTriangleList lists[1] = {};
  lists[0].first = {1, Blocks::Block()};
  lists[0].second = {1, Blocks::Block()};
  base->triangle_list_count = 1;
  base->triangle_lists = lists;
  void* borrowed_pair = Blocks::Block();
  OwnedBlockPair pairs[2] = {{1, Blocks::Block(), Blocks::Block()}, {0, borrowed_pair, nullptr}};
  base->pair_count = 2;
  base->pairs = pairs;
  base->meshes[2].block = {1, Blocks::Block()};
  base->values_block = Blocks::Block();
  base->values[3] = 7;
  auto* chain = static_cast<ModelBaseChainBlock*>(ZIDIV_ALLOC_ZEROED(sizeof(ModelBaseChainBlock)));
  chain->next = static_cast<ModelBaseChainBlock*>(ZIDIV_ALLOC_ZEROED(sizeof(ModelBaseChainBlock)));
  base->chain = chain;
  base->frames[0].block = {1, Blocks::Block()};
  // Model blocks: derived slots at every scope, chained blocks with extensions, an animation slot.
  ModelHandleData* model = GetModelData(first);
  model->derived.slots[3] = Blocks::Block();
  model->derived.valid[3] = 1;
  model->frames[1].derived.slots[2] = Blocks::Block();
  model->meshes[2].derived.slots[1] = Blocks::Block();
  model->chained = Blocks::Chained(2);
  model->frames[0].chained = Blocks::Chained(0);
  model->meshes[1].chained = Blocks::Chained(3);
  static const int driven[] = {1};
  auto* slots = static_cast<ModelAnimationSlot*>(ZIDIV_ALLOC_ZEROED(sizeof(ModelAnimationSlot) * 2));
  slots[1] = {1, Blocks::Block(), 1, driven, 0};
  model->animation_slots = slots;
  model->animation_slot_count = 2;
  model->animation_slots_in_use = 1;

  EXPECT_EQ(DeleteHandle(first), 0);
  EXPECT_EQ(GetModelData(first), nullptr);
  EXPECT_EQ(base->model_count, 1);
  EXPECT_EQ(base->first_model, GetModelData(second));
  EXPECT_EQ(base->last_model, GetModelData(second));
  EXPECT_EQ(GetModelData(second)->prev, nullptr);
  EXPECT_EQ(base->reference_count, 1);
  // The last Model takes the base with it.
  EXPECT_EQ(DeleteHandle(second), 0);
  EXPECT_EQ(GetModelBaseData(base_handle), nullptr);
  EXPECT_EQ(textures[0].first.first, nullptr);
  EXPECT_EQ(textures[0].third.first, borrowed);
  EXPECT_EQ(textures[0].graph, 0);
  EXPECT_EQ(GetHandleRecord(graph), nullptr);
  if (graph_type_made) TerminateHandleType(HandleType::Graph);
  EXPECT_EQ(shapes[0].block, nullptr);
  EXPECT_EQ(shapes[1].block, borrowed_shape);
  EXPECT_EQ(lists[0].first.block, nullptr);
  EXPECT_EQ(lists[0].second.block, nullptr);
  EXPECT_EQ(textures[1].third.first, nullptr);
  EXPECT_EQ(pairs[0].first, nullptr);
  EXPECT_EQ(pairs[1].first, borrowed_pair);
  FreeTrackedMemory(borrowed);
  FreeTrackedMemory(borrowed_shape);
  FreeTrackedMemory(borrowed_pair);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
  EXPECT_EQ(RecordingBackend::Calls(),
            (std::vector<std::string>{"release_model_buffers", "release_model_buffers",
                                      "release_model_base_buffers", "delete_model_base",
                                      "release_triangle_list"}));
}

TEST_F(ModelLifecycle, DerivedBlockSlotsFollowTheScope) {
  UseGraphicsApi(kGraphicsApiDirect3D11);
  ASSERT_EQ(MV1_Startup(), 0);
  ModelBuilder builder({FrameShape{-1, {MeshShape{}}}}, 1);
  builder.CreateBase(0);
  const HandleValue handle = builder.CreateModel();
  ModelHandleData* model = GetModelData(handle);
  struct Case {
    int frame, first, second, mesh;
    ModelDerivedBlock* scope;
    int slot;
  };
  const Case cases[] = {
      {-1, 0, 0, -1, &model->derived, 0},          {-1, 1, 0, -1, &model->derived, 2},
      {-1, 0, 1, -1, &model->derived, 1},          {-1, 1, 1, -1, &model->derived, 3},
      {0, 1, 0, -1, &model->frames[0].derived, 2}, {0, 0, 5, -1, &model->frames[0].derived, 1},
      {0, 0, 1, 0, &model->meshes[0].derived, 0},  {-1, 1, 1, 0, &model->meshes[0].derived, 1},
  };
  for (const Case& c : cases) {
    c.scope->slots[c.slot] = ZIDIV_ALLOC(8);
    c.scope->valid[c.slot] = 1;
    EXPECT_EQ(MV1_ReleaseDerivedBlock(handle, c.frame, c.first, c.second, c.mesh), 0);
    EXPECT_EQ(c.scope->slots[c.slot], nullptr) << c.frame << " " << c.first << c.second << " " << c.mesh;
    EXPECT_EQ(c.scope->valid[c.slot], 0);
  }
  // Numbers out of range.
  EXPECT_EQ(MV1_ReleaseDerivedBlock(handle, 1, 0, 0, -1), -1);
  EXPECT_EQ(MV1_ReleaseDerivedBlock(handle, 0, 0, 0, 1), -1);
  EXPECT_EQ(MV1_ReleaseDerivedBlock(handle, 7, 0, 0, 1), -1);
  EXPECT_EQ(MV1_ReleaseChainedBlock(handle, -1, 2), -1);
  EXPECT_EQ(MV1_ReleaseDerivedBlock(-1, -1, 0, 0, -1), -1);
  EXPECT_EQ(MV1_ReleaseAnimationSlot(handle, 0), -1);
}

TEST_F(ModelLifecycle, ReleasingAnAnimationSlotMarksWhatItDrove) {
  UseGraphicsApi(kGraphicsApiDirect3D11);
  ASSERT_EQ(MV1_Startup(), 0);
  ModelBuilder builder({FrameShape{-1, {}}, FrameShape{0, {}}, FrameShape{0, {}}}, 1);
  builder.CreateBase(0);
  builder.base()->frames[2].shape_count = 1;
  const HandleValue handle = builder.CreateModel();
  ModelHandleData* model = GetModelData(handle);
  // Frame 1's matrix bits cover itself and frame 2 (the next bit).
  uint32_t matrix_words[1] = {0};
  const uint32_t subtree[1] = {0x6u};
  const ChangeFlagInfo matrix_info{subtree, 1, 0x2u};
  model->frames[1].matrix_change = {&matrix_info, &matrix_words[0]};
  model->frames[1].animation_flag = 1;
  static const int driven[] = {1};
  auto* slots = static_cast<ModelAnimationSlot*>(ZIDIV_ALLOC_ZEROED(sizeof(ModelAnimationSlot) * 2));
  slots[0] = {1, ZIDIV_ALLOC(32), 1, driven, 0};
  model->animation_slots = slots;
  model->animation_slot_count = 2;
  model->animation_slots_in_use = 1;
  int bindings[6] = {5, 6, 5, 6, 5, 6};
  model->animation_bindings = bindings;
  model->animation_flags[0] = model->animation_flags[1] = 1;
  EXPECT_EQ(MV1_ReleaseAnimationSlot(handle, 0), 0);
  EXPECT_EQ(matrix_words[0], 0x6u);
  EXPECT_EQ(model->frames[1].animation_flag, 0);
  EXPECT_EQ(slots[0].in_use, 0);
  EXPECT_EQ(slots[0].data, nullptr);
  EXPECT_EQ(std::vector<int>(bindings, bindings + 6), (std::vector<int>{0, 6, 0, 6, 0, 6}));
  EXPECT_EQ(model->shape_update_pending, 1);
  EXPECT_EQ(model->frames[2].shape_changed, 1);
  EXPECT_EQ(model->frames[1].shape_changed, 0);
  EXPECT_EQ(model->animation_slots_in_use, 0);
  EXPECT_EQ(model->animation_flags[0] + model->animation_flags[1], 0);
  // A slot not in use only clears the two flags; numbers outside the table are refused.
  model->animation_flags[0] = 1;
  EXPECT_EQ(MV1_ReleaseAnimationSlot(handle, 1), 0);
  EXPECT_EQ(model->animation_flags[0], 0);
  EXPECT_EQ(model->animation_slots_in_use, 0);
  EXPECT_EQ(MV1_ReleaseAnimationSlot(handle, 2), -1);
  EXPECT_EQ(MV1_ReleaseAnimationSlot(handle, -1), -1);
  model->animation_bindings = nullptr;
}

TEST_F(ModelLifecycle, ReleaseAndRebuildVisitEveryBaseAndModel) {
  UseGraphicsApi(kGraphicsApiDirect3D9);
  ASSERT_EQ(MV1_Startup(), 0);
  ModelBuilder a({FrameShape{-1, {MeshShape{}}}}, 1), b({FrameShape{-1, {MeshShape{}}}}, 1);
  a.CreateBase(0);
  a.CreateModel();
  b.CreateBase(1);
  RecordingBackend::Clear();
  EXPECT_EQ(MV1_ReleaseVertexBuffers(), 0);
  EXPECT_EQ(RecordingBackend::Calls(),
            (std::vector<std::string>{"release_model_base_buffers", "release_model_base_buffers",
                                      "release_model_buffers"}));
  RecordingBackend::Clear();
  EXPECT_EQ(MV1_RebuildVertexBuffers(0), 0);
  EXPECT_EQ(RecordingBackend::Calls(),
            (std::vector<std::string>{"setup_vertex_buffers 1 0", "setup_vertex_buffers 1 0"}));
  // The asynchronous flag reaches every base's set-up as given.
  RecordingBackend::Clear();
  EXPECT_EQ(MV1_RebuildVertexBuffers(1), 0);
  EXPECT_EQ(RecordingBackend::Calls(),
            (std::vector<std::string>{"setup_vertex_buffers 1 1", "setup_vertex_buffers 1 1"}));
  // A screen-mode change deletes the Models, not the bases.
  EXPECT_EQ(MV1_DeleteAllModels(), 0);
  EXPECT_EQ(GetHandleManager(HandleType::Model)->count, 0);
  EXPECT_EQ(GetHandleManager(HandleType::ModelBase)->count, 1);
}

// Bullet objects that count their deletions.
int g_deleted = 0;
struct CountedMotionState : btDefaultMotionState {
  ~CountedMotionState() override { ++g_deleted; }
};
struct CountedBody : btRigidBody {
  using btRigidBody::btRigidBody;
  ~CountedBody() override { ++g_deleted; }
};
struct CountedConstraint : btPoint2PointConstraint {
  using btPoint2PointConstraint::btPoint2PointConstraint;
  ~CountedConstraint() override { ++g_deleted; }
};

TEST_F(ModelLifecycle, PhysicsTeardownDeletesTheWorldAndWhatItHolds) {
  ModelPhysicsWorld empty{};
  EXPECT_EQ(ReleaseModelPhysicsWorld(&empty), -1);

  ModelPhysicsWorld physics{};
  physics.configuration = new btDefaultCollisionConfiguration();
  physics.dispatcher = new btCollisionDispatcher(physics.configuration);
  physics.broadphase = new btDbvtBroadphase();
  physics.solver = new btSequentialImpulseConstraintSolver();
  physics.world = new btDiscreteDynamicsWorld(physics.dispatcher, physics.broadphase, physics.solver,
                                              physics.configuration);
  static btSphereShape shape(1.0f);
  auto* body_a = new CountedBody(1.0f, new CountedMotionState(), &shape);
  auto* body_b = new CountedBody(1.0f, new CountedMotionState(), &shape);
  static_cast<btDiscreteDynamicsWorld*>(physics.world)->addRigidBody(body_a);
  static_cast<btDiscreteDynamicsWorld*>(physics.world)->addRigidBody(body_b);
  physics.world->addConstraint(new CountedConstraint(*body_a, *body_b, btVector3(0, 0, 0), btVector3(1, 0, 0)));
  // A rigid-body entry owns one more object outside the world; a kept entry is left alone.
  auto* loose = new CountedBody(1.0f, nullptr, &shape);
  btCollisionObject kept_object;
  ModelRigidBodyEntry bodies[2] = {{0, loose, {body_a, body_b}}, {1, &kept_object, {body_a, nullptr}}};
  ModelConstraintEntry constraints[2] = {{0, body_a}, {1, body_b}};
  ModelBaseHandleData base{};
  base.rigid_body_count = 2;
  base.constraint_count = 2;
  ModelHandleData model{};
  model.base = &base;
  model.rigid_bodies = bodies;
  model.constraints = constraints;
  model.physics = physics;
  g_deleted = 0;
  EXPECT_EQ(ReleaseModelPhysics(&model), 0);
  // Two bodies with their motion states, the constraint and the loose body.
  EXPECT_EQ(g_deleted, 6);
  EXPECT_EQ(bodies[0].object, nullptr);
  EXPECT_EQ(bodies[0].references[0], nullptr);
  EXPECT_EQ(bodies[1].object, &kept_object);
  EXPECT_EQ(bodies[1].references[0], body_a);
  EXPECT_EQ(constraints[0].reference, nullptr);
  EXPECT_EQ(constraints[1].reference, body_b);
  EXPECT_EQ(model.physics.world, nullptr);
  EXPECT_EQ(model.physics.configuration, nullptr);
}

// The world's teardown order: its constraints and then its objects from the last to the first
// (a rigid body's motion state just before the body), then the six parts from the sixth to the
// first, so that no part outlives what it refers to.
std::vector<std::string> g_order;
template <class Base>
struct Noted : Base {
  template <class... Arguments>
  explicit Noted(std::string name, Arguments&&... arguments)
      : Base(std::forward<Arguments>(arguments)...), name_(std::move(name)) {}
  ~Noted() override { g_order.push_back(name_); }
  std::string name_;
};
struct NotedFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy*, btBroadphaseProxy*) const override { return true; }
  ~NotedFilter() override { g_order.push_back("filter"); }
};

TEST_F(ModelLifecycle, TheWorldGoesFromItsLastPiecesToItsFirstPart) {
  ModelPhysicsWorld physics{};
  auto* configuration = new Noted<btDefaultCollisionConfiguration>("configuration");
  auto* dispatcher = new Noted<btCollisionDispatcher>("dispatcher", configuration);
  auto* broadphase = new Noted<btDbvtBroadphase>("broadphase");
  auto* solver = new Noted<btSequentialImpulseConstraintSolver>("solver");
  auto* world = new Noted<btDiscreteDynamicsWorld>("world", dispatcher, broadphase, solver, configuration);
  physics.configuration = configuration;
  physics.dispatcher = dispatcher;
  physics.broadphase = broadphase;
  physics.solver = solver;
  physics.world = world;
  physics.filter = new NotedFilter();
  static btSphereShape shape(1.0f);
  auto* body0 = new Noted<btRigidBody>("body 0", 1.0f, new Noted<btDefaultMotionState>("motion 0"), &shape);
  auto* body1 = new Noted<btRigidBody>("body 1", 1.0f, new Noted<btDefaultMotionState>("motion 1"), &shape);
  world->addRigidBody(body0);
  world->addRigidBody(body1);
  world->addConstraint(new Noted<btPoint2PointConstraint>("constraint 0", *body0, btVector3(0, 0, 0)));
  world->addConstraint(new Noted<btPoint2PointConstraint>("constraint 1", *body1, btVector3(0, 0, 0)));
  g_order.clear();
  EXPECT_EQ(ReleaseModelPhysicsWorld(&physics), 0);
  EXPECT_EQ(g_order, (std::vector<std::string>{"constraint 1", "constraint 0", "motion 1", "body 1", "motion 0",
                                               "body 0", "filter", "world", "solver", "broadphase", "dispatcher",
                                               "configuration"}));
  EXPECT_EQ(physics.filter, nullptr);
  EXPECT_EQ(physics.solver, nullptr);
  EXPECT_EQ(physics.broadphase, nullptr);
  EXPECT_EQ(physics.dispatcher, nullptr);
}

// Deleting a Model from the middle and then from the end of its base's list keeps the list whole
// (first, last, next and previous), so that the base's remaining Models stay reachable.
TEST_F(ModelLifecycle, DeletingTheMiddleAndTheLastModelKeepsTheBaseListWhole) {
  UseGraphicsApi(kGraphicsApiDirect3D11);
  ASSERT_EQ(MV1_Startup(), 0);
  ModelBuilder builder({FrameShape{-1, {MeshShape{}}}}, 1);
  builder.CreateBase(0);
  const HandleValue a = builder.CreateModel();
  const HandleValue b = builder.CreateModel();
  const HandleValue c = builder.CreateModel();
  ModelBaseHandleData* base = builder.base();
  ModelHandleData* first = GetModelData(a);
  ModelHandleData* last = GetModelData(c);
  ASSERT_EQ(base->model_count, 3);
  ASSERT_EQ(first->next, GetModelData(b));
  EXPECT_EQ(DeleteHandle(b), 0);
  EXPECT_EQ(first->next, last);
  EXPECT_EQ(last->prev, first);
  EXPECT_EQ(base->first_model, first);
  EXPECT_EQ(base->last_model, last);
  EXPECT_EQ(DeleteHandle(c), 0);
  EXPECT_EQ(base->model_count, 1);
  EXPECT_EQ(base->first_model, first);
  EXPECT_EQ(base->last_model, first);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(base->reference_count, 1);
}

// A mesh number counts within the frame when the frame number is valid, and within the whole
// Model otherwise: mesh 0 of frame 1 is the Model's mesh 1.
TEST_F(ModelLifecycle, AMeshNumberCountsWithinAValidFrameElseWithinTheModel) {
  UseGraphicsApi(kGraphicsApiDirect3D11);
  ASSERT_EQ(MV1_Startup(), 0);
  ModelBuilder builder({FrameShape{-1, {MeshShape{}}}, FrameShape{-1, {MeshShape{}}}}, 1);
  builder.CreateBase(0);
  const HandleValue handle = builder.CreateModel();
  ModelHandleData* model = GetModelData(handle);
  struct Case {
    int frame, mesh, model_mesh;
  };
  for (const Case c : {Case{1, 0, 1}, Case{0, 0, 0}, Case{-1, 1, 1}, Case{2, 0, 0}}) {
    model->meshes[c.model_mesh].derived.slots[0] = ZIDIV_ALLOC(8);
    EXPECT_EQ(MV1_ReleaseDerivedBlock(handle, c.frame, 0, 0, c.mesh), 0);
    EXPECT_EQ(model->meshes[c.model_mesh].derived.slots[0], nullptr) << c.frame << " " << c.mesh;
    model->meshes[c.model_mesh].chained = Blocks::Chained(1);
    EXPECT_EQ(MV1_ReleaseChainedBlock(handle, c.frame, c.mesh), 0);
    EXPECT_EQ(model->meshes[c.model_mesh].chained, nullptr) << c.frame << " " << c.mesh;
  }
  // Mesh 1 lies outside frame 1's single mesh.
  EXPECT_EQ(MV1_ReleaseDerivedBlock(handle, 1, 0, 0, 1), -1);
}

// A Model whose base has rigid bodies tears its physics down when it is deleted: the objects its
// entries own and its world go with it.
TEST_F(ModelLifecycle, DeletingAModelWithRigidBodiesTearsItsPhysicsDown) {
  UseGraphicsApi(kGraphicsApiDirect3D11);
  ASSERT_EQ(MV1_Startup(), 0);
  ModelBuilder builder({FrameShape{-1, {MeshShape{}}}}, 1);
  builder.CreateBase(0);
  builder.base()->rigid_body_count = 1;
  const HandleValue handle = builder.CreateModel();
  ModelHandleData* model = GetModelData(handle);
  static btSphereShape shape(1.0f);
  ModelRigidBodyEntry bodies[1] = {{0, new CountedBody(1.0f, nullptr, &shape), {nullptr, nullptr}}};
  model->rigid_bodies = bodies;
  auto* configuration = new btDefaultCollisionConfiguration();
  auto* dispatcher = new btCollisionDispatcher(configuration);
  auto* broadphase = new btDbvtBroadphase();
  auto* solver = new btSequentialImpulseConstraintSolver();
  model->physics = {configuration, dispatcher, broadphase, solver,
                    new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), nullptr};
  auto* in_world = new CountedBody(1.0f, new CountedMotionState(), &shape);
  static_cast<btDiscreteDynamicsWorld*>(model->physics.world)->addRigidBody(in_world);
  g_deleted = 0;
  EXPECT_EQ(DeleteHandle(handle), 0);
  // The entry's body, and the world's body with its motion state.
  EXPECT_EQ(g_deleted, 3);
  EXPECT_EQ(bodies[0].object, nullptr);
}

}  // namespace model_lifecycle_test
