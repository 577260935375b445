// The OpenGL runtime behind the Direct3D 11 declarations, headless on Mesa: the device's pixel
// centres, top-left fill rule and facing, row 0 at the top of a texture, zeros read past the
// end of a vertex buffer, packed 16-bit formats, cube textures (their faces, views and
// subresources), the adapter and its level, and contexts refused on demand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11_runtime.h"
#include "platform/d3d11/shader_code.h"
#include "platform/gl/gl_api.h"
#include "platform/gl/gl_context.h"
#include "tests/support/process_threads.h"

namespace gl_runtime_test {
namespace {

using namespace platform::d3d11;

// Draws flat-coloured vertices given in target pixels less 2.5, so that a vertex of zeros lands on
// the centre of pixel (2, 2).
const char kVertex[] =
    "//!stage vertex\n"
    "//!input POSITION 0 in_position\n"
    "//!input COLOR 0 in_color\n"
    "#version 330 core\n"
    "in vec2 in_position;\n"
    "in vec4 in_color;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  color = in_color;\n"
    "  vec2 p = in_position + vec2(2.5);\n"
    "  gl_Position = vec4(p.x / 8.0 * 2.0 - 1.0, 1.0 - p.y / 8.0 * 2.0, 0.0, 1.0);\n"
    "}\n";
const char kPixel[] =
    "//!stage pixel\n"
    "#version 330 core\n"
    "in vec4 color;\n"
    "layout(location = 0) out vec4 target0;\n"
    "void main() { target0 = color; }\n";

struct Vertex {
  float x, y;
  uint8_t b, g, r, a;  // B8G8R8A8
};

class GlRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("OSTEL_HEADLESS", "1", 1);
    const D3D11Runtime& runtime = OpenGlD3D11Runtime();
    void* made = nullptr;
    ASSERT_EQ(runtime.create_factory2(0, InterfaceId::kDxgiFactory6, &made), S_OK);
    factory_ = static_cast<IDXGIFactory6*>(made);
    ASSERT_EQ(factory_->EnumAdapters(0, &adapter_), S_OK) << platform::gl::LastContextError();
    const D3D_FEATURE_LEVEL levels[2] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    D3D_FEATURE_LEVEL level{};
    ASSERT_EQ(runtime.create_device(adapter_, 0, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &device_, &level, &context_),
              S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    D3D11_TEXTURE2D_DESC desc{8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ASSERT_EQ(device_->CreateTexture2D(&desc, nullptr, &target_), S_OK);
    ASSERT_EQ(device_->CreateRenderTargetView(target_, nullptr, &view_), S_OK);
    ASSERT_EQ(device_->CreateVertexShader(kVertex, sizeof kVertex - 1, &vertex_shader_), S_OK);
    ASSERT_EQ(device_->CreatePixelShader(kPixel, sizeof kPixel - 1, &pixel_shader_), S_OK);
    const D3D11_INPUT_ELEMENT_DESC elements[2] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, kVertex, sizeof kVertex - 1, &layout_), S_OK);
    const D3D11_RASTERIZER_DESC raster{D3D11_FILL_SOLID, D3D11_CULL_BACK, 0, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_EQ(device_->CreateRasterizerState(&raster, &rasterizer_), S_OK);
  }
  void TearDown() override {
    for (IUnknown* object : std::initializer_list<IUnknown*>{rasterizer_, layout_, pixel_shader_, vertex_shader_, view_,
                                                              target_, context_, device_, adapter_, factory_})
      if (object != nullptr) object->Release();
  }
  // A staging texture the CPU reads, of the description's size, levels and format; null when it
  // cannot be made.
  ID3D11Texture2D* StagingFor(const D3D11_TEXTURE2D_DESC& desc) {
    D3D11_TEXTURE2D_DESC staging_desc = desc;
    staging_desc.usage = D3D11_USAGE_STAGING;
    staging_desc.bind_flags = 0;
    staging_desc.cpu_access_flags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    return device_->CreateTexture2D(&staging_desc, nullptr, &staging) == S_OK ? staging : nullptr;
  }
  // Sets the pipeline to draw the buffer's vertices into the 8 x 8 target through the test's vertex
  // shader, the pixel shader given and culling of back faces.
  void SetPipeline(ID3D11Buffer* vertices, D3D11_PRIMITIVE_TOPOLOGY topology, ID3D11PixelShader* pixel) {
    const UINT stride = sizeof(Vertex), offset = 0;
    context_->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    context_->IASetInputLayout(layout_);
    context_->IASetPrimitiveTopology(topology);
    context_->VSSetShader(vertex_shader_);
    context_->PSSetShader(pixel);
    context_->RSSetState(rasterizer_);
    context_->OMSetRenderTargets(1, &view_, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 8, 8, 0, 1};
    context_->RSSetViewports(1, &viewport);
  }
  // Clears the 8 x 8 target white and draws the vertices with the indices (none: in order), through
  // the blend state given (none: the device's default).
  void Draw(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices,
            D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, ID3D11BlendState* blend = nullptr) {
    const float white[4] = {1, 1, 1, 1};
    context_->ClearRenderTargetView(view_, white);
    const D3D11_BUFFER_DESC vb{static_cast<UINT>(vertices.size() * sizeof(Vertex)), D3D11_USAGE_DEFAULT,
                               D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA vd{vertices.data(), 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&vb, &vd, &buffer), S_OK);
    SetPipeline(buffer, topology, pixel_shader_);
    context_->OMSetBlendState(blend, nullptr, 0xFFFFFFFFu);
    ID3D11Buffer* index_buffer = nullptr;
    if (!indices.empty()) {
      const D3D11_BUFFER_DESC ib{static_cast<UINT>(indices.size() * 2), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0,
                                 0, 0};
      const D3D11_SUBRESOURCE_DATA id{indices.data(), 0, 0};
      ASSERT_EQ(device_->CreateBuffer(&ib, &id, &index_buffer), S_OK);
      context_->IASetIndexBuffer(index_buffer, DXGI_FORMAT_R16_UINT, 0);
      context_->DrawIndexed(static_cast<UINT>(indices.size()), 0, 0);
      index_buffer->Release();
    } else {
      context_->Draw(static_cast<UINT>(vertices.size()), 0);
    }
    buffer->Release();
    context_->ClearState();
  }
  // The target's pixels as 0xAARRGGBB, row 0 first.
  std::vector<uint32_t> Read(ID3D11Texture2D* texture, int width, int height) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.usage = D3D11_USAGE_STAGING;
    desc.bind_flags = 0;
    desc.cpu_access_flags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    std::vector<uint32_t> out;
    if (device_->CreateTexture2D(&desc, nullptr, &staging) != S_OK) return out;
    context_->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    for (int y = 0; y < height; ++y) {
      const auto* row = static_cast<const uint8_t*>(mapped.data) + static_cast<size_t>(y) * mapped.row_pitch;
      for (int x = 0; x < width; ++x)
        out.push_back(uint32_t{row[x * 4 + 3]} << 24 | uint32_t{row[x * 4]} << 16 | uint32_t{row[x * 4 + 1]} << 8 |
                      row[x * 4 + 2]);
    }
    context_->Unmap(staging, 0);
    staging->Release();
    return out;
  }
  // Which of the 64 pixels are not white, as rows of '#' and '.'.
  std::string Covered() {
    const std::vector<uint32_t> pixels = Read(target_, 8, 8);
    std::string map;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) map += pixels[static_cast<size_t>(y) * 8 + x] == 0xFFFFFFFFu ? '.' : '#';
      map += '\n';
    }
    return map;
  }

  IDXGIFactory6* factory_ = nullptr;
  IDXGIAdapter* adapter_ = nullptr;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* view_ = nullptr;
  ID3D11VertexShader* vertex_shader_ = nullptr;
  ID3D11PixelShader* pixel_shader_ = nullptr;
  ID3D11InputLayout* layout_ = nullptr;
  ID3D11RasterizerState* rasterizer_ = nullptr;
};

Vertex At(float x, float y) { return {x - 2.5f, y - 2.5f, 0, 0, 255, 255}; }

TEST_F(GlRuntimeTest, PixelCentresTopLeftRuleAndFacingAreTheDevices) {
  // A rectangle from 0.5 to 2.5 across and 1.5 to 3.5 down: centres on its left and top edges
  // are in, those on its right and bottom edges out. Clockwise on the screen is the front.
  const std::vector<Vertex> clockwise = {At(0.5f, 1.5f), At(2.5f, 1.5f), At(0.5f, 3.5f),
                                         At(2.5f, 1.5f), At(2.5f, 3.5f), At(0.5f, 3.5f)};
  Draw(clockwise, {});
  EXPECT_EQ(Covered(),
            "........\n"
            "##......\n"
            "##......\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n");
  // The same triangles turned the other way are back faces: culled.
  const std::vector<Vertex> counter = {At(0.5f, 1.5f), At(0.5f, 3.5f), At(2.5f, 1.5f),
                                       At(2.5f, 1.5f), At(0.5f, 3.5f), At(2.5f, 3.5f)};
  Draw(counter, {});
  EXPECT_EQ(Covered().find('#'), std::string::npos);
}

// A clear takes in the whole view, also while it is set for the draws beside a view of another
// size (a framebuffer's area is that of its smallest attachment): the 8 x 8 target beside a 5 x 3
// depth view, and an 11 x 9 depth view beside the 8 x 8 target, are each cleared whole.
TEST_F(GlRuntimeTest, AClearOfASetViewTakesInAllOfItBesideViewsOfOtherSizes) {
  const auto depth_view_of = [&](UINT width, UINT height, ID3D11Texture2D** texture, ID3D11DepthStencilView** view) {
    const D3D11_TEXTURE2D_DESC desc{width, height, 1, 1, DXGI_FORMAT_D16_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_DEPTH_STENCIL, 0, 0};
    ASSERT_EQ(device_->CreateTexture2D(&desc, nullptr, texture), S_OK);
    ASSERT_EQ(device_->CreateDepthStencilView(*texture, nullptr, view), S_OK);
  };
  ID3D11Texture2D *small = nullptr, *large = nullptr;
  ID3D11DepthStencilView *small_view = nullptr, *large_view = nullptr;
  depth_view_of(5, 3, &small, &small_view);
  depth_view_of(11, 9, &large, &large_view);
  const float black[4] = {0, 0, 0, 0}, white[4] = {1, 1, 1, 1};
  context_->ClearRenderTargetView(view_, black);
  context_->OMSetRenderTargets(1, &view_, small_view);
  context_->ClearRenderTargetView(view_, white);
  std::string all_white;
  for (int y = 0; y < 8; ++y) all_white += "........\n";
  EXPECT_EQ(Covered(), all_white);

  // The depth view cleared to 0 while not set, then to 1 while set beside the smaller target.
  context_->ClearState();
  context_->ClearDepthStencilView(large_view, D3D11_CLEAR_DEPTH, 0.0f, 0);
  context_->OMSetRenderTargets(1, &view_, large_view);
  context_->ClearDepthStencilView(large_view, D3D11_CLEAR_DEPTH, 1.0f, 0);
  D3D11_TEXTURE2D_DESC read_desc{};
  large->GetDesc(&read_desc);
  read_desc.usage = D3D11_USAGE_STAGING;
  read_desc.bind_flags = 0;
  read_desc.cpu_access_flags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  ASSERT_EQ(device_->CreateTexture2D(&read_desc, nullptr, &staging), S_OK);
  context_->CopyResource(staging, large);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  int wrong = 0;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x) {
      uint16_t value = 0;
      std::memcpy(&value, static_cast<const uint8_t*>(mapped.data) + static_cast<size_t>(y) * mapped.row_pitch + x * 2, 2);
      if (value != 65535 && ++wrong < 5) ADD_FAILURE() << "depth at " << x << "," << y << ": " << value;
    }
  context_->Unmap(staging, 0);
  EXPECT_EQ(wrong, 0);
  staging->Release();
  context_->ClearState();
  for (IUnknown* object : std::initializer_list<IUnknown*>{small_view, small, large_view, large}) object->Release();
}

TEST_F(GlRuntimeTest, ABlendOfTheWholeSourceAndNoneOfTheTargetWritesTheSourceThroughTheWriteMask) {
  // A rectangle 5 pixels across and 3 down of one colour (alpha 77) over the white target.
  Vertex corners[4] = {At(1, 2), At(6, 2), At(1, 5), At(6, 5)};
  for (Vertex& v : corners) {
    v.r = 200;
    v.g = 100;
    v.b = 7;
    v.a = 77;
  }
  const std::vector<Vertex> rectangle = {corners[0], corners[1], corners[2], corners[1], corners[3], corners[2]};
  struct Case {
    const char* name;
    BOOL enable;
    D3D11_BLEND dest_blend_alpha;
    uint8_t mask;
    uint32_t inside;  // 0xAARRGGBB
  };
  const Case cases[] = {
      {"source whole, none of the target", 1, D3D11_BLEND_ZERO, D3D11_COLOR_WRITE_ENABLE_ALL, 0x4DC86407u},
      {"the same through a mask of colour only", 1, D3D11_BLEND_ZERO, 7, 0xFFC86407u},
      {"no blend", 0, D3D11_BLEND_ZERO, D3D11_COLOR_WRITE_ENABLE_ALL, 0x4DC86407u},
      {"the target's alpha added: no copy", 1, D3D11_BLEND_ONE, D3D11_COLOR_WRITE_ENABLE_ALL, 0xFFC86407u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D11_BLEND_DESC desc{};
    for (auto& t : desc.render_target)
      t = {c.enable, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, c.dest_blend_alpha,
           D3D11_BLEND_OP_ADD, c.mask};
    ID3D11BlendState* blend = nullptr;
    ASSERT_EQ(device_->CreateBlendState(&desc, &blend), S_OK);
    Draw(rectangle, {}, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, blend);
    blend->Release();
    const std::vector<uint32_t> pixels = Read(target_, 8, 8);
    ASSERT_EQ(pixels.size(), 64u);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= 1 && x < 6 && y >= 2 && y < 5;
        EXPECT_EQ(pixels[static_cast<size_t>(y) * 8 + x], inside ? c.inside : 0xFFFFFFFFu) << x << "," << y;
      }
  }
}

TEST_F(GlRuntimeTest, AnIndexPastTheVertexCountReadsZeros) {
  // One point at pixel (6, 1) in red; index 9 lies past the buffer and reads position (0, 0)
  // and colour 0, 0, 0, 0: a transparent black point on pixel (2, 2).
  const std::vector<Vertex> one = {At(6.5f, 1.5f)};
  Draw(one, {0, 9}, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  const std::vector<uint32_t> pixels = Read(target_, 8, 8);
  EXPECT_EQ(pixels[1 * 8 + 6], 0xFFFF0000u);
  EXPECT_EQ(pixels[2 * 8 + 2], 0x00000000u);
  int untouched = 0;
  for (uint32_t p : pixels) untouched += p == 0xFFFFFFFFu ? 1 : 0;
  EXPECT_EQ(untouched, 62);
}

TEST_F(GlRuntimeTest, TexturesKeepRowZeroAtTheTopAndTheirPackedLayouts) {
  const struct {
    DXGI_FORMAT format;
    int bytes;
    uint32_t texel;  // what one texel holds in memory
  } cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 0x80402010u},  {DXGI_FORMAT_B8G8R8A8_UNORM, 4, 0xFF102040u},
      {DXGI_FORMAT_B5G6R5_UNORM, 2, 0xF81Fu},        {DXGI_FORMAT_B5G5R5A1_UNORM, 2, 0x83E0u},
      {DXGI_FORMAT_B4G4R4A4_UNORM, 2, 0xF0F1u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    // 4 x 3, texel (x, y) = the case's texel in row 0, its bytes reversed elsewhere.
    std::vector<uint8_t> bytes(4 * 3 * static_cast<size_t>(c.bytes));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const uint32_t v = y == 0 ? c.texel : (y == 1 ? 0u : ~c.texel);
        std::memcpy(&bytes[(static_cast<size_t>(y) * 4 + x) * c.bytes], &v, static_cast<size_t>(c.bytes));
      }
    const D3D11_TEXTURE2D_DESC desc{4, 3, 1, 1, c.format, {1, 0}, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{bytes.data(), static_cast<UINT>(4 * c.bytes), 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&desc, &data, &texture), S_OK);
    ID3D11Texture2D* staging = StagingFor(desc);
    ASSERT_NE(staging, nullptr);
    context_->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(std::memcmp(mapped.data, bytes.data(), bytes.size()), 0);
    context_->Unmap(staging, 0);
    staging->Release();
    texture->Release();
  }
  // A quad over the top half of a target lands in rows 0 to 3 of its memory.
  Draw({At(0, 0), At(8, 0), At(0, 4), At(8, 0), At(8, 4), At(0, 4)}, {});
  EXPECT_EQ(Covered(),
            "########\n"
            "########\n"
            "########\n"
            "########\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n");
}

// A level of a block format is held in whole blocks: an update's box may reach the level's size
// rounded up to them (25 x 15 takes a box of 28 x 16, its last blocks partly outside), and its
// blocks read back as they went in; a box past that leaves the level alone.
TEST_F(GlRuntimeTest, ABlockLevelTakesABoxOfItsSizeRoundedUpToWholeBlocks) {
  const D3D11_TEXTURE2D_DESC desc{100, 60, 3, 1, DXGI_FORMAT_BC3_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  if (device_->CreateTexture2D(&desc, nullptr, &texture) != S_OK) GTEST_SKIP() << "no block formats in this context";
  ID3D11Texture2D* staging = StagingFor(desc);
  ASSERT_NE(staging, nullptr);
  // Level 2: 7 x 4 blocks of 16 bytes.
  constexpr UINT kRow = 7 * 16, kRows = 4;
  const auto read_level = [&] {
    context_->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    std::vector<uint8_t> out;
    if (context_->Map(staging, 2, D3D11_MAP_READ, 0, &mapped) != S_OK) return out;
    for (UINT r = 0; r < kRows; ++r) {
      const auto* row = static_cast<const uint8_t*>(mapped.data) + static_cast<size_t>(r) * mapped.row_pitch;
      out.insert(out.end(), row, row + kRow);
    }
    context_->Unmap(staging, 2);
    return out;
  };
  std::vector<uint8_t> blocks(kRow * kRows);
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 7 + 3);
  const D3D11_BOX whole_blocks{0, 0, 0, 28, 16, 1};
  context_->UpdateSubresource(texture, 2, &whole_blocks, blocks.data(), kRow, 0);
  EXPECT_EQ(read_level(), blocks);
  std::vector<uint8_t> other(blocks.size(), 0x5A);
  const D3D11_BOX past{0, 0, 0, 32, 16, 1};
  context_->UpdateSubresource(texture, 2, &past, other.data(), kRow + 16, 0);
  EXPECT_EQ(read_level(), blocks);
  staging->Release();
  texture->Release();
}

// Draws one after another from a dynamic vertex buffer that differ only in the texture of slot 0
// are sent to OpenGL together (five textures at once); each pixel still shows its own draw's
// texture and constants, and a texture or constant written between two draws reaches only the
// draws after it.
TEST_F(GlRuntimeTest, QueuedDrawsKeepEachDrawsTextureAndConstants) {
  const char kTexturedPixel[] =
      "//!stage pixel\n"
      "//!cbuffer 0 Factor\n"
      "//!texture 0 picture\n"
      "#version 330 core\n"
      "layout(std140) uniform Factor { vec4 factor; };\n"
      "in vec4 color;\n"
      "uniform sampler2D picture;\n"
      "layout(location = 0) out vec4 target0;\n"
      "void main() { target0 = texture(picture, vec2(0.5)) * factor; }\n";
  ID3D11PixelShader* textured = nullptr;
  ASSERT_EQ(device_->CreatePixelShader(kTexturedPixel, sizeof kTexturedPixel - 1, &textured), S_OK);
  // Seven one-texel textures of their own colours (stored blue, green, red, alpha).
  constexpr int kTextures = 7;
  ID3D11Texture2D* textures[kTextures] = {};
  ID3D11ShaderResourceView* views[kTextures] = {};
  const auto colour = [](int i) { return 0xFF000000u | static_cast<uint32_t>(30 * i + 10) << 16 | 0x4000u | (200u - 20 * i); };
  for (int i = 0; i < kTextures; ++i) {
    const uint32_t texel = colour(i);
    const D3D11_TEXTURE2D_DESC desc{1, 1, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_SHADER_RESOURCE, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{&texel, 4, 0};
    ASSERT_EQ(device_->CreateTexture2D(&desc, &data, &textures[i]), S_OK);
    ASSERT_EQ(device_->CreateShaderResourceView(textures[i], nullptr, &views[i]), S_OK);
  }
  const D3D11_SAMPLER_DESC point{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
                                 D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, 0, 1,
                                 D3D11_COMPARISON_NEVER, {0, 0, 0, 0}, 0, 0};
  ID3D11SamplerState* sampler = nullptr;
  ASSERT_EQ(device_->CreateSamplerState(&point, &sampler), S_OK);
  const float whole[4] = {1, 1, 1, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1};
  const D3D11_BUFFER_DESC constants_desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA constants_data{whole, 0, 0};
  ID3D11Buffer* constants = nullptr;
  ASSERT_EQ(device_->CreateBuffer(&constants_desc, &constants_data, &constants), S_OK);
  const D3D11_BUFFER_DESC vb{6 * sizeof(Vertex), D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                             D3D11_CPU_ACCESS_WRITE, 0, 0};
  ID3D11Buffer* vertices = nullptr;
  ASSERT_EQ(device_->CreateBuffer(&vb, nullptr, &vertices), S_OK);

  const float white[4] = {1, 1, 1, 1};
  context_->ClearRenderTargetView(view_, white);
  SetPipeline(vertices, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, textured);
  context_->PSSetSamplers(0, 1, &sampler);
  context_->PSSetConstantBuffers(0, 1, &constants);
  // Draw d covers pixel (d, row) with texture `texture`, its vertices written through a map.
  const auto draw = [&](int d, int row, int texture) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context_->Map(vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    const float x = static_cast<float>(d), y = static_cast<float>(row);
    const Vertex quad[6] = {At(x, y), At(x + 1, y), At(x, y + 1), At(x + 1, y), At(x + 1, y + 1), At(x, y + 1)};
    std::memcpy(mapped.data, quad, sizeof quad);
    context_->Unmap(vertices, 0);
    context_->PSSetShaderResources(0, 1, &views[texture]);
    context_->Draw(6, 0);
  };
  // Five textures at once, as on a graphics card (a processor rasteriser keeps one a draw).
  struct SeveralTextures {
    SeveralTextures() { platform::gl::SetSeveralTexturesForTest(5); }
    ~SeveralTextures() { platform::gl::SetSeveralTexturesForTest(0); }
  } several;
  const uint64_t sent_before = platform::gl::GetDrawsSent();
  // Row 0: seven textures, five at once and then two.
  for (int d = 0; d < kTextures; ++d) draw(d, 0, d);
  // Row 1: texture 0, texture 0 written over, texture 0 again; then half the constant, and
  // texture 1 at full and at half strength.
  draw(0, 1, 0);
  const uint32_t written = 0xFF102030u;
  context_->UpdateSubresource(textures[0], 0, nullptr, &written, 4, 0);
  draw(1, 1, 0);
  draw(2, 1, 1);
  context_->UpdateSubresource(constants, 0, nullptr, half, 0, 0);
  draw(3, 1, 1);
  const std::vector<uint32_t> pixels = Read(target_, 8, 8);
  // Sent: the first five draws; the next two with the first of row 1 (before texture 0 is
  // written); the next two (before the constant is); the last.
  EXPECT_EQ(platform::gl::GetDrawsSent() - sent_before, 4u);
  ASSERT_EQ(pixels.size(), 64u);
  // The target holds red, green, blue, alpha in its bytes: Read gives 0xAARRGGBB.
  const auto scaled = [](uint32_t argb) {
    uint32_t out = argb & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) out |= static_cast<uint32_t>(std::lround((argb >> shift & 0xFF) * 0.5)) << shift;
    return out;
  };
  for (int d = 0; d < kTextures; ++d) EXPECT_EQ(pixels[static_cast<size_t>(d)], colour(d)) << "draw " << d;
  EXPECT_EQ(pixels[8], colour(0));
  EXPECT_EQ(pixels[9], written);
  EXPECT_EQ(pixels[10], colour(1));
  EXPECT_NEAR(static_cast<double>(pixels[11] >> 16 & 0xFF), static_cast<double>(scaled(colour(1)) >> 16 & 0xFF), 1.0);
  EXPECT_NEAR(static_cast<double>(pixels[11] & 0xFF), static_cast<double>(scaled(colour(1)) & 0xFF), 1.0);
  EXPECT_EQ(pixels[12], 0xFFFFFFFFu);
  context_->ClearState();
  vertices->Release();
  constants->Release();
  sampler->Release();
  for (int i = 0; i < kTextures; ++i) {
    views[i]->Release();
    textures[i]->Release();
  }
  textured->Release();
}

// A cube texture: six faces of two levels, texel (x, y) of face f at level k telling all four
// apart.
uint32_t CubeTexel(int face, int level, int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>(face * 40 + level * 16 + x * 4 + y) << 16 | 0x80u << 8 |
         static_cast<uint32_t>(face);
}

class GlCubeTest : public GlRuntimeTest {
 protected:
  void SetUp() override {
    GlRuntimeTest::SetUp();
    if (HasFatalFailure()) return;
    for (int face = 0; face < 6; ++face)
      for (int level = 0; level < 2; ++level) {
        const int side = 4 >> level;
        std::vector<uint8_t>& bytes = texels_[face * 2 + level];
        for (int y = 0; y < side; ++y)
          for (int x = 0; x < side; ++x) {
            const uint32_t v = CubeTexel(face, level, x, y);  // stored blue, green, red, alpha
            bytes.insert(bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                       static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
          }
        data_[face * 2 + level] = {bytes.data(), static_cast<UINT>(side * 4), 0};
      }
    ASSERT_EQ(device_->CreateTexture2D(&desc_, data_, &cube_), S_OK);
    const D3D11_SAMPLER_DESC point{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
                                   D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, 0, 1,
                                   D3D11_COMPARISON_NEVER, {0, 0, 0, 0}, 0, 0};
    ASSERT_EQ(device_->CreateSamplerState(&point, &sampler_), S_OK);
  }
  void TearDown() override {
    if (sampler_ != nullptr) sampler_->Release();
    if (cube_ != nullptr) cube_->Release();
    GlRuntimeTest::TearDown();
  }
  // Fills the target with what the pixel shader reads through the view for a vertex colour.
  uint32_t Sample(const char* pixel_source, ID3D11ShaderResourceView* view, uint8_t r, uint8_t g, uint8_t b) {
    ID3D11PixelShader* shader = nullptr;
    EXPECT_EQ(device_->CreatePixelShader(pixel_source, std::strlen(pixel_source), &shader), S_OK);
    std::swap(shader, pixel_shader_);
    auto corner = [&](float x, float y) { return Vertex{x - 2.5f, y - 2.5f, b, g, r, 255}; };
    context_->PSSetShaderResources(0, 1, &view);
    context_->PSSetSamplers(0, 1, &sampler_);
    Draw({corner(0, 0), corner(8, 0), corner(0, 8), corner(8, 0), corner(8, 8), corner(0, 8)}, {});
    std::swap(shader, pixel_shader_);
    shader->Release();
    const std::vector<uint32_t> pixels = Read(target_, 8, 8);
    return pixels.empty() ? 0 : pixels[0];
  }
  D3D11_TEXTURE2D_DESC desc_{4, 4, 2, 6, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                             D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, D3D11_RESOURCE_MISC_TEXTURECUBE};
  std::vector<uint8_t> texels_[12];
  D3D11_SUBRESOURCE_DATA data_[12] = {};
  ID3D11Texture2D* cube_ = nullptr;
  ID3D11SamplerState* sampler_ = nullptr;
};

// Reads a face's level (subresource face x 2 + level of the two-level cube) through a plain
// texture it is resolved into.
std::vector<uint32_t> ReadCubeLevel(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* cube,
                                    int face, int level) {
  std::vector<uint32_t> out;
  const UINT side = 4u >> level;
  const D3D11_TEXTURE2D_DESC plain_desc{side, side, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_SHADER_RESOURCE, 0, 0};
  D3D11_TEXTURE2D_DESC staging_desc = plain_desc;
  staging_desc.usage = D3D11_USAGE_STAGING;
  staging_desc.bind_flags = 0;
  staging_desc.cpu_access_flags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D *plain = nullptr, *staging = nullptr;
  if (device->CreateTexture2D(&plain_desc, nullptr, &plain) != S_OK) return out;
  if (device->CreateTexture2D(&staging_desc, nullptr, &staging) != S_OK) {
    plain->Release();
    return out;
  }
  context->ResolveSubresource(plain, 0, cube, static_cast<UINT>(face * 2 + level), DXGI_FORMAT_B8G8R8A8_UNORM);
  context->CopyResource(staging, plain);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
    for (UINT y = 0; y < side; ++y)
      for (UINT x = 0; x < side; ++x) {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(mapped.data) + y * mapped.row_pitch + x * 4, 4);
        out.push_back(v);
      }
    context->Unmap(staging, 0);
  }
  staging->Release();
  plain->Release();
  return out;
}

// A direction into each face reads the face the device reads there, with the face's rows and
// columns where the device has them: (0.75, -0.75) on the face's own axes is texel (3, 0). One
// face viewed as a two-dimensional texture from its second level reads that level.
TEST_F(GlCubeTest, TheCubeViewAndAFaceViewReadTheFacesTheDeviceReads) {
  ID3D11ShaderResourceView* whole = nullptr;
  ASSERT_EQ(device_->CreateShaderResourceView(cube_, nullptr, &whole), S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC whole_desc{};
  whole->GetDesc(&whole_desc);
  EXPECT_EQ(whole_desc.view_dimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
  const char kCubePixel[] =
      "//!stage pixel\n"
      "//!texture 0 cube\n"
      "#version 330 core\n"
      "in vec4 color;\n"
      "uniform samplerCube cube;\n"
      "layout(location = 0) out vec4 target0;\n"
      "void main() { target0 = texture(cube, color.rgb * 2.0 - 1.0); }\n";
  // Directions as vertex colours: 255 is 1, 223 about 0.75, 32 about -0.75, 0 is -1.
  const uint8_t directions[6][3] = {{255, 223, 32}, {0, 223, 223}, {223, 255, 32},
                                    {223, 0, 223},  {223, 223, 255}, {32, 223, 0}};
  for (int face = 0; face < 6; ++face) {
    const uint32_t read = Sample(kCubePixel, whole, directions[face][0], directions[face][1], directions[face][2]);
    EXPECT_EQ(read, CubeTexel(face, 0, 3, 0)) << "face " << face;
  }
  whole->Release();

  const char kFacePixel[] =
      "//!stage pixel\n"
      "//!texture 0 face\n"
      "#version 330 core\n"
      "in vec4 color;\n"
      "uniform sampler2D face;\n"
      "layout(location = 0) out vec4 target0;\n"
      "void main() { target0 = texture(face, color.rg); }\n";
  const D3D11_SHADER_RESOURCE_VIEW_DESC face_desc{DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2DARRAY, 1,
                                                  1, 2, 1};
  ID3D11ShaderResourceView* face = nullptr;
  ASSERT_EQ(device_->CreateShaderResourceView(cube_, &face_desc, &face), S_OK);
  // (0.75, 0.25) of the 2 x 2 second level of face 2 is texel (1, 0).
  EXPECT_EQ(Sample(kFacePixel, face, 191, 64, 0), CubeTexel(2, 1, 1, 0));
  face->Release();
}

// A plain texture of several levels read through a view of one level reads that level, and a
// view of all its levels reads the top one at a texel-for-pixel scale; a view that starts past
// the last level is refused.
TEST_F(GlCubeTest, AViewOfOneLevelOfAPlainTextureReadsThatLevel) {
  D3D11_TEXTURE2D_DESC plain_desc = desc_;
  plain_desc.array_size = 1;
  plain_desc.misc_flags = 0;
  ID3D11Texture2D* plain = nullptr;
  ASSERT_EQ(device_->CreateTexture2D(&plain_desc, data_ + 2 * 3, &plain), S_OK);  // face 3's two levels
  const char kPixel[] =
      "//!stage pixel\n"
      "//!texture 0 picture\n"
      "#version 330 core\n"
      "in vec4 color;\n"
      "uniform sampler2D picture;\n"
      "layout(location = 0) out vec4 target0;\n"
      "void main() { target0 = texture(picture, color.rg); }\n";
  ID3D11ShaderResourceView *whole = nullptr, *second = nullptr;
  ASSERT_EQ(device_->CreateShaderResourceView(plain, nullptr, &whole), S_OK);
  const D3D11_SHADER_RESOURCE_VIEW_DESC second_desc{DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2D, 1, 1,
                                                    0, 1};
  ASSERT_EQ(device_->CreateShaderResourceView(plain, &second_desc, &second), S_OK);
  // (0.78, 0.25): texel (3, 1) of the 4 x 4 top level, texel (1, 0) of the 2 x 2 second level.
  EXPECT_EQ(Sample(kPixel, second, 200, 64, 0), CubeTexel(3, 1, 1, 0));
  EXPECT_EQ(Sample(kPixel, whole, 200, 64, 0), CubeTexel(3, 0, 3, 1));
  D3D11_SHADER_RESOURCE_VIEW_DESC past = second_desc;
  past.most_detailed_mip = 2;
  EXPECT_EQ(device_->CreateShaderResourceView(plain, &past, nullptr), E_INVALIDARG);
  second->Release();
  whole->Release();
  plain->Release();
}

// A render-target view of one face and level, an update of one subresource and the faces'
// initial data each reach their own face and level alone; what a cube cannot be is refused.
TEST_F(GlCubeTest, TargetsUpdatesAndReadsReachOneFaceAndLevel) {
  const D3D11_RENDER_TARGET_VIEW_DESC target_desc{DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, 1,
                                                  4, 1};
  ID3D11RenderTargetView* target = nullptr;
  ASSERT_EQ(device_->CreateRenderTargetView(cube_, &target_desc, &target), S_OK);
  const float green[4] = {0, 1, 0, 1};
  context_->ClearRenderTargetView(target, green);
  target->Release();
  const uint32_t patch = 0xFF0000FFu;
  const D3D11_BOX box{1, 2, 0, 2, 3, 1};
  context_->UpdateSubresource(cube_, 5 * 2 + 0, &box, &patch, 4, 0);
  for (int face = 0; face < 6; ++face)
    for (int level = 0; level < 2; ++level) {
      const std::vector<uint32_t> read = ReadCubeLevel(device_, context_, cube_, face, level);
      const int side = 4 >> level;
      ASSERT_EQ(read.size(), static_cast<size_t>(side * side)) << face << "," << level;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          uint32_t expected = CubeTexel(face, level, x, y);
          if (face == 4 && level == 1) expected = 0xFF00FF00u;
          if (face == 5 && level == 0 && x == 1 && y == 2) expected = patch;
          EXPECT_EQ(read[static_cast<size_t>(y) * side + x], expected) << face << "," << level << " " << x << "," << y;
        }
    }

  const D3D11_RENDER_TARGET_VIEW_DESC whole_target{DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, 0,
                                                   0, 6};
  EXPECT_EQ(device_->CreateRenderTargetView(cube_, &whole_target, nullptr), E_INVALIDARG);
  EXPECT_EQ(device_->CreateRenderTargetView(cube_, nullptr, nullptr), E_INVALIDARG);
  struct Refused {
    const char* name;
    D3D11_TEXTURE2D_DESC desc;
  } refused[] = {
      {"six slices without the cube flag", desc_},
      {"a cube that is not square", desc_},
      {"a staging cube", desc_},
      {"a multisampled cube", desc_},
  };
  refused[0].desc.misc_flags = 0;
  refused[1].desc.height = 2;
  refused[2].desc.usage = D3D11_USAGE_STAGING;
  refused[2].desc.bind_flags = 0;
  refused[3].desc.sample_desc.count = 4;
  refused[3].desc.mip_levels = 1;
  for (const Refused& r : refused) EXPECT_EQ(device_->CreateTexture2D(&r.desc, nullptr, nullptr), E_INVALIDARG) << r.name;
  // A plain texture still takes one slice only.
  D3D11_TEXTURE2D_DESC two = desc_;
  two.array_size = 2;
  two.misc_flags = 0;
  EXPECT_EQ(device_->CreateTexture2D(&two, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(GlRuntimeTest, TheAdapterIsTheRendererAndUnknownFormatsAreRefused) {
  DXGI_ADAPTER_DESC desc{};
  ASSERT_EQ(adapter_->GetDesc(&desc), S_OK);
  std::u16string name(desc.description);
  EXPECT_FALSE(name.empty());
  IDXGIAdapter* second = nullptr;
  EXPECT_EQ(factory_->EnumAdapters(1, &second), DXGI_ERROR_NOT_FOUND);
  UINT support = 0;
  EXPECT_EQ(device_->CheckFormatSupport(DXGI_FORMAT_R8G8B8A8_UNORM, &support), S_OK);
  EXPECT_NE(support & D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0u);
  EXPECT_EQ(device_->CheckFormatSupport(static_cast<DXGI_FORMAT>(67), &support), E_FAIL);
  EXPECT_EQ(device_->CheckFormatSupport(DXGI_FORMAT_D24_UNORM_S8_UINT, &support), S_OK);
  EXPECT_NE(support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, 0u);
  // Byte code whose header names no stage is refused.
  ID3D11PixelShader* bad = nullptr;
  const char broken[] = "#version 330 core\nvoid main() {}\n";
  EXPECT_EQ(device_->CreatePixelShader(broken, sizeof broken - 1, &bad), E_INVALIDARG);
  const char wrong_glsl[] = "//!stage pixel\n#version 330 core\nvoid main() { nonsense; }\n";
  EXPECT_EQ(device_->CreatePixelShader(wrong_glsl, sizeof wrong_glsl - 1, &bad), E_INVALIDARG);
  // A bound on the frames queued ahead of the display is not something OpenGL offers: refused.
  void* device1 = nullptr;
  ASSERT_EQ(device_->QueryInterface(InterfaceId::kDxgiDevice1, &device1), S_OK);
  EXPECT_EQ(static_cast<IDXGIDevice1*>(device1)->SetMaximumFrameLatency(1), DXGI_ERROR_UNSUPPORTED);
  static_cast<IDXGIDevice1*>(device1)->Release();
}

// A lost context: its device reports itself removed, and a device made once every object of it
// is gone is whole again.
TEST(GlRuntimeLossTest, ALostContextsDeviceIsRemovedAndTheNextDeviceIsWhole) {
  setenv("OSTEL_HEADLESS", "1", 1);
  const D3D11Runtime& runtime = OpenGlD3D11Runtime();
  const auto make = [&](ID3D11Device** device, ID3D11DeviceContext** context, IDXGIFactory** factory,
                        IDXGIAdapter** adapter) {
    void* made = nullptr;
    ASSERT_EQ(runtime.create_factory(InterfaceId::kDxgiFactory, &made), S_OK);
    *factory = static_cast<IDXGIFactory*>(made);
    ASSERT_EQ((*factory)->EnumAdapters(0, adapter), S_OK) << platform::gl::LastContextError();
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    D3D_FEATURE_LEVEL got{};
    ASSERT_EQ(runtime.create_device(*adapter, 0, nullptr, 0, &level, 1, D3D11_SDK_VERSION, device, &got, context),
              S_OK);
  };
  for (const bool lose : {true, false}) {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGIFactory* factory = nullptr;
    IDXGIAdapter* adapter = nullptr;
    make(&device, &context, &factory, &adapter);
    if (HasFatalFailure()) return;
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
    if (lose) {
      LoseD3D11DevicesForTest();
      EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);
    }
    for (IUnknown* object : std::initializer_list<IUnknown*>{context, device, adapter, factory}) object->Release();
  }
}

TEST(GlRuntimeRefusalTest, ARefusedContextLeavesNoAdapter) {
  setenv("OSTEL_HEADLESS", "1", 1);
  platform::gl::SetContextsRefusedForTest(1);
  void* made = nullptr;
  ASSERT_EQ(OpenGlD3D11Runtime().create_factory(InterfaceId::kDxgiFactory, &made), S_OK);
  auto* factory = static_cast<IDXGIFactory*>(made);
  IDXGIAdapter* adapter = nullptr;
  EXPECT_EQ(factory->EnumAdapters(0, &adapter), DXGI_ERROR_NOT_FOUND);
  EXPECT_EQ(adapter, nullptr);
  factory->Release();
  platform::gl::SetContextsRefusedForTest(0);
}

// The threads of this process that the software driver runs its rasteriser on.
int DriverThreads() { return testsupport::ProcessThreads("llvmpipe"); }

// The display outlives each context, so that the driver is not loaded again for the next one, but
// not the last of them: once it is ended no driver thread is left running (the program's end does
// this by itself), and a later context starts it again.
TEST(GlDisplayEndTest, TheDriversThreadsEndWithTheDisplayAndALaterContextStartsItAgain) {
  setenv("OSTEL_HEADLESS", "1", 1);
  platform::gl::Context* first = platform::gl::CreateContext();
  ASSERT_NE(first, nullptr) << platform::gl::LastContextError();
  if (DriverThreads() == 0) {
    platform::gl::DestroyContext(first);
    GTEST_SKIP() << "the driver runs no threads of its own";
  }
  EXPECT_EQ(platform::gl::EndIdleDisplays(), 0) << "a context still lives";
  EXPECT_GT(DriverThreads(), 0);
  platform::gl::DestroyContext(first);
  EXPECT_EQ(platform::gl::EndIdleDisplays(), 1);
  EXPECT_EQ(testsupport::ProcessThreadsOnceDownTo(0, "llvmpipe"), 0);
  EXPECT_EQ(platform::gl::EndIdleDisplays(), 0) << "ended already";

  platform::gl::Context* second = platform::gl::CreateContext();
  ASSERT_NE(second, nullptr) << platform::gl::LastContextError();
  EXPECT_GT(DriverThreads(), 0);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const uint32_t texel = 0x11223344u;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
  uint32_t back = 0;
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, &back);
  EXPECT_EQ(back, texel);
  glDeleteTextures(1, &texture);
  platform::gl::DestroyContext(second);
  EXPECT_EQ(platform::gl::EndIdleDisplays(), 1);
}

TEST(ContainingOutputTest, TheOutputHoldingMostOfTheWindowElseTheFirst) {
  const RECT outputs[3] = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}, {0, 1080, 1920, 2160}};
  const struct {
    const char* name;
    RECT window;
    int index;
  } cases[] = {
      {"inside the second", {2000, 100, 2640, 580}, 1},
      {"mostly on the second", {1800, 100, 2440, 580}, 1},
      {"mostly on the third", {100, 900, 740, 1380}, 2},
      {"equal parts: the first of them", {1600, 100, 2240, 580}, 0},
      {"on none: the first", {-5000, -5000, -4000, -4000}, 0},
      {"empty window: the first", {100, 100, 100, 100}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ContainingOutputIndex(c.window, outputs, 3), c.index) << c.name;
  EXPECT_EQ(ContainingOutputIndex({0, 0, 10, 10}, outputs, 0), 0);
}

TEST(ShaderCodeTest, TheHeaderRoundTrips) {
  ShaderCode code;
  code.stage = ShaderStage::kVertex;
  code.inputs = {{"in_position", "POSITION", 0}, {"in_uv", "TEXCOORD", 1}};
  code.constant_buffers = {{"Common", "", 3}};
  code.textures = {{"texture0", "", 0}};
  code.source = "#version 330 core\nvoid main() {}\n";
  const std::string text = MakeShaderCode(code);
  ShaderCode back;
  ASSERT_TRUE(ParseShaderCode(text.data(), text.size(), &back));
  EXPECT_EQ(back.stage, ShaderStage::kVertex);
  ASSERT_EQ(back.inputs.size(), 2u);
  EXPECT_EQ(back.inputs[1].semantic, "TEXCOORD");
  EXPECT_EQ(back.inputs[1].index, 1u);
  EXPECT_EQ(back.constant_buffers[0].index, 3u);
  EXPECT_EQ(back.source, code.source);
  for (const char* bad : {"//!stage nowhere\nx", "//!input POSITION\n#version 330\n", "//!stage pixel\n", "//!odd 1\nx"})
    EXPECT_FALSE(ParseShaderCode(bad, std::strlen(bad), &back)) << bad;
}

}  // namespace
}  // namespace gl_runtime_test
