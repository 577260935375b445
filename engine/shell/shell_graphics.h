#pragma once
// The graphics front end's operations that the engine shell draws with: screens and graphs,
// blend mode and brightness, boxes, pattern transitions, graph filters and soft-image captures,
// the pictures' draws and shapes, the mask screen and the default font and font handles. It is
// the graphics member of the engine's services: the media layer's graphics front end once it has
// started (before that a named idle one of engine/game that draws nothing); tests install a
// recording one, since they read the order of the draws and settings, which a drawn screen does
// not show.
#include <string>

namespace engine {

inline constexpr int kBackScreen = -2;   // the screen the engine draws to
inline constexpr int kFrontScreen = -4;

inline constexpr int kBlendNormal = 0;
inline constexpr int kBlendAlpha = 1;
inline constexpr int kBlendAdd = 2;

inline constexpr int kFilterGauss = 1;
inline constexpr int kFilterHsb = 5;

class ShellGraphics {
 public:
  virtual ~ShellGraphics() = default;

  virtual void SetDrawTargetScreen(int target) = 0;
  virtual void SetBlendModeAndParam(int mode, int parameter) = 0;
  virtual void SetBrightnessRGB(int red, int green, int blue) = 0;
  virtual void DrawBoxShape(int x1, int y1, int x2, int y2, int red, int green, int blue,
                            int filled) = 0;
  virtual void DrawGraphAt(int x, int y, int graph, int transparent) = 0;
  // The whole graph stretched to the rectangle from (x1, y1) to (x2, y2).
  virtual void DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) = 0;
  // A rectangle of the graph drawn unscaled at (x, y), optionally mirrored.
  virtual void DrawGraphSubRect(int x, int y, int source_x, int source_y, int width, int height, int graph,
                                int transparent, int turn_x, int turn_y) = 0;
  virtual void DrawGraphThroughPattern(int x, int y, int graph, int transparent, int pattern,
                                       int border, int border_range) = 0;
  virtual int MakeEmptyGraph(int width, int height, int alpha) = 0;
  virtual int MakeScreenGraph(int width, int height, int alpha) = 0;
  virtual int LoadPatternGraph(const std::string& file_name) = 0;
  virtual void CopyDrawScreenToGraph(int x1, int y1, int x2, int y2, int graph) = 0;
  virtual void ReleaseGraphHandle(int graph) = 0;
  // Writes a rectangle of a graph to a PNG file at a compression level: 0, or -1 when nothing
  // was written.
  virtual int SaveGraphRectToPng(int graph, int x1, int y1, int x2, int y2,
                                 const std::string& file_name, int level) = 0;
  // Writes a rectangle of the screen to a JPEG file at a quality (with the 2 x 1 sampling
  // switch): 0, or -1 when nothing was written.
  virtual int SaveScreenRectToJpeg(int x1, int y1, int x2, int y2, const std::string& file_name,
                                   int quality, int sampling) = 0;
  // The graph filters, with up to the level filter's five arguments (a mode reads only as many
  // as it takes): mode 5 takes (colour mode, hue, saturation, brightness), mode 1 (pixel width,
  // strength), the level filter (minimum, maximum, gamma in hundredths, minimum after,
  // maximum after).
  virtual void RunGraphFilter(int graph, int mode, int a, int b, int c, int d, int e) = 0;
  virtual int CreateEmptySoftImage(int width, int height) = 0;
  virtual void CopyDrawScreenToSoftImage(int soft_image) = 0;
  virtual int ConvertSoftImageToGraph(int soft_image) = 0;
  virtual void ReleaseSoftImageHandle(int soft_image) = 0;
  // Shows the back screen's finished frame in the window.
  virtual void PresentScreen() = 0;
  // Clears the whole draw target.
  virtual void ClearDrawTarget() = 0;
  // The filter of scaled and rotated draws (0 nearest, 1 bilinear).
  virtual void SetDrawFilterMode(int mode) = 0;

  // Picture drawing (with DrawGraphStretched below): stretched, turned and four-corner graph
  // draws, tiled fills and shapes (colours 0xRRGGBB), the draw target in use and the number of
  // graph handles.
  virtual void DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph,
                                   int transparent) = 0;
  // The graph's centre on (x, y), one scale, turned clockwise by `angle` radians.
  virtual void DrawGraphRotated(float x, float y, double scale, double angle, int graph,
                                int transparent) = 0;
  // The graph's point (pivot_x, pivot_y) on the whole pixel (x, y), scaled apart and turned, in
  // single precision with the sine and cosine of the table (the positions are whole numbers).
  virtual void DrawGraphRotatedAroundPointF(float x, float y, float pivot_x, float pivot_y,
                                           double scale_x, double scale_y, double angle,
                                           int graph, int transparent) = 0;
  // The graph's top-left, top-right, bottom-right and bottom-left on the four points in turn.
  virtual void DrawGraphOnQuad(float x1, float y1, float x2, float y2, float x3,
                               float y3, float x4, float y4, int graph, int transparent) = 0;
  // The graph repeated over the rectangle from the offset, scaled and turned about its centre.
  virtual void DrawGraphTiled(int x1, int y1, int x2, int y2, int offset_x,
                              int offset_y, double scale, double angle, int graph,
                              int transparent) = 0;
  virtual void DrawLineShape(int x1, int y1, int x2, int y2, unsigned color,
                             int thickness) = 0;
  virtual void DrawOvalShape(int cx, int cy, int rx, int ry, unsigned color,
                             int filled, int thickness) = 0;
  virtual void DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3,
                                 unsigned color, int filled) = 0;
  virtual int GetDrawTargetScreen() = 0;
  virtual int GetGraphHandleCount() = 0;

  // The mask screen and mask images. The screen-sized mask is created (and its use switched
  // on), filled with 0 or 1, and the following draws go through it (1) or not (0).
  virtual void MakeMaskScreen() = 0;
  virtual void ReleaseMaskScreen() = 0;
  virtual void ClearMaskScreen(int value) = 0;
  virtual void EnableMaskScreen(int on) = 0;
  virtual int LoadMaskFromFile(const std::string& file_name) = 0;
  virtual void DrawMaskToMaskScreen(int x, int y, int mask, int mode) = 0;
  virtual void GetMaskDimensions(int mask, int& width, int& height) = 0;
  virtual void ReleaseMaskHandle(int mask) = 0;
  virtual void ReleaseAllMaskHandles() = 0;

  // The media layer's default font and text drawing. Colours are 0xRRGGBB.
  virtual void SetDefaultFontFace(const std::string& face, int character_set) = 0;
  virtual void SetDefaultFontSize(int size) = 0;
  virtual void SetDefaultFontType(int type) = 0;
  virtual void SetDefaultFontThickness(int thickness) = 0;
  virtual void DrawTextDefaultFont(int x, int y, const std::string& text,
                                   unsigned color, unsigned edge_color) = 0;
  virtual int GetFormattedTextWidth(const std::string& text) = 0;

  // Font handles and text drawn with them (UTF-8 texts, colours 0xRRGGBB).
  virtual int CreateFontToHandle(const std::string& face, int size, int thickness,
                                 int type, int character_set, int edge_size,
                                 int italic) = 0;
  virtual void DeleteAllFontHandles() = 0;
  // Deletes one font handle (nothing for a handle that names no font).
  virtual void DeleteFontToHandle(int font) = 0;
  virtual bool IsFontFaceInstalled(const std::string& face, int character_set) = 0;
  // Settings for the fonts created next: the glyph cache in a texture, its character count.
  virtual void SetFontCacheUseTexture(int flag) = 0;
  virtual void SetFontCacheCharCount(int count) = 0;
  virtual bool IsFontHandleValid(int font) = 0;
  virtual bool GetFontCacheUsesTexture(int font) = 0;
  virtual int GetTextWidthWithFont(const std::string& text, int font) = 0;
  // 0, or -1 when the text could not be drawn.
  virtual int DrawTextWithFont(int x, int y, const std::string& text, unsigned color,
                               int font, unsigned edge_color) = 0;
  virtual int DrawScaledTextWithFont(float x, float y, double scale_x, double scale_y,
                                     const std::string& text, unsigned color, int font,
                                     unsigned edge_color) = 0;
  // The text's top left corner lands on (x, y); the glyphs turn by `angle` radians about it.
  virtual int DrawRotatedTextWithFont(int x, int y, double scale_x, double scale_y,
                                      double angle, const std::string& text, unsigned color,
                                      int font, unsigned edge_color) = 0;
  // A graph turned about its point (cx, cy), which lands on (x, y).
  virtual void DrawGraphRotatedAroundPoint(int x, int y, int cx, int cy, double zoom,
                                           double angle, int graph, int transparent) = 0;
  // Lines (the end point not drawn) and triangles.
  virtual void DrawLineShape(int x1, int y1, int x2, int y2, int red, int green,
                             int blue, int thickness) = 0;
  virtual void DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3,
                                 int red, int green, int blue, int filled) = 0;
};

// The implementation in use: the member of the installed services.
ShellGraphics& GetShellGraphics();

}  // namespace engine
