#pragma once
// A graphics front end that records every call as a line of text and hands out handles from
// 100 on, installed for the lifetime of the object. Header-only: tests_support does not link the
// engine.
#include <string>
#include <vector>

#include "engine/data/engine_services.h"
#include "engine/shell/shell_graphics.h"

namespace shell_test_support {

class RecordingGraphics final : public engine::ShellGraphics {
 public:
  RecordingGraphics() : saved_(engine::Services().graphics) { engine::Services().graphics = this; }
  ~RecordingGraphics() override { engine::Services().graphics = saved_; }
  RecordingGraphics(const RecordingGraphics&) = delete;
  RecordingGraphics& operator=(const RecordingGraphics&) = delete;

  void SetDrawTargetScreen(int target) override { Log("target", {target}); }
  void SetBlendModeAndParam(int mode, int parameter) override { Log("blend", {mode, parameter}); }
  void SetBrightnessRGB(int r, int g, int b) override { Log("bright", {r, g, b}); }
  void DrawBoxShape(int x1, int y1, int x2, int y2, int r, int g, int b, int filled) override {
    Log("box", {x1, y1, x2, y2, r, g, b, filled});
  }
  void DrawGraphAt(int x, int y, int graph, int transparent) override {
    Log("draw", {x, y, graph, transparent});
  }
  void DrawGraphThroughPattern(int x, int y, int graph, int transparent, int pattern, int border,
                               int range) override {
    Log("pattern", {x, y, graph, transparent, pattern, border, range});
  }
  int MakeEmptyGraph(int w, int h, int alpha) override { return Make("empty", {w, h, alpha}); }
  int MakeScreenGraph(int w, int h, int alpha) override { return Make("screen", {w, h, alpha}); }
  int LoadPatternGraph(const std::string& name) override {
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
  void PresentScreen() override { Log("present", {}); }
  void ClearDrawTarget() override { Log("clear", {}); }
  void SetDrawFilterMode(int mode) override { Log("filtermode", {mode}); }
  void SetDefaultFontFace(const std::string& face, int character_set) override {
    calls.push_back("face " + face + "," + std::to_string(character_set));
  }
  void SetDefaultFontSize(int size) override { Log("fontsize", {size}); }
  void SetDefaultFontType(int type) override { Log("fonttype", {type}); }
  void SetDefaultFontThickness(int thickness) override { Log("thickness", {thickness}); }
  void DrawTextDefaultFont(int x, int y, const std::string& text, unsigned color, unsigned edge) override {
    calls.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " + text + " " +
                    std::to_string(color) + "," + std::to_string(edge));
  }
  // Every byte counts as text_width_per_byte pixels.
  int GetFormattedTextWidth(const std::string& text) override {
    return static_cast<int>(text.size()) * text_width_per_byte;
  }

  std::vector<std::string> calls;
  int next_handle = 100;
  bool fail_creation = false;
  int text_width_per_byte = 0;
  int save_result = 0;

 private:
  engine::ShellGraphics* saved_;
  void Log(const char* name, std::initializer_list<int> values) {
    std::string line = name;
    const char* separator = " ";
    for (int value : values) {
      line += separator + std::to_string(value);
      separator = ",";
    }
    calls.push_back(line);
  }
  int Make(const char* name, std::initializer_list<int> values) {
    Log(name, values);
    return fail_creation ? -1 : next_handle++;
  }
};

}  // namespace shell_test_support
