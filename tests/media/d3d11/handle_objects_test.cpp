// The device objects of vertex-buffer, index-buffer, constant-buffer and shadow-map handles,
// made through the handle layer from records filled as the front end keeps them: their
// buffers and textures, the data written into a buffer, and the re-creation of every one of
// them after the device was made again.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_filter.h"
#include "media/d3d11/d3d11_handle_objects.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_select.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/support/d3d11_recording_device.h"

namespace d3d11_test {
namespace handle_objects {

using namespace ZiDiv;
using namespace platform::d3d11;

class HandleObjectsTest : public DeviceTest {};

// The bytes of a device buffer, through a staging copy.
std::vector<uint8_t> ReadBuffer(ID3D11Buffer* buffer, size_t size) {
  const D3D11_BUFFER_DESC desc{static_cast<UINT>(size), D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  ID3D11Buffer* staging = nullptr;
  if (D3D11Api_CreateBuffer(&desc, nullptr, &staging) != S_OK) return {};
  D3D11Api_CopyResource(staging, buffer);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  std::vector<uint8_t> out;
  if (D3D11Api_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
    const auto* p = static_cast<const uint8_t*>(mapped.data);
    out.assign(p, p + size);
    D3D11Api_UnmapAsync(staging, 0, 0);
  }
  D3D11Api_ReleaseBuffer(staging);
  return out;
}

TEST_F(HandleObjectsTest, BuffersTakeTheirKeptDataWritesAndComeBackWithANewDevice) {
  OpenWindow(32, 32);
  ASSERT_EQ(Start(32, 32), 0);
  struct Case {
    const char* name;
    HandleType type;
    int index;
    int element_size, element_count;
  };
  const Case cases[] = {
      {"vertex buffer", HandleType::VertexBuffer, 0, 24, 5},
      {"index buffer", HandleType::IndexBuffer, 1, 2, 9},
  };
  std::vector<int> handles;
  std::vector<std::vector<uint8_t>> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int handle = CreateHandle(c.type, 0, -1);
    ASSERT_GE(handle, 0);
    auto* record = reinterpret_cast<BufferHandleData*>(GetHandleRecord(handle));
    const size_t bytes = static_cast<size_t>(c.element_size) * c.element_count;
    record->element_size = c.element_size;
    record->element_count = c.element_count;
    record->system_copy = ZIDIV_ALLOC(bytes);
    std::vector<uint8_t> kept(bytes);
    for (size_t i = 0; i < bytes; ++i) kept[i] = static_cast<uint8_t>(i * 7 + 3);
    std::memcpy(record->system_copy, kept.data(), bytes);
    ASSERT_EQ(Graphics_D3D11_CreateBufferHandleObject(record, c.index), 0);
    ASSERT_NE(Graphics_D3D11_BufferHandleObject(record), nullptr);
    EXPECT_EQ(ReadBuffer(Graphics_D3D11_BufferHandleObject(record), bytes), kept);
    // Elements 1 and 2 written; a write starting past the end is refused, one running over it
    // stops at the end.
    std::vector<uint8_t> written(static_cast<size_t>(c.element_size) * 2, 0xA5);
    ASSERT_EQ(Graphics_D3D11_SetBufferHandleData(record, 1, written.data(), 2), 0);
    EXPECT_EQ(Graphics_D3D11_SetBufferHandleData(record, c.element_count, written.data(), 1), -1);
    std::vector<uint8_t> last(static_cast<size_t>(c.element_size) * 2, 0x5A);
    ASSERT_EQ(Graphics_D3D11_SetBufferHandleData(record, c.element_count - 1, last.data(), 2), 0);
    std::vector<uint8_t> now = kept;
    std::memset(now.data() + c.element_size, 0xA5, static_cast<size_t>(c.element_size) * 2);
    std::memset(now.data() + bytes - c.element_size, 0x5A, static_cast<size_t>(c.element_size));
    EXPECT_EQ(ReadBuffer(Graphics_D3D11_BufferHandleObject(record), bytes), now);
    // Through the front end: elements 3 and 4 into the system copy and the device's buffer.
    const std::vector<uint8_t> front(static_cast<size_t>(c.element_size) * 2, 0x3C);
    const auto front_write = c.index != 0 ? WriteIndexBufferRange : WriteVertexBufferRange;
    ASSERT_EQ(front_write(3, front.data(), 2, handle), 0);
    std::memcpy(kept.data() + 3 * c.element_size, front.data(), front.size());
    EXPECT_EQ(std::memcmp(record->system_copy, kept.data(), bytes), 0);
    std::memcpy(now.data() + 3 * c.element_size, front.data(), front.size());
    EXPECT_EQ(ReadBuffer(Graphics_D3D11_BufferHandleObject(record), bytes), now) << "the device's buffer took the write";
    handles.push_back(handle);
    expected.push_back(kept);
  }
  // A new device: each buffer is made again from the kept data.
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  for (size_t i = 0; i < handles.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto* record = reinterpret_cast<BufferHandleData*>(GetHandleRecord(handles[i]));
    ASSERT_NE(record, nullptr);
    ASSERT_NE(Graphics_D3D11_BufferHandleObject(record), nullptr);
    EXPECT_EQ(ReadBuffer(Graphics_D3D11_BufferHandleObject(record), expected[i].size()), expected[i]);
    const int live = LiveObjectSum();
    ASSERT_EQ(DeleteHandle(handles[i]), 0);
    EXPECT_EQ(LiveObjectSum(), live - 1) << "the handle's buffer goes with it";
  }
}

TEST_F(HandleObjectsTest, AConstantBufferHandleHoldsABufferOfWholeRegistersUntilItGoes) {
  OpenWindow(32, 32);
  ASSERT_EQ(Start(32, 32), 0);
  const int records = GetD3D11ConstantBufferCount();
  const int handle = CreateHandle(HandleType::ShaderConstantBuffer, 0, -1);
  ASSERT_GE(handle, 0);
  auto* record = reinterpret_cast<ShaderConstantBufferHandleData*>(GetHandleRecord(handle));
  ASSERT_EQ(Graphics_D3D11_CreateShaderConstantBufferHandleObject(record, 40), 0);
  ASSERT_NE(Graphics_D3D11_ShaderConstantBufferHandleObject(record), nullptr);
  EXPECT_EQ(Graphics_D3D11_ShaderConstantBufferHandleObject(record)->size, 48);
  EXPECT_EQ(GetD3D11ConstantBufferCount(), records + 1);
  ASSERT_EQ(DeleteHandle(handle), 0);
  EXPECT_EQ(GetD3D11ConstantBufferCount(), records);
}

TEST_F(HandleObjectsTest, ShadowMapsPickTheirFormatsByBitDepthAndComeBackWithANewDevice) {
  OpenWindow(32, 32);
  ASSERT_EQ(Start(32, 32), 0);
  struct Case {
    const char* name;
    int float_flag, bit_depth;
    int texture_format, depth_format;
  };
  const Case cases[] = {
      {"16 bits", 0, 16, 42, 0},
      {"16 bits of floats", 1, 16, 43, 0},
      {"32 bits", 0, 32, 44, 2},
  };
  std::vector<int> handles;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int handle = CreateHandle(HandleType::ShadowMap, 0, -1);
    ASSERT_GE(handle, 0);
    auto* record = reinterpret_cast<ShadowMapHandleData*>(GetHandleRecord(handle));
    record->width = 64;
    record->height = 32;
    ASSERT_EQ(Graphics_D3D11_InitShadowMapRecord(record, c.float_flag, c.bit_depth), 0);
    if (GetD3D11Formats().texture[c.texture_format] == 0) {
      // The device has no format for it: logged, and nothing made.
      log_folder::LogFolder log;
      EXPECT_EQ(Graphics_D3D11_CreateShadowMapTextures(record, 0), -1);
      EXPECT_NE(log.Read().find("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした"),
                std::string::npos);
      EXPECT_EQ(Graphics_D3D11_ShadowMapObjects(record)->texture, nullptr);
      DeleteHandle(handle);
      continue;
    }
    ASSERT_EQ(Graphics_D3D11_CreateShadowMapTextures(record, 0), 0);
    const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(record);
    EXPECT_EQ(record->texture_format, c.texture_format);
    EXPECT_EQ(record->depth_format, c.depth_format);
    ASSERT_NE(o->texture, nullptr);
    EXPECT_NE(o->view, nullptr);
    EXPECT_NE(o->target_view, nullptr);
    EXPECT_NE(o->depth_texture, nullptr);
    EXPECT_NE(o->depth_view, nullptr);
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Api_Texture2DGetDesc(o->texture, &desc);
    EXPECT_EQ(desc.width, 64u);
    EXPECT_EQ(desc.height, 32u);
    EXPECT_EQ(static_cast<int>(desc.format), GetD3D11Formats().texture[c.texture_format]);
    D3D11Api_Texture2DGetDesc(o->depth_texture, &desc);
    EXPECT_EQ(desc.format, GetD3D11Formats().depth[c.depth_format].texture);
    handles.push_back(handle);
  }
  ASSERT_FALSE(handles.empty());
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  for (const int handle : handles) {
    auto* record = reinterpret_cast<ShadowMapHandleData*>(GetHandleRecord(handle));
    ASSERT_NE(record, nullptr);
    const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(record);
    EXPECT_NE(o->texture, nullptr);
    EXPECT_NE(o->view, nullptr);
    EXPECT_NE(o->target_view, nullptr);
    EXPECT_NE(o->depth_texture, nullptr);
    EXPECT_NE(o->depth_view, nullptr);
    const int live = LiveObjectSum();
    ASSERT_EQ(DeleteHandle(handle), 0);
    EXPECT_EQ(LiveObjectSum(), live - 5) << "the five objects go with the handle";
  }
}


// A shadow map whose texture the device cannot make (wider than any texture it takes) says which
// of its textures failed, and keeps nothing of the failed one: the depth texture, tried first, or,
// with the depth texture already there, the colour texture.
TEST_F(HandleObjectsTest, AShadowMapTextureTheDeviceRefusesIsLoggedByName) {
  OpenWindow(32, 32);
  ASSERT_EQ(Start(32, 32), 0);
  if (GetD3D11Formats().texture[44] == 0) GTEST_SKIP() << "the device has no format for a 32-bit shadow map";
  constexpr int kTooWide = (1 << 20) + 1;
  const struct {
    const char* name;
    bool depth_made_first;
    const char* line;
  } cases[] = {
      {"depth texture", false, "シャドウマップ用深度バッファテクスチャの作成に失敗しました\r\n"},
      {"colour texture", true, "シャドウマップ用テクスチャの作成に失敗しました\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int handle = CreateHandle(HandleType::ShadowMap, 0, -1);
    ASSERT_GE(handle, 0);
    auto* record = reinterpret_cast<ShadowMapHandleData*>(GetHandleRecord(handle));
    ASSERT_EQ(Graphics_D3D11_InitShadowMapRecord(record, 0, 32), 0);
    D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(record);
    record->width = 33;
    record->height = 17;
    if (c.depth_made_first) {
      // Made whole at a size the device takes, then only the colour texture and its views let go.
      ASSERT_EQ(Graphics_D3D11_CreateShadowMapTextures(record, 0), 0);
      D3D11Api_ReleaseShaderResourceView(o->view);
      D3D11Api_ReleaseRenderTargetView(o->target_view);
      D3D11Api_ReleaseTexture2D(o->texture);
      o->view = nullptr;
      o->target_view = nullptr;
      o->texture = nullptr;
    }
    record->width = kTooWide;
    log_folder::LogFolder log;
    EXPECT_EQ(Graphics_D3D11_CreateShadowMapTextures(record, 0), -1);
    const std::string text = log.Read();
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(o->texture, nullptr);
    EXPECT_EQ(o->target_view, nullptr);
    EXPECT_EQ(o->view, nullptr);
    EXPECT_EQ(o->depth_texture != nullptr, c.depth_made_first);
    EXPECT_EQ(o->depth_view != nullptr, c.depth_made_first);
    ASSERT_EQ(DeleteHandle(handle), 0);
  }
}

}  // namespace handle_objects
}  // namespace d3d11_test

namespace d3d11_test {
namespace handle_objects {

// A shader handle outlives the device: after a re-creation it draws with a shader of the new
// device, made again from the code it keeps.
TEST_F(HandleObjectsTest, AShaderHandleIsMadeAgainFromItsCodeWithANewDevice) {
  OpenWindow(32, 32);
  ASSERT_EQ(Start(32, 32), 0);
  const char code[] =
      "//!stage pixel\n#version 330 core\nlayout(location = 0) out vec4 target0;\nvoid main() { target0 = vec4(1.0); }\n";
  const int shader = CreateShaderFromCode(1, code, sizeof code - 1, 0);
  ASSERT_GE(shader, 0);
  ShaderHandleData* record = GetShaderData(shader);
  const void* before = static_cast<void* const*>(record->backend)[1];
  ASSERT_NE(before, nullptr);
  const int live = LiveObjectSum();
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  record = GetShaderData(shader);
  ASSERT_NE(record, nullptr);
  // The object slots: vertex, pixel, geometry.
  EXPECT_NE(static_cast<void* const*>(record->backend)[1], nullptr);
  EXPECT_NE(static_cast<void* const*>(record->backend)[1], before) << "an object of the new device";
  EXPECT_LE(LiveObjectSum(), live);
  DeleteHandle(shader);
}

}  // namespace handle_objects
}  // namespace d3d11_test

namespace d3d11_test {
namespace handle_objects {

// A shader made from code handed over with the free-code option: the handle keeps its own copy
// of the code (kind and size with it) and the code given is freed, whether the shader is made,
// its code refused or the copy cannot be made; without the option the caller's code stays. A
// refused code or a failed copy logs its message, leaves no handle and no device object.
TEST_F(HandleObjectsTest, AUserShaderKeepsACopyOfItsCodeAndFreesTheCodeHandedOver) {
  OpenWindow(32, 32);
  ASSERT_EQ(Start(32, 32), 0);
  const std::string good =
      "//!stage pixel\n#version 330 core\nlayout(location = 0) out vec4 target0;\nvoid main() { target0 = vec4(1.0); }\n";
  const std::string bad = "//!stage pixel\n#version 330 core\nvoid main() { this is not glsl }\n";
  const struct {
    const char* what;
    const std::string* code;
    int free_code;
    bool copy_fails;
    const char* message;  // logged when not null; the shader is then refused
  } cases[] = {
      {"made, code handed over", &good, 1, false, nullptr},
      {"made, code kept by the caller", &good, 0, false, nullptr},
      {"refused, code handed over", &bad, 1, false, "ピクセルシェーダーの作成に失敗しました"},
      {"copy fails, code handed over", &good, 1, true, "メモリの確保に失敗しました"},
      {"copy fails, code kept by the caller", &good, 0, true, "メモリの確保に失敗しました"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_folder::LogFolder log;
    const int blocks = GetTrackedAllocCount();
    const int live = LiveObjectSum();
    const int size = static_cast<int>(c.code->size());
    void* code = ZIDIV_ALLOC(static_cast<size_t>(size));
    ASSERT_NE(code, nullptr);
    std::memcpy(code, c.code->data(), c.code->size());
    FailUserShaderCodeCopyForTest(c.copy_fails);
    const int shader = CreateShaderFromCode(1, code, size, c.free_code);
    FailUserShaderCodeCopyForTest(false);
    // The caller's block is gone exactly when it was handed over.
    const int caller_blocks = c.free_code != 0 ? 0 : 1;
    if (c.message != nullptr) {
      EXPECT_EQ(shader, -1);
      EXPECT_NE(log.Read().find(c.message), std::string::npos);
      EXPECT_EQ(GetTrackedAllocCount(), blocks + caller_blocks);
      EXPECT_EQ(LiveObjectSum(), live);
    } else {
      ASSERT_GE(shader, 0);
      const ShaderHandleData* record = GetShaderData(shader);
      ASSERT_NE(record, nullptr);
      EXPECT_NE(record->code, code);
      ASSERT_NE(record->code, nullptr);
      EXPECT_EQ(std::string(static_cast<const char*>(record->code), static_cast<size_t>(record->code_size)), *c.code);
      EXPECT_EQ(record->kind, 1);
      // The handle's record and its copy of the code besides the caller's block, when kept.
      EXPECT_EQ(GetTrackedAllocCount(), blocks + 2 + caller_blocks);
      DeleteHandle(shader);
      EXPECT_EQ(GetTrackedAllocCount(), blocks + caller_blocks);
    }
    if (c.free_code == 0) ZIDIV_FREE(code);
  }
}

}  // namespace handle_objects
}  // namespace d3d11_test

namespace d3d11_test {
namespace handle_objects {

// After a new device the handles' objects come back in this order: shadow maps, vertex buffers,
// index buffers, shaders. A vertex buffer that cannot be made is logged and the others still
// come back.
TEST_F(HandleObjectsTest, HandleObjectsComeBackShadowMapsThenBuffersThenShadersPastAFailedBuffer) {
  testsupport::InstallRecordingDevice();
  OpenWindow(32, 32);
  ASSERT_EQ(Start(32, 32), 0);
  testsupport::RecordingDevice& device = testsupport::Recording();
  const char code[] =
      "//!stage pixel\n#version 330 core\nlayout(location = 0) out vec4 target0;\nvoid main() { target0 = vec4(1.0); }\n";
  const int shader = CreateShaderFromCode(1, code, sizeof code - 1, 0);
  ASSERT_GE(shader, 0);
  int buffers[2] = {-1, -1};
  const struct {
    HandleType type;
    int element_size, element_count;
  } kinds[2] = {{HandleType::VertexBuffer, 20, 7}, {HandleType::IndexBuffer, 2, 11}};
  for (int i = 0; i < 2; ++i) {
    buffers[i] = CreateHandle(kinds[i].type, 0, -1);
    ASSERT_GE(buffers[i], 0);
    auto* record = reinterpret_cast<BufferHandleData*>(GetHandleRecord(buffers[i]));
    record->element_size = kinds[i].element_size;
    record->element_count = kinds[i].element_count;
    record->system_copy = ZIDIV_ALLOC(static_cast<size_t>(kinds[i].element_size) * kinds[i].element_count);
    std::memset(record->system_copy, 0x11 * (i + 1), static_cast<size_t>(kinds[i].element_size) * kinds[i].element_count);
  }
  const int shadow = CreateHandle(HandleType::ShadowMap, 0, -1);
  ASSERT_GE(shadow, 0);
  auto* shadow_record = reinterpret_cast<ShadowMapHandleData*>(GetHandleRecord(shadow));
  shadow_record->width = 33;
  shadow_record->height = 17;
  ASSERT_EQ(Graphics_D3D11_InitShadowMapRecord(shadow_record, 0, 32), 0);

  // As after a device release: the handles' objects are gone, then made again.
  ASSERT_EQ(Graphics_D3D11_ReleaseHandleObjects(), 0);
  size_t from = device.calls.size();
  ASSERT_EQ(Graphics_D3D11_RecreateAllResources(), 0);
  std::vector<std::string> kinds_made;
  for (const std::string& call : device.CallsSince(from, "Create")) {
    const std::string kind = call.substr(0, call.find(' '));
    if (kind != "CreateTexture2D" && kind != "CreateBuffer" && kind != "CreatePixelShader") continue;
    if (kinds_made.empty() || kinds_made.back() != kind) kinds_made.push_back(kind);
  }
  EXPECT_EQ(kinds_made, (std::vector<std::string>{"CreateTexture2D", "CreateBuffer", "CreatePixelShader"}));
  const std::vector<std::string> made_buffers = device.CallsSince(from, "CreateBuffer");
  ASSERT_EQ(made_buffers.size(), 2u);

  // The shadow map gone, the vertex buffer's creation fails: logged, the rest come back.
  ASSERT_EQ(DeleteHandle(shadow), 0);
  ASSERT_EQ(Graphics_D3D11_ReleaseHandleObjects(), 0);
  log_folder::LogFolder log;
  device.setup.fail_creation = device.creations + 1;
  from = device.calls.size();
  ASSERT_EQ(Graphics_D3D11_RecreateAllResources(), 0);
  device.setup.fail_creation = 0;
  EXPECT_NE(log.Read().find("頂点バッファハンドル用の頂点バッファの作成に失敗しました\r\n"), std::string::npos);
  EXPECT_EQ(Graphics_D3D11_BufferHandleObject(reinterpret_cast<BufferHandleData*>(GetHandleRecord(buffers[0]))),
            nullptr);
  EXPECT_NE(Graphics_D3D11_BufferHandleObject(reinterpret_cast<BufferHandleData*>(GetHandleRecord(buffers[1]))),
            nullptr);
  EXPECT_EQ(device.CallsSince(from, "CreatePixelShader").size(), 1u);
  // The index buffer's creation fails: its own line.
  ASSERT_EQ(Graphics_D3D11_ReleaseHandleObjects(), 0);
  log_folder::LogFolder index_log;
  device.setup.fail_creation = device.creations + 2;
  ASSERT_EQ(Graphics_D3D11_RecreateAllResources(), 0);
  device.setup.fail_creation = 0;
  EXPECT_NE(index_log.Read().find("インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\r\n"),
            std::string::npos);
  EXPECT_NE(Graphics_D3D11_BufferHandleObject(reinterpret_cast<BufferHandleData*>(GetHandleRecord(buffers[0]))),
            nullptr);
  EXPECT_EQ(Graphics_D3D11_BufferHandleObject(reinterpret_cast<BufferHandleData*>(GetHandleRecord(buffers[1]))),
            nullptr);
  for (const int handle : {buffers[0], buffers[1], shader}) DeleteHandle(handle);
}

}  // namespace handle_objects
}  // namespace d3d11_test
