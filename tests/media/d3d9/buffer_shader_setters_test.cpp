// The state mirror's buffer setters on a recording device, and shaders bound from Shader handles
// on the OpenGL stand-in: what reaches the device, what the mirror keeps (never a refused
// buffer, never a released shader), and which handles are refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "media/core/handle.h"
#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/graph_handle.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/media/d3d9/recording_device.h"

namespace d3d9_buffer_shader_setters_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;
using d3d9_test::RecordingDevice;
using Calls = std::vector<std::string>;

// These are made-up addresses with no object behind them. The tests pass them through the mirror
// and compare them as pointers, so code on that path must not dereference them or count references
// on them.
IDirect3DIndexBuffer9* const kIndices = reinterpret_cast<IDirect3DIndexBuffer9*>(0x3000);
IDirect3DVertexBuffer9* const kVertices = reinterpret_cast<IDirect3DVertexBuffer9*>(0x4000);
// Sent with the same stride as the buffer before it, so the call it causes comes from the changed
// pointer alone.
IDirect3DVertexBuffer9* const kOtherVertices = reinterpret_cast<IDirect3DVertexBuffer9*>(0x5000);

// Runs the mirror against a device that writes down its calls, so a test can tell a request that
// was sent from one answered out of the mirror. The mirror finds the device through the shared API
// state, which each SetUp points at this fixture's member.
class BufferSetterTest : public ::testing::Test {
 protected:
  // Besides running before each test, this is called by hand for each case of the table below, so
  // it has to work when run repeatedly and must put back every switch a case may have left,
  // refuse_buffers among them.
  void SetUp() override {
    ResetDirect3D9ForTest();
    GetD3D9ApiState().device = &device_;
    Graphics_D3D9_InitShaderConstants(&GetD3D9ShaderConstants());
    D3D9StateCache_InitialValues(320, 240);
    // Drops whatever the preparation itself recorded, since the cases compare the complete list of
    // calls.
    device_.Clear();
    device_.refuse_buffers = false;
  }
  // device_ is destroyed after TearDown, so the back end is reset while the device it points at
  // still exists.
  void TearDown() override { ResetDirect3D9ForTest(); }
  RecordingDevice device_;
};

// Each case starts from a fresh mirror, makes its requests and then compares the calls recorded by
// the device and the mirror's flush count. A request that equals what the mirror holds returns 0
// without a call.
TEST_F(BufferSetterTest, BuffersReachTheDeviceOnceAndNoneIsRecordedWithoutACall) {
  struct Case {
    const char* name;
    std::function<void()> run;
    Calls calls;
    int flushes;  // the buffer setters flush nothing; the base state flushes once
  };
  const Case cases[] = {
      {"the same index buffer twice",
       [] {
         EXPECT_EQ(Graphics_D3D9_StateCache_SetIndexBuffer(kIndices), 0);
         EXPECT_EQ(Graphics_D3D9_StateCache_SetIndexBuffer(kIndices), 0);
       },
       {"SetIndices"},
       0},
      {"none is recorded, so the buffer is sent again after it",
       [] {
         Graphics_D3D9_StateCache_SetIndexBuffer(kIndices);
         // Unbinding changes the mirror but sends nothing. The next request then differs from the
         // recorded null, which is why the same buffer gives two SetIndices in this case and one
         // in the case before.
         EXPECT_EQ(Graphics_D3D9_StateCache_SetIndexBuffer(nullptr), 0);
         EXPECT_EQ(GetD3D9StateCache().index_buffer, nullptr);
         Graphics_D3D9_StateCache_SetIndexBuffer(kIndices);
       },
       {"SetIndices", "SetIndices"},
       0},
      {"a new stride for the same vertex buffer is sent",
       [] {
         // Five requests give three calls: stride 28 is sent, its repeat is dropped, 32 is sent
         // because the stride differs, the other buffer is sent because the pointer differs, and
         // null is recorded without a call.
         Graphics_D3D9_StateCache_SetVertexBuffer(kVertices, 28);
         Graphics_D3D9_StateCache_SetVertexBuffer(kVertices, 28);
         Graphics_D3D9_StateCache_SetVertexBuffer(kVertices, 32);
         Graphics_D3D9_StateCache_SetVertexBuffer(kOtherVertices, 32);
         Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 32);
       },
       {"SetStreamSource 0 0 28", "SetStreamSource 0 0 32", "SetStreamSource 0 0 32"},
       0},
      {"the base state forgets both without a call",
       [] {
         Graphics_D3D9_StateCache_SetIndexBuffer(kIndices);
         Graphics_D3D9_StateCache_SetVertexBuffer(kVertices, 28);
         Graphics_D3D9_StateCache_SetBaseState();
         EXPECT_EQ(GetD3D9StateCache().index_buffer, nullptr);
         EXPECT_EQ(GetD3D9StateCache().vertex_buffer, nullptr);
       },
       {},  // checked below: the buffers are sent again after it
       1},
      {"under the re-apply an equal buffer is sent",
       [] {
         Graphics_D3D9_StateCache_SetIndexBuffer(kIndices);
         // While reapply is set the comparison with the mirror is bypassed, so a buffer that is
         // already recorded goes out a second time.
         GetD3D9StateCache().reapply = 1;
         Graphics_D3D9_StateCache_SetIndexBuffer(kIndices);
         GetD3D9StateCache().reapply = 0;
       },
       {"SetIndices", "SetIndices"},
       0},
  };
  for (const Case& c : cases) {
    // The flush count has to start over as well as the bindings: the base state case ends with 1
    // and the case after it expects 0.
    SetUp();
    c.run();
    // The branch is chosen by the text of the name, so renaming that case means changing it here
    // too. Its calls are not compared as a list. Instead the record is emptied and both buffers
    // are requested again: had the mirror still held them, neither call would appear.
    if (std::string(c.name) == "the base state forgets both without a call") {
      EXPECT_EQ(device_.Count("SetIndices"), 1) << c.name;
      device_.Clear();
      Graphics_D3D9_StateCache_SetIndexBuffer(kIndices);
      Graphics_D3D9_StateCache_SetVertexBuffer(kVertices, 28);
      EXPECT_EQ(device_.calls, (Calls{"SetIndices", "SetStreamSource 0 0 28"})) << c.name;
    } else {
      EXPECT_EQ(device_.calls, c.calls) << c.name;
    }
    // For the base state case this also covers the two requests made just above, which must not
    // add a flush to the one expected.
    EXPECT_EQ(GetD3D9StateCache().flush_count, c.flushes) << c.name;
  }
}

// The mirror is updated after the device has accepted a buffer. Recording it earlier would make
// the next request for the same buffer look equal, and it would be dropped although the device
// never took it.
TEST_F(BufferSetterTest, ARefusedBufferIsNotKeptAndAMissingDeviceIsReportedAfterTheComparison) {
  device_.refuse_buffers = true;
  EXPECT_EQ(Graphics_D3D9_StateCache_SetIndexBuffer(kIndices), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexBuffer(kVertices, 28), -1);
  EXPECT_EQ(GetD3D9StateCache().index_buffer, nullptr);
  EXPECT_EQ(GetD3D9StateCache().vertex_buffer, nullptr);
  device_.refuse_buffers = false;
  device_.Clear();
  // The same pointer as in the refused request now reaches the device, which shows that the
  // refusal left no trace in the mirror.
  EXPECT_EQ(Graphics_D3D9_StateCache_SetIndexBuffer(kIndices), 0);
  EXPECT_EQ(device_.calls, (Calls{"SetIndices"}));
  // Without a device: an equal request is still elided (0), any other is -1.
  GetD3D9ApiState().device = nullptr;
  // kIndices is still recorded from the accepted request, so the comparison answers before the
  // device is looked at.
  EXPECT_EQ(Graphics_D3D9_StateCache_SetIndexBuffer(kIndices), 0);
  // Null needs no device call when a device is there, yet it differs from the recorded buffer, so
  // the check for the device comes first and gives -1.
  EXPECT_EQ(Graphics_D3D9_StateCache_SetIndexBuffer(nullptr), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexBuffer(kVertices, 4), -1);
}

// Uses a fully started back end instead of the recording device, because shaders have to be
// compiled here and their objects counted.
class ShaderHandleTest : public d3d9_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(64, 48);
    ASSERT_EQ(Start(64, 48), 0);
    // The tests call the Direct3D 9 functions directly and read that back end's state, so a start
    // that chose another API must stop them here.
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  }
};

// The length passed with this text is sizeof minus 1, which leaves out the terminating zero.
constexpr char kMagenta[] =
    "//!stage pixel\n#version 330 core\nin vec4 v_diffuse;\nout vec4 colour;\n"
    "void main() { colour = vec4(1.0, 0.0, 1.0, 1.0) * v_diffuse.a; }\n";

// Follows a pixel and a vertex shader from creation through binding to deletion. The count of live
// objects rises by two and must return to its starting value, so a reference kept by the mirror or
// the device would show up.
TEST_F(ShaderHandleTest, AHandlesShaderIsBoundAsAUserShaderAndLetGoWhenTheHandleIs) {
  const int live = LiveD3D9ObjectCount();
  const int pixel = CreatePixelShaderFromCode(kMagenta, static_cast<int>(sizeof kMagenta - 1));
  ASSERT_GE(pixel, 0);
  size_t size = 0;
  // Borrows the code of a built-in vertex shader, so the test needs no vertex source of its own.
  const uint8_t* code = D3D9FindBaseShaderCode(kD3D9Base2DVertexShaderName, &size);
  ASSERT_NE(code, nullptr);
  const int vertex = CreateShaderFromCode(0, code, static_cast<int>(size), 0);
  ASSERT_GE(vertex, 0);
  EXPECT_EQ(LiveD3D9ObjectCount(), live + 2);
  // Our code carries no constant table.
  EXPECT_EQ(static_cast<const D3D9UserShader*>(GetShaderData(pixel)->backend)->constant_count, 0);

  D3D9StateCache& cache = GetD3D9StateCache();
  // Cleared by hand so that the 1 expected below can only come from binding the shader.
  cache.prepare_needed = 0;
  ASSERT_EQ(Graphics_D3D9_SetPixelShaderFromHandle(pixel), 0);
  EXPECT_EQ(static_cast<IUnknown9*>(cache.pixel_shader),
            static_cast<const D3D9UserShader*>(GetShaderData(pixel)->backend)->object);
  // Zero here means that no built-in shader is recorded as bound; the user shader has taken its
  // place.
  EXPECT_EQ(cache.base_pixel_shader, 0);
  EXPECT_EQ(cache.prepare_needed, 1);
  ASSERT_EQ(Graphics_D3D9_SetVertexShaderFromHandle(vertex), 0);
  EXPECT_EQ(cache.base_vertex_shader, 0);
  EXPECT_NE(cache.vertex_shader, nullptr);

  // The wrong kind, a handle of no shader, a deleted handle: refused, the binding stays.
  const int graph = MakeScreenGraph(4, 4, 0);
  ASSERT_GE(graph, 0);
  struct Refused {
    const char* name;
    int (*set)(int);
    int handle;
  };
  for (const Refused& r : {Refused{"pixel handle as vertex shader", Graphics_D3D9_SetVertexShaderFromHandle, pixel},
                           Refused{"vertex handle as pixel shader", Graphics_D3D9_SetPixelShaderFromHandle, vertex},
                           Refused{"no handle", Graphics_D3D9_SetPixelShaderFromHandle, -1},
                           Refused{"a graph's handle", Graphics_D3D9_SetPixelShaderFromHandle, graph}}) {
    const void* before = cache.pixel_shader;
    EXPECT_EQ(r.set(r.handle), -1) << r.name;
    EXPECT_EQ(cache.pixel_shader, before) << r.name;
  }

  // The graph has to go before the final count, since objects it may hold were not part of the
  // starting value.
  ASSERT_EQ(DeleteHandle(graph), 0);

  // Deleting the handles lets their shaders go, bound or not; the mirror names neither.
  ASSERT_EQ(DeleteHandle(pixel), 0);
  ASSERT_EQ(DeleteHandle(vertex), 0);
  EXPECT_EQ(cache.pixel_shader, nullptr);
  EXPECT_EQ(cache.vertex_shader, nullptr);
  EXPECT_EQ(LiveD3D9ObjectCount(), live);
  // The number of a deleted handle is refused like one that never named a shader.
  EXPECT_EQ(Graphics_D3D9_SetPixelShaderFromHandle(pixel), -1);
}

// Creation refusals say what was refused in the log: a kind the device has no shader of, code
// the device cannot make a pixel or a vertex shader of. None leaves a handle or an object.
TEST_F(ShaderHandleTest, ARefusedShaderIsLoggedByItsKindAndLeavesNothing) {
  // The stage and version lines are well formed, so the refusal comes from the body failing to
  // compile.
  static constexpr char kNotCode[] = "//!stage pixel\n#version 330 core\nthis is not a shader\n";
  struct Case {
    const char* name;
    // 0 asks for a vertex shader and 1 for a pixel shader; 2 names neither and is refused with a
    // message of its own.
    int kind;
    const char* code;
    int size;
    const char* message;
  };
  const Case cases[] = {
      {"kind 2", 2, kMagenta, static_cast<int>(sizeof kMagenta - 1), "対応していないタイプのシェーダーを作成しようとしました\r\n"},
      {"pixel code that does not compile", 1, kNotCode, static_cast<int>(sizeof kNotCode - 1),
       "ピクセルシェーダーの作成に失敗しました\r\n"},
      {"pixel code given as a vertex shader", 0, kMagenta, static_cast<int>(sizeof kMagenta - 1),
       "頂点シェーダーの作成に失敗しました\r\n"},
  };
  const int live = LiveD3D9ObjectCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened inside the loop so that a message logged for an earlier case cannot satisfy a later
    // one.
    log_folder::LogFolder log;
    EXPECT_EQ(CreateShaderFromCode(c.kind, c.code, c.size, 0), -1);
    EXPECT_NE(log.Read().find(c.message), std::string::npos) << log.Read();
    EXPECT_EQ(LiveD3D9ObjectCount(), live);
  }
}

}  // namespace
}  // namespace d3d9_buffer_shader_setters_test

namespace d3d9_vertex_declaration_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

// Where an element sits in a declaration: its offset, or -1 when the declaration lacks it.
int OffsetOf(const std::vector<D3DVERTEXELEMENT9>& elements, uint8_t usage, uint8_t index) {
  // The end marker has stream 0xFF, so the test for stream 0 passes over it. The index tells apart
  // elements of the same usage, such as the first and second coordinates.
  for (const D3DVERTEXELEMENT9& e : elements)
    if (e.stream == 0 && e.usage == usage && e.usage_index == index && e.type != D3DDECLTYPE_UNUSED) return e.offset;
  return -1;
}

// The model arguments are tangents or none, the number of skin sets and the number of coordinate
// sets. With eight sets the indices run from 0 to 7, so index 8 gives -1; sets there are 16 bytes
// apart from 96 on, which puts index 7 at 208. A vertex structure whose fields move needs its
// declaration and these offsets changed together.
TEST(VertexDeclarationTest, ElementsSitWhereTheirVertexLayoutsPutThem) {
  struct Case {
    const char* name;
    std::vector<D3DVERTEXELEMENT9> elements;
    uint8_t usage, index;
    int offset;
  };
  const Case cases[] = {
      {"model, plain: normal", D3D9ModelDeclarationElements(0, 0, 1), D3DDECLUSAGE_NORMAL, 0, 12},
      {"model, plain: first coordinates", D3D9ModelDeclarationElements(0, 0, 1), D3DDECLUSAGE_TEXCOORD, 0, 32},
      {"model, one skin: weights", D3D9ModelDeclarationElements(0, 1, 0), D3DDECLUSAGE_BLENDWEIGHT, 0, 16},
      {"model, one skin: specular colour", D3D9ModelDeclarationElements(0, 1, 0), D3DDECLUSAGE_COLOR, 1, 48},
      {"model, two skins: second indices", D3D9ModelDeclarationElements(0, 2, 0), D3DDECLUSAGE_BLENDINDICES, 1, 16},
      {"model, two skins: second weights", D3D9ModelDeclarationElements(0, 2, 0), D3DDECLUSAGE_BLENDWEIGHT, 1, 36},
      {"tangents, plain: binormal", D3D9ModelDeclarationElements(1, 0, 0), D3DDECLUSAGE_BINORMAL, 0, 24},
      {"tangents, one skin: tangent", D3D9ModelDeclarationElements(1, 1, 0), D3DDECLUSAGE_TANGENT, 0, 32},
      {"tangents, two skins: normal", D3D9ModelDeclarationElements(1, 2, 8), D3DDECLUSAGE_NORMAL, 0, 76},
      {"tangents, two skins: ninth set absent", D3D9ModelDeclarationElements(1, 2, 8), D3DDECLUSAGE_TEXCOORD, 8, -1},
      {"tangents, two skins: eighth set", D3D9ModelDeclarationElements(1, 2, 8), D3DDECLUSAGE_TEXCOORD, 7, 96 + 7 * 16},
      {"format 2: coordinates", D3D9BaseDeclarationElements(2), D3DDECLUSAGE_TEXCOORD, 0, 20},
      {"format 1: no coordinates", D3D9BaseDeclarationElements(1), D3DDECLUSAGE_TEXCOORD, 0, -1},
      {"format 4: second coordinates", D3D9BaseDeclarationElements(4), D3DDECLUSAGE_TEXCOORD, 1, 32},
      {"format 6: coordinates", D3D9BaseDeclarationElements(6), D3DDECLUSAGE_TEXCOORD, 0, 16},
      {"format 7: second coordinates", D3D9BaseDeclarationElements(7), D3DDECLUSAGE_TEXCOORD, 1, 40},
      {"format 8: second position", D3D9BaseDeclarationElements(8), D3DDECLUSAGE_POSITION, 1, 12},
      {"format 8: second coordinates", D3D9BaseDeclarationElements(8), D3DDECLUSAGE_TEXCOORD, 1, 80},
      {"format 9: eighth coordinates", D3D9BaseDeclarationElements(9), D3DDECLUSAGE_TEXCOORD, 7, 76},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OffsetOf(c.elements, c.usage, c.index), c.offset) << c.name;
    // Direct3D is given no element count when it creates a declaration and reads until this
    // marker, so a list without it would be read past its end.
    EXPECT_EQ(c.elements.back().stream, 0xFF) << c.name;  // closed by the end marker
  }
}

class DeclarationDeviceTest : public d3d9_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(64, 48);
    ASSERT_EQ(Start(64, 48), 0);
  }
};

// Checks the whole life of the declarations: made at start, bound by type, refused for types out
// of range, and released together.
TEST_F(DeclarationDeviceTest, TheDeviceMakesEveryDeclarationAndTheMirrorBindsThemByType) {
  const D3D9BaseShaders& s = GetD3D9BaseShaders();
  int made = 0;
  for (auto& v : s.model_declarations)
    for (auto& k : v)
      for (auto* d : k) made += d != nullptr;
  for (auto* d : s.base_declarations) made += d != nullptr;
  for (auto* d : s.user_declarations) made += d != nullptr;
  // 54 is 2 x 3 x 9: without or with tangents, 0 to 2 skin sets, 0 to 8 coordinate sets. With 10
  // base and 2 user declarations that makes the 66 subtracted after the release below.
  EXPECT_EQ(made, 54 + 10 + 2);

  D3D9StateCache& cache = GetD3D9StateCache();
  // Puts a nonzero FVF code in the mirror first; otherwise the zero expected after the declaration
  // is bound would prove nothing.
  ASSERT_EQ(Graphics_D3D9_StateCache_SetFVF(0x144), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetVertexDeclarationByType(1, 2, 8), 0);
  EXPECT_EQ(cache.vertex_declaration, s.model_declarations[1][2][8]);
  EXPECT_EQ(cache.fvf, 0u);  // a declaration replaces the FVF code
  // One value just past the end of each of the three ranges, then a negative one. They index an
  // array, so they must be rejected before the lookup, and the earlier binding has to stay.
  const int outside[4][3] = {{2, 0, 0}, {0, 3, 0}, {0, 0, 9}, {-1, 0, 0}};
  for (const int* bad : outside) {
    EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexDeclarationByType(bad[0], bad[1], bad[2]), -1);
    EXPECT_EQ(cache.vertex_declaration, s.model_declarations[1][2][8]);
  }
  // Releasing them lets the mirror's binding go first: it never names a released declaration.
  const int live = LiveD3D9ObjectCount();
  ASSERT_EQ(Graphics_D3D9_ReleaseVertexDeclarations(), 0);
  EXPECT_EQ(cache.vertex_declaration, nullptr);
  // One of the 66 was bound until the release. The full drop shows that no reference to it stayed
  // behind in the device.
  EXPECT_EQ(LiveD3D9ObjectCount(), live - 66);
  // The type is within range, but its declaration is gone, so the request fails instead of binding
  // null.
  EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexDeclarationByType(0, 0, 0), -1);
}

}  // namespace
}  // namespace d3d9_vertex_declaration_test
