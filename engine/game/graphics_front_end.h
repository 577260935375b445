#pragma once
// The engine's graphics over the media layer's graphics front end: the graph functions of the
// image users, the shell's graphics, and what start-up tells the front end before the media
// library starts. Engine installs the first two when the media layer is in use
// (Engine::UseGraphicsFrontEnd); before that, and in tests that never start the media layer, the
// idle ones of idle_neighbours.h are installed.
#include <cstdint>
#include <string>

#include "engine/data/graph_functions.h"
#include "engine/shell/shell_graphics.h"

namespace engine {

// The graph functions of the front end: image-file bytes to a graph (texture on, no alpha
// image, no reversal), refills in place, derived graphs, sizes and deletes.
class FrontEndGraphFunctions final : public GraphFunctions {
 public:
  int32_t MakeGraphFromMemory(const void* bytes, int32_t size, const std::string& name) override;
  void ReloadGraphFromMemory(const void* bytes, int32_t size, int32_t graph) override;
  int32_t MakeDerivedGraph(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source) override;
  int32_t GetGraphSize(int32_t graph, int32_t& width, int32_t& height) override;
  void ReleaseGraph(int32_t graph) override;
  int32_t LoadMovieGraph(const std::string& path) override;
  int32_t PlayGraphMovie(int32_t graph, int32_t play_type) override;
  int32_t PauseGraphMovie(int32_t graph) override;
  int32_t SeekGraphMovie(int32_t graph, int32_t ms) override;
  int32_t SetGraphMovieVolume(int32_t volume, int32_t graph) override;
  int32_t SetGraphMovieRate(int32_t graph, double rate) override;
  int32_t TellGraphMovie(int32_t graph) override;
  int32_t GetGraphMovieState(int32_t graph) override;
  int64_t GetGraphMovieFrameTime(int32_t graph) override;
  int32_t GetGraphMovieFrameCount(int32_t graph) override;
};

// The shell's graphics on the front end: screens, draws, graphs, settings, filters and soft
// images.
class FrontEndShellGraphics final : public ShellGraphics {
 public:
  // The default font and its text (colours 0xRRGGBB packed into the screen's format).
  void SetDefaultFontFace(const std::string& face, int character_set) override;
  void SetDefaultFontSize(int size) override;
  void SetDefaultFontType(int type) override;
  void SetDefaultFontThickness(int thickness) override;
  void DrawTextDefaultFont(int x, int y, const std::string& text, unsigned color, unsigned edge_color) override;
  void DrawLineShape(int x1, int y1, int x2, int y2, int red, int green, int blue, int thickness) override;
  void DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, int red, int green, int blue,
                         int filled) override;
  int GetFormattedTextWidth(const std::string& text) override;
  // Font handles read and draw UTF-8 texts.
  int CreateFontToHandle(const std::string& face, int size, int thickness, int type, int character_set,
                         int edge_size, int italic) override;
  void DeleteAllFontHandles() override;
  void DeleteFontToHandle(int font) override;
  bool IsFontFaceInstalled(const std::string& face, int character_set) override;
  void SetFontCacheUseTexture(int flag) override;
  void SetFontCacheCharCount(int count) override;
  bool IsFontHandleValid(int font) override;
  bool GetFontCacheUsesTexture(int font) override;
  int GetTextWidthWithFont(const std::string& text, int font) override;
  int DrawTextWithFont(int x, int y, const std::string& text, unsigned color, int font,
                       unsigned edge_color) override;
  int DrawScaledTextWithFont(float x, float y, double scale_x, double scale_y, const std::string& text,
                             unsigned color, int font, unsigned edge_color) override;
  int DrawRotatedTextWithFont(int x, int y, double scale_x, double scale_y, double angle,
                              const std::string& text, unsigned color, int font, unsigned edge_color) override;
  void DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) override;
  void DrawGraphRotatedAroundPoint(int x, int y, int cx, int cy, double zoom, double angle, int graph,
                                   int transparent) override;

  void SetDrawTargetScreen(int target) override;
  void SetBlendModeAndParam(int mode, int parameter) override;
  void SetBrightnessRGB(int red, int green, int blue) override;
  // The colour is packed into the screen's format.
  void DrawBoxShape(int x1, int y1, int x2, int y2, int red, int green, int blue,
                    int filled) override;
  void DrawGraphAt(int x, int y, int graph, int transparent) override;
  void DrawGraphSubRect(int x, int y, int source_x, int source_y, int width, int height, int graph, int transparent,
                        int turn_x, int turn_y) override;
  void DrawGraphThroughPattern(int x, int y, int graph, int transparent, int pattern, int border,
                               int border_range) override;
  int MakeEmptyGraph(int width, int height, int alpha) override;
  int SaveGraphRectToPng(int graph, int x1, int y1, int x2, int y2, const std::string& file_name,
                         int level) override;
  int SaveScreenRectToJpeg(int x1, int y1, int x2, int y2, const std::string& file_name, int quality,
                           int sampling) override;
  int MakeScreenGraph(int width, int height, int alpha) override;
  int LoadPatternGraph(const std::string& file_name) override;
  void CopyDrawScreenToGraph(int x1, int y1, int x2, int y2, int graph) override;
  void ReleaseGraphHandle(int graph) override;
  void RunGraphFilter(int graph, int mode, int a, int b, int c, int d, int e) override;
  int CreateEmptySoftImage(int width, int height) override;
  // Captures the draw screen from its top left corner at the soft image's size.
  void CopyDrawScreenToSoftImage(int soft_image) override;
  int ConvertSoftImageToGraph(int soft_image) override;
  void ReleaseSoftImageHandle(int soft_image) override;
  void PresentScreen() override;
  void ClearDrawTarget() override;
  void SetDrawFilterMode(int mode) override;

  void DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparent) override;
  void DrawGraphRotated(float x, float y, double scale, double angle, int graph, int transparent) override;
  void DrawGraphRotatedAroundPointF(float x, float y, float pivot_x, float pivot_y, double scale_x,
                                    double scale_y, double angle, int graph, int transparent) override;
  void DrawGraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       int graph, int transparent) override;
  void DrawGraphTiled(int x1, int y1, int x2, int y2, int offset_x, int offset_y, double scale,
                      double angle, int graph, int transparent) override;
  void DrawLineShape(int x1, int y1, int x2, int y2, unsigned color, int thickness) override;
  void DrawOvalShape(int cx, int cy, int rx, int ry, unsigned color, int filled, int thickness) override;
  void DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, unsigned color, int filled) override;
  int GetDrawTargetScreen() override;
  int GetGraphHandleCount() override;
  void MakeMaskScreen() override;
  void ReleaseMaskScreen() override;
  void ClearMaskScreen(int value) override;
  void EnableMaskScreen(int on) override;
  int LoadMaskFromFile(const std::string& file_name) override;
  void DrawMaskToMaskScreen(int x, int y, int mask, int mode) override;
  void GetMaskDimensions(int mask, int& width, int& height) override;
  void ReleaseMaskHandle(int mask) override;
  void ReleaseAllMaskHandles() override;
};

// What start-up tells the graphics front end before the media library starts.
struct GraphicsStartRequest {
  int32_t screen_width = 640;
  int32_t screen_height = 480;
  int32_t color_bits = 32;
  // The software-mode flag: "SoftModeFlag=1", or the recovery after a start that failed.
  bool software = false;
  // "Old_DirectX_Use=1": the older device back end is asked for.
  bool old_back_end = false;
};

// The request of the loaded game: the screen size of "Game.dat" (ScreenWidth, ScreenHeight),
// 16-bit colour on a 16-bit desktop and 32-bit on any other, the old back end from the live
// "Game.ini" settings, and the software-mode flag start-up settled on.
GraphicsStartRequest GameGraphicsStartRequest(int desktop_color_bits, bool software);

// Installs the graphics and font modules into the media library, then in start-up's order: hardware
// drawing allowed, the graph-creation and image-load switches turned with 0, the screen mode
// (refresh 60), the old back end when asked for, and in software mode hardware drawing and the
// newer device back end refused. OSTEL_GRAPHICS chooses the path: "software" the software
// renderer and "d3d9" the older device whatever the request says, "d3d11" a device whatever the
// software-mode flag says. 0; -1 when the media library has started already (nothing is
// changed then) or the front end refuses the screen mode.
int PrepareGraphicsStart(const GraphicsStartRequest& request);

}  // namespace engine
