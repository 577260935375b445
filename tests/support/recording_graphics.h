/*
 * Stands in for the engine's graphics so that a test can run shell code and then compare the lines
 * left in calls; nothing is drawn. Drawing overrides format their arguments through Log or LogF,
 * and creations also take a handle from a single counter shared by graphs, soft images, masks and
 * fonts. Queries leave no line and answer from public fields the test sets, or from the fonts
 * created so far. The object puts itself in the engine's service table when built and puts the
 * previous pointer back when destroyed, so nested instances must end in the reverse order of their
 * creation.
 */
#pragma once
// A graphics front end that records every call as a line of text and hands out handles from
// 100 on, installed for the lifetime of the object. Header-only: tests_support does not link the
// engine.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/data/engine_services.h"
#include "engine/shell/shell_graphics.h"

namespace shell_test_support {

class RecordingGraphics final : public engine::ShellGraphics {
 public:
  // The initialiser reads the installed pointer before the body overwrites it; the other way round
  // the object would save itself.
  RecordingGraphics() : saved_(engine::Services().graphics) { engine::Services().graphics = this; }
  ~RecordingGraphics() override { engine::Services().graphics = saved_; }
  // A copy would hold the same saved_ and put it back when it dies, uninstalling the original
  // while that is still in use.
  RecordingGraphics(const RecordingGraphics&) = delete;
  RecordingGraphics& operator=(const RecordingGraphics&) = delete;

  // Only records: draw_target, which GetDrawTargetScreen answers from, stays as the test set it.
  void SetDrawTargetScreen(int target) override { Log("target", {target}); }
  void SetBlendModeAndParam(int mode, int parameter) override { Log("blend", {mode, parameter}); }
  void SetBrightnessRGB(int r, int g, int b) override { Log("bright", {r, g, b}); }
  void DrawBoxShape(int x1, int y1, int x2, int y2, int r, int g, int b, int filled) override {
    Log("box", {x1, y1, x2, y2, r, g, b, filled});
  }
  void DrawGraphAt(int x, int y, int graph, int transparent) override {
    Log("draw", {x, y, graph, transparent});
  }
  void DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) override {
    Log("stretch", {x1, y1, x2, y2, graph, transparent});
  }
  void DrawGraphSubRect(int x, int y, int sx, int sy, int w, int h, int graph, int transparent, int turn_x,
                        int turn_y) override {
    Log("sub", {x, y, sx, sy, w, h, graph, transparent, turn_x, turn_y});
  }
  void DrawGraphThroughPattern(int x, int y, int graph, int transparent, int pattern, int border,
                               int range) override {
    Log("pattern", {x, y, graph, transparent, pattern, border, range});
  }
  int MakeEmptyGraph(int w, int h, int alpha) override { return Make("empty", {w, h, alpha}); }
  int MakeScreenGraph(int w, int h, int alpha) override { return Make("screen", {w, h, alpha}); }
  int LoadPatternGraph(const std::string& name) override {
    // Written by hand because Log takes integers only. The line is left even when the load is then
    // refused, and a refusal uses up no handle.
    calls.push_back("load " + name);
    return fail_creation ? -1 : next_handle++;
  }
  void CopyDrawScreenToGraph(int x1, int y1, int x2, int y2, int graph) override {
    Log("copy", {x1, y1, x2, y2, graph});
  }
  void ReleaseGraphHandle(int graph) override { Log("release", {graph}); }
  int SaveGraphRectToPng(int graph, int x1, int y1, int x2, int y2, const std::string& name,
                         int level) override {
    Log("png", {graph, x1, y1, x2, y2, level});
    // Log has just pushed its line, so calls.back() is that line. The name goes after the numbers,
    // as in "png 100,0,0,64,48,5 a.png", although level follows it in the argument list.
    calls.back() += " " + name;
    return save_result;
  }
  int SaveScreenRectToJpeg(int x1, int y1, int x2, int y2, const std::string& name, int quality,
                           int sampling) override {
    Log("jpeg", {x1, y1, x2, y2, quality, sampling});
    calls.back() += " " + name;
    return save_result;
  }
  void RunGraphFilter(int graph, int mode, int a, int b, int c, int d, int e) override {
    Log("filter", {graph, mode, a, b, c, d, e});
  }
  int CreateEmptySoftImage(int w, int h) override { return Make("soft", {w, h}); }
  void CopyDrawScreenToSoftImage(int soft) override { Log("copysoft", {soft}); }
  int ConvertSoftImageToGraph(int soft) override { return Make("convert", {soft}); }
  void ReleaseSoftImageHandle(int soft) override { Log("releasesoft", {soft}); }
  // With no values the line is the bare name, without a trailing space.
  void PresentScreen() override { Log("present", {}); }
  void ClearDrawTarget() override { Log("clear", {}); }
  void SetDrawFilterMode(int mode) override { Log("filtermode", {mode}); }
  void DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparent) override {
    LogF("stretchf", {x1, y1, x2, y2}, {graph, transparent});
  }
  void DrawGraphRotated(float x, float y, double scale, double angle, int graph, int transparent) override {
    LogF("rotate", {x, y, scale, angle}, {graph, transparent});
  }
  void DrawGraphRotatedAroundPointF(float x, float y, float px, float py, double sx, double sy, double angle,
                                   int graph, int transparent) override {
    LogF("pivot", {x, y, px, py, sx, sy, angle}, {graph, transparent});
  }
  void DrawGraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                       int transparent) override {
    LogF("quad", {x1, y1, x2, y2, x3, y3, x4, y4}, {graph, transparent});
  }
  void DrawGraphTiled(int x1, int y1, int x2, int y2, int ox, int oy, double scale, double angle, int graph,
                      int transparent) override {
    // The integers are cast because a braced list of double refuses a variable int as a narrowing
    // conversion.
    LogF("tile", {double(x1), double(y1), double(x2), double(y2), double(ox), double(oy), scale, angle},
         {graph, transparent});
  }
  void DrawLineShape(int x1, int y1, int x2, int y2, unsigned color, int thickness) override {
    // The cast makes a colour with its top bit set appear as a negative number: 0xFFFFFFFF is
    // logged as -1. The text calls print the unsigned value instead. The overload with separate
    // channels logs under the same name with eight values where this one has six.
    Log("line", {x1, y1, x2, y2, static_cast<int>(color), thickness});
  }
  void DrawOvalShape(int cx, int cy, int rx, int ry, unsigned color, int filled, int thickness) override {
    Log("oval", {cx, cy, rx, ry, static_cast<int>(color), filled, thickness});
  }
  void DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, unsigned color, int filled) override {
    Log("triangle", {x1, y1, x2, y2, x3, y3, static_cast<int>(color), filled});
  }
  int GetDrawTargetScreen() override { return draw_target; }
  int GetGraphHandleCount() override { return graph_handle_count; }
  void MakeMaskScreen() override { Log("makemask", {}); }
  void ReleaseMaskScreen() override { Log("releasemaskscreen", {}); }
  void ClearMaskScreen(int value) override { Log("clearmask", {value}); }
  void EnableMaskScreen(int on) override { Log("maskuse", {on}); }
  int LoadMaskFromFile(const std::string& name) override {
    calls.push_back("loadmask " + name);
    return fail_creation ? -1 : next_handle++;
  }
  void DrawMaskToMaskScreen(int x, int y, int mask, int mode) override { Log("drawmask", {x, y, mask, mode}); }
  // Gives the same size for whatever mask is asked about, known or not.
  void GetMaskDimensions(int, int& width, int& height) override {
    width = mask_width;
    height = mask_height;
  }
  void ReleaseMaskHandle(int mask) override { Log("releasemask", {mask}); }
  void ReleaseAllMaskHandles() override { Log("releaseallmasks", {}); }
  void SetDefaultFontFace(const std::string& face, int character_set) override {
    calls.push_back("face " + face + "," + std::to_string(character_set));
  }
  void SetDefaultFontSize(int size) override { Log("fontsize", {size}); }
  void SetDefaultFontType(int type) override { Log("fonttype", {type}); }
  void SetDefaultFontThickness(int thickness) override { Log("thickness", {thickness}); }
  void DrawTextDefaultFont(int x, int y, const std::string& text, unsigned color, unsigned edge) override {
    // Shares its first word with DrawTextWithFont, whose line goes on with the font handle after
    // the edge colour.
    calls.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " + text + " " +
                    std::to_string(color) + "," + std::to_string(edge));
  }
  void DrawLineShape(int x1, int y1, int x2, int y2, int r, int g, int b, int thickness) override {
    Log("line", {x1, y1, x2, y2, r, g, b, thickness});
  }
  void DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, int r, int g, int b, int filled) override {
    Log("triangle", {x1, y1, x2, y2, x3, y3, r, g, b, filled});
  }
  // Every byte counts as text_width_per_byte pixels.
  int GetFormattedTextWidth(const std::string& text) override {
    // Counts bytes, not characters, so a three-byte UTF-8 character is three times as wide as a
    // letter. With the default of 0 every text measures 0.
    return static_cast<int>(text.size()) * text_width_per_byte;
  }

  // Fonts: each creation gets the next handle; text is drawn as "text x,y <text> colour,edge
  // font" lines. Fixed advances: a one-byte character is half the font's size wide, a longer
  // one the whole size.
  int CreateFontToHandle(const std::string& face, int size, int thickness, int type, int character_set,
                         int edge_size, int italic) override {
    Log("font", {size, thickness, type, character_set, edge_size, italic});
    calls.back() += " " + face;
    // Fonts have their own failure switch; fail_creation does not touch them. The attempt is
    // already logged by now.
    if (fail_fonts) return -1;
    // The entry is what makes the handle valid and gives GetTextWidthWithFont its size, so it must
    // be stored under the number returned on the next line.
    font_sizes[next_handle] = size;
    return next_handle++;
  }
  void DeleteAllFontHandles() override {
    calls.push_back("deletefonts");
    // Makes all font handles invalid at once. next_handle is not wound back, so a stale handle
    // can't come to mean a newer font.
    font_sizes.clear();
  }
  void DeleteFontToHandle(int font) override {
    Log("deletefont", {font});
    font_sizes.erase(font);
  }
  bool IsFontFaceInstalled(const std::string& face, int) override {
    for (const std::string& installed : installed_faces) {
      if (installed == face) return true;
    }
    return false;
  }
  void SetFontCacheUseTexture(int flag) override { font_cache_use_texture = flag; }
  void SetFontCacheCharCount(int count) override { font_cache_char_count = count; }
  bool IsFontHandleValid(int font) override { return font_sizes.count(font) != 0; }
  // A font of no texture cache (as a font too large for one is) is still a valid handle.
  bool GetFontCacheUsesTexture(int font) override { return font_sizes.count(font) != 0 && !fonts_cached_in_memory; }
  int GetTextWidthWithFont(const std::string& text, int font) override {
    const auto found = font_sizes.find(font);
    // An unknown or deleted font measures 0 instead of failing.
    const int size = found == font_sizes.end() ? 0 : found->second;
    int width = 0;
    // Taken as unsigned char because, where char is signed, the bytes from 0x80 up would be
    // negative and pass as one-byte characters.
    for (unsigned char byte : text) {
      // In UTF-8 a byte below 0x80 is a whole character and one from 0xC0 up starts a longer one;
      // the bytes between continue a character and add nothing. At size 20, "aé" is the bytes 61
      // C3 A9 and measures 10 + 20 + 0 = 30. An odd size is halved downwards, 25 to 12.
      if (byte < 0x80) width += size / 2;
      else if (byte >= 0xC0) width += size;
    }
    return width;
  }
  int DrawTextWithFont(int x, int y, const std::string& text, unsigned color, int font, unsigned edge) override {
    calls.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " + text + " " +
                    std::to_string(color) + "," + std::to_string(edge) + " " + std::to_string(font));
    return 0;
  }
  int DrawScaledTextWithFont(float x, float y, double sx, double sy, const std::string& text, unsigned color,
                             int font, unsigned edge) override {
    // The position is cut towards zero, 10.7 to 10, while the scales keep the six decimals of
    // std::to_string, 1.5 as "1.500000".
    calls.push_back("scaled " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) +
                    " " + std::to_string(sx) + "," + std::to_string(sy) + " " + text + " " + std::to_string(color) +
                    "," + std::to_string(edge) + " " + std::to_string(font));
    return scaled_text_result;
  }
  int DrawRotatedTextWithFont(int x, int y, double, double, double, const std::string& text, unsigned color,
                              int font, unsigned edge) override {
    // The three unnamed floating arguments are not in the line, so a test can't check them through
    // it.
    calls.push_back("rotated " + std::to_string(x) + "," + std::to_string(y) + " " + text + " " +
                    std::to_string(color) + "," + std::to_string(edge) + " " + std::to_string(font));
    return 0;
  }
  void DrawGraphRotatedAroundPoint(int x, int y, int cx, int cy, double zoom, double angle, int graph,
                                   int transparent) override {
    LogF("rotgraph", {static_cast<double>(x), static_cast<double>(y), static_cast<double>(cx),
                      static_cast<double>(cy), zoom, angle}, {graph, transparent});
  }

  // In call order; a test may clear it between steps, since the overrides only append or extend
  // the line they have just pushed.
  std::vector<std::string> calls;
  // Size by handle, for the fonts created and not yet deleted.
  std::map<int, int> font_sizes;
  bool fonts_cached_in_memory = false;  // every font's glyph cache is in memory, not a texture
  std::vector<std::string> installed_faces;
  bool fail_fonts = false;
  int font_cache_use_texture = -1;  // the glyph cache settings for fonts created next (-1 never set)
  int font_cache_char_count = -1;
  int scaled_text_result = 0;  // what a scaled text draw answers (-1: it failed)
  int next_handle = 100;
  // Makes graph, soft image and mask creations answer -1.
  bool fail_creation = false;
  int text_width_per_byte = 0;
  int save_result = 0;
  int draw_target = engine::kBackScreen;
  int graph_handle_count = 0;
  int mask_width = 0, mask_height = 0;

 private:
  // Not owned; only kept to be put back.
  engine::ShellGraphics* saved_;
  void Log(const char* name, std::initializer_list<int> values) {
    std::string line = name;
    // A space comes before the first value and commas before the rest: "draw 10,20,100,1".
    const char* separator = " ";
    for (int value : values) {
      line += separator + std::to_string(value);
      separator = ",";
    }
    calls.push_back(line);
  }
  // Floating values with up to three decimals, trailing zeros dropped.
  void LogF(const char* name, std::initializer_list<double> values, std::initializer_list<int> ints) {
    std::string line = name;
    const char* separator = " ";
    for (double value : values) {
      // Room for the largest float: a sign, 39 digits, the point and three decimals. A longer
      // double is cut by snprintf, not written past the end.
      char text[48];
      std::snprintf(text, sizeof text, "%.3f", value);
      // A finite value has a decimal point here, so stripping zeros stops there at the latest and
      // 100 keeps its own: "100.000" becomes "100." and then "100".
      std::string shown = text;
      while (shown.back() == '0') shown.pop_back();
      if (shown.back() == '.') shown.pop_back();
      // A tiny negative such as -0.0001 prints as "-0.000" and is stripped to "-0"; it is made to
      // read the same as zero.
      if (shown == "-0") shown = "0";
      line += separator + shown;
      separator = ",";
    }
    // Carries on with the separator the floating values left, so both lists read as one: "rotate
    // 10,20,1.5,0,100,1".
    for (int value : ints) line += separator + std::to_string(value);
    calls.push_back(line);
  }
  int Make(const char* name, std::initializer_list<int> values) {
    // Logged before the outcome is decided, so a refused creation can be seen too.
    Log(name, values);
    return fail_creation ? -1 : next_handle++;
  }
};

}  // namespace shell_test_support
