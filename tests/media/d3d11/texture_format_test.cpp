// Graph textures in the formats of the device's table, over Mesa's software rasteriser: each
// case makes a graph of a channel layout, sends a known picture into it and reads the texture
// back, comparing every texel with the value the picture gives in that format; mip levels are
// compared with a plain model of the halving; block-compressed images go in unchanged or
// decoded as the context allows; float draw targets read back as GetPixel's clamped levels.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_texture_formats.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_restore.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/d3d11/d3d11_shadow_map_fixture.h"
#include "tests/support/float_graph_pictures.h"

namespace d3d11_test {
namespace texture_format {

using namespace ZiDiv;
using namespace platform::d3d11;

constexpr int kScreenWidth = 64, kScreenHeight = 48;

uint32_t Pixel(int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>((x * 37 + y * 3) & 0xFF) << 16 |
         static_cast<uint32_t>((x * 5 + y * 41) & 0xFF) << 8 | static_cast<uint32_t>((x * 13 ^ y * 7) & 0xFF);
}

BASEIMAGE Picture(int width, int height) {
  BASEIMAGE image{};
  CreateBaseImageXRGB8(width, height, &image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = Pixel(x, y);
      SetBaseImagePixel(&image, x, y, static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                        static_cast<int>(c & 0xFF), 255);
    }
  return image;
}

// The texture's DXGI format.
int TextureFormatOf(int graph) {
  const auto* o = static_cast<D3D11TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
  D3D11_TEXTURE2D_DESC desc{};
  o->texture->GetDesc(&desc);
  return desc.format;
}

class TextureFormatTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(kScreenWidth, kScreenHeight);
    ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  }
};

// Channel layouts of the table: each texel's channels are the picture's red, green, blue and
// alpha in that order, as many as the format has, 8-bit values widened to 16 bits by 257 and
// floats as the value / 255.
TEST_F(TextureFormatTest, ChannelFormatsHoldThePictureInTheirOwnLayout) {
  struct Case {
    const char* name;
    int channels, bits, is_float;
    int expected;  // DXGI format
  } cases[] = {
      {"four 16-bit integers", 4, 16, 0, DXGI_FORMAT_R16G16B16A16_UNORM},
      {"four half floats", 4, 16, 1, DXGI_FORMAT_R16G16B16A16_FLOAT},
      {"four floats", 4, 32, 1, DXGI_FORMAT_R32G32B32A32_FLOAT},
      {"one 8-bit integer", 1, 8, 0, DXGI_FORMAT_R8_UNORM},
      {"one 16-bit integer", 1, 16, 0, DXGI_FORMAT_R16_UNORM},
      {"one half float", 1, 16, 1, DXGI_FORMAT_R16_FLOAT},
      {"one float", 1, 32, 1, DXGI_FORMAT_R32_FLOAT},
      {"two 8-bit integers", 2, 8, 0, DXGI_FORMAT_R8G8_UNORM},
      {"two 16-bit integers", 2, 16, 0, DXGI_FORMAT_R16G16_UNORM},
      {"two half floats", 2, 16, 1, DXGI_FORMAT_R16G16_FLOAT},
      {"two floats", 2, 32, 1, DXGI_FORMAT_R32G32_FLOAT},
  };
  constexpr int kW = 13, kH = 9;
  BASEIMAGE picture = Picture(kW, kH);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphCreateSettings settings;
    InitGraphCreateSettings(&settings);
    settings.channel_count = c.channels;
    settings.channel_bits = c.bits;
    settings.float_channels = c.is_float;
    const int graph = MakeGraphFromSettings(&settings, kW, kH, 0, 0, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(TextureFormatOf(graph), c.expected);
    const IntRect whole{0, 0, kW, kH};
    ASSERT_EQ(BltBaseImageToGraphRect(&whole, 0, 0, graph, &picture, nullptr, 0, 0, 0), 0);
    BASEIMAGE view{};
    ASSERT_EQ(Graphics_D3D11_LockGraphLevel(GetGraphData(graph), 0, &whole, &view), 0);
    const int channel_bytes = c.bits / 8;
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t p = Pixel(x, y);
        const int source[4] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                               static_cast<int>(p & 0xFF), 255};
        const uint8_t* at = static_cast<const uint8_t*>(view.pixels) + static_cast<size_t>(y) * view.pitch +
                            static_cast<size_t>(x) * c.channels * channel_bytes;
        for (int k = 0; k < c.channels; ++k) {
          double got = 0, expected = 0, tolerance = 0;
          if (c.is_float) {
            if (c.bits == 16) {
              uint16_t h;
              std::memcpy(&h, at + k * 2, 2);
              got = HalfFloatToFloat(h);
              tolerance = 1.0 / 1024;
            } else {
              float f;
              std::memcpy(&f, at + k * 4, 4);
              got = f;
              tolerance = 1e-6;
            }
            expected = source[k] / 255.0;
          } else if (c.bits == 16) {
            uint16_t v;
            std::memcpy(&v, at + k * 2, 2);
            got = v;
            expected = source[k] * 257;
          } else {
            got = at[k];
            expected = source[k];
          }
          if (std::fabs(got - expected) > tolerance && ++wrong <= 3)
            ADD_FAILURE() << x << "," << y << " channel " << k << ": " << got << " not " << expected;
        }
      }
    EXPECT_EQ(wrong, 0);
    Graphics_D3D11_UnlockDrawTarget();
    ReleaseGraphHandle(graph);
  }
  ReleaseBaseImage(&picture);
}

// A float graph holds its picture's floats as they are, below 0 and above 1 included: read back
// from its texture of 32-bit floats, every texel equals the picture's (tolerance 0). The noise
// graph holds the noise picture; a 5 x 3 picture goes into a texture of 8 x 4 too (powers of
// two), whose column 5 and row 3 repeat the picture's last column and row. A blend graph holds
// each pixel's red as its alpha, every channel clamped to 0..1, exactly; with an alpha image
// the alpha is the image's red / 255.
TEST_F(TextureFormatTest, AFloatGraphHoldsItsPicturesFloatsBelowZeroAndAboveOne) {
  struct Case {
    testsupport::FloatPicture picture;
    bool noise_graph;
    int texture_width, texture_height;
    int blend_graph = 0;
    bool alpha_image = false;
  } cases[] = {
      {testsupport::NoisePicture(), true, 4, 4},
      {testsupport::OddFloatPicture(), false, 5, 3},
      {testsupport::OddFloatPicture(), false, 8, 4},
      {testsupport::OddFloatPicture(), false, 5, 3, 1},
      {testsupport::OddFloatPicture(), false, 5, 3, 0, true},
  };
  GraphicsSystemState& system = GetGraphicsSystemState();
  const int kept_required = system.power_of_two_required, kept_conditional = system.non_power_of_two_conditional;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture.name + (c.blend_graph != 0 ? " in a blend graph" : "") + (c.alpha_image ? " with an alpha image" : "") + ", texture " +
                 std::to_string(c.texture_width) + " x " + std::to_string(c.texture_height));
    const bool power_of_two = c.texture_width != c.picture.width;
    system.power_of_two_required = power_of_two ? 1 : kept_required;
    system.non_power_of_two_conditional = power_of_two ? 0 : kept_conditional;
    BASEIMAGE alpha = testsupport::AlphaImageFor(c.picture);
    const int graph = c.noise_graph ? GetNoiseGraph4x4() : testsupport::MakeFloatGraph(c.picture, c.blend_graph, c.alpha_image ? &alpha : nullptr);
    ReleaseBaseImage(&alpha);
    ASSERT_GE(graph, 0);
    GraphOrigImage* image = GetGraphData(graph)->image;
    ASSERT_EQ(image->piece_count, 1);
    ASSERT_EQ(image->pieces[0].texture_width, c.texture_width);
    ASSERT_EQ(image->pieces[0].texture_height, c.texture_height);
    ASSERT_EQ(TextureFormatOf(graph), DXGI_FORMAT_R32G32B32A32_FLOAT);
    const auto* o = static_cast<D3D11TextureObjects*>(image->pieces[0].objects);
    UINT pitch = 0;
    const std::vector<uint8_t> bytes = ReadTexture(o->texture, &pitch);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(testsupport::CountTexelsOffThePicture(c.alpha_image     ? testsupport::WithAlphaImage(c.picture)
                                                    : c.blend_graph != 0 ? testsupport::AlphaFromRed(c.picture)
                                                                         : c.picture, bytes.data(), pitch, c.texture_width, c.texture_height),
              0);
    if (!c.noise_graph) ReleaseGraphHandle(graph);
  }
  system.power_of_two_required = kept_required;
  system.non_power_of_two_conditional = kept_conditional;
}

// After a device loss a float graph holds its picture's floats again, exactly: a graph loaded
// from a 5 x 3 picture is refilled from it, and the noise graph (deleted with the old device)
// is made anew with the noise picture.
TEST_F(TextureFormatTest, AFloatGraphComesBackFromADeviceLossWithItsFloats) {
  const testsupport::FloatPicture odd = testsupport::OddFloatPicture(), noise = testsupport::NoisePicture();
  const int loaded = testsupport::LoadFloatGraphWithSource(odd);
  ASSERT_GE(loaded, 0);
  ASSERT_GE(GetNoiseGraph4x4(), 0);
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
  for (const auto& [picture, graph] : {std::pair{&odd, loaded}, std::pair{&noise, GetNoiseGraph4x4()}}) {
    SCOPED_TRACE(picture->name);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(TextureFormatOf(graph), DXGI_FORMAT_R32G32B32A32_FLOAT);
    const GraphTexturePiece& piece = GetGraphData(graph)->image->pieces[0];
    UINT pitch = 0;
    const std::vector<uint8_t> bytes = ReadTexture(static_cast<D3D11TextureObjects*>(piece.objects)->texture, &pitch);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(testsupport::CountTexelsOffThePicture(*picture, bytes.data(), pitch, piece.texture_width,
                                                    piece.texture_height),
              0);
  }
  ReleaseGraphHandle(loaded);
}

// A graph of channels wider than 8 bits holds a picture of its own layout byte for byte: every
// layout of 16-bit integers, half floats and floats with one, two and four channels, a 9 x 3
// picture in a texture of its own size, in one of 16 x 4 (powers of two: column 9 and row 3
// repeat the last column and row) and cut into pieces of at most 4 x 4 (4, 4 and 1 wide, each 4
// high with the last row repeated).
TEST_F(TextureFormatTest, AWideChannelGraphHoldsAPictureOfItsLayoutByteForByteInEveryPiece) {
  struct Arrangement {
    const char* name;
    bool power_of_two;
    int max_texture, pieces;
  } arrangements[] = {{"its own size", false, 0, 1}, {"powers of two", true, 0, 1}, {"pieces of 4", true, 4, 3}};
  GraphicsSystemState& system = GetGraphicsSystemState();
  const int kept_required = system.power_of_two_required, kept_conditional = system.non_power_of_two_conditional;
  for (const testsupport::ChannelPicture& picture : testsupport::WideChannelPictures(9, 3))
    for (const Arrangement& a : arrangements) {
      SCOPED_TRACE(std::string(picture.name) + ", " + a.name);
      system.power_of_two_required = a.power_of_two ? 1 : kept_required;
      system.non_power_of_two_conditional = a.power_of_two ? 0 : kept_conditional;
      const int graph = testsupport::MakeChannelGraph(picture, a.max_texture);
      ASSERT_GE(graph, 0);
      const GraphOrigImage* image = GetGraphData(graph)->image;
      ASSERT_EQ(image->texture_format, picture.texture_format);
      ASSERT_EQ(image->piece_count, a.pieces);
      for (int i = 0; i < image->piece_count; ++i) {
        const GraphTexturePiece& piece = image->pieces[i];
        SCOPED_TRACE("piece " + std::to_string(i));
        UINT pitch = 0;
        const std::vector<uint8_t> bytes = ReadTexture(static_cast<D3D11TextureObjects*>(piece.objects)->texture, &pitch);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(testsupport::CountTexelsOffThePictureBytes(picture.bytes.data(), picture.width, picture.Bytes(),
                                                             piece.x, piece.y, piece.used_width, piece.used_height,
                                                             bytes.data(), pitch, piece.texture_width,
                                                             piece.texture_height),
                  0);
      }
      ReleaseGraphHandle(graph);
    }
  system.power_of_two_required = kept_required;
  system.non_power_of_two_conditional = kept_conditional;
}

// A graph with mip maps keeps halvings of the picture in its levels: level 2 of 256 x 256
// reads back as 64 x 64, each texel the two-step average (rounding down) of its 4 x 4 block.
TEST_F(TextureFormatTest, MipLevelsHoldTheHalvedPicture) {
  constexpr int kSize = 256;
  BASEIMAGE picture = Picture(kSize, kSize);
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.mip_levels = -1;
  const int graph = MakeGraphFromSettings(&settings, kSize, kSize, 0, 0, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(GetGraphData(graph)->image->mip_count, 9);
  const IntRect whole{0, 0, kSize, kSize};
  ASSERT_EQ(BltBaseImageToGraphRect(&whole, 0, 0, graph, &picture, nullptr, 0, 0, 0), 0);
  ReleaseBaseImage(&picture);
  // The model: two halvings of the picture, channel by channel.
  std::vector<uint32_t> level(static_cast<size_t>(kSize) * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) level[static_cast<size_t>(y) * kSize + x] = Pixel(x, y);
  int size = kSize;
  for (int step = 0; step < 2; ++step) {
    const int half = size / 2;
    std::vector<uint32_t> next(static_cast<size_t>(half) * half);
    for (int y = 0; y < half; ++y)
      for (int x = 0; x < half; ++x) {
        uint32_t out = 0;
        for (int shift : {0, 8, 16, 24}) {
          int sum = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
              sum += static_cast<int>((level[static_cast<size_t>(2 * y + dy) * size + 2 * x + dx] >> shift) & 0xFF);
          out |= static_cast<uint32_t>(sum / 4) << shift;
        }
        next[static_cast<size_t>(y) * half + x] = out;
      }
    level = next;
    size = half;
  }
  BASEIMAGE view{};
  ASSERT_EQ(Graphics_D3D11_LockGraphLevel(GetGraphData(graph), 2, nullptr, &view), 0);
  EXPECT_EQ(view.width, 64);
  EXPECT_EQ(view.height, 64);
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t got = GetBaseImagePixelARGB(&view, x, y) & 0xFFFFFF;
      const uint32_t expected = level[static_cast<size_t>(y) * 64 + x] & 0xFFFFFF;
      if (got != expected && ++wrong <= 3) ADD_FAILURE() << x << "," << y << std::hex << ": " << got << " not " << expected;
    }
  EXPECT_EQ(wrong, 0);
  Graphics_D3D11_UnlockDrawTarget();
  // A level below the last is refused.
  EXPECT_EQ(Graphics_D3D11_LockGraphLevel(GetGraphData(graph), 9, nullptr, &view), -1);
}

// A DXT1 image of solid red blocks: with the block format on the context it is uploaded
// unchanged into a block texture, else decoded; drawn either way it shows red. A transfer of
// a part of the image into a block texture is refused, not reported as done.
TEST_F(TextureFormatTest, BlockCompressedImagesGoInUnchangedOrDecoded) {
  // Four 8-byte blocks of 8 x 8 pixels: colour 0 pure red in 5-6-5, colour 1 blue, every
  // index 0.
  std::vector<uint8_t> blocks;
  for (int i = 0; i < 4; ++i) {
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    blocks.insert(blocks.end(), block, block + 8);
  }
  BASEIMAGE image{};
  image.color_format.format_code = kColorFormatDxt1;
  image.color_format.color_bits = 4;
  image.width = 8;
  image.height = 8;
  image.pixels = blocks.data();
  image.mip_count = 1;
  const int graph = MakeGraphFromBaseImage(&image);
  ASSERT_GE(graph, 0);
  const bool blocks_kept = TextureFormatOf(graph) == DXGI_FORMAT_BC1_UNORM;
  EXPECT_EQ(blocks_kept, GetD3D11Formats().texture[12] == DXGI_FORMAT_BC1_UNORM);
  SetBackgroundColor(0, 0, 0, 0);
  ClearDrawTarget();
  ASSERT_EQ(DrawGraphAt(20, 10, graph, 0), 0);
  for (const auto& [x, y] : {std::pair{20, 10}, {27, 17}, {23, 14}})
    EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(x, y)), 0xFFFF0000u) << x << "," << y;
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(28, 10)), 0xFF000000u);
  if (blocks_kept) {
    const IntRect part{4, 0, 8, 8};
    EXPECT_EQ(BltBaseImageToGraphRect(&part, 4, 0, graph, &image, nullptr, 0, 0, 0), -1);
    BASEIMAGE plain = Picture(8, 8);
    const IntRect whole{0, 0, 8, 8};
    EXPECT_EQ(BltBaseImageToGraphRect(&whole, 0, 0, graph, &plain, nullptr, 0, 0, 0), -1);
    ReleaseBaseImage(&plain);
  }
  ReleaseGraphHandle(graph);
}

// A DXT1 picture wider than the largest texture (16384) lies in two pieces, each holding the
// picture's blocks under it in the block format (or decoded where the context lacks it): drawn,
// the columns on both sides of the cut show their own blocks' colours. The second case's width and
// height end inside a block. Each block has its own colour 0 and every index 0; a 5-6-5 colour
// widens to 8 bits by repeating its top bits, within 1 of what the device's decoder gives.
TEST_F(TextureFormatTest, ADxtPictureWiderThanTheLargestTextureIsCutIntoPieces) {
  const auto block_colour = [](int bx, int by) {
    return static_cast<uint16_t>(((bx * 7 + by * 5) & 31) << 11 | ((bx * 13 + by * 29) & 63) << 5 | ((bx * 3 ^ by) & 31));
  };
  const auto widened = [](uint16_t c) {
    const uint32_t r = c >> 11, g = c >> 5 & 63, b = c & 31;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
  };
  for (const auto& [w, h] : {std::pair{16388, 4}, std::pair{16390, 6}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const int across = (w + 3) / 4, down = (h + 3) / 4;
    std::vector<uint8_t> blocks;
    for (int by = 0; by < down; ++by)
      for (int bx = 0; bx < across; ++bx) {
        const uint16_t c = block_colour(bx, by);
        const uint8_t block[8] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8), 0, 0, 0, 0, 0, 0};
        blocks.insert(blocks.end(), block, block + 8);
      }
    BASEIMAGE image{};
    image.color_format.format_code = kColorFormatDxt1;
    image.color_format.color_bits = 4;
    image.width = w;
    image.height = h;
    image.pixels = blocks.data();
    image.mip_count = 1;
    const int graph = MakeGraphFromBaseImage(&image);
    ASSERT_GT(graph, 0);
    const GraphOrigImage* orig = GetGraphData(graph)->image;
    ASSERT_EQ(orig->piece_count, 2);
    EXPECT_EQ(orig->pieces[0].texture_width, 16384);
    EXPECT_EQ(orig->pieces[1].x, 16384);
    const bool blocks_kept = GetD3D11Formats().texture[12] == DXGI_FORMAT_BC1_UNORM;
    for (int i = 0; i < 2; ++i) {
      D3D11_TEXTURE2D_DESC desc{};
      static_cast<D3D11TextureObjects*>(orig->pieces[i].objects)->texture->GetDesc(&desc);
      EXPECT_EQ(desc.format == DXGI_FORMAT_BC1_UNORM, blocks_kept) << "piece " << i;
    }
    // The first ten columns, then the last ten (across the cut at 16384).
    for (const int first : {0, w - 10}) {
      SetBackgroundColor(0, 0, 0, 0);
      ClearDrawTarget();
      ASSERT_EQ(DrawGraphAt(-first, 0, graph, 0), 0);
      int wrong = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < 10; ++x) {
          const int column = first + x;
          const uint32_t expected = widened(block_colour(column / 4, y / 4));
          const uint32_t shown = static_cast<uint32_t>(GetDrawScreenPixel(x, y)) & 0xFFFFFF;
          bool near = true;
          for (int shift : {16, 8, 0})
            near = near && std::abs(static_cast<int>(shown >> shift & 0xFF) - static_cast<int>(expected >> shift & 0xFF)) <= 1;
          if (!near && ++wrong <= 4)
            ADD_FAILURE() << "column " << column << ", row " << y << std::hex << ": " << shown << " not " << expected;
        }
      EXPECT_EQ(wrong, 0);
    }
    ReleaseGraphHandle(graph);
  }
}

// A pixel of a float draw target comes back as levels clamped to 0..255 with alpha 0xFF: 1.5
// as 255, a negative value as 0.
TEST_F(TextureFormatTest, APixelOfAFloatTargetReadsBackClamped) {
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  settings.drawable_float = 1;
  settings.drawable_channel_count = 4;
  settings.channel_bits = 32;
  const int graph = MakeGraphFromSettings(&settings, 8, 8, 0, 0, 0);
  ASSERT_GE(graph, 0);
  const int format = TextureFormatOf(graph);
  ASSERT_TRUE(format == DXGI_FORMAT_R16G16B16A16_FLOAT || format == DXGI_FORMAT_R32G32B32A32_FLOAT) << format;
  const auto* o = static_cast<D3D11TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
  const float value[4] = {1.5f, 0.5f, -0.25f, 1.0f};
  std::vector<uint8_t> texels;
  for (int i = 0; i < 64; ++i) {
    for (float v : value) {
      if (format == DXGI_FORMAT_R32G32B32A32_FLOAT) {
        texels.insert(texels.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
      } else {
        // Half floats of the four values.
        const uint16_t h = v == 1.5f ? 0x3E00 : v == 0.5f ? 0x3800 : v == 1.0f ? 0x3C00 : 0xB400;
        texels.push_back(static_cast<uint8_t>(h & 0xFF));
        texels.push_back(static_cast<uint8_t>(h >> 8));
      }
    }
  }
  D3D11Api_UpdateSubresource(o->texture, 0, nullptr, texels.data(), static_cast<uint32_t>(texels.size() / 8), 0);
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(3, 4)), 0xFFFF7F00u);
}

}  // namespace texture_format
}  // namespace d3d11_test
