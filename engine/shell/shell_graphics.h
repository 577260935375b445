#pragma once
// The graphics front end's operations that the engine shell draws with: screens and graphs,
// blend mode and brightness, boxes, pattern transitions, graph filters and soft-image captures.
// It is the graphics member of the engine's services: the graphics front end provides it (an
// idle stand-in of engine/game until it is built); tests install a recording one.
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
  virtual void DrawGraphThroughPattern(int x, int y, int graph, int transparent, int pattern,
                                       int border, int border_range) = 0;
  virtual int MakeEmptyGraph(int width, int height, int alpha) = 0;
  virtual int MakeScreenGraph(int width, int height, int alpha) = 0;
  virtual int LoadPatternGraph(const std::string& file_name) = 0;
  virtual void CopyDrawScreenToGraph(int x1, int y1, int x2, int y2, int graph) = 0;
  virtual void ReleaseGraphHandle(int graph) = 0;
  // Writes a rectangle of a graph to a PNG file at a compression level: 0, or -1 when nothing
  // was written.
  virtual int SaveGraphRectToPng(int /*graph*/, int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/,
                                 const std::string& /*file_name*/, int /*level*/) {
    return -1;
  }
  // Writes a rectangle of the screen to a JPEG file at a quality (with the 2 x 1 sampling
  // switch): 0, or -1 when nothing was written.
  virtual int SaveScreenRectToJpeg(int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/, const std::string& /*file_name*/,
                                   int /*quality*/, int /*sampling*/) {
    return -1;
  }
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

  // The media layer's default font and text drawing. Colours are 0xRRGGBB. They do nothing
  // (width 0) unless the implementation draws text.
  virtual void SetDefaultFontFace(const std::string& /*face*/, int /*character_set*/) {}
  virtual void SetDefaultFontSize(int /*size*/) {}
  virtual void SetDefaultFontType(int /*type*/) {}
  virtual void SetDefaultFontThickness(int /*thickness*/) {}
  virtual void DrawTextDefaultFont(int /*x*/, int /*y*/, const std::string& /*text*/,
                                   unsigned /*color*/, unsigned /*edge_color*/) {}
  virtual int GetFormattedTextWidth(const std::string& /*text*/) { return 0; }
};

// The implementation in use: the member of the installed services.
ShellGraphics& GetShellGraphics();

}  // namespace engine
