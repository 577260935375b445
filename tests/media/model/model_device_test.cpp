// The model layer on the Direct3D 11 back end (over the recording device): a re-created device
// releases the model buffers before its objects go and rebuilds them once it exists again, and
// the end of graphics deletes the Models and their bases.
#include <new>
#include <string>

#include "media/model/live2d_framework.h"
#include "media/model/live2d_layer.h"
#include "media/model/model_layer.h"
#include "platform/dynlib/shared_library.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/model/model_fixture.h"

namespace model_device_test {

using namespace ZiDiv;
using model_fixture::FrameShape;
using model_fixture::MeshShape;
using model_fixture::ModelBuilder;
using model_fixture::RecordingBackend;

class ModelOnDevice : public d3d11_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetModelLayerForTest();
    RecordingBackend::Clear();
    table_ = RecordingBackend::Table();
  }
  void TearDown() override {
    DeviceTest::TearDown();
    ResetModelLayerForTest();
    GetModelModule() = ModelModule{};
    SetGraphicsModelHooks(nullptr, nullptr, nullptr);
    SetModelFlushPendingDraw(nullptr);
  }
  ModelBackend table_{};
};

TEST_F(ModelOnDevice, ARecreatedDeviceReleasesAndRebuildsTheModelBuffers) {
  testsupport::InstallRecordingDevice();
  OpenWindow(640, 480);
  ASSERT_EQ(Start(640, 480), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
  InstallModelModule();
  SetModelBackend(kGraphicsApiDirect3D11, &table_);
  ASSERT_EQ(MV1_Startup(), 0);
  ASSERT_EQ(MV1_IsStarted(), 1);
  ModelBuilder builder({FrameShape{-1, {MeshShape{}}}}, 1);
  builder.CreateBase(0);
  const HandleValue model = builder.CreateModel();
  ASSERT_GE(model, 0);
  // A base no Model holds: only the deletion of every base takes it.
  ModelBuilder lone({FrameShape{-1, {}}}, 1);
  ASSERT_GE(lone.CreateBase(1), 0);
  RecordingBackend::Clear();
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  EXPECT_EQ(RecordingBackend::Calls(),
            (std::vector<std::string>{"release_model_base_buffers", "release_model_base_buffers",
                                      "release_model_buffers", "setup_vertex_buffers 1 0",
                                      "setup_vertex_buffers 1 0"}));
  EXPECT_NE(GetModelData(model), nullptr);
  // The end of graphics takes the Models and then their bases.
  RecordingBackend::Clear();
  EndGraphicsSystem();
  EXPECT_EQ(GetHandleManager(HandleType::Model)->count, 0);
  EXPECT_EQ(GetHandleManager(HandleType::ModelBase)->count, 0);
  EXPECT_EQ(RecordingBackend::Calls(),
            (std::vector<std::string>{"release_model_buffers", "release_model_base_buffers", "delete_model_base",
                                      "release_model_base_buffers", "delete_model_base"}));
}

// A model object that says when its destructor ran.
class MarkedObject : public D_FrameworkObject {
 public:
  explicit MarkedObject(bool* destroyed) : destroyed_(destroyed) {}
  ~MarkedObject() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

// The end of graphics (which a screen-mode change runs too) deletes the 2D-animation models with
// their model objects.
TEST_F(ModelOnDevice, TheEndOfGraphicsDeletesThe2DAnimationModels) {
  testsupport::InstallRecordingDevice();
  OpenWindow(640, 480);
  ASSERT_EQ(Start(640, 480), 0);
  InstallModelModule();
  platform::SetSharedLibraryFolderForTest((std::string(OSTEL_CORE_LIBRARY_FOLDERS) + "/core_complete").c_str());
  ASSERT_EQ(Live2D_Startup(), 0);
  const HandleValue handle = CreateHandle(HandleType::Live2DModel, 0, -1);
  auto* record = reinterpret_cast<Live2DModelHandleData*>(GetHandleRecord(handle));
  ASSERT_NE(record, nullptr);
  bool destroyed = false;
  record->model = new (ZIDIV_ALLOC(sizeof(MarkedObject))) MarkedObject(&destroyed);
  EndGraphicsSystem();
  EXPECT_EQ(GetHandleManager(HandleType::Live2DModel)->count, 0);
  EXPECT_EQ(GetHandleRecord(handle), nullptr);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(Live2D_Shutdown(), 0);
  platform::SetSharedLibraryFolderForTest(nullptr);
}

}  // namespace model_device_test
