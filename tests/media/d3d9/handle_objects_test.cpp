// The older device's objects behind shadow-map, vertex-buffer, index-buffer and shader
// handles, made through the handle layer from records filled as the front end keeps them:
// the formats a shadow map takes, the bytes a buffer write reaches, and every one of them made
// again after the device was made anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/core/handle.h"
#include "media/core/memory.h"
#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_handle_objects.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_select.h"
#include "platform/d3d9/d3d9_runtime.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/media/d3d9/recording_device.h"

namespace d3d9_handle_objects_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

class HandleObjectsTest : public d3d9_test::StartedDeviceTest {
 protected:
  void SetUp() override {
    StartedDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    // The first device keeps a few objects of its start that a new device does not make:
    // counts are compared from a device that was made anew once.
    ASSERT_EQ(RestoreGraphicsDevice(), 0);
  }
};

// The bytes a buffer holds, read through a lock.
std::vector<uint8_t> Contents(const D3D9BufferObject* o, size_t size) {
  void* data = nullptr;
  std::vector<uint8_t> out;
  if (o->index_buffer != 0) {
    auto* b = static_cast<IDirect3DIndexBuffer9*>(o->buffer);
    if (D3D9Api_LockBuffer(b, 0, static_cast<uint32_t>(size), &data, D3DLOCK_READONLY) != S_OK) return out;
    out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    D3D9Api_UnlockBuffer(b);
  } else {
    auto* b = static_cast<IDirect3DVertexBuffer9*>(o->buffer);
    if (D3D9Api_LockBuffer(b, 0, static_cast<uint32_t>(size), &data, D3DLOCK_READONLY) != S_OK) return out;
    out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    D3D9Api_UnlockBuffer(b);
  }
  return out;
}

TEST_F(HandleObjectsTest, ShadowMapsPickTheirFormatsByBitDepthAndComeBackWithANewDevice) {
  struct Case {
    const char* name;
    int channel, bit_depth;
    int color_index, depth_index;
  };
  const Case cases[] = {
      {"16-bit integer", 0, 16, 42, 0},
      {"16-bit with the channel switch", 1, 16, 43, 0},
      {"32-bit", 0, 32, 44, 2},
  };
  const int live = LiveD3D9ObjectCount();
  std::vector<int> handles;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int handle = CreateHandle(HandleType::ShadowMap, 0, -1);
    ASSERT_GE(handle, 0);
    auto* record = reinterpret_cast<ShadowMapHandleData*>(GetHandleRecord(handle));
    record->width = 32;
    record->height = 16;
    ASSERT_EQ(Graphics_D3D9_InitShadowMapRecord(record, c.channel, c.bit_depth), 0);
    if (GetD3D9BackendState().format_table[c.color_index] == D3DFMT_UNKNOWN) {
      EXPECT_EQ(Graphics_D3D9_CreateShadowMapTextures(record), -1) << "no format: refused";
      DeleteHandle(handle);
      continue;
    }
    ASSERT_EQ(Graphics_D3D9_CreateShadowMapTextures(record), 0);
    const D3D9ShadowMapObjects* o = Graphics_D3D9_ShadowMapObjects(record);
    EXPECT_EQ(record->texture_format, c.color_index);
    EXPECT_EQ(record->depth_format, c.depth_index);
    EXPECT_EQ(record->float_flag, c.channel);
    EXPECT_EQ(record->bit_depth, c.bit_depth);
    ASSERT_NE(o->texture, nullptr);
    EXPECT_NE(o->surface, nullptr);
    ASSERT_NE(o->depth_surface, nullptr);
    // The objects are made in the formats of those table entries (the depth formats start at
    // entry 51).
    D3DSURFACE_DESC desc{};
    o->surface->GetDesc(&desc);
    EXPECT_EQ(desc.format, GetD3D9BackendState().format_table[c.color_index]);
    o->depth_surface->GetDesc(&desc);
    EXPECT_EQ(desc.format, GetD3D9BackendState().format_table[51 + c.depth_index]);
    EXPECT_EQ(Graphics_D3D9_ShadowMapTexture(handle), o->texture);
    handles.push_back(handle);
  }
  ASSERT_FALSE(handles.empty()) << "the device offers a shadow-map format";
  const int with_maps = LiveD3D9ObjectCount();
  EXPECT_EQ(with_maps, live + 3 * static_cast<int>(handles.size()));
  // A new device: every map gets its three objects again.
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  for (int handle : handles) {
    const D3D9ShadowMapObjects* o =
        Graphics_D3D9_ShadowMapObjects(reinterpret_cast<ShadowMapHandleData*>(GetHandleRecord(handle)));
    ASSERT_NE(o, nullptr);
    EXPECT_NE(o->texture, nullptr);
    EXPECT_NE(o->surface, nullptr);
    EXPECT_NE(o->depth_surface, nullptr);
  }
  const int restored = LiveD3D9ObjectCount();
  for (int handle : handles) ASSERT_EQ(DeleteHandle(handle), 0);
  EXPECT_EQ(LiveD3D9ObjectCount(), restored - 3 * static_cast<int>(handles.size()))
      << "a deleted map's objects go with it";
}

// Objects that note their release in a shared list under their name.
class NotedSurface final : public IDirect3DSurface9 {
 public:
  NotedSurface(const char* name, std::vector<std::string>* notes) : name_(name), notes_(notes) {}
  UINT AddRef() override { return 1; }
  UINT Release() override {
    notes_->push_back(name_);
    return 0;
  }
  HRESULT GetDesc(D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
  HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT UnlockRect() override { return D3DERR_INVALIDCALL; }

 private:
  const char* name_;
  std::vector<std::string>* notes_;
};
class NotedTexture final : public IDirect3DTexture9 {
 public:
  explicit NotedTexture(std::vector<std::string>* notes) : notes_(notes) {}
  UINT AddRef() override { return 1; }
  UINT Release() override {
    notes_->push_back("texture");
    return 0;
  }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return 1; }
  HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
  HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
  HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT UnlockRect(UINT) override { return D3DERR_INVALIDCALL; }

 private:
  std::vector<std::string>* notes_;
};

// A shadow map lets go of its depth surface first, then its texture's level surface, then the
// texture, each set to none.
TEST_F(HandleObjectsTest, AShadowMapLetsGoOfItsDepthSurfaceThenItsLevelSurfaceThenItsTexture) {
  std::vector<std::string> notes;
  NotedSurface depth("depth surface", &notes), level("level surface", &notes);
  NotedTexture texture(&notes);
  D3D9ShadowMapObjects objects{};
  objects.texture = &texture;
  objects.surface = &level;
  objects.depth_surface = &depth;
  ShadowMapHandleData record{};
  record.objects = &objects;
  ASSERT_EQ(Graphics_D3D9_ReleaseShadowMapSurfaces(&record), 0);
  EXPECT_EQ(notes, (std::vector<std::string>{"depth surface", "level surface", "texture"}));
  EXPECT_EQ(objects.texture, nullptr);
  EXPECT_EQ(objects.surface, nullptr);
  EXPECT_EQ(objects.depth_surface, nullptr);
}

// A shadow map's texture that drawing still holds (as the draw texture, or on a stage) is let go
// with the map: a later texture made at the same address is bound afresh, and nothing draws
// from a released object.
TEST_F(HandleObjectsTest, AReleasedShadowMapsTextureIsHeldByNoDrawAndNoStage) {
  const int handle = CreateHandle(HandleType::ShadowMap, 0, -1);
  ASSERT_GE(handle, 0);
  auto* record = reinterpret_cast<ShadowMapHandleData*>(GetHandleRecord(handle));
  record->width = 17;
  record->height = 9;
  ASSERT_EQ(Graphics_D3D9_InitShadowMapRecord(record, 0, 32), 0);
  ASSERT_EQ(Graphics_D3D9_CreateShadowMapTextures(record), 0);
  IDirect3DTexture9* const texture = Graphics_D3D9_ShadowMapObjects(record)->texture;
  ASSERT_NE(texture, nullptr);
  Graphics_D3D9_SetDrawTexture(texture);
  GetD3D9BlendRecordCache().textures[1] = texture;
  ASSERT_EQ(D3D9Api_SetTexture(1, texture), S_OK);
  ASSERT_EQ(GetD3D9DrawState().draw_texture, texture);
  ASSERT_EQ(Graphics_D3D9_ReleaseShadowMapSurfaces(record), 0);
  EXPECT_EQ(Graphics_D3D9_ShadowMapObjects(record)->texture, nullptr);
  EXPECT_EQ(GetD3D9DrawState().draw_texture, nullptr);
  EXPECT_EQ(GetD3D9BlendRecordCache().textures[1], nullptr);
  ASSERT_EQ(DeleteHandle(handle), 0);
}


TEST_F(HandleObjectsTest, BufferWritesReachTheirElementsAndTheBuffersComeBackFromTheirSystemCopies) {
  struct Case {
    const char* name;
    HandleType type;
    int index_buffer, element_type, element_size, element_count;
  };
  const Case cases[] = {
      {"3D vertices", HandleType::VertexBuffer, 0, 0, 32, 20},
      {"shader vertices", HandleType::VertexBuffer, 0, 1, 48, 7},
      {"16-bit indices", HandleType::IndexBuffer, 1, 0, 2, 30},
      {"32-bit indices", HandleType::IndexBuffer, 1, 1, 4, 16},
  };
  std::vector<int> handles;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int handle = CreateHandle(c.type, 0, -1);
    ASSERT_GE(handle, 0);
    auto* record = reinterpret_cast<BufferHandleData*>(GetHandleRecord(handle));
    const size_t bytes = static_cast<size_t>(c.element_size) * c.element_count;
    record->element_size = c.element_size;
    record->element_count = c.element_count;
    record->system_copy = ZIDIV_ALLOC(bytes);
    auto* kept = static_cast<uint8_t*>(record->system_copy);
    for (size_t i = 0; i < bytes; ++i) kept[i] = static_cast<uint8_t>(i * 7 + 3);
    // Without a device buffer a write does nothing and succeeds.
    EXPECT_EQ(Graphics_D3D9_SetVertexBufferHandleData(record, 0, kept, 1), 0);
    ASSERT_EQ(Graphics_D3D9_CreateBufferHandleObject(record, c.index_buffer, c.element_type), 0);
    const D3D9BufferObject* o = Graphics_D3D9_BufferObject(record);
    ASSERT_NE(o->buffer, nullptr);
    EXPECT_EQ(Contents(o, bytes), std::vector<uint8_t>(kept, kept + bytes)) << "filled from the system copy";
    const auto write = c.index_buffer != 0 ? Graphics_D3D9_SetIndexBufferHandleData
                                           : Graphics_D3D9_SetVertexBufferHandleData;
    // Elements 2 and 3, as the front end does: into the system copy, then into the buffer.
    std::memset(kept + 2 * c.element_size, 0xA5, static_cast<size_t>(c.element_size) * 2);
    ASSERT_EQ(write(record, 2, kept + 2 * c.element_size, 2), 0);
    // A first element past the end is refused; a range over the end stops there.
    EXPECT_EQ(write(record, c.element_count, kept, 1), -1);
    std::vector<uint8_t> over(static_cast<size_t>(c.element_size) * 3, 0x5A);
    std::memset(kept + bytes - c.element_size, 0x5A, static_cast<size_t>(c.element_size));
    ASSERT_EQ(write(record, c.element_count - 1, over.data(), 3), 0);
    EXPECT_EQ(Contents(o, bytes), std::vector<uint8_t>(kept, kept + bytes));
    // Through the front end: elements 4 and 5 into the system copy and the device's buffer.
    const std::vector<uint8_t> front(static_cast<size_t>(c.element_size) * 2, 0x3C);
    const auto front_write = c.index_buffer != 0 ? WriteIndexBufferRange : WriteVertexBufferRange;
    ASSERT_EQ(front_write(4, front.data(), 2, handle), 0);
    EXPECT_EQ(std::memcmp(kept + 4 * c.element_size, front.data(), front.size()), 0);
    EXPECT_EQ(Contents(o, bytes), std::vector<uint8_t>(kept, kept + bytes)) << "the device's buffer took the write";
    handles.push_back(handle);
  }
  const int live = LiveD3D9ObjectCount();
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  EXPECT_EQ(LiveD3D9ObjectCount(), live) << "each buffer made again, none left over";
  for (size_t i = 0; i < handles.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto* record = reinterpret_cast<BufferHandleData*>(GetHandleRecord(handles[i]));
    const D3D9BufferObject* o = Graphics_D3D9_BufferObject(record);
    ASSERT_NE(o->buffer, nullptr);
    EXPECT_EQ(o->element_type, cases[i].element_type);
    const size_t bytes = static_cast<size_t>(record->element_size) * record->element_count;
    const auto* kept = static_cast<const uint8_t*>(record->system_copy);
    EXPECT_EQ(Contents(o, bytes), std::vector<uint8_t>(kept, kept + bytes));
    const int before = LiveD3D9ObjectCount();
    ASSERT_EQ(DeleteHandle(handles[i]), 0);
    EXPECT_EQ(LiveD3D9ObjectCount(), before - 1) << "the handle's buffer goes with it";
  }
}

// Buffers come back on the device where it processes vertices in hardware (mixed processing)
// or runs vertex shaders 2.0; with neither, a buffer stays in its system copy only.
TEST_F(HandleObjectsTest, BuffersComeBackOnlyWithHardwareVertexProcessingOrVertexShaders2) {
  D3D9ApiState& api = GetD3D9ApiState();
  D3D9BackendState& backend = GetD3D9BackendState();
  const int mixed_was = api.mixed_processing, vs20_was = backend.vs20;
  const struct Case {
    int mixed, vs20;
    bool made;
  } cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}, {1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mixed " << c.mixed << " vs20 " << c.vs20);
    const int handle = CreateHandle(HandleType::VertexBuffer, 0, -1);
    ASSERT_GE(handle, 0);
    auto* record = reinterpret_cast<BufferHandleData*>(GetHandleRecord(handle));
    record->element_size = 32;
    record->element_count = 3;
    record->system_copy = ZIDIV_ALLOC(96);
    std::memset(record->system_copy, 0x2B, 96);
    ASSERT_EQ(Graphics_D3D9_CreateBufferHandleObject(record, 0, 0), 0);
    ASSERT_EQ(Graphics_D3D9_ReleaseHandleObjects(), 0);
    ASSERT_EQ(Graphics_D3D9_BufferObject(record)->buffer, nullptr);
    api.mixed_processing = c.mixed;
    backend.vs20 = c.vs20;
    ASSERT_EQ(Graphics_D3D9_RecreateHandleObjects(), 0);
    api.mixed_processing = mixed_was;
    backend.vs20 = vs20_was;
    const D3D9BufferObject* o = Graphics_D3D9_BufferObject(record);
    EXPECT_EQ(o->buffer != nullptr, c.made);
    if (c.made && o->buffer != nullptr) {
      EXPECT_EQ(Contents(o, 96), std::vector<uint8_t>(96, 0x2B));
    }
    ASSERT_EQ(DeleteHandle(handle), 0);
  }
}

// A buffer the device cannot make logs its own line and leaves no device buffer; the system copy
// keeps the elements, so the next making puts them on the device.
TEST_F(HandleObjectsTest, ABufferTheDeviceCannotMakeLogsItsLineAndComesBackFromItsCopy) {
  struct Case {
    const char* name;
    HandleType type;
    int index_buffer, element_type;
    const char* line;
  };
  const Case cases[] = {
      {"vertex buffer", HandleType::VertexBuffer, 0, 0, "頂点バッファの作成に失敗しました\r\n"},
      {"index buffer", HandleType::IndexBuffer, 1, 1, "インデックスバッファの作成に失敗しました\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int handle = CreateHandle(c.type, 0, -1);
    ASSERT_GE(handle, 0);
    auto* record = reinterpret_cast<BufferHandleData*>(GetHandleRecord(handle));
    record->element_size = 4;
    record->element_count = 5;
    record->system_copy = ZIDIV_ALLOC(20);
    std::memset(record->system_copy, 0x6D, 20);
    log_folder::LogFolder log;
    FailD3D9CreationForTest(1);
    EXPECT_EQ(Graphics_D3D9_CreateBufferHandleObject(record, c.index_buffer, c.element_type), -1);
    FailD3D9CreationForTest(0);
    EXPECT_NE(log.Read().find(c.line), std::string::npos) << log.Read();
    EXPECT_EQ(Graphics_D3D9_BufferObject(record)->buffer, nullptr);
    ASSERT_EQ(Graphics_D3D9_CreateBufferHandleObject(record, c.index_buffer, c.element_type), 0);
    EXPECT_EQ(Contents(Graphics_D3D9_BufferObject(record), 20), std::vector<uint8_t>(20, 0x6D));
    ASSERT_EQ(DeleteHandle(handle), 0);
  }
}

// An index buffer made again with a new device reads its indices at the size of its element
// type: a draw over all of them, with the vertex range starting at 1, takes each index as its
// system copy holds it (read at another size, a 16-bit buffer would run out of bytes and a
// 32-bit one would name vertex 0 with its high halves).
TEST_F(HandleObjectsTest, IndexBuffersComeBackReadingTheirIndicesAtTheirOwnSize) {
  struct Case {
    const char* name;
    int element_type, element_size, element_count;
  };
  const Case cases[] = {{"16-bit indices", 0, 2, 31}, {"32-bit indices", 1, 4, 17}};
  std::vector<int> handles;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int handle = CreateHandle(HandleType::IndexBuffer, 0, -1);
    ASSERT_GE(handle, 0);
    auto* record = reinterpret_cast<BufferHandleData*>(GetHandleRecord(handle));
    record->element_size = c.element_size;
    record->element_count = c.element_count;
    record->system_copy = ZIDIV_ALLOC(static_cast<size_t>(c.element_size) * c.element_count);
    auto* kept = static_cast<uint8_t*>(record->system_copy);
    for (int i = 0; i < c.element_count; ++i) {
      const uint32_t index = 1 + static_cast<uint32_t>(i % 2);
      std::memcpy(kept + static_cast<size_t>(i) * c.element_size, &index, static_cast<size_t>(c.element_size));
    }
    ASSERT_EQ(Graphics_D3D9_CreateBufferHandleObject(record, 1, c.element_type), 0);
    handles.push_back(handle);
  }
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
  };
  constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
  DrawOnScreen(64, 48, kFvf);
  ASSERT_FALSE(HasFatalFailure());
  IDirect3DVertexBuffer9* vertices = nullptr;
  ASSERT_EQ(D3D9Api_CreateVertexBuffer(3 * sizeof(Vertex), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_DEFAULT, &vertices), S_OK);
  ASSERT_EQ(D3D9Api_SetStreamSource(0, vertices, 0, sizeof(Vertex)), S_OK);
  for (size_t i = 0; i < handles.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const D3D9BufferObject* o =
        Graphics_D3D9_BufferObject(reinterpret_cast<BufferHandleData*>(GetHandleRecord(handles[i])));
    ASSERT_NE(o->buffer, nullptr);
    ASSERT_EQ(D3D9Api_SetIndices(static_cast<IDirect3DIndexBuffer9*>(o->buffer)), S_OK);
    const auto count = static_cast<UINT>(cases[i].element_count);
    EXPECT_EQ(D3D9Api_DrawIndexedPrimitive(D3DPT_POINTLIST, 0, 1, 2, 0, count), S_OK);
    EXPECT_EQ(D3D9Api_DrawIndexedPrimitive(D3DPT_POINTLIST, 0, 1, 2, 0, count + 1), D3DERR_INVALIDCALL)
        << "one index past the buffer";
  }
  ASSERT_EQ(D3D9Api_SetIndices(nullptr), S_OK);
  ASSERT_EQ(D3D9Api_SetStreamSource(0, nullptr, 0, 0), S_OK);
  GetD3D9StateCache().index_buffer = nullptr;
  GetD3D9StateCache().vertex_buffer = nullptr;
  D3DApi_Release9(vertices);
  for (int handle : handles) ASSERT_EQ(DeleteHandle(handle), 0);
}

struct LockCall {
  UINT offset, size;
  DWORD flags;
};

// A device buffer that records each lock (offset, size, flags) and unlock and keeps its bytes,
// or refuses every lock.
template <class Interface>
class RecordedBuffer final : public Interface {
 public:
  RecordedBuffer(size_t size, bool refuse) : bytes(size, 0xEE), refuse_(refuse) {}
  UINT AddRef() override { return ++references; }
  UINT Release() override { return --references; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    locks.push_back({offset, size, flags});
    if (refuse_) return D3DERR_INVALIDCALL;
    *data = bytes.data() + offset;
    return S_OK;
  }
  HRESULT Unlock() override {
    ++unlocks;
    return S_OK;
  }
  std::vector<uint8_t> bytes;
  std::vector<LockCall> locks;
  int unlocks = 0;
  UINT references = 1;

 private:
  bool refuse_;
};

// A write locks the byte range first element x element size for count x element size bytes
// with no lock flags, copies the elements there and unlocks; a refused lock logs the buffer's
// own line, reports -1 and copies nothing; a handle without a device buffer makes no device call
// and succeeds. The byte ranges are worked by hand (10 elements from element 5 at 32 bytes:
// bytes 160 to 479).
TEST_F(HandleObjectsTest, BufferWritesLockTheirElementsByteRangeAndARefusedLockLogsItsLine) {
  struct Case {
    const char* name;
    int index_buffer, element_size, element_count, first, count;
    bool device_buffer, refuse;
    int result;
    UINT lock_offset, lock_size;
    const char* line;  // the log line of a refused lock
  };
  const Case cases[] = {
      {"10 elements from element 5 of 32 bytes", 0, 32, 21, 5, 10, true, false, 0, 160, 320, nullptr},
      {"16-bit indices, 7 from index 3", 1, 2, 13, 3, 7, true, false, 0, 6, 14, nullptr},
      {"32-bit indices, the last 1 of 5", 1, 4, 5, 4, 1, true, false, 0, 16, 4, nullptr},
      {"vertex buffer whose lock fails", 0, 24, 7, 1, 3, true, true, -1, 24, 72, "頂点バッファのロックに失敗しました\r\n"},
      {"index buffer whose lock fails", 1, 2, 9, 2, 5, true, true, -1, 4, 10,
       "インデックスバッファのロックに失敗しました\r\n"},
      {"no device buffer", 0, 32, 21, 5, 10, false, false, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int handle = CreateHandle(c.index_buffer != 0 ? HandleType::IndexBuffer : HandleType::VertexBuffer, 0, -1);
    ASSERT_GE(handle, 0);
    auto* record = reinterpret_cast<BufferHandleData*>(GetHandleRecord(handle));
    const size_t bytes = static_cast<size_t>(c.element_size) * c.element_count;
    record->element_size = c.element_size;
    record->element_count = c.element_count;
    std::vector<uint8_t> elements(static_cast<size_t>(c.element_size) * c.count);
    for (size_t i = 0; i < elements.size(); ++i) elements[i] = static_cast<uint8_t>(i * 13 + 1);
    RecordedBuffer<IDirect3DVertexBuffer9> vertices(bytes, c.refuse);
    RecordedBuffer<IDirect3DIndexBuffer9> indices(bytes, c.refuse);
    D3D9BufferObject* o = Graphics_D3D9_BufferObject(record);
    ASSERT_NE(o, nullptr);
    o->index_buffer = c.index_buffer;
    o->buffer = !c.device_buffer ? nullptr
                : c.index_buffer != 0 ? static_cast<IUnknown9*>(&indices)
                                      : static_cast<IUnknown9*>(&vertices);
    const auto write = c.index_buffer != 0 ? Graphics_D3D9_SetIndexBufferHandleData
                                           : Graphics_D3D9_SetVertexBufferHandleData;
    const auto& locks = c.index_buffer != 0 ? indices.locks : vertices.locks;
    const int& unlocks = c.index_buffer != 0 ? indices.unlocks : vertices.unlocks;
    const std::vector<uint8_t>& held = c.index_buffer != 0 ? indices.bytes : vertices.bytes;
    log_folder::LogFolder log;
    EXPECT_EQ(write(record, c.first, elements.data(), c.count), c.result);
    const std::string text = log.Read();
    if (!c.device_buffer) {
      EXPECT_TRUE(vertices.locks.empty() && indices.locks.empty()) << "no device call";
    } else {
      ASSERT_EQ(locks.size(), 1u);
      EXPECT_EQ(locks[0].offset, c.lock_offset);
      EXPECT_EQ(locks[0].size, c.lock_size);
      EXPECT_EQ(locks[0].flags, 0u);
    }
    if (c.device_buffer && !c.refuse) {
      EXPECT_EQ(unlocks, 1);
      std::vector<uint8_t> want(bytes, 0xEE);
      std::copy(elements.begin(), elements.end(), want.begin() + c.lock_offset);
      EXPECT_EQ(held, want) << "the elements at their bytes, nothing around them";
    } else {
      EXPECT_EQ(held, std::vector<uint8_t>(bytes, 0xEE)) << "nothing copied";
      EXPECT_EQ(unlocks, 0);
    }
    if (c.line != nullptr) {
      const size_t at = text.find(c.line);
      EXPECT_NE(at, std::string::npos) << text;
      EXPECT_EQ(text.find(c.line, at + 1), std::string::npos) << "logged once";
    } else {
      EXPECT_EQ(text.find("ロックに失敗"), std::string::npos) << text;
    }
    o->buffer = nullptr;
    ASSERT_EQ(DeleteHandle(handle), 0);
  }
}

constexpr char kMagenta[] =
    "//!stage pixel\n#version 330 core\nin vec4 v_diffuse;\nout vec4 colour;\n"
    "void main() { colour = vec4(1.0, 0.0, 1.0, 1.0) * v_diffuse.a; }\n";

TEST_F(HandleObjectsTest, AUserShaderIsMadeAgainFromItsCodeWithANewDevice) {
  const int pixel = CreatePixelShaderFromCode(kMagenta, static_cast<int>(sizeof kMagenta - 1));
  ASSERT_GE(pixel, 0);
  const auto* user = static_cast<const D3D9UserShader*>(GetShaderData(pixel)->backend);
  ASSERT_NE(user->object, nullptr);
  ASSERT_EQ(Graphics_D3D9_SetPixelShaderFromHandle(pixel), 0);
  const int live = LiveD3D9ObjectCount();
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  EXPECT_EQ(LiveD3D9ObjectCount(), live) << "the shader released with the old device and made with the new";
  ASSERT_NE(user->object, nullptr);
  ASSERT_EQ(Graphics_D3D9_SetPixelShaderFromHandle(pixel), 0);
  EXPECT_EQ(static_cast<IUnknown9*>(GetD3D9StateCache().pixel_shader), user->object);
  const int before = LiveD3D9ObjectCount();
  ASSERT_EQ(DeleteHandle(pixel), 0);
  EXPECT_EQ(LiveD3D9ObjectCount(), before - 1);
}

// A device that does not run programmable shaders offers no shader model and makes no shader
// from code; the same device with its shaders usable makes one.
TEST_F(HandleObjectsTest, NoShaderIsMadeFromCodeWhereTheDeviceRunsNoProgrammableShaders) {
  D3D9BackendState& b = GetD3D9BackendState();
  const int usable = b.shaders_usable;
  ASSERT_NE(usable, 0);
  b.shaders_usable = 0;
  EXPECT_EQ(GetSupportedShaderVersion(), 0);
  const int handles = GetHandleManager(HandleType::Shader)->count;
  EXPECT_EQ(CreatePixelShaderFromCode(kMagenta, static_cast<int>(sizeof kMagenta - 1)), -1);
  EXPECT_EQ(GetHandleManager(HandleType::Shader)->count, handles) << "no handle is left behind";
  b.shaders_usable = usable;
  EXPECT_GE(GetSupportedShaderVersion(), 200);
  const int pixel = CreatePixelShaderFromCode(kMagenta, static_cast<int>(sizeof kMagenta - 1));
  EXPECT_GE(pixel, 0);
  if (pixel >= 0) {
    EXPECT_EQ(DeleteHandle(pixel), 0);
  }
}

// A shader made from code handed over with the free-code switch: the handle keeps its own zeroed
// copy of the code (kind and size with it) and the code given is freed, whether the shader is
// made, its code refused or the copy cannot be had; without the switch the caller's code stays.
// A refused code or a failed copy logs its line (the copy's without a line end), leaves no handle
// and no device object.
TEST_F(HandleObjectsTest, AUserShaderKeepsACopyOfItsCodeAndFreesTheCodeHandedOver) {
  const std::string good(kMagenta);
  const std::string bad = "//!stage pixel\n#version 330 core\nvoid main() { this is not glsl }\n";
  const struct {
    const char* what;
    const std::string* code;
    int free_code;
    bool copy_fails;
    const char* message;  // the log's tail when not null; the shader is then refused
  } cases[] = {
      {"made, code handed over", &good, 1, false, nullptr},
      {"made, code kept by the caller", &good, 0, false, nullptr},
      {"refused, code handed over", &bad, 1, false, "ピクセルシェーダーの作成に失敗しました\r\n"},
      {"copy fails, code handed over", &good, 1, true, "メモリの確保に失敗しました"},
      {"copy fails, code kept by the caller", &good, 0, true, "メモリの確保に失敗しました"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_folder::LogFolder log;
    const int blocks = GetTrackedAllocCount();
    const int live = LiveD3D9ObjectCount();
    const int handles = GetHandleManager(HandleType::Shader)->count;
    const int size = static_cast<int>(c.code->size());
    void* code = ZIDIV_ALLOC(static_cast<size_t>(size));
    ASSERT_NE(code, nullptr);
    std::memcpy(code, c.code->data(), c.code->size());
    FailD3D9UserShaderCodeCopyForTest(c.copy_fails);
    const int shader = CreateShaderFromCode(1, code, size, c.free_code);
    FailD3D9UserShaderCodeCopyForTest(false);
    // The caller's block is gone exactly when it was handed over.
    const int caller_blocks = c.free_code != 0 ? 0 : 1;
    if (c.message != nullptr) {
      EXPECT_EQ(shader, -1);
      const std::string text = log.Read();
      const std::string tail(c.message);
      EXPECT_TRUE(text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
          << text;
      EXPECT_EQ(GetTrackedAllocCount(), blocks + caller_blocks);
      EXPECT_EQ(LiveD3D9ObjectCount(), live);
      EXPECT_EQ(GetHandleManager(HandleType::Shader)->count, handles);
    } else {
      ASSERT_GE(shader, 0);
      const ShaderHandleData* record = GetShaderData(shader);
      ASSERT_NE(record, nullptr);
      EXPECT_NE(record->code, code);
      ASSERT_NE(record->code, nullptr);
      EXPECT_EQ(std::string(static_cast<const char*>(record->code), static_cast<size_t>(record->code_size)), *c.code);
      EXPECT_EQ(record->kind, 1);
      EXPECT_EQ(LiveD3D9ObjectCount(), live + 1);
      // The handle's record and its copy of the code besides the caller's block, when kept.
      EXPECT_EQ(GetTrackedAllocCount(), blocks + 2 + caller_blocks);
      DeleteHandle(shader);
      EXPECT_EQ(GetTrackedAllocCount(), blocks + caller_blocks);
      EXPECT_EQ(LiveD3D9ObjectCount(), live);
    }
    if (c.free_code == 0) ZIDIV_FREE(code);
  }
}

// A shader made on a loader thread whose copy of the code cannot be had releases the object it
// made on the main thread, as every device call of a loader goes there, and frees the code handed
// over.
TEST_F(HandleObjectsTest, AShaderFailedOnALoaderThreadReleasesItsObjectOnTheMainThread) {
  const int handle = CreateHandle(HandleType::Shader, 0, -1);
  ASSERT_GE(handle, 0);
  d3d9_test::RecordingDevice recording;
  recording.make_shaders = true;
  IDirect3DDevice9* real = GetD3D9ApiState().device;
  GetD3D9ApiState().device = &recording;
  const int blocks = GetTrackedAllocCount();
  void* code = ZIDIV_ALLOC(sizeof kMagenta - 1);
  ASSERT_NE(code, nullptr);
  std::memcpy(code, kMagenta, sizeof kMagenta - 1);
  int result = 0;
  FailD3D9UserShaderCodeCopyForTest(true);
  d3d9_test::RunOnLoaderThread(
      [&] { result = Graphics_D3D9_CreateUserShader(handle, 1, code, static_cast<int>(sizeof kMagenta - 1), 1, 1); });
  FailD3D9UserShaderCodeCopyForTest(false);
  GetD3D9ApiState().device = real;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(recording.shaders_made, 1);
  EXPECT_EQ(recording.PixelShaderReleases(), 1);
  EXPECT_EQ(recording.PixelShaderReleasedOn(), std::this_thread::get_id());
  EXPECT_EQ(GetTrackedAllocCount(), blocks) << "the code handed over is freed";
  EXPECT_EQ(static_cast<const D3D9UserShader*>(GetShaderData(handle)->backend)->object, nullptr);
  DeleteHandle(handle);
}

}  // namespace
}  // namespace d3d9_handle_objects_test
