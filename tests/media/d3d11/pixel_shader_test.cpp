// Every base pixel shader on Mesa's software rasteriser: quads drawn through the vertex batch
// onto a small target, with random textures, vertex colours, factors and alpha tests, against
// a per-pixel model of what each table, variant and bit computes. Also the mask shaders, the
// channel-mix slots, and the uniform blocks read back against the constant buffers' offsets.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/soft/mem_img_draw.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/soft/blit_test_support.h"

namespace d3d11_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d11;

// DrawQuad stretches the 4 x 4 textures over this target, so Texel can find a pixel's texel by
// dividing by kSize / kTexels = 4. kSize has to stay a multiple of kTexels.
constexpr int kSize = 16;      // the target
constexpr int kTexels = 4;     // the textures; each texel covers 4 x 4 pixels
// The colour the target is cleared to before a draw, in R, G, B, A order. A pixel that still holds
// it afterwards counts as discarded or never covered, so it is compared without tolerance.
constexpr uint8_t kSentinel[4] = {10, 20, 30, 40};

struct Color {
  double r, g, b, a;
};
Color FromBytes(const uint8_t* p) { return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0}; }
double Clamp(double v) { return std::clamp(v, 0.0, 1.0); }

// One shader's selection and the state it runs with. `variant` picks the colour formula, `c`
// replaces the texel's colour by white, `t` replaces its alpha by 1, and `r` makes the alpha test
// follow `mode` instead of a fixed "greater than `ref`".
struct Case {
  int table;  // 0 no texture, 1 textured, 2-4 blend-image kinds 0-2
  int variant, c, t, r;
  float factor[4];
  int mode, ref;
  uint8_t diffuse[4];
};

// What a shader computes for one pixel: the colour, or nothing for a discarded pixel; `unsure`
// when the alpha test sits on a rounding edge.
bool Model(const Case& k, const uint8_t* texel, const uint8_t* blend, uint8_t out[4], bool* unsure) {
  const Color d = FromBytes(k.diffuse);
  // White stands in for the texel of table 0, so the formulas that multiply by `s` reduce to the
  // vertex colour alone.
  Color s{1, 1, 1, 1};
  if (k.table != 0) {
    s = FromBytes(texel);
    const Color b = FromBytes(blend);
    // Table 2 mixes all four channels towards the blend texel by factor[3]: a texel of 0.2 and a
    // blend texel of 0.6 with weight 0.5 give 0.4.
    if (k.table == 2) {
      const double w = k.factor[3];
      s = {s.r + (b.r - s.r) * w, s.g + (b.g - s.g) * w, s.b + (b.b - s.b) * w, s.a + (b.a - s.a) * w};
    }
    // The replacements come after the mix of table 2 and before the alpha weights of tables 3 and
    // 4. With `t` set, the mixed alpha is lost, but the blend texel's alpha weight still applies.
    if (k.c) s.r = s.g = s.b = 1;
    if (k.t) s.a = 1;
    // The inner clamp comes before the scale. With a blend alpha of 0.5, factor[3] = -0.25 and
    // factor[2] = 4 the weight is 0.25 * 4 = 1; a blend alpha of 0.25 or less gives 0.
    if (k.table == 3) s.a *= Clamp(Clamp(b.a + k.factor[3]) * k.factor[2]);
    if (k.table == 4) s.a *= b.a;
  }
  Color c{};
  const bool textured = k.table != 0;
  switch (k.variant) {
    case 0: c = {s.r * d.r, s.g * d.g, s.b * d.b, s.a * d.a}; break;
    case 1:
      c = {s.r * d.r, s.g * d.g, s.b * d.b, s.a * d.a};
      // Fades the product towards white as alpha falls: 0.2 at alpha 0.5 becomes 1 - 0.8 * 0.5 =
      // 0.6, and alpha 0 gives pure white, which changes nothing when multiplied into a
      // destination.
      c = {1 + (c.r - 1) * c.a, 1 + (c.g - 1) * c.a, 1 + (c.b - 1) * c.a, c.a};
      break;
    case 2:
      // With a texture it is the texel that is inverted and then tinted. Without one, `s` is white
      // and that formula would give black everywhere, so the vertex colour is inverted instead.
      c = textured ? Color{(1 - s.r) * d.r, (1 - s.g) * d.g, (1 - s.b) * d.b, s.a * d.a} : Color{1 - d.r, 1 - d.g, 1 - d.b, d.a};
      break;
    // Only the colour is multiplied by four and capped at 1; alpha keeps the plain product.
    case 3: c = {std::min(4 * s.r * d.r, 1.0), std::min(4 * s.g * d.g, 1.0), std::min(4 * s.b * d.b, 1.0), s.a * d.a}; break;
    // The colour is weighted by the vertex alpha alone. The texel's alpha goes only into the
    // output alpha.
    case 4: c = {s.r * d.r * d.a, s.g * d.g * d.a, s.b * d.b * d.a, s.a * d.a}; break;
    case 5:
      c = textured ? Color{(1 - s.r) * d.r * d.a, (1 - s.g) * d.g * d.a, (1 - s.b) * d.b * d.a, s.a * d.a}
                   : Color{(1 - d.r) * d.a, (1 - d.g) * d.a, (1 - d.b) * d.a, d.a};
      break;
    default:
      // The cap applies before the alpha weight. A product of 0.5 gives 4 * 0.5 = 2, capped to 1,
      // and at vertex alpha 0.5 the result is 0.5; weighting first would give 1.
      c = {std::min(4 * s.r * d.r, 1.0) * d.a, std::min(4 * s.g * d.g, 1.0) * d.a, std::min(4 * s.b * d.b, 1.0) * d.a,
           s.a * d.a};
  }
  c = {Clamp(c.r), Clamp(c.g), Clamp(c.b), Clamp(c.a)};
  // The alpha test on whole steps from 0 to 255. Without `r` the mode is ignored and a reference
  // of -1 lets even alpha 0 through. Modes outside 1 to 7 pass everything, which is what mode 8
  // relies on.
  auto passes = [&](int v) {
    const int r = k.ref;
    if (!k.r) return v > r;
    switch (k.mode) {
      case 1: return false;
      case 2: return v < r;
      case 3: return v == r;
      case 4: return v <= r;
      case 5: return v > r;
      case 6: return v != r;
      case 7: return v >= r;
      default: return true;
    }
  };
  // Alpha in byte steps. A value such as 100.5 may round to 100 or 101 on the device; with mode 5
  // and reference 100 the first fails and the second passes, so the pixel is marked unsure. If
  // both neighbours give the same answer, the rounding does not matter.
  const double scaled = c.a * 255.0;
  const double fraction = scaled - std::floor(scaled);
  *unsure = fraction > 0.45 && fraction < 0.55 &&
            passes(static_cast<int>(std::floor(scaled))) != passes(static_cast<int>(std::ceil(scaled)));
  // The test sees alpha rounded to the nearest step, not the raw product. On a false return `out`
  // is left unwritten, so the caller must not read it.
  if (!passes(static_cast<int>(std::floor(scaled + 0.5)))) return false;
  const double channels[4] = {c.r, c.g, c.b, c.a};
  // Rounds to nearest, as a conversion to an 8-bit normalised target does: 0.5 is 127.5 and
  // becomes 128.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(std::floor(channels[i] * 255.0 + 0.5));
  return true;
}

// The tolerance per channel: exact for a plain copy, one step where one weight applies, two
// where two weights or a mix with the blend texture apply.
int Tolerance(const Case& k) {
  const bool white = k.diffuse[0] == 255 && k.diffuse[1] == 255 && k.diffuse[2] == 255 && k.diffuse[3] == 255;
  // A white vertex colour multiplies by exactly 1, and `c` and `t` only put in the constant 1, so
  // the texel's bytes must come back unchanged.
  if (k.table == 1 && k.variant == 0 && white) return 0;
  if (k.variant == 1 || k.variant >= 4 || k.table == 2 || k.table == 3) return 2;
  return 1;
}

// Holds a small render target and two random textures together with the CPU copies of their bytes.
// A test sets its state, draws with DrawQuad, which hands back the target's pixels, and checks
// them with Compare or a loop of its own.
class PixelShaderTest : public DeviceTest {
 protected:
  // The window and the device have to be up before anything is created, and the base class goes
  // first. An ASSERT here leaves only this function, with the members not yet reached still null.
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(64, 64);
    ASSERT_EQ(Start(64, 64), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
    target_ = MakeTexture(kSize, DXGI_FORMAT_R8G8B8A8_UNORM, true, nullptr);
    ASSERT_EQ(D3D11Api_CreateRenderTargetView(target_, nullptr, &target_view_), S_OK);
    // The fixed seed repeats the same textures on each run, so a failure can be reproduced. Both
    // textures draw from one sequence and so get different bytes.
    std::mt19937 random(56);
    for (auto* bytes : {&texel_bytes_, &blend_bytes_}) {
      bytes->resize(kTexels * kTexels * 4);
      for (uint8_t& b : *bytes) b = static_cast<uint8_t>(random() & 0xFF);
    }
    // Some texels at the extremes of alpha.
    texel_bytes_[3] = 0;
    texel_bytes_[7] = 255;
    // Byte 3 is the alpha of the first texel and byte 7 that of the second. The mask test on
    // channel 3 thereby meets both a clear and a set texel.
    blend_bytes_[3] = 0;
    blend_bytes_[7] = 255;
    texture_ = MakeTexture(kTexels, DXGI_FORMAT_R8G8B8A8_UNORM, false, texel_bytes_.data());
    blend_ = MakeTexture(kTexels, DXGI_FORMAT_R8G8B8A8_UNORM, false, blend_bytes_.data());
    ASSERT_EQ(D3D11Api_CreateShaderResourceView(texture_, nullptr, &texture_view_), S_OK);
    ASSERT_EQ(D3D11Api_CreateShaderResourceView(blend_, nullptr, &blend_view_), S_OK);
    // The screen's depth buffer is larger than the target: drawn without one.
    ASSERT_EQ(Graphics_D3D11_StateCache_SetDepthStencilTarget(nullptr, nullptr), 0);
    ASSERT_EQ(Graphics_D3D11_SetRenderTargetSlot(target_, target_view_, 0), 0);
    Graphics_D3D11_SetViewportRect(0, 0, kSize, kSize);
    // The viewport matrix of the target: clip space to pixels.
    const float h = kSize / 2.0f;
    // Laid out for row vectors, with the translation in the last four values. With h = 8, clip x =
    // -1 goes to -8 + 8 = 0 and x = 1 to 16; y is negated, so clip y = 1 lands on the top row 0.
    const float viewport[16] = {h, 0, 0, 0, 0, -h, 0, 0, 0, 0, 1, 0, h, h, 0, 1};
    ASSERT_EQ(Graphics_D3D11_StateCache_SetDrawAreaMatrix(viewport), 0);
    Graphics_D3D11_StateCache_SetZEnable(0);
    Graphics_D3D11_StateCache_SetCullMode(0);
    Graphics_D3D11_StateCache_SetDrawMode(0);
    Graphics_D3D11_StateCache_SetTextureAddressModeUVW(3, 3, 3, 0);
    Graphics_D3D11_StateCache_SetTextureAddressModeUVW(3, 3, 3, 1);
    // The comparisons take the target's bytes as the shader's own output, so no blending may mix
    // the cleared colour into it.
    const int no_blend[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    Graphics_D3D11_StateCache_SetBlendMode(0, no_blend);
  }
  // The target and both texture slots are unbound first, so the state cache no longer names views
  // that are about to be released. Views go before their textures, and the base class, which takes
  // down the device, comes last.
  void TearDown() override {
    Graphics_D3D11_SetRenderTargetSlot(nullptr, nullptr, 0);
    ID3D11ShaderResourceView* const none[2] = {nullptr, nullptr};
    Graphics_D3D11_StateCache_SetPSShaderResources(0, 2, none);
    D3D11Api_ReleaseShaderResourceView(texture_view_);
    D3D11Api_ReleaseShaderResourceView(blend_view_);
    D3D11Api_ReleaseRenderTargetView(target_view_);
    for (ID3D11Texture2D* t : {target_, texture_, blend_}) D3D11Api_ReleaseTexture2D(t);
    DeviceTest::TearDown();
  }
  // Creates a square texture with one mip level, which the caller must release. The row pitch is
  // fixed at four bytes per texel, so initial data fits only 4-byte formats; the 16-byte float
  // target passes null.
  ID3D11Texture2D* MakeTexture(int size, DXGI_FORMAT format, bool target, const void* data) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.width = desc.height = static_cast<uint32_t>(size);
    desc.mip_levels = desc.array_size = 1;
    desc.format = format;
    desc.sample_desc.count = 1;
    desc.bind_flags = D3D11_BIND_SHADER_RESOURCE | (target ? D3D11_BIND_RENDER_TARGET : 0);
    const D3D11_SUBRESOURCE_DATA initial{data, static_cast<uint32_t>(size) * 4, 0};
    ID3D11Texture2D* texture = nullptr;
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // A failure is reported and the test goes on.
    EXPECT_EQ(D3D11Api_CreateTexture2D(&desc, data != nullptr ? &initial : nullptr, &texture), S_OK);
    return texture;
  }
  // Draws one quad over the target with the vertex format's layout (0, 1 or 2) and reads the
  // target back (R, G, B, A bytes).
  // With a null shader the blend settings' choices (shader, textures, blend) are kept, and the
  // target keeps what it holds.
  std::vector<uint8_t> DrawQuad(int format, const uint8_t diffuse[4], ID3D11PixelShader* shader) {
    // Tests that pass null have already uploaded their own destination pixels and applied blend
    // settings; the clear and the bindings here would overwrite both.
    if (shader != nullptr) {
      const float sentinel[4] = {kSentinel[0] / 255.0f, kSentinel[1] / 255.0f, kSentinel[2] / 255.0f,
                                 kSentinel[3] / 255.0f};
      D3D11Api_ClearRenderTargetView(target_view_, sentinel);
      ID3D11ShaderResourceView* const views[2] = {texture_view_, blend_view_};
      Graphics_D3D11_StateCache_SetPSShaderResources(0, 2, views);
      Graphics_D3D11_StateCache_SetPixelShader(shader, 1);
    }
    // The format has to be chosen before vertices are appended, and it must agree with the layout
    // written in the loop below.
    D3D11VertexBatch& batch = GetD3D11VertexBatch();
    batch.texture_mode = format;
    // Reorders R, G, B, A bytes into one word with alpha on top: 200, 100, 50, 255 becomes
    // 0xFFC86432.
    const uint32_t color = uint32_t{diffuse[3]} << 24 | uint32_t{diffuse[0]} << 16 | uint32_t{diffuse[1]} << 8 | diffuse[2];
    // Two triangles sharing the diagonal from the top right to the bottom left. The same 0 to 1
    // values serve as positions, once scaled, and as texture coordinates.
    const float corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    // Returns the place to write six vertices directly, so the bytes written per vertex must match
    // the stride that `at` advances by.
    uint8_t* at = Graphics_D3D11_BatchAppend(4, 6);
    EXPECT_NE(at, nullptr);
    if (at == nullptr) return {};
    for (const auto& corner : corners) {
      // Positions are in target pixels, not clip space. Under the matrix from SetUp, pixel 0
      // corresponds to clip -1 and pixel 16 to clip 1, so the quad covers the whole target.
      const float position[4] = {corner[0] * kSize, corner[1] * kSize, 0.0f, 1.0f};
      std::memcpy(at, position, 16);
      std::memcpy(at + 16, &color, 4);
      int next = 20;
      // Format 2 has a second colour, which pushes the coordinates from byte 20 to 24, and then
      // two coordinate pairs. The data written ends at byte 20, 28 or 40 for formats 0, 1 and 2.
      if (format == 2) {
        std::memcpy(at + 20, &color, 4);
        next = 24;
      }
      if (format >= 1) {
        std::memcpy(at + next, corner, 8);
        if (format == 2) std::memcpy(at + next + 8, corner, 8);
      }
      at += kBaseVertexStride[format];
    }
    // The appended quad reaches the target only with the flush, so the readback has to come after
    // it.
    EXPECT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
    return ReadTarget();
  }
  // Copies the target into a staging texture, because a texture made for rendering can't be mapped
  // for reading. Returns 16 * 16 * 4 = 1024 tightly packed bytes, or nothing when creation or
  // mapping fails; callers check the size before indexing.
  std::vector<uint8_t> ReadTarget() {
    // Starts from the target's own description, since a resource copy needs equal size and format.
    // Only the usage, bind and access flags change, and a staging texture may have no bind flags.
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Api_Texture2DGetDesc(target_, &desc);
    desc.usage = D3D11_USAGE_STAGING;
    desc.bind_flags = 0;
    desc.cpu_access_flags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    std::vector<uint8_t> bytes;
    if (D3D11Api_CreateTexture2D(&desc, nullptr, &staging) != S_OK) return bytes;
    D3D11Api_CopyResource(staging, target_);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (D3D11Api_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      for (int y = 0; y < kSize; ++y) {
        // Rows may be padded, so each starts at a multiple of row_pitch and only its 64 bytes of
        // pixels are kept.
        const auto* row = static_cast<const uint8_t*>(mapped.data) + static_cast<size_t>(y) * mapped.row_pitch;
        bytes.insert(bytes.end(), row, row + kSize * 4);
      }
      D3D11Api_UnmapAsync(staging, 0, 0);
    }
    D3D11Api_ReleaseTexture2D(staging);
    return bytes;
  }
  // The texel that covers a pixel. For x = 13, y = 6 this is column 3, row 1, so texel 7 at byte
  // 28. It assumes unfiltered sampling of a texture stretched over the target.
  const uint8_t* Texel(const std::vector<uint8_t>& bytes, int x, int y) const {
    return &bytes[(static_cast<size_t>(y / (kSize / kTexels)) * kTexels + x / (kSize / kTexels)) * 4];
  }
  // Counts pixels off the model beyond the tolerance (and reports the first few).
  int Compare(const std::vector<uint8_t>& got, const Case& k, const std::string& name) {
    int wrong = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        uint8_t expected[4];
        bool unsure = false;
        const bool drawn = Model(k, Texel(texel_bytes_, x, y), Texel(blend_bytes_, x, y), expected, &unsure);
        // The model can't say which way the device rounded here, so neither a drawn nor a
        // discarded pixel would be an error.
        if (unsure) continue;
        const uint8_t* want = drawn ? expected : kSentinel;
        const uint8_t* have = &got[(static_cast<size_t>(y) * kSize + x) * 4];
        // A discarded pixel must hold the clear colour exactly; the tolerance covers only the
        // arithmetic of drawn ones.
        const int tolerance = drawn ? Tolerance(k) : 0;
        bool ok = true;
        for (int i = 0; i < 4; ++i) ok = ok && std::abs(int{have[i]} - int{want[i]}) <= tolerance;
        // The increment runs only for a bad pixel, and it counts those beyond the third too, so
        // the return value is the full number while the log stays short.
        if (!ok && ++wrong <= 3)
          ADD_FAILURE() << name << " at " << x << "," << y << ": " << int{have[0]} << " " << int{have[1]} << " "
                        << int{have[2]} << " " << int{have[3]} << " not " << int{want[0]} << " " << int{want[1]}
                        << " " << int{want[2]} << " " << int{want[3]};
      }
    }
    return wrong;
  }

  // The fixture owns these objects: SetUp creates them and TearDown releases them.
  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* target_view_ = nullptr;
  ID3D11Texture2D* texture_ = nullptr;
  ID3D11Texture2D* blend_ = nullptr;
  ID3D11ShaderResourceView* texture_view_ = nullptr;
  ID3D11ShaderResourceView* blend_view_ = nullptr;
  // What SetUp uploaded into texture_ and blend_. The tests that upload other texels into texture_
  // don't update these copies, so Texel and Compare can't be used on them after that.
  std::vector<uint8_t> texel_bytes_, blend_bytes_;
};

// Walks the shader tables by index, decoding each index into the switches the model needs, and
// gives every shader random colours, factors and an alpha test. Vertex layout, shader and Case
// must describe the same draw, or the model is compared with something else.
TEST_F(PixelShaderTest, EveryTableShaderMatchesItsModel) {
  const D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  std::mt19937 random(1156);
  auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
  int shaders_run = 0;
  for (int table = 0; table <= 4; ++table) {
    // Seven variants times the `r` bit make 14. With a texture the `c` and `t` bits join in, which
    // makes 7 * 8 = 56.
    const int count = table == 0 ? 14 : 56;
    for (int index = 0; index < count; ++index) {
      Case k{};
      k.table = table;
      if (table == 0) {
        k.variant = index / 2;
        k.r = index & 1;
      } else {
        // The low three bits are `c`, `t` and `r`, from high to low, and the rest is the variant.
        // Index 45 = 5 * 8 + 5 is variant 5 with `c` and `r` set and `t` clear.
        k.variant = index / 8;
        k.c = (index >> 2) & 1;
        k.t = (index >> 1) & 1;
        k.r = index & 1;
      }
      for (uint8_t& d : k.diffuse) d = byte();
      k.factor[0] = k.factor[1] = k.factor[2] = 1.0f;
      // For table 2 this is the mix weight, anywhere from 0 to 1.
      k.factor[3] = byte() / 255.0f;
      if (table == 3) {
        // The remainder is 0 to 253, so the range lies between 2 and 255 and is never zero.
        const int border = byte(), range = 2 + static_cast<int>(random() % 254);
        D3D11SoftBorderFactor(border, range, k.factor);
        // With `r` set, the factors become 0, 0, 1, 0. The model's weight is then clamp(clamp(b.a
        // + 0) * 1), the blend alpha itself, and table 3 computes the same as table 4.
        if (k.r) k.factor[0] = k.factor[1] = k.factor[3] = 0.0f, k.factor[2] = 1.0f;
      }
      // Shaders without `r` get mode 5, the "greater than" that the model hard-codes for them. The
      // others draw from 1 to 8, where 8 takes the model's default and passes.
      k.mode = k.r ? 1 + static_cast<int>(random() % 8) : 5;
      // About a quarter of the shaders get -1, which lets every alpha through the fixed test, so
      // that their colours are compared on all pixels. Those with `r` use 0 in its place.
      k.ref = (random() % 4 == 0) ? -1 : byte();
      if (k.r && k.ref < 0) k.ref = 0;
      const std::string name = "table " + std::to_string(table) + " shader " + std::to_string(index) + " mode " +
                               std::to_string(k.mode) + " ref " + std::to_string(k.ref);
      SCOPED_TRACE(name);
      ASSERT_EQ(Graphics_D3D11_StateCache_SetFactorColor(k.factor), 0);
      Graphics_D3D11_StateCache_SetAlphaTestMode(k.mode);
      Graphics_D3D11_StateCache_SetAlphaTestRef(k.ref);
      // The textured tables start at 0 while `table` counts from 1, so table 4 is textured[3].
      ID3D11PixelShader* shader = table == 0 ? shaders.no_texture[index] : shaders.textured[table - 1][index];
      // The layout follows the textures sampled: colour only for table 0, one coordinate pair for
      // table 1, and two for the tables that also read the blend texture.
      const int format = table == 0 ? 0 : table == 1 ? 1 : 2;
      const std::vector<uint8_t> got = DrawQuad(format, k.diffuse, shader);
      ASSERT_EQ(got.size(), static_cast<size_t>(kSize * kSize * 4));
      EXPECT_EQ(Compare(got, k, name), 0);
      ++shaders_run;
    }
  }
  // 14 plus four tables of 56, or 238 in all. This catches a loop bound that silently leaves
  // shaders out.
  EXPECT_EQ(shaders_run, 14 + 224);
  // A plain copy is exact.
  Case copy{};
  // Table 1, variant 0 and a white vertex colour are the one combination for which Tolerance
  // returns 0.
  copy.table = 1;
  std::fill(std::begin(copy.diffuse), std::end(copy.diffuse), uint8_t{255});
  copy.mode = 5;
  // Alpha has to be above -1, so the texel whose alpha SetUp made 0 is copied as well. A reference
  // of 0 would discard it.
  copy.ref = -1;
  Graphics_D3D11_StateCache_SetAlphaTestMode(5);
  Graphics_D3D11_StateCache_SetAlphaTestRef(-1);
  EXPECT_EQ(Compare(DrawQuad(1, copy.diffuse, shaders.textured[0][0]), copy, "copy"), 0);
}

TEST_F(PixelShaderTest, MaskShadersDrawWhereTheirChannelIsSetOrClear) {
  const D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  const uint8_t white[4] = {255, 255, 255, 255};
  // Pairs each shader with the blend texture channel it reads. A plain mask draws where that
  // channel is nonzero, an inverted one where it is zero.
  const struct {
    ID3D11PixelShader* shader;
    bool inverted;
    int channel;
  } cases[] = {
      {shaders.mask, false, 0},          {shaders.inverted_mask, true, 0},  {shaders.mask4[1], false, 1},
      {shaders.mask4[3], false, 3},      {shaders.inverted_mask4[2], true, 2}, {shaders.inverted_mask4[3], true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channel) + (c.inverted ? " inverted" : ""));
    // Format 2 supplies coordinates for both textures, since the mask is read from the blend
    // texture and the colour from the other. The white vertex colour allows a byte-exact
    // comparison.
    const std::vector<uint8_t> got = DrawQuad(2, white, c.shader);
    ASSERT_EQ(got.size(), static_cast<size_t>(kSize * kSize * 4));
    int wrong = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const bool set = Texel(blend_bytes_, x, y)[c.channel] != 0;
        // The inequality works as an exclusive or: set with a plain mask, or clear with an
        // inverted one, expects the texel. The other two combinations expect the clear colour.
        const uint8_t* want = set != c.inverted ? Texel(texel_bytes_, x, y) : kSentinel;
        if (std::memcmp(&got[(static_cast<size_t>(y) * kSize + x) * 4], want, 4) != 0) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Builds the shader of each slot, draws the texture with it, and compares with a model that
// decodes the slot number. It bypasses the vertex batch, so the test itself must set the layout,
// shaders, buffer and topology.
TEST_F(PixelShaderTest, EveryChannelMixSlotPicksItsChannels) {
  const D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  const D3D11ShaderPacks& packs = GetD3D11ShaderPacks();
  // A quad over the target in clip space for the simple-transfer layout.
  const float quad[6][6] = {{-1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 0}, {-1, -1, 0, 1, 0, 1},
                            {1, 1, 1, 0, 1, 0},  {1, -1, 1, 1, 1, 1}, {-1, -1, 0, 1, 0, 1}};
  D3D11_BUFFER_DESC desc{};
  desc.byte_width = sizeof quad;
  desc.usage = D3D11_USAGE_DEFAULT;
  desc.bind_flags = D3D11_BIND_VERTEX_BUFFER;
  const D3D11_SUBRESOURCE_DATA initial{quad, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(D3D11Api_CreateBuffer(&desc, &initial, &buffer), S_OK);
  ID3D11ShaderResourceView* const views[1] = {texture_view_};
  Graphics_D3D11_StateCache_SetPSShaderResources(0, 1, views);
  int wrong_slots = 0;
  for (int slot = 0; slot < kD3D11ChannelMixSlotCount; ++slot) {
    ID3D11PixelShader* shader = nullptr;
    ASSERT_EQ(D3D11Api_CreatePixelShader(packs.mix[slot].code, packs.mix[slot].size, &shader), S_OK) << slot;
    const float sentinel[4] = {kSentinel[0] / 255.0f, kSentinel[1] / 255.0f, kSentinel[2] / 255.0f,
                               kSentinel[3] / 255.0f};
    D3D11Api_ClearRenderTargetView(target_view_, sentinel);
    Graphics_D3D11_StateCache_SetInputLayout(shaders.transfer_layout);
    Graphics_D3D11_StateCache_SetVertexShader(shaders.transfer_vertex, 1);
    Graphics_D3D11_StateCache_SetPixelShader(shader, 1);
    // 24 bytes are the six floats of a `quad` row: a clip position and two coordinate pairs.
    Graphics_D3D11_StateCache_SetVertexBuffer(buffer, 24);
    Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // The setters above go through the state cache. The raw draw that follows doesn't, so pending
    // changes must be applied first.
    Graphics_D3D11_ApplyStateChanges();
    D3D11Api_Draw(6, 0);
    const std::vector<uint8_t> got = ReadTarget();
    // The shader is taken out of the state cache before it is released, and ahead of the size
    // check, which could leave the test early.
    Graphics_D3D11_StateCache_SetPixelShader(nullptr, 0);
    D3D11Api_ReleasePixelShader(shader);
    ASSERT_EQ(got.size(), static_cast<size_t>(kSize * kSize * 4));
    const int premultiplied = slot & 1;
    // Two bits per output channel name its source channel, red in the highest pair, and bit 0 is
    // the premultiplied flag. Slot 54 = 32 + 16 + 6 picks 0, 1, 2, 3, a plain copy; slot 55 is the
    // same with premultiplied colours.
    const int pick[4] = {(slot >> 7) & 3, (slot >> 5) & 3, (slot >> 3) & 3, (slot >> 1) & 3};
    int wrong = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const uint8_t* texel = Texel(texel_bytes_, x, y);
        double source[4] = {texel[0] / 255.0, texel[1] / 255.0, texel[2] / 255.0, texel[3] / 255.0};
        // Takes the alpha out of the colours before the channels are moved. Alpha 0 is left alone
        // to avoid dividing by zero. The random texels can have colour above alpha, so ratios
        // above 1 occur and are clamped only at the end.
        if (premultiplied && source[3] > 0)
          for (int i = 0; i < 3; ++i) source[i] /= source[3];
        double want[4];
        for (int i = 0; i < 4; ++i) want[i] = source[pick[i]];
        // Multiplies by the picked alpha, not the source's: when the output alpha comes from red,
        // red is the new weight.
        if (premultiplied)
          for (int i = 0; i < 3; ++i) want[i] *= want[3];
        const uint8_t* have = &got[(static_cast<size_t>(y) * kSize + x) * 4];
        for (int i = 0; i < 4; ++i) {
          const double expected = std::floor(std::clamp(want[i], 0.0, 1.0) * 255.0 + 0.5);
          // Without the flag the channels are merely moved and must match exactly. Dividing and
          // multiplying again may shift a result by up to two steps.
          if (std::abs(have[i] - expected) > (premultiplied ? 2 : 0)) ++wrong;
        }
      }
    if (wrong != 0 && ++wrong_slots <= 3) ADD_FAILURE() << "slot " << slot << ": " << wrong << " channels off";
  }
  EXPECT_EQ(wrong_slots, 0);
  Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
  D3D11Api_ReleaseBuffer(buffer);
}

// The device against the software renderer's kernels: the same image drawn over the same
// destination in blend modes 0 to 4, with and without an alpha channel, with a brightness and
// a parameter. Exact for a plain copy, one step per channel where one weight applies (OpenGL
// rounds where the kernels truncate), two where the kernels truncate twice, four for the
// kernels' packed add and subtract.
TEST_F(PixelShaderTest, BlendModesMatchTheSoftwareKernels) {
  // Blend mode, brightness and draw area of the kernels are set through free functions and not
  // through an image, so settings from an earlier test have to be cleared.
  blit_test_support::ResetKernelState();
  std::mt19937 random(2021);
  auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
  const int no_values[6] = {0, 0, 0, 0, 0, 0};
  for (int mode = 0; mode <= 4; ++mode) {
    for (int alpha = 0; alpha < 2; ++alpha) {
      for (int round = 0; round < 3; ++round) {
        const bool white = round == 0;
        // Round 0 is the neutral case, with full parameter and white. Later rounds use 1 to 255,
        // since byte() % 255 is at most 254; a parameter of 0 does not occur.
        const int param = round == 0 ? 255 : 1 + byte() % 255;
        const uint8_t bright[3] = {white ? uint8_t{255} : byte(), white ? uint8_t{255} : byte(), white ? uint8_t{255} : byte()};
        const std::string name = "mode " + std::to_string(mode) + (alpha ? " alpha" : "") + " param " +
                                 std::to_string(param) + " brightness " + std::to_string(bright[0]) + "," +
                                 std::to_string(bright[1]) + "," + std::to_string(bright[2]);
        SCOPED_TRACE(name);
        // Source texels and destination pixels, R, G, B, A.
        std::vector<uint8_t> source(kTexels * kTexels * 4), destination(kSize * kSize * 4);
        // Without an alpha channel the device texture still has alpha bytes. At 255 they weigh
        // nothing, as in the software image, which is told it has no alpha.
        for (size_t i = 0; i < source.size(); ++i) source[i] = (i % 4 == 3 && !alpha) ? 255 : byte();
        for (size_t i = 0; i < destination.size(); ++i) destination[i] = i % 4 == 3 ? 255 : byte();
        // The software side.
        blit_test_support::Image src(kTexels, kTexels, 1, 0, alpha);
        blit_test_support::Image dst(kSize, kSize, 1);
        for (int y = 0; y < kTexels; ++y)
          for (int x = 0; x < kTexels; ++x) {
            const uint8_t* p = &source[(y * kTexels + x) * 4];
            src.Set(x, y, uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
          }
        for (int y = 0; y < kSize; ++y)
          for (int x = 0; x < kSize; ++x) {
            const uint8_t* p = &destination[(y * kSize + x) * 4];
            dst.Set(x, y, uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
          }
        // Serves as both the clip area and the destination rectangle. Scaling 4 texels to 16
        // pixels gives each one a 4 x 4 block, the same mapping the device quad has.
        const IntRect area{0, 0, kSize, kSize};
        SetMemImgDrawArea(&area);
        SetMemImgBlendMode(mode, param);
        SetMemImgDrawBrightness(uint32_t{bright[0]} << 16 | uint32_t{bright[1]} << 8 | bright[2]);
        MemImgDrawScaled(dst.get(), src.get(), &area, 0, nullptr);
        // The device side, through the blend settings.
        D3D11Api_UpdateSubresource(texture_, 0, nullptr, source.data(), kTexels * 4, 0);
        D3D11Api_UpdateSubresource(target_, 0, nullptr, destination.data(), kSize * 4, 0);
        ASSERT_EQ(Graphics_D3D11_StateCache_SetDrawBlendMode(mode, param, no_values, 0, alpha), 0);
        Graphics_D3D11_SetAlphaTestSettings(-1, 0);
        Graphics_D3D11_SetDrawTexture(texture_, texture_view_);
        Graphics_D3D11_SetBlendTexture(nullptr, nullptr, 0, 0);
        // Turns the mode, alpha test and textures recorded above into the shader and blend state.
        // It has to follow those setters and precede the draw, which passes a null shader to keep
        // the result.
        ASSERT_EQ(Graphics_D3D11_ApplyBlendSettings(), 0);
        // The device takes the brightness as vertex colour and, in modes 1 to 4, the parameter as
        // vertex alpha. Mode 0 gets 255 whatever parameter was drawn.
        const uint8_t diffuse[4] = {bright[0], bright[1], bright[2], static_cast<uint8_t>(mode != 0 ? param : 255)};
        const std::vector<uint8_t> got = DrawQuad(1, diffuse, nullptr);
        // This check stands before the skip below, so mode 4 with alpha must still draw and read
        // back, even though its pixels are not compared.
        ASSERT_EQ(got.size(), destination.size());
        // Blend row 4 multiplies by the colour alone, as the device always has; the kernels'
        // multiply with an alpha channel weighs it by the alpha, so that pair is not compared.
        if (mode == 4 && alpha) continue;
        const bool plain = mode == 0 && !alpha && white;
        // `plain` is a special case of this, so the tolerance has to test `plain` first.
        const bool one_weight = mode == 0 && !alpha;
        // The kernels' packed add and subtract lose low bits of each channel (most in green).
        const int tolerance = plain ? 0 : one_weight ? 1 : mode == 2 || mode == 3 ? 4 : 2;
        int wrong = 0;
        for (int y = 0; y < kSize; ++y)
          for (int x = 0; x < kSize; ++x) {
            const uint32_t soft = dst.Get(x, y);
            // Splits the packed software pixel into R, G, B. Alpha is left out, as the destination
            // image was filled without one.
            const uint8_t want[3] = {static_cast<uint8_t>(soft >> 16), static_cast<uint8_t>(soft >> 8),
                                     static_cast<uint8_t>(soft)};
            const uint8_t* have = &got[(static_cast<size_t>(y) * kSize + x) * 4];
            bool ok = true;
            for (int c = 0; c < 3; ++c) ok = ok && std::abs(int{have[c]} - int{want[c]}) <= tolerance;
            if (!ok && ++wrong <= 3)
              ADD_FAILURE() << "at " << x << "," << y << ": " << int{have[0]} << " " << int{have[1]} << " "
                            << int{have[2]} << " not " << int{want[0]} << " " << int{want[1]} << " " << int{want[2]};
          }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

// Draws a half-size quad in each 3D vertex format, where a misplaced vertex shows up against the
// cleared border, and then copies the texture with the eight-coordinate transfer shader.
TEST_F(PixelShaderTest, TheThreeDimensionalAndTransferVertexShadersPlaceTheirVertices) {
  const D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  D3D11CommonConstantBuffers& buffers = GetD3D11ConstantBuffers();
  // World and view are identities; the projection ends in the viewport matrix, so that clip
  // positions come back where they started.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // View and world take three rows; the shaders' block declares them as view_rows and world_rows
  // without a fourth.
  D3D11WriteConstantMatrix(buffers.transform, kTransformView, identity, 3);
  D3D11WriteConstantMatrix(buffers.transform, kTransformWorld, identity, 3);
  const float h = kSize / 2.0f;
  const float viewport[16] = {h, 0, 0, 0, 0, -h, 0, 0, 0, 0, 1, 0, h, h, 0, 1};
  // The projection takes clip positions to pixels, and the draw area's inverse takes them back:
  // 0.5 becomes 0.5 * 8 + 8 = 12 and then 12 / 8 - 1 = 0.5.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetProjectionMatrix(viewport), 0);
  // Mode 5 with reference -1 passes any alpha, so a missing pixel can only come from the geometry.
  Graphics_D3D11_StateCache_SetAlphaTestMode(5);
  Graphics_D3D11_StateCache_SetAlphaTestRef(-1);
  const uint8_t color[4] = {200, 100, 50, 255};
  const uint32_t packed = uint32_t{color[3]} << 24 | uint32_t{color[0]} << 16 | uint32_t{color[1]} << 8 | color[2];
  const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};
  // The byte offset of the vertex colour in each format; the position is at byte 0 in all four.
  const struct {
    int format, color_offset;
  } cases[] = {{VERTEX_NOTEX_3D, 12}, {VERTEX_3D, 12}, {VERTEX3D, 24}, {VERTEX3DSHADER, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const int stride = kBaseVertexStride[c.format];
    // Fields that the test doesn't fill, which differ from format to format, stay zero.
    std::vector<uint8_t> vertices(static_cast<size_t>(stride) * 6, 0);
    for (int v = 0; v < 6; ++v) {
      // Halved corners span clip -0.5 to 0.5, which is pixels 4 to 11 in both directions.
      const float position[3] = {corners[v][0] * 0.5f, corners[v][1] * 0.5f, 0.0f};
      std::memcpy(&vertices[v * stride], position, 12);
      std::memcpy(&vertices[v * stride + c.color_offset], &packed, 4);
    }
    const float sentinel[4] = {kSentinel[0] / 255.0f, kSentinel[1] / 255.0f, kSentinel[2] / 255.0f,
                               kSentinel[3] / 255.0f};
    D3D11Api_ClearRenderTargetView(target_view_, sentinel);
    Graphics_D3D11_StateCache_SetPixelShader(shaders.no_texture[0], 1);
    if (c.format == VERTEX3D) {
      // The standard 3D shaders (unlit) show the vertex colour; so does the base vertex shader
      // of the format with the plain pixel shader.
      Graphics_D3D11_StateCache_SetLighting(0);
      ASSERT_EQ(Graphics_D3D11_DrawFromCommonBuffer(c.format, 4, vertices.data(), 6, 1), 0);
      // Saved before the target is cleared for the second draw. As both results must be equal, the
      // pixel check after the branch covers both draws.
      const std::vector<uint8_t> standard = ReadTarget();
      D3D11Api_ClearRenderTargetView(target_view_, sentinel);
      Graphics_D3D11_StateCache_SetVertexShader(shaders.vertex[VERTEX3D], 1);
      Graphics_D3D11_StateCache_SetPixelShader(shaders.no_texture[0], 1);
      // The last argument is 0 here, where the first draw passed 1: the shaders set just above are
      // the ones meant to run.
      ASSERT_EQ(Graphics_D3D11_DrawFromCommonBuffer(c.format, 4, vertices.data(), 6, 0), 0);
      EXPECT_EQ(standard, ReadTarget());
    } else {
      ASSERT_EQ(Graphics_D3D11_DrawFromCommonBuffer(c.format, 4, vertices.data(), 6, 1), 0);
    }
    const std::vector<uint8_t> got = ReadTarget();
    ASSERT_EQ(got.size(), static_cast<size_t>(kSize * kSize * 4));
    int wrong = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // The middle 8 x 8 pixels, from 4 up to but not including 12, must show the vertex colour.
        // The rest must keep the clear colour.
        const bool inside = x >= kSize / 4 && x < 3 * kSize / 4 && y >= kSize / 4 && y < 3 * kSize / 4;
        if (std::memcmp(&got[(static_cast<size_t>(y) * kSize + x) * 4], inside ? color : kSentinel, 4) != 0) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
  // The eight-coordinate transfer shader copies the texture through its first coordinates.
  const float quad[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};
  std::vector<float> transfer;
  for (const auto& q : quad) {
    transfer.push_back(q[0]);
    transfer.push_back(q[1]);
    for (int i = 0; i < 8; ++i) {
      // Converts clip positions to texture coordinates with y flipped: (-1, 1) gives (0, 0) and
      // (1, -1) gives (1, 1). All eight pairs get the same values.
      transfer.push_back((q[0] + 1) / 2);
      transfer.push_back((1 - q[1]) / 2);
    }
  }
  D3D11_BUFFER_DESC desc{};
  desc.byte_width = static_cast<uint32_t>(transfer.size() * 4);
  desc.usage = D3D11_USAGE_DEFAULT;
  desc.bind_flags = D3D11_BIND_VERTEX_BUFFER;
  const D3D11_SUBRESOURCE_DATA initial{transfer.data(), 0, 0};
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(D3D11Api_CreateBuffer(&desc, &initial, &buffer), S_OK);
  ID3D11ShaderResourceView* const views[1] = {texture_view_};
  Graphics_D3D11_StateCache_SetPSShaderResources(0, 1, views);
  Graphics_D3D11_StateCache_SetInputLayout(shaders.transfer_layout8);
  Graphics_D3D11_StateCache_SetVertexShader(shaders.transfer_vertex8, 1);
  Graphics_D3D11_StateCache_SetPixelShader(shaders.transfer_pixel, 1);
  // Two position floats and eight coordinate pairs are 18 floats, or 72 bytes.
  Graphics_D3D11_StateCache_SetVertexBuffer(buffer, 72);
  Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  Graphics_D3D11_ApplyStateChanges();
  D3D11Api_Draw(6, 0);
  const std::vector<uint8_t> got = ReadTarget();
  ASSERT_EQ(got.size(), static_cast<size_t>(kSize * kSize * 4));
  int wrong = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (std::memcmp(&got[(static_cast<size_t>(y) * kSize + x) * 4], Texel(texel_bytes_, x, y), 4) != 0) ++wrong;
  EXPECT_EQ(wrong, 0);
  Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
  D3D11Api_ReleaseBuffer(buffer);
}

// A colour-keyed image: the kernels skip the key's pixels; the device's image holds alpha 0
// there and draws with the colour-key alpha test (reference 16).
TEST_F(PixelShaderTest, ColourKeyedImagesLeaveTheKeysPixelsAsTheKernelsDo) {
  blit_test_support::ResetKernelState();
  std::mt19937 random(16);
  auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
  const int no_values[6] = {0, 0, 0, 0, 0, 0};
  // Red and blue at 255 with green at 0, in the same 0x00RRGGBB order the image pixels are packed
  // in.
  const uint32_t key = 0x00FF00FF;
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    const int param = mode == 0 ? 255 : 160;
    std::vector<uint8_t> texels(kTexels * kTexels * 4), destination(kSize * kSize * 4);
    blit_test_support::Image src(kTexels, kTexels, 1, 0, 0, key);
    blit_test_support::Image dst(kSize, kSize, 1);
    for (int i = 0; i < kTexels * kTexels; ++i) {
      // Texels 0, 3, 6, 9, 12 and 15 carry the key, so keyed and ordinary texels lie side by side.
      const bool keyed = i % 3 == 0;
      uint8_t* p = &texels[i * 4];
      p[0] = keyed ? 255 : byte();
      p[1] = keyed ? 0 : byte();
      p[2] = keyed ? 255 : byte();
      // A random texel might hit the key colour. The kernels would then skip it while the device,
      // with alpha 255 there, would draw it, so green is moved to 1.
      if (!keyed && p[0] == 255 && p[1] == 0 && p[2] == 255) p[1] = 1;
      // The two sides mark the key differently: the device image by alpha 0, the software image by
      // the colour alone, which is why alpha is not passed to Set.
      p[3] = keyed ? 0 : 255;
      src.Set(i % kTexels, i / kTexels, uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
    for (size_t i = 0; i < destination.size(); ++i) destination[i] = i % 4 == 3 ? 255 : byte();
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const uint8_t* p = &destination[(y * kSize + x) * 4];
        dst.Set(x, y, uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
      }
    const IntRect area{0, 0, kSize, kSize};
    SetMemImgDrawArea(&area);
    SetMemImgBlendMode(mode, param);
    SetMemImgDrawBrightness(0xFFFFFF);
    // The 1 here, and the 1 passed to SetDrawBlendMode below, are 0 in the test without a key;
    // both sides must be switched together.
    MemImgDrawScaled(dst.get(), src.get(), &area, 1, nullptr);
    D3D11Api_UpdateSubresource(texture_, 0, nullptr, texels.data(), kTexels * 4, 0);
    D3D11Api_UpdateSubresource(target_, 0, nullptr, destination.data(), kSize * 4, 0);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetDrawBlendMode(mode, param, no_values, 1, 0), 0);
    Graphics_D3D11_SetAlphaTestSettings(-1, 0);
    Graphics_D3D11_SetDrawTexture(texture_, texture_view_);
    Graphics_D3D11_SetBlendTexture(nullptr, nullptr, 0, 0);
    ASSERT_EQ(Graphics_D3D11_ApplyBlendSettings(), 0);
    // The reference is 16 although -1 was passed to SetAlphaTestSettings, so the colour key
    // decides it. Keyed texels with alpha 0 fail, while the others reach the test with 160 or 255
    // and pass.
    EXPECT_EQ(GetD3D11StateCache().alpha_test_ref, 16);
    const uint8_t diffuse[4] = {255, 255, 255, static_cast<uint8_t>(param)};
    const std::vector<uint8_t> got = DrawQuad(1, diffuse, nullptr);
    ASSERT_EQ(got.size(), destination.size());
    int wrong = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const uint32_t soft = dst.Get(x, y);
        const uint8_t want[3] = {static_cast<uint8_t>(soft >> 16), static_cast<uint8_t>(soft >> 8),
                                 static_cast<uint8_t>(soft)};
        const uint8_t* have = &got[(static_cast<size_t>(y) * kSize + x) * 4];
        // Mode 0 must match exactly, as parameter and brightness are full. Mode 1 allows two steps
        // for truncation, and mode 2 four for the packed addition.
        const int tolerance = mode == 0 ? 0 : mode == 1 ? 2 : 4;
        for (int c = 0; c < 3; ++c)
          if (std::abs(int{have[c]} - int{want[c]}) > tolerance && ++wrong <= 3)
            ADD_FAILURE() << "at " << x << "," << y << " channel " << c << ": " << int{have[c]} << " not "
                          << int{want[c]};
      }
    EXPECT_EQ(wrong, 0);
  }
}

// The text of a uniform block as the packs' shaders declare it.
std::string BlockOf(const D3D11ShaderSlot& slot, const std::string& name) {
  // The slot's code is read as shader text with an explicit size, so it need not end in a null
  // character.
  const std::string code(reinterpret_cast<const char*>(slot.code), slot.size);
  const size_t start = code.find("layout(std140) uniform " + name + " {");
  const size_t end = code.find("};", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  // Three characters from `end` take in the closing "};" and the one after it, normally the line
  // break, so that two blocks can be joined. An empty result means the block was not found.
  return code.substr(start, end + 3 - start);
}

// Checks that the byte offsets used on the CPU side agree with the std140 layout of the shaders'
// own block text. Random values go into the constant copies, a shader writes each field to a
// pixel, and the pixels are compared with the memory.
TEST_F(PixelShaderTest, UniformBlocksReadEachFieldAtItsByteOffset) {
  // The packs' pixel and transform blocks, read by a shader that writes every field it
  // declares into a float target, one field per pixel.
  const D3D11ShaderPacks& packs = GetD3D11ShaderPacks();
  const std::string pixel_block = BlockOf(packs.base[7], "PixelConstants");
  const std::string transform_block = BlockOf(packs.base[0], "TransformConstants");
  ASSERT_FALSE(pixel_block.empty());
  ASSERT_FALSE(transform_block.empty());
  // Fields 0 to 23 go to pixel i = x + 16 * y, filling row 0 and half of row 1. The literal 16
  // must equal kSize, as the readback splits i by kSize. Slot 5 in the header is where the
  // transform buffer is bound below.
  const std::string code =
      "//!stage pixel\n//!cbuffer 1 PixelConstants\n//!cbuffer 5 TransformConstants\n#version 330 core\n" +
      pixel_block + transform_block +
      "layout(location = 0) out vec4 target0;\n"
      "void main() {\n"
      "  int i = int(gl_FragCoord.x) + 16 * int(gl_FragCoord.y);\n"
      "  vec4 v = vec4(0.0);\n"
      "  if (i == 0) v = factor_color;\n"
      "  else if (i == 1) v = vec4(multiply_alpha, alpha_ref, float(alpha_mode), float(pixel_mode));\n"
      "  else if (i == 2) v = vec4(texture_color, texture_alpha);\n"
      "  else if (i == 3) v = add_color;\n"
      "  else if (i >= 4 && i < 8) v = draw_area[i - 4];\n"
      "  else if (i >= 8 && i < 12) v = projection[i - 8];\n"
      "  else if (i >= 12 && i < 15) v = view_rows[i - 12];\n"
      "  else if (i >= 15 && i < 18) v = world_rows[i - 15];\n"
      "  else if (i == 18) v = model_float;\n"
      "  else if (i == 19) v = vec4(use_vertex_diffuse, use_vertex_specular, specular_enable, 0.0);\n"
      "  else if (i >= 20 && i < 24) v = inverse_draw_area[i - 20];\n"
      "  target0 = v;\n"
      "}\n";
  ID3D11PixelShader* shader = nullptr;
  ASSERT_EQ(D3D11Api_CreatePixelShader(code.data(), code.size(), &shader), S_OK);
  // A float target keeps the values unrounded and unclamped, which an 8-bit one would not.
  ID3D11Texture2D* floats = MakeTexture(kSize, DXGI_FORMAT_R32G32B32A32_FLOAT, true, nullptr);
  ID3D11RenderTargetView* floats_view = nullptr;
  ASSERT_EQ(D3D11Api_CreateRenderTargetView(floats, nullptr, &floats_view), S_OK);
  ASSERT_EQ(Graphics_D3D11_SetRenderTargetSlot(floats, floats_view, 0), 0);
  // Every byte of both copies gets a value of its own.
  D3D11CommonConstantBuffers& buffers = GetD3D11ConstantBuffers();
  std::mt19937 random(107);
  // Fills the records four bytes at a time with multiples of 1/8 from 0.125 to 125. Floats hold
  // these exactly, so the final comparison can demand equality.
  for (D3D11ConstantBuffer* record : {buffers.pixel, buffers.transform})
    for (int offset = 0; offset < record->size; offset += 4)
      D3D11WriteConstantFloat(record, offset, std::ldexp(static_cast<float>(1 + random() % 1000), -3));
  // The shader reads these two fields as integers, so they replace the random float bits with
  // small values that survive the conversion to float.
  D3D11WriteConstantInt(buffers.pixel, kPixelAlphaMode, 7);
  D3D11WriteConstantInt(buffers.pixel, kPixelModeSwitch, 1);
  // The vertex shader reads the draw area from the same copy: a viewport matrix of the target.
  const float h = kSize / 2.0f;
  const float viewport[16] = {h, 0, 0, 0, 0, -h, 0, 0, 0, 0, 1, 0, h, h, 0, 1};
  // Has to follow the random fill, which also overwrote the draw area and its inverse; without
  // valid matrices the quad would not land on the target.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDrawAreaMatrix(viewport), 0);
  ID3D11Buffer* const transform[1] = {buffers.transform->buffer};
  // The drawing code uses the transform block in the vertex stage; this test's pixel shader reads
  // it too, so it is bound to the pixel stage at the slot its header names.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSConstantBuffers(5, 1, transform), 0);
  const uint8_t white[4] = {255, 255, 255, 255};
  // The quad goes to the float target bound above. The bytes returned are those of target_, which
  // was only cleared, so they are dropped.
  DrawQuad(0, white, shader);

  // ReadTarget reads target_ with four bytes per pixel, so the float target needs its own staging
  // copy.
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Api_Texture2DGetDesc(floats, &desc);
  desc.usage = D3D11_USAGE_STAGING;
  desc.bind_flags = 0;
  desc.cpu_access_flags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  ASSERT_EQ(D3D11Api_CreateTexture2D(&desc, nullptr, &staging), S_OK);
  D3D11Api_CopyResource(staging, floats);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(D3D11Api_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  std::vector<float> read(24 * 4);
  for (int i = 0; i < 24; ++i) {
    const int row = i / kSize, column = i % kSize;
    // Each pixel is four floats, 16 bytes. Field 18 is row 1, column 2, at row_pitch + 32.
    std::memcpy(&read[i * 4], static_cast<const uint8_t*>(mapped.data) + row * mapped.row_pitch + column * 16, 16);
  }
  D3D11Api_UnmapAsync(staging, 0, 0);
  // Reads the CPU copy of a record through memcpy, since the offset is into raw bytes.
  auto at = [](const D3D11ConstantBuffer* record, int offset) {
    float v;
    std::memcpy(&v, record->memory + offset, 4);
    return v;
  };
  // The integer fields are converted by value, as float() does in the shader: a stored 7 compares
  // as 7.0.
  auto int_at = [](const D3D11ConstantBuffer* record, int offset) {
    int32_t v;
    std::memcpy(&v, record->memory + offset, 4);
    return static_cast<float>(v);
  };
  // (pixel, component) -> (record, byte offset), from the offsets the back end writes.
  const D3D11ConstantBuffer* p = buffers.pixel;
  const D3D11ConstantBuffer* t = buffers.transform;
  // Only fields 0 to 3 are listed. The remaining rows start as zero and are filled in through the
  // writable copy below.
  const float expected[24][4] = {
      {at(p, 0), at(p, 4), at(p, 8), at(p, 12)},
      {at(p, kPixelMultiplyAlpha), at(p, kPixelAlphaRef), int_at(p, kPixelAlphaMode), int_at(p, kPixelModeSwitch)},
      {at(p, kPixelTextureColor), at(p, kPixelTextureColor + 4), at(p, kPixelTextureColor + 8), at(p, kPixelTextureAlpha)},
      {at(p, kPixelAddColor), at(p, kPixelAddColor + 4), at(p, kPixelAddColor + 8), at(p, kPixelAddColor + 12)},
  };
  float whole[24][4];
  std::memcpy(whole, expected, sizeof expected);
  // The matrices: column j of the shader's matrix is the 16 bytes at offset + 16 j.
  for (int row = 4; row < 18; ++row) {
    // For example, row 13 is the second view row, at kTransformView + 16.
    const int offset = row < 8    ? kTransformDrawArea + (row - 4) * 16
                       : row < 12 ? kTransformProjection + (row - 8) * 16
                       : row < 15 ? kTransformView + (row - 12) * 16
                                  : kTransformWorld + (row - 15) * 16;
    for (int c = 0; c < 4; ++c) whole[row][c] = at(t, offset + 4 * c);
  }
  for (int c = 0; c < 4; ++c) whole[18][c] = at(t, kTransformModelFloat + 4 * c);
  whole[19][0] = at(t, kTransformUseDiffuse);
  whole[19][1] = at(t, kTransformUseSpecular);
  whole[19][2] = at(t, kTransformSpecular);
  whole[19][3] = 0.0f;
  for (int row = 20; row < 24; ++row)
    for (int c = 0; c < 4; ++c) whole[row][c] = at(t, kTransformInverseDrawArea + (row - 20) * 16 + 4 * c);
  // The setter stored the viewport's inverse beside it (column j of the shader's matrix is
  // column j of the inverse): x / h - 1 and 1 - y / h, exact for this h.
  const float inverse_rows[4][4] = {{1 / h, 0, 0, -1}, {0, -1 / h, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // Checks the stored inverse against known numbers as well as against the shader's reading. With
  // h = 8 the scale is 1 / 8. The -1 and 1 stand in the fourth column, whereas the viewport has
  // its translation in the last row, so the stored form is transposed.
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(whole[20 + row][c], inverse_rows[row][c]) << "inverse row " << row << " " << c;
  for (int i = 0; i < 24; ++i)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(read[i * 4 + c], whole[i][c]) << "field " << i << " component " << c;

  // The borrowed buffer leaves pixel slot 5 and the ordinary target is bound again before the
  // float target and its view are released.
  ID3D11Buffer* const none[1] = {nullptr};
  Graphics_D3D11_StateCache_SetPSConstantBuffers(5, 1, none);
  Graphics_D3D11_SetRenderTargetSlot(target_, target_view_, 0);
  D3D11Api_ReleaseTexture2D(staging);
  D3D11Api_ReleaseRenderTargetView(floats_view);
  D3D11Api_ReleaseTexture2D(floats);
  Graphics_D3D11_StateCache_SetPixelShader(nullptr, 0);
  D3D11Api_ReleasePixelShader(shader);
}

}  // namespace
}  // namespace d3d11_test
