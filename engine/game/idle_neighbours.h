/*
 * Gives graphics, image loading and input polling a set of overrides that can be called at any
 * time without a screen, an image library or a device. The overrides store nothing, so no order of
 * calls matters and what a setter was given never shows up in a later answer. Output parameters
 * are still written, so a caller that ignores a failure result reads defined values and not
 * leftovers.
 */
#pragma once
// The idle implementations that play itself installs, each named for what it stands in for.
//
// Before the media layer starts (and in tests that never start it): the shell's graphics draw
// nothing and every creation fails with -1, the graph functions load no image, and the input
// devices hold nothing. Engine::UseGraphicsFrontEnd(true), which start-up calls before the
// media library starts, replaces all three with the media layer's.
#include <array>
#include <cstdint>
#include <string>

#include "engine/data/graph_functions.h"
#include "engine/shell/input_devices.h"
#include "engine/shell/shell_graphics.h"

namespace engine {

// Not final, unlike the two classes below, so a subclass can override a few calls and inherit the
// rest. The answers agree with one another: no creation hands out a handle, so the handle count is
// 0, no font handle is valid and text has no width.
class IdleShellGraphics : public ShellGraphics {
 public:
  void SetDrawTargetScreen(int) override {}
  void SetBlendModeAndParam(int, int) override {}
  void SetBrightnessRGB(int, int, int) override {}
  void DrawBoxShape(int, int, int, int, int, int, int, int) override {}
  void DrawGraphAt(int, int, int, int) override {}
  void DrawGraphStretched(int, int, int, int, int, int) override {}
  void DrawGraphSubRect(int, int, int, int, int, int, int, int, int, int) override {}
  void DrawGraphThroughPattern(int, int, int, int, int, int, int) override {}
  int MakeEmptyGraph(int, int, int) override { return -1; }
  int MakeScreenGraph(int, int, int) override { return -1; }
  int LoadPatternGraph(const std::string&) override { return -1; }
  void CopyDrawScreenToGraph(int, int, int, int, int) override {}
  // Accepts whatever it is given, including the -1 of a failed creation, so clean-up code can run
  // without a branch for this class.
  void ReleaseGraphHandle(int) override {}
  // Saving reports -1 as well, so a caller that checks the result does not take the file for
  // written.
  int SaveGraphRectToPng(int, int, int, int, int, const std::string&, int) override { return -1; }
  int SaveScreenRectToJpeg(int, int, int, int, const std::string&, int, int) override { return -1; }
  void RunGraphFilter(int, int, int, int, int, int, int) override {}
  int CreateEmptySoftImage(int, int) override { return -1; }
  void CopyDrawScreenToSoftImage(int) override {}
  int ConvertSoftImageToGraph(int) override { return -1; }
  void ReleaseSoftImageHandle(int) override {}
  void PresentScreen() override {}
  void ClearDrawTarget() override {}
  void SetDrawFilterMode(int) override {}
  void DrawGraphStretchedF(float, float, float, float, int, int) override {}
  void DrawGraphRotated(float, float, double, double, int, int) override {}
  void DrawGraphRotatedAroundPointF(float, float, float, float, double, double, double, int, int) override {}
  void DrawGraphOnQuad(float, float, float, float, float, float, float, float, int, int) override {}
  void DrawGraphTiled(int, int, int, int, int, int, double, double, int, int) override {}
  void DrawLineShape(int, int, int, int, unsigned, int) override {}
  void DrawOvalShape(int, int, int, int, unsigned, int, int) override {}
  void DrawTriangleShape(int, int, int, int, int, int, unsigned, int) override {}
  // The answer does not follow SetDrawTargetScreen, which drops its argument. Code that reads the
  // target, switches and puts the old one back still works, but code that sets another target and
  // reads it back gets kBackScreen.
  int GetDrawTargetScreen() override { return kBackScreen; }
  int GetGraphHandleCount() override { return 0; }
  void MakeMaskScreen() override {}
  void ReleaseMaskScreen() override {}
  void ClearMaskScreen(int) override {}
  void EnableMaskScreen(int) override {}
  int LoadMaskFromFile(const std::string&) override { return -1; }
  void DrawMaskToMaskScreen(int, int, int, int) override {}
  // The size is 0 by 0 for every handle, so a caller must not divide by it without a test.
  void GetMaskDimensions(int, int& width, int& height) override {
    width = height = 0;
  }
  void ReleaseMaskHandle(int) override {}
  void ReleaseAllMaskHandles() override {}
  void SetDefaultFontFace(const std::string&, int) override {}
  void SetDefaultFontSize(int) override {}
  void SetDefaultFontType(int) override {}
  void SetDefaultFontThickness(int) override {}
  void DrawTextDefaultFont(int, int, const std::string&, unsigned, unsigned) override {}
  // Layout treats every text as empty: centring on x = 320 gives 320 - 0 / 2 = 320, whatever the
  // string.
  int GetFormattedTextWidth(const std::string&) override { return 0; }
  int CreateFontToHandle(const std::string&, int, int, int, int, int, int) override { return -1; }
  void DeleteAllFontHandles() override {}
  void DeleteFontToHandle(int) override {}
  // No name is ever found, so a search through a list of fallback faces runs to its end without a
  // match.
  bool IsFontFaceInstalled(const std::string&, int) override { return false; }
  void SetFontCacheUseTexture(int) override {}
  void SetFontCacheCharCount(int) override {}
  bool IsFontHandleValid(int) override { return false; }
  bool GetFontCacheUsesTexture(int) override { return false; }
  int GetTextWidthWithFont(const std::string&, int) override { return 0; }
  int DrawTextWithFont(int, int, const std::string&, unsigned, int, unsigned) override { return 0; }
  int DrawScaledTextWithFont(float, float, double, double, const std::string&, unsigned, int, unsigned) override {
    return 0;
  }
  int DrawRotatedTextWithFont(int, int, double, double, double, const std::string&, unsigned, int, unsigned) override {
    return 0;
  }
  void DrawGraphRotatedAroundPoint(int, int, int, int, double, double, int, int) override {}
  // A second overload with eight integers beside the one above that takes an unsigned value. Both
  // are declared here because a declaration of the name in a derived class hides the base class
  // overloads of that name.
  void DrawLineShape(int, int, int, int, int, int, int, int) override {}
  void DrawTriangleShape(int, int, int, int, int, int, int, int, int, int) override {}
};

// For movies the failure shows only at the load, which gives -1. The calls that play, pause, seek
// or query then answer 0, so a caller that carries on with the -1 handle gets no error from them
// and must test the handle itself.
class IdleGraphFunctions final : public GraphFunctions {
 public:
  int32_t MakeGraphFromMemory(const void*, int32_t, const std::string&) override { return -1; }
  void ReloadGraphFromMemory(const void*, int32_t, int32_t) override {}
  int32_t MakeDerivedGraph(int32_t, int32_t, int32_t, int32_t, int32_t) override { return -1; }
  int32_t GetGraphSize(int32_t, int32_t& width, int32_t& height) override {
    width = height = 0;
    return -1;
  }
  void ReleaseGraph(int32_t) override {}
  int32_t LoadMovieGraph(const std::string&) override { return -1; }
  int32_t PlayGraphMovie(int32_t, int32_t) override { return 0; }
  int32_t PauseGraphMovie(int32_t) override { return 0; }
  int32_t SeekGraphMovie(int32_t, int32_t) override { return 0; }
  int32_t SetGraphMovieVolume(int32_t, int32_t) override { return 0; }
  int32_t SetGraphMovieRate(int32_t, double) override { return 0; }
  int32_t TellGraphMovie(int32_t) override { return 0; }
  int32_t GetGraphMovieState(int32_t) override { return 0; }
  int64_t GetGraphMovieFrameTime(int32_t) override { return 0; }
  int32_t GetGraphMovieFrameCount(int32_t) override { return 0; }
};

// No window, no keys, no pad, no mouse.
class IdleInputDevices final : public InputDevices {
 public:
  int WindowActive() override { return 0; }
  void SetPadDeadZone(int, double) override {}
  uint32_t PadInputBits(int) override { return 0; }
  // Assigning a fresh structure resets the caller's copy to the type's defaults, so a direction or
  // button from an earlier poll cannot linger in it.
  void PadDirectInputState(int, PadDirectState& out) override { out = PadDirectState{}; }
  // Resets the structure in the same way but also returns -1, so a caller can tell this from a pad
  // at rest.
  int PadXInputState(int, PadXState& out) override {
    out = PadXState{};
    return -1;
  }
  // Clears all 256 entries, so a key left marked in a reused array does not stay held.
  void AllKeyStates(std::array<uint8_t, 256>& out) override { out.fill(0); }
  // The point 0, 0 could also be a real pointer position, so the coordinates alone do not show
  // that no mouse is read.
  void MousePosition(int32_t& x, int32_t& y) override { x = y = 0; }
  int MouseButtons() override { return 0; }
  int MouseWheelDelta() override { return 0; }
  // Stays 1 even after SetMouseCursorVisible(0), since that call keeps nothing.
  int MouseCursorVisible() override { return 1; }
  void SetMouseCursorVisible(int) override {}
};


}  // namespace engine
