#pragma once
// The draw-path scenes every device back end is held to: each is drawn through the public
// draw calls on a 96 x 64 screen, once in software and once on the device, and the two
// pictures must agree within the scene's tolerance. The scenes draw a 20 x 12 graph of the
// texel pattern below (textures at most `max_texture` wide, 0 for the device's limit).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/support/image_fixtures.h"

namespace testsupport {

inline constexpr int kDrawSceneWidth = 96, kDrawSceneHeight = 64;
inline constexpr int kSceneGraphWidth = 20, kSceneGraphHeight = 12;

// A picture that shows where each texel lands: no two neighbours alike, the key colour
// (0xFF00FF) in a few places.
inline uint32_t SceneTexel(int x, int y) {
  if ((x + 2 * y) % 7 == 3) return 0xFF00FF;
  return static_cast<uint32_t>((x * 23 + y * 5) & 0xFF) << 16 | static_cast<uint32_t>((x * 7 + y * 29) & 0xFF) << 8 |
         static_cast<uint32_t>((x * 11 ^ y * 13) & 0xFF);
}

// Fills every pixel of an opaque base image with `colour(x, y)` (0xRRGGBB).
inline void FillOpaqueBaseImage(ZiDiv::BASEIMAGE* image, uint32_t (*colour)(int, int)) {
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const uint32_t c = colour(x, y);
      ZiDiv::SetBaseImagePixel(image, x, y, static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF),
                               static_cast<int>(c & 0xFF), 255);
    }
}

// How a scene's device picture may differ from the software one.
enum class SceneMatch {
  kExact,      // every pixel the same
  kNeighbour,  // each pixel equals the software pixel there or at one of its eight neighbours
  kOneStep,    // one weighting of a channel: each channel within 1
  kRamp,       // a weight from two formulas of the same ramp: each channel within 3
  kNeighbourOneStep,  // each pixel within 1 of the software pixel there or at a neighbour
};

// The channel steps a scene's match allows.
inline int SceneMatchSteps(SceneMatch m) {
  return m == SceneMatch::kOneStep || m == SceneMatch::kNeighbourOneStep ? 1 : m == SceneMatch::kRamp ? 3 : 0;
}
// Whether a scene's match also takes a neighbouring software pixel.
inline bool SceneMatchNeighbours(SceneMatch m) {
  return m == SceneMatch::kNeighbour || m == SceneMatch::kNeighbourOneStep;
}

struct DrawScene {
  const char* name;
  int max_texture;
  SceneMatch match;
  std::function<void(int graph)> draw;
};

// -0.5 when graphics draw on a device that needs the half-pixel offset, else 0.
inline float HalfPixelOffset() {
  return ZiDiv::IsHardwareImageMode() != 0 && ZiDiv::GetNoHalfPixelOffset() == 0 ? -0.5f : 0.0f;
}

// Graphs at a position, stretched, turned, on quads and through the quad batch; boxes, lines,
// circles, ovals and triangles; the draw colour and the blends.
inline std::vector<DrawScene> DrawPathScenes() {
  using namespace ZiDiv;
  constexpr int kW = kDrawSceneWidth, kH = kDrawSceneHeight;
  return {
      {"plain at an int position", 0, SceneMatch::kExact, [](int g) { DrawGraphAt(10, 20, g, 0); }},
      {"colour key kept by a transparent draw", 0, SceneMatch::kExact, [](int g) { DrawGraphAt(30, 5, g, 1); }},
      {"clipped at the left and top", 0, SceneMatch::kExact, [](int g) { DrawGraphAt(-7, -5, g, 0); }},
      {"clipped at the right and bottom", 0, SceneMatch::kExact, [](int g) { DrawGraphAt(kW - 9, kH - 4, g, 1); }},
      {"clipped by the draw area", 0, SceneMatch::kExact,
       [](int g) {
         SetDrawAreaRect(12, 22, 25, 28);
         DrawGraphAt(10, 20, g, 0);
       }},
      {"over several texture pieces", 8, SceneMatch::kExact, [](int g) { DrawGraphAt(3, 3, g, 0); }},
      {"several pieces clipped", 8, SceneMatch::kExact, [](int g) { DrawGraphAt(-5, 58, g, 1); }},
      {"stretched twice", 0, SceneMatch::kExact, [](int g) { DrawGraphStretched(5, 6, 45, 30, g, 0); }},
      {"stretched over pieces", 8, SceneMatch::kExact, [](int g) { DrawGraphStretched(50, 30, 90, 54, g, 1); }},
      {"mirrored", 0, SceneMatch::kExact, [](int g) { DrawGraphStretched(60, 10, 40, 22, g, 0); }},
      {"stretched and clipped", 0, SceneMatch::kExact, [](int g) { DrawGraphStretched(-10, -6, 30, 18, g, 0); }},
      {"quarter turn about an int centre", 0, SceneMatch::kNeighbour,
       [](int g) { DrawGraphRotatedTurnF(40.0f, 30.0f, 1.0, 3.14159265358979 / 2, g, 0, 0, 0); }},
      {"half turn, doubled", 0, SceneMatch::kNeighbour,
       [](int g) { DrawGraphRotatedTurnF(48.0f, 32.0f, 2.0, 3.14159265358979, g, 1, 0, 0); }},
      {"a fast quarter turn", 0, SceneMatch::kNeighbour,
       [](int g) { DrawGraphRotatedTurnFastF(40.0f, 30.0f, 1.0f, 3.14159265f / 2, g, 0, 0, 0); }},
      {"onto a rectangle twice the size", 0, SceneMatch::kNeighbour,
       [](int g) { DrawGraphOnQuadF(10, 10, 50, 10, 50, 34, 10, 34, g, 0); }},
      {"onto a parallelogram over pieces", 8, SceneMatch::kNeighbour,
       [](int g) { DrawGraphOnQuadF(10, 10, 50, 10, 60, 34, 20, 34, g, 1); }},
      // The quad batch draws its corners where the caller puts them: on a device that needs the
      // half-pixel offset the caller moves them by it, as text drawing does.
      {"a part of a graph through the quad batch", 0, SceneMatch::kExact,
       [](int g) {
         const float hp = HalfPixelOffset();
         DrawGraphSubRectAtF(12.0f + hp, 9.0f + hp, 3, 2, 11, 7, g, 1, 0, 0);
       }},
      {"a part of a graph through the quad batch, turned", 0, SceneMatch::kExact,
       [](int g) {
         const float hp = HalfPixelOffset();
         DrawGraphSubRectAtF(40.0f + hp, 30.0f + hp, 5, 1, 9, 10, g, 0, 1, 1);
       }},
      {"boxes with corners in every order", 0, SceneMatch::kExact,
       [](int) {
         DrawFilledBoxShape(4, 4, 20, 14, PackScreenColor(200, 30, 40));
         DrawFilledBoxShape(40, 14, 24, 4, PackScreenColor(20, 230, 40));
         DrawFilledBoxShape(-5, 60, 10, 50, PackScreenColor(20, 30, 240));
         DrawBoxOutlineShape(50, 20, 80, 40, PackScreenColor(250, 250, 0));
       }},
      {"straight lines both ways", 0, SceneMatch::kExact,
       [](int) {
         DrawLineShape(10, 5, 20, 5, PackScreenColor(255, 255, 255), 1);
         DrawLineShape(60, 8, 30, 8, PackScreenColor(255, 0, 255), 1);
         DrawLineShape(5, 20, 5, 40, PackScreenColor(0, 255, 255), 1);
         DrawLineShape(8, 50, 8, 22, PackScreenColor(255, 128, 0), 1);
       }},
      {"a diagonal line", 0, SceneMatch::kNeighbour,
       [](int) { DrawLineShape(3, 60, 90, 2, PackScreenColor(255, 255, 255), 1); }},
      {"circles and ovals, filled and not, clipped", 0, SceneMatch::kExact,
       [](int) {
         DrawCircleShape(20, 20, 12, PackScreenColor(255, 200, 0), 0, 1);
         DrawCircleShape(60, 40, 30, PackScreenColor(0, 200, 255), 1, 1);
         DrawOvalShape(30, 50, 20, 8, PackScreenColor(255, 0, 100), 1, 1);
         DrawOvalShape(80, 15, 6, 14, PackScreenColor(100, 255, 100), 0, 1);
         DrawOvalShape(15, 30, 5, 10, PackScreenColor(200, 200, 200), 1, 1);
       }},
      {"triangles filled and outlined", 0, SceneMatch::kNeighbour,
       [](int) {
         DrawTriangleShape(10, 5, 60, 20, 20, 50, PackScreenColor(255, 100, 0), 1);
         DrawTriangleShape(70, 5, 90, 40, 50, 60, PackScreenColor(0, 100, 255), 0);
       }},
      {"shapes in the draw colour", 0, SceneMatch::kOneStep,
       [](int) {
         SetBrightnessRGB(128, 255, 64);
         DrawFilledBoxShape(10, 10, 50, 40, PackScreenColor(255, 200, 100));
       }},
      {"a graph in the draw colour", 0, SceneMatch::kOneStep,
       [](int g) {
         SetBrightnessRGB(128, 200, 64);
         DrawGraphAt(30, 30, g, 1);
       }},
      {"graphs in draw colours that change between draws", 0, SceneMatch::kOneStep,
       [](int g) {
         const int colours[][3] = {{255, 255, 255}, {200, 60, 120}, {30, 220, 90}, {255, 255, 255}, {0, 0, 0}};
         int x = 2;
         for (const auto& c : colours) {
           SetBrightnessRGB(c[0], c[1], c[2]);
           DrawGraphAt(x, 10 + x / 4, g, 1);
           x += 17;
         }
       }},
      {"a graph blended by half", 0, SceneMatch::kOneStep,
       [](int g) {
         SetBlendModeAndParam(1, 128);
         DrawGraphAt(30, 30, g, 1);
         DrawGraphStretched(0, 0, 40, 24, g, 0);
       }},
      {"a graph added", 0, SceneMatch::kOneStep,
       [](int g) {
         SetBlendModeAndParam(2, 200);
         DrawGraphAt(30, 30, g, 0);
       }},
  };
}

// A mask of 40 x 30 whose byte is 0 (drawing passes) on a checkerboard of 5-pixel squares and
// along a band at the top, 255 elsewhere.
inline int MakeSceneCheckerMask() {
  RgbaPixels p;
  p.width = 40;
  p.height = 30;
  p.bytes.resize(40 * 30 * 4);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* q = &p.bytes[static_cast<size_t>(y * 40 + x) * 4];
      const bool pass = y < 4 || ((x / 5 + y / 5) % 2) == 0;
      q[0] = q[1] = 0;
      q[2] = pass ? 0 : 255;
      q[3] = 255;
    }
  const std::string png = BuildRgbaPng(p);
  return ZiDiv::LoadMaskFromMemory(png.data(), static_cast<int>(png.size()));
}

// Graphs and shapes drawn through a mask: only where its byte is 0 does the target change,
// inside brackets of one draw or of many, onto the screen or a graph, with the mask screen grown
// by a larger target, and every draw after the mask's release unmasked.
inline std::vector<DrawScene> MaskScenes() {
  using namespace ZiDiv;
  constexpr int kW = kDrawSceneWidth, kH = kDrawSceneHeight;
  return {
      {"a graph and a box through a mask", 0, SceneMatch::kExact,
       [](int g) {
         const int mask = MakeSceneCheckerMask();
         MakeMaskScreen();
         ClearMaskScreen(1);
         DrawMaskToMaskScreen(8, 6, mask, 2);
         DrawGraphAt(10, 10, g, 0);
         DrawFilledBoxShape(0, 0, 60, 40, PackScreenColor(255, 0, 0));
         ReleaseMaskScreen();
         DrawFilledBoxShape(70, 40, 80, 50, PackScreenColor(0, 0, 255));
       }},
      {"shapes and a stretched graph through a mask with two stamps", 0, SceneMatch::kExact,
       [](int g) {
         const int mask = MakeSceneCheckerMask();
         MakeMaskScreen();
         ClearMaskScreen(1);
         DrawMaskToMaskScreen(2, 2, mask, 2);
         DrawMaskToMaskScreen(50, 30, mask, 1);
         DrawCircleShape(30, 20, 16, PackScreenColor(255, 200, 0), 1, 1);
         DrawLineShape(0, 60, 96, 4, PackScreenColor(0, 255, 255), 1);
         DrawGraphStretched(46, 26, 94, 62, g, 1);
         ReleaseMaskScreen();
       }},
      {"masked draws nested in an outer bracket", 0, SceneMatch::kExact,
       [](int g) {
         const int mask = MakeSceneCheckerMask();
         MakeMaskScreen();
         ClearMaskScreen(1);
         DrawMaskToMaskScreen(30, 20, mask, 2);
         const IntRect outer{0, 0, kW, kH};
         BeginMaskedDraw(&outer);
         DrawFilledBoxShape(20, 10, 90, 60, PackScreenColor(0, 200, 200));
         DrawGraphAt(40, 30, g, 1);
         EndMaskedDraw(&outer);
         ReleaseMaskScreen();
       }},
      {"a mask cleared open, then the draw area cuts the masked draws", 0, SceneMatch::kExact,
       [](int g) {
         const int mask = MakeSceneCheckerMask();
         MakeMaskScreen();
         ClearMaskScreen(0);
         DrawMaskToMaskScreen(40, 20, mask, 0);
         SetDrawAreaRect(5, 5, 80, 55);
         DrawFilledBoxShape(0, 0, kW, kH, PackScreenColor(90, 40, 160));
         DrawGraphAt(45, 25, g, 0);
         ReleaseMaskScreen();
       }},
      {"a mask over a graph target", 0, SceneMatch::kExact,
       [](int g) {
         const int target = MakeScreenGraph(40, 30, 0);
         SetDrawTargetScreen(target);
         SetBackgroundColor(0, 90, 0, 255);
         ClearDrawTarget();
         DrawGraphAt(0, 0, g, 0);
         const int mask = MakeSceneCheckerMask();
         MakeMaskScreen();
         ClearMaskScreen(1);
         DrawMaskToMaskScreen(0, 0, mask, 2);
         DrawFilledBoxShape(0, 0, 40, 30, PackScreenColor(255, 255, 0));
         ReleaseMaskScreen();
         SetDrawTargetScreen(kDrawScreenBack);
         DrawGraphAt(20, 20, target, 0);
       }},
      {"the screen cleared while a mask is in use, then a box through the mask", 0, SceneMatch::kExact,
       [](int) {
         DrawFilledBoxShape(0, 0, kW, kH, PackScreenColor(200, 0, 0));
         const int mask = MakeSceneCheckerMask();
         MakeMaskScreen();
         ClearMaskScreen(1);
         DrawMaskToMaskScreen(8, 6, mask, 2);
         SetBackgroundColor(0, 90, 0, 255);
         ClearDrawTarget();
         DrawFilledBoxShape(30, 20, 60, 40, PackScreenColor(0, 0, 255));
         ReleaseMaskScreen();
       }},
      {"a mask grown by a larger graph target, then the screen drawn through it", 0, SceneMatch::kExact,
       [](int g) {
         const int mask = MakeSceneCheckerMask();
         MakeMaskScreen();
         ClearMaskScreen(1);
         DrawMaskToMaskScreen(8, 6, mask, 2);
         const int big = MakeScreenGraph(120, 80, 0);
         SetDrawTargetScreen(big);
         SetBackgroundColor(0, 0, 90, 255);
         ClearDrawTarget();
         DrawGraphAt(10, 10, g, 0);
         SetDrawTargetScreen(kDrawScreenBack);
         DrawFilledBoxShape(0, 0, 96, 64, PackScreenColor(255, 0, 0));
         ReleaseMaskScreen();
         DrawGraphAt(60, 40, big, 0);
       }},
  };
}

// A 24 x 16 blend graph whose value (its red channel) steps by 8 across and by 24 down, so
// that no pixel equals a border value that is not a multiple of 8; the rest is 0x0040C0.
inline uint32_t ScenePatternPixel(int x, int y) { return static_cast<uint32_t>((x * 8 + y * 24) & 0xFF) << 16 | 0x0040C0u; }
inline int MakeScenePatternGraph() {
  using namespace ZiDiv;
  constexpr int kW = 24, kH = 16;
  BASEIMAGE image{};
  if (CreateBaseImageXRGB8(kW, kH, &image) != 0) return -1;
  FillOpaqueBaseImage(&image, ScenePatternPixel);
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.blend_graph = 1;
  const int graph = MakeGraphFromSettings(&settings, kW, kH, 0, 0, 0);
  const IntRect whole{0, 0, kW, kH};
  if (graph >= 0) BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, 1, 0, 0);
  ReleaseBaseImage(&image);
  return graph;
}

// Graphs drawn through a blend graph: the border wipe, hard and soft, at a position, stretched, over texture pieces, onto a quad (whole-pixel corners, each
// tile corner by the triangle it lies in), and the blend graph taken away again.
inline std::vector<DrawScene> PatternBlendScenes() {
  using namespace ZiDiv;
  return {
      // The software renderer weights the kept pixels by 255 / 256.
      {"a graph through a hard border of the blend graph", 0, SceneMatch::kOneStep,
       [](int g) {
         SetPatternGraphWithParams(MakeScenePatternGraph(), 1, 100, 0);
         DrawGraphAt(10, 20, g, 0);
         DrawGraphAt(50, 3, g, 1);
       }},
      // The device's soft border is a clamped line through the blend value, the software's a
      // table of integer steps of the same line: they part by a few steps on the slope.
      {"a graph through a soft border", 0, SceneMatch::kRamp,
       [](int g) {
         SetBlendModeAndParam(1, 255);
         SetPatternGraphWithParams(MakeScenePatternGraph(), 1, 128, 64);
         DrawGraphAt(10, 20, g, 0);
       }},
      {"a border wipe ended again", 0, SceneMatch::kOneStep,
       [](int g) {
         SetPatternGraphWithParams(MakeScenePatternGraph(), 1, 180, 0);
         DrawGraphAt(10, 20, g, 0);
         SetPatternGraphWithParams(-1, 1, 0, 0);
         DrawGraphAt(50, 20, g, 0);
       }},
      {"a border wipe over texture pieces", 8, SceneMatch::kOneStep,
       [](int g) {
         SetPatternGraphWithParams(MakeScenePatternGraph(), 1, 90, 0);
         DrawGraphAt(3, 3, g, 0);
         DrawGraphStretched(50, 30, 90, 54, g, 1);
       }},
      // A mask weights each pixel by the blend value under alpha blending: the software
      // renderer by its identity table over 256, the device by the value over 255. The draws
      // leave the key colour out (an opaque draw keeps it in software and on the newer device,
      // while the older device's mask programs take the texture's alpha).
      {"a graph through a mask under alpha blending", 8, SceneMatch::kRamp,
       [](int g) {
         SetBlendModeAndParam(1, 255);
         SetPatternGraphWithParams(MakeScenePatternGraph(), 2, 0, 0);
         DrawGraphAt(10, 20, g, 1);
         DrawGraphStretched(50, 30, 90, 54, g, 1);
       }},
      {"a border wipe onto a quad through the affine path", 0, SceneMatch::kNeighbourOneStep,
       [](int g) {
         SetPatternGraphWithParams(MakeScenePatternGraph(), 1, 60, 0);
         DrawGraphOnQuadF(10.7f, 5.2f, 50.9f, 5.9f, 60.3f, 29.5f, 20.1f, 29.99f, g, 0);
       }},
  };
}

// Blend graphs set once and kept across a loss of the device: the frame drawn through the
// blend graph after the device is made again must equal the frame before. Each case sets its
// blend mode and the blend graph `pattern`; `frame` draws graph `g` through it (at a position,
// with the key colour left out, stretched over two tiles) on the cleared screen.
struct PatternAcrossLossCase {
  const char* name;
  int kind, value1, value2;
  int blend_mode, blend_param;
};

inline std::vector<PatternAcrossLossCase> PatternAcrossLossCases() {
  return {
      {"a hard border wipe", 1, 100, 0, 0, 255},
      {"a soft border under alpha blending", 1, 128, 64, 1, 255},
      {"a cross-fade", 0, 96, 0, 0, 255},
      {"a mask under alpha blending", 2, 0, 0, 1, 255},
  };
}

// The scene graph (textures at most `max_texture` wide) and the blend graph loaded from PNG
// images in memory, so that the reload after a loss refills them as a game's files refill its
// graphs. The images live as long as the process.
inline void LoadSceneGraphsWithSources(int max_texture, int* graph, int* pattern) {
  using namespace ZiDiv;
  static const std::string picture = [] {
    RgbaPixels p{kSceneGraphWidth, kSceneGraphHeight, {}};
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const uint32_t c = SceneTexel(x, y);
        p.bytes.insert(p.bytes.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                       static_cast<uint8_t>(c), 255});
      }
    return BuildRgbaPng(p);
  }();
  static const std::string blend = [] {
    RgbaPixels p{24, 16, {}};
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const uint32_t c = ScenePatternPixel(x, y);
        p.bytes.insert(p.bytes.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                       static_cast<uint8_t>(c), 255});
      }
    return BuildRgbaPng(p);
  }();
  GraphLoadParams prefix;
  InitGraphLoadParams(&prefix);
  prefix.settings.max_texture_size = max_texture;
  *graph = CreateGraphFromMemoryWithParams(&prefix, 0, -1, picture.data(), picture.size(), nullptr, 0, 0, 0, 0);
  InitGraphLoadParams(&prefix);
  prefix.settings.blend_graph = 1;
  *pattern = CreateGraphFromMemoryWithParams(&prefix, 0, -1, blend.data(), blend.size(), nullptr, 0, 0, 0, 0);
}

inline void SetPatternAcrossLoss(const PatternAcrossLossCase& c, int pattern) {
  ZiDiv::SetBlendModeAndParam(c.blend_mode, c.blend_param);
  ZiDiv::SetPatternGraphWithParams(pattern, c.kind, c.value1, c.value2);
}

inline void DrawPatternAcrossLossFrame(int g) {
  using namespace ZiDiv;
  SetBackgroundColor(40, 40, 40, 0);
  ClearDrawTarget();
  DrawGraphAt(10, 20, g, 0);
  DrawGraphAt(50, 3, g, 1);
  DrawGraphStretched(50, 30, 90, 54, g, 1);
}

}  // namespace testsupport
