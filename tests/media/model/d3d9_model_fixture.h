#pragma once
// The model layer started on the Direct3D 9 back end over OpenGL, in a 320 x 240 headless window;
// the model layer is put back after each test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_model.h"
#include "media/model/model_layer.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace model_fixture {

class D3D9ModelDeviceTest : public d3d9_test::DeviceTest {
 protected:
  void StartModels(int width = 320, int height = 240) {
    ZiDiv::ResetModelLayerForTest();
    OpenWindow(width, height);
    ASSERT_EQ(Start(width, height), 0);
    ASSERT_EQ(ZiDiv::GetGraphicsApiType(), ZiDiv::kGraphicsApiDirect3D9);
    ZiDiv::SetModelBackend(ZiDiv::kGraphicsApiDirect3D9, ZiDiv::GetD3D9ModelBackend());
    ASSERT_EQ(ZiDiv::MV1_Startup(), 0);
  }
  void TearDown() override {
    ZiDiv::ResetModelLayerForTest();
    DeviceTest::TearDown();
  }
  // The bytes of a record's buffers, read through a lock.
  template <typename Buffer>
  static std::vector<uint8_t> Bytes(Buffer* buffer, size_t size) {
    std::vector<uint8_t> out(size);
    void* data = nullptr;
    if (buffer == nullptr || buffer->Lock(0, 0, &data, 0) != 0) return {};
    std::memcpy(out.data(), data, size);
    buffer->Unlock();
    return out;
  }
  static std::vector<uint8_t> VertexBytes(const ZiDiv::ModelVertexBufferRecord* r) {
    return Bytes(ZiDiv::MV1_D3D9_RecordVertexBuffer(r), static_cast<size_t>(r->vertex_count) * r->stride);
  }
  static std::vector<uint16_t> IndexValues(const ZiDiv::ModelVertexBufferRecord* r) {
    const std::vector<uint8_t> b = Bytes(ZiDiv::MV1_D3D9_RecordIndexBuffer(r), static_cast<size_t>(r->index_count) * 2);
    std::vector<uint16_t> out(b.size() / 2);
    if (!out.empty()) std::memcpy(out.data(), b.data(), out.size() * 2);
    return out;
  }
};

}  // namespace model_fixture
