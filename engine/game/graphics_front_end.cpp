/*
 * Passes the engine's graph, text, shape, mask and soft-image calls on to the ZiDiv media layer,
 * turning strings into C strings, 0xRRGGBB values into packed screen colours and some layer
 * results into plain flags. Neither adapter class has fields: handles, draw target, blend mode and
 * default font live in the media layer, so a setting made by one call stays in force for later
 * draws. Start-up is the other half: GameGraphicsStartRequest gathers the loaded settings into a
 * request, and PrepareGraphicsStart applies it. That second call must come before the media
 * library is initialised, because it installs the modules and back ends the library starts with.
 */
#include "engine/game/graphics_front_end.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/data/code_page.h"
#include "engine/data/file_helpers.h"
#include "engine/game/media_input_devices.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/shell_globals.h"
#include "media/core/char_code.h"
#include "media/d3d11/d3d11_backend.h"
#include "media/d3d11/d3d11_model.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_model.h"
#include "media/font/font_faces.h"
#include "media/font/font_handle.h"
#include "media/graphics/graph_save.h"
#include "media/font/text_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/shape_draw.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/movie_graph.h"
#include "media/graphics/screen_present.h"
#include "media/graphics/shape_draw.h"
#include "media/graphics/soft_image.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/model/model_layer.h"
#include "media/window/library_init.h"
#include "platform/win32/window_system.h"

namespace engine {

// The size is checked while it is still signed: a negative one cast to size_t would become a huge
// length. Null or empty input gives -1, the same value callers get for a graph that could not be
// made.
int32_t FrontEndGraphFunctions::MakeGraphFromMemory(const void* bytes, int32_t size, const std::string& name) {
  if (bytes == nullptr || size <= 0) return -1;
  return ZiDiv::MakeGraphFromMemoryImage(bytes, static_cast<size_t>(size), nullptr, 0, 0, 0, name.c_str());
}

// The caller's handle is passed on and no new one is returned, so records that already hold the
// number go on using it. Null or empty bytes return before the media layer is called, which leaves
// the graph with the picture it had.
void FrontEndGraphFunctions::ReloadGraphFromMemory(const void* bytes, int32_t size, int32_t graph) {
  if (bytes == nullptr || size <= 0) return;
  ZiDiv::RefillGraphFromMemory(bytes, static_cast<size_t>(size), graph, nullptr, 0, 0, 0);
}

int32_t FrontEndGraphFunctions::MakeDerivedGraph(int32_t x, int32_t y, int32_t width, int32_t height,
                                                 int32_t source) {
  return ZiDiv::MakeDerivedGraph(x, y, width, height, source);
}

// The size is read into locals first, so a failed query gives 0 by 0 instead of a half-written
// pair. Results are reduced to two values: a negative one becomes -1 and any other becomes 0.
int32_t FrontEndGraphFunctions::GetGraphSize(int32_t graph, int32_t& width, int32_t& height) {
  int w = 0;
  int h = 0;
  const int result = ZiDiv::GetGraphDimensions(graph, &w, &h);
  width = result < 0 ? 0 : w;
  height = result < 0 ? 0 : h;
  return result < 0 ? -1 : 0;
}

void FrontEndGraphFunctions::ReleaseGraph(int32_t graph) { ZiDiv::ReleaseGraphHandle(graph); }

int32_t FrontEndGraphFunctions::LoadMovieGraph(const std::string& path) {
  // The parameters keep only a pointer into this string, so it has to live until the load returns.
  const std::u16string wide = Utf8ToUtf16(path);
  // Held to the end of the function, so that the load below runs inside the scope.
  const GameFileScope inside;
  ZiDiv::GraphLoadParams params;
  // The defaults are filled in before the name is set; in the other order the initialiser could
  // wipe the name. Fields not set here keep their default.
  ZiDiv::InitGraphLoadParams(&params);
  params.file_name = wide.c_str();
  return ZiDiv::LoadGraphFromParams(&params);
}

int32_t FrontEndGraphFunctions::PlayGraphMovie(int32_t graph, int32_t play_type) {
  return ZiDiv::PlayGraphMovie(graph, play_type, 0);
}

int32_t FrontEndGraphFunctions::PauseGraphMovie(int32_t graph) { return ZiDiv::PauseGraphMovie(graph, 0); }

int32_t FrontEndGraphFunctions::SeekGraphMovie(int32_t graph, int32_t ms) { return ZiDiv::SeekGraphMovie(graph, ms); }

// The volume comes first and the graph second, the other way round from SeekGraphMovie and
// SetGraphMovieRate. Both are int32_t, so swapped arguments would still compile.
int32_t FrontEndGraphFunctions::SetGraphMovieVolume(int32_t volume, int32_t graph) {
  return ZiDiv::SetGraphMovieVolume(volume, graph);
}

int32_t FrontEndGraphFunctions::SetGraphMovieRate(int32_t graph, double rate) {
  return ZiDiv::SetGraphMovieRate(graph, rate);
}

int32_t FrontEndGraphFunctions::TellGraphMovie(int32_t graph) { return ZiDiv::TellGraphMovie(graph); }

int32_t FrontEndGraphFunctions::GetGraphMovieState(int32_t graph) { return ZiDiv::GetGraphMovieState(graph); }

int64_t FrontEndGraphFunctions::GetGraphMovieFrameTime(int32_t graph) { return ZiDiv::GetGraphMovieFrameTime(graph); }

int32_t FrontEndGraphFunctions::GetGraphMovieFrameCount(int32_t graph) { return ZiDiv::GetGraphMovieFrameCount(graph); }

namespace graphics_front_end_detail {

// Splits 0xRRGGBB into its three bytes and packs them for the screen's colour format. 0xC8C8FF
// gives red 200, green 200 and blue 255; bits above the lowest 24 are masked off.
uint32_t ScreenColor(unsigned rgb) {
  return ZiDiv::PackScreenColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                                static_cast<int>(rgb & 0xFF));
}

}  // namespace graphics_front_end_detail

void FrontEndShellGraphics::SetDefaultFontFace(const std::string& face, int character_set) {
  ZiDiv::SetDefaultFontFace(face.c_str(), character_set);
}
void FrontEndShellGraphics::SetDefaultFontSize(int size) { ZiDiv::SetDefaultFontSize(size); }
void FrontEndShellGraphics::SetDefaultFontType(int type) { ZiDiv::SetDefaultFontType(type); }
void FrontEndShellGraphics::SetDefaultFontThickness(int thickness) { ZiDiv::SetDefaultFontThickness(thickness); }

// An edge colour of 0 is handed over as a plain 0 and is not packed, so it stays 0 whatever the
// screen format makes of black. The draws that take a font handle differ here: they pack the edge
// colour in every case.
void FrontEndShellGraphics::DrawTextDefaultFont(int x, int y, const std::string& text, unsigned color,
                                                unsigned edge_color) {
  ZiDiv::DrawTextDefaultFont(x, y, text.c_str(), graphics_front_end_detail::ScreenColor(color),
                             edge_color == 0 ? 0 : graphics_front_end_detail::ScreenColor(edge_color));
}

// Takes the colour as three separate components, which are passed to the packer without masking;
// the shorter overload further down takes one 0xRRGGBB value.
void FrontEndShellGraphics::DrawLineShape(int x1, int y1, int x2, int y2, int red, int green, int blue,
                                          int thickness) {
  ZiDiv::DrawLineShape(x1, y1, x2, y2, ZiDiv::PackScreenColor(red, green, blue), thickness);
}

void FrontEndShellGraphics::DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, int red, int green,
                                              int blue, int filled) {
  ZiDiv::DrawTriangleShape(x1, y1, x2, y2, x3, y3, ZiDiv::PackScreenColor(red, green, blue), filled);
}

// The length is a count of bytes, not of characters: a UTF-8 kana counts as three. It must match
// the encoding of the buffer handed over beside it.
int FrontEndShellGraphics::GetFormattedTextWidth(const std::string& text) {
  return ZiDiv::GetTextWidthDefaultFont(text.c_str(), static_cast<int>(text.size()), 0);
}

// A new handle is set to UTF-8 at once, since the engine's texts are UTF-8 and the draws by handle
// pass their bytes on unconverted. Results of 0 or less are no usable font: they skip that step
// and go back to the caller unchanged.
int FrontEndShellGraphics::CreateFontToHandle(const std::string& face, int size, int thickness, int type,
                                              int character_set, int edge_size, int italic) {
  const int font = ZiDiv::CreateFontToHandle(face.c_str(), size, thickness, type, character_set, edge_size, italic, -1);
  if (font > 0) ZiDiv::SetFontTextFormat(ZiDiv::kCharCodeUtf8, font);
  return font;
}

void FrontEndShellGraphics::DeleteAllFontHandles() { ZiDiv::DeleteAllFontHandles(); }

// DeleteHandle is not specific to fonts, so the number is first checked to be a live font handle.
// A handle already deleted, or the result of a failed creation, can therefore be passed here
// without effect.
void FrontEndShellGraphics::DeleteFontToHandle(int font) {
  if (ZiDiv::IsFontHandleValid(font) != 0) ZiDiv::DeleteHandle(font);
}

// Compared with exactly 1, so an error code counts as not installed instead of turning into true.
bool FrontEndShellGraphics::IsFontFaceInstalled(const std::string& face, int character_set) {
  return ZiDiv::IsFontFaceInstalled(face.c_str(), character_set) == 1;
}

void FrontEndShellGraphics::SetFontCacheUseTexture(int flag) { ZiDiv::SetFontCacheUseTexture(flag); }
void FrontEndShellGraphics::SetFontCacheCharCount(int count) { ZiDiv::SetFontCacheCharCount(count); }
bool FrontEndShellGraphics::IsFontHandleValid(int font) { return ZiDiv::IsFontHandleValid(font) != 0; }
// Tested with > 0 and not != 0, so that a negative error result reads as false.
bool FrontEndShellGraphics::GetFontCacheUsesTexture(int font) { return ZiDiv::GetFontCacheUsesTexture(font) > 0; }

int FrontEndShellGraphics::GetTextWidthWithFont(const std::string& text, int font) {
  return ZiDiv::GetNarrowTextWidthWithFont(text.c_str(), -1, font, 0);
}

// Both colours go through ScreenColor, so callers give 0xRRGGBB here too. The layer's result is
// returned as it is.
int FrontEndShellGraphics::DrawTextWithFont(int x, int y, const std::string& text, unsigned color, int font,
                                            unsigned edge_color) {
  using graphics_front_end_detail::ScreenColor;
  return ZiDiv::DrawTextWithFontHandle(x, y, text.c_str(), ScreenColor(color), font, ScreenColor(edge_color), 0);
}

int FrontEndShellGraphics::DrawScaledTextWithFont(float x, float y, double scale_x, double scale_y,
                                                  const std::string& text, unsigned color, int font,
                                                  unsigned edge_color) {
  using graphics_front_end_detail::ScreenColor;
  return ZiDiv::DrawScaledTextWithFont(x, y, scale_x, scale_y, text.c_str(), ScreenColor(color), font,
                                       ScreenColor(edge_color), 0);
}

// The layer takes the text as its last argument here, while the plain and scaled draws take it
// straight after the position or scale.
int FrontEndShellGraphics::DrawRotatedTextWithFont(int x, int y, double scale_x, double scale_y, double angle,
                                                   const std::string& text, unsigned color, int font,
                                                   unsigned edge_color) {
  using graphics_front_end_detail::ScreenColor;
  return ZiDiv::DrawRotatedTextWithFont(x, y, scale_x, scale_y, 0.0, 0.0, angle, ScreenColor(color), font,
                                        ScreenColor(edge_color), 0, text.c_str());
}

void FrontEndShellGraphics::DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) {
  ZiDiv::DrawGraphStretched(x1, y1, x2, y2, graph, transparent);
}

// The one zoom is passed for both axes, so the graph keeps its proportions.
void FrontEndShellGraphics::DrawGraphRotatedAroundPoint(int x, int y, int cx, int cy, double zoom, double angle,
                                                        int graph, int transparent) {
  ZiDiv::DrawGraphRotatedAroundPoint(x, y, cx, cy, zoom, zoom, angle, graph, transparent, 0, 0);
}

void FrontEndShellGraphics::SetDrawTargetScreen(int target) { ZiDiv::SetDrawTargetScreen(target); }

// The blend stays set for the draws that follow, so a caller that dims a single box has to set it
// back. ReloadKey in hot_keys.cpp does so with alpha 255 and TakeScreenshot with kBlendNormal.
void FrontEndShellGraphics::SetBlendModeAndParam(int mode, int parameter) {
  ZiDiv::SetBlendModeAndParam(mode, parameter);
}

void FrontEndShellGraphics::SetBrightnessRGB(int red, int green, int blue) {
  ZiDiv::SetBrightnessRGB(red, green, blue);
}

void FrontEndShellGraphics::DrawBoxShape(int x1, int y1, int x2, int y2, int red, int green,
                                         int blue, int filled) {
  ZiDiv::DrawBoxShape(x1, y1, x2, y2, ZiDiv::PackScreenColor(red, green, blue), filled);
}

void FrontEndShellGraphics::DrawGraphAt(int x, int y, int graph, int transparent) {
  ZiDiv::DrawGraphAt(x, y, graph, transparent);
}

void FrontEndShellGraphics::DrawGraphSubRect(int x, int y, int source_x, int source_y, int width, int height,
                                             int graph, int transparent, int turn_x, int turn_y) {
  ZiDiv::DrawGraphSubRect(x, y, source_x, source_y, width, height, graph, transparent, turn_x, turn_y);
}

void FrontEndShellGraphics::DrawGraphThroughPattern(int x, int y, int graph, int transparent,
                                                    int pattern, int border, int border_range) {
  ZiDiv::DrawGraphThroughPattern(x, y, graph, transparent, pattern, border, border_range);
}

void FrontEndShellGraphics::PresentScreen() { ZiDiv::PresentScreen(); }

void FrontEndShellGraphics::ClearDrawTarget() { ZiDiv::ClearDrawTarget(); }

void FrontEndShellGraphics::SetDrawFilterMode(int mode) { ZiDiv::SetDrawFilterMode(mode); }

namespace {

// Serves the shape overloads that take one colour value. 0xFF8000 is split into 255, 128 and 0
// before packing.
uint32_t PackRgb(unsigned color) {
  return ZiDiv::PackScreenColor(static_cast<int>((color >> 16) & 255), static_cast<int>((color >> 8) & 255),
                                static_cast<int>(color & 255));
}

}  // namespace

void FrontEndShellGraphics::DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparent) {
  ZiDiv::DrawGraphStretchedF(x1, y1, x2, y2, graph, transparent);
}
// One scale serves both axes; DrawGraphRotatedAroundPointF is the call with separate scales and a
// pivot of the caller's choice.
void FrontEndShellGraphics::DrawGraphRotated(float x, float y, double scale, double angle, int graph,
                                             int transparent) {
  ZiDiv::DrawGraphRotatedTurnF(x, y, scale, angle, graph, transparent, 0, 0);
}
// Position and pivot are cut to whole pixels towards zero, so 10.9 becomes 10 and -0.9 becomes 0.
// Scale and angle keep their fractions and are only narrowed from double to float.
void FrontEndShellGraphics::DrawGraphRotatedAroundPointF(float x, float y, float pivot_x, float pivot_y,
                                                        double scale_x, double scale_y, double angle, int graph,
                                                        int transparent) {
  ZiDiv::DrawGraphRotatedAroundPointFastF(static_cast<int>(x), static_cast<int>(y), static_cast<int>(pivot_x),
                                          static_cast<int>(pivot_y), static_cast<float>(scale_x),
                                          static_cast<float>(scale_y), static_cast<float>(angle), graph, transparent, 0, 0);
}
void FrontEndShellGraphics::DrawGraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                            float y4, int graph, int transparent) {
  ZiDiv::DrawGraphOnQuadF(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent);
}
void FrontEndShellGraphics::DrawGraphTiled(int x1, int y1, int x2, int y2, int offset_x, int offset_y, double scale,
                                           double angle, int graph, int transparent) {
  ZiDiv::DrawGraphTiledInRect(x1, y1, x2, y2, offset_x, offset_y, scale, angle, graph, transparent);
}
// Chosen over the other DrawLineShape by its six arguments instead of eight. DrawTriangleShape
// below has the same pair of forms, with eight arguments against ten.
void FrontEndShellGraphics::DrawLineShape(int x1, int y1, int x2, int y2, unsigned color, int thickness) {
  ZiDiv::DrawLineShape(x1, y1, x2, y2, PackRgb(color), thickness);
}
void FrontEndShellGraphics::DrawOvalShape(int cx, int cy, int rx, int ry, unsigned color, int filled, int thickness) {
  ZiDiv::DrawOvalShape(cx, cy, rx, ry, PackRgb(color), filled, thickness);
}
void FrontEndShellGraphics::DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, unsigned color,
                                              int filled) {
  ZiDiv::DrawTriangleShape(x1, y1, x2, y2, x3, y3, PackRgb(color), filled);
}
int FrontEndShellGraphics::GetDrawTargetScreen() { return ZiDiv::GetDrawTargetScreen(); }
int FrontEndShellGraphics::GetGraphHandleCount() { return ZiDiv::GetGraphHandleCount(); }
void FrontEndShellGraphics::MakeMaskScreen() { ZiDiv::MakeMaskScreen(); }
void FrontEndShellGraphics::ReleaseMaskScreen() { ZiDiv::ReleaseMaskScreen(); }
void FrontEndShellGraphics::ClearMaskScreen(int value) { ZiDiv::ClearMaskScreen(value); }
void FrontEndShellGraphics::EnableMaskScreen(int on) { ZiDiv::EnableMaskScreen(on); }
int FrontEndShellGraphics::LoadMaskFromFile(const std::string& file_name) {
  return ZiDiv::LoadMaskFromFile(file_name.c_str());
}
void FrontEndShellGraphics::DrawMaskToMaskScreen(int x, int y, int mask, int mode) {
  ZiDiv::DrawMaskToMaskScreen(x, y, mask, mode);
}
// Both outputs are set to 0 first because the layer's result is not looked at: a query that fails
// without writing leaves 0 by 0, not the caller's old values. The layer takes the mask last.
void FrontEndShellGraphics::GetMaskDimensions(int mask, int& width, int& height) {
  width = height = 0;
  ZiDiv::GetMaskDimensions(&width, &height, mask);
}
void FrontEndShellGraphics::ReleaseMaskHandle(int mask) { ZiDiv::ReleaseMaskHandle(mask); }
void FrontEndShellGraphics::ReleaseAllMaskHandles() { ZiDiv::ReleaseAllMaskHandles(); }

int FrontEndShellGraphics::SaveScreenRectToJpeg(int x1, int y1, int x2, int y2, const std::string& file_name,
                                                int quality, int sampling) {
  return ZiDiv::SaveScreenRectToJpeg(x1, y1, x2, y2, file_name.c_str(), quality, sampling);
}

// The layer's result goes back unchanged. SaveScreenToPng in hot_keys.cpp reads 0 as success and
// anything else as a failed save.
int FrontEndShellGraphics::SaveGraphRectToPng(int graph, int x1, int y1, int x2, int y2,
                                              const std::string& file_name, int level) {
  return ZiDiv::SaveGraphRectToPng(graph, x1, y1, x2, y2, file_name.c_str(), level);
}

int FrontEndShellGraphics::MakeEmptyGraph(int width, int height, int alpha) {
  return ZiDiv::MakeEmptyGraph(width, height, alpha);
}

// SaveScreenToPng uses such a graph as the target of a screen copy and takes -1 as the sign that
// none could be made.
int FrontEndShellGraphics::MakeScreenGraph(int width, int height, int alpha) {
  return ZiDiv::MakeScreenGraph(width, height, alpha);
}

int FrontEndShellGraphics::LoadPatternGraph(const std::string& file_name) {
  return ZiDiv::LoadPatternGraph(file_name.c_str());
}

void FrontEndShellGraphics::CopyDrawScreenToGraph(int x1, int y1, int x2, int y2, int graph) {
  ZiDiv::CopyDrawScreenToGraph(x1, y1, x2, y2, graph);
}

void FrontEndShellGraphics::ReleaseGraphHandle(int graph) { ZiDiv::ReleaseGraphHandle(graph); }

// The five parameters are passed on in the order a to e whatever the mode is, so the caller must
// know what each one means for the chosen filter.
void FrontEndShellGraphics::RunGraphFilter(int graph, int mode, int a, int b, int c, int d, int e) {
  ZiDiv::RunGraphFilter(graph, mode, {a, b, c, d, e});
}

int FrontEndShellGraphics::CreateEmptySoftImage(int width, int height) {
  return ZiDiv::CreateEmptySoftImage(width, height);
}

// The soft image itself decides how much is captured: one of 320 by 240 takes the screen from (0,
// 0) to (320, 240). A handle with no image behind it gives null, and nothing is copied.
void FrontEndShellGraphics::CopyDrawScreenToSoftImage(int soft_image) {
  const ZiDiv::BASEIMAGE* image = ZiDiv::GetSoftImageBaseImage(soft_image);
  if (image == nullptr) return;
  ZiDiv::CopyDrawScreenToSoftImage(0, 0, image->width, image->height, soft_image);
}

int FrontEndShellGraphics::ConvertSoftImageToGraph(int soft_image) {
  return ZiDiv::ConvertSoftImageToGraph(soft_image);
}

void FrontEndShellGraphics::ReleaseSoftImageHandle(int soft_image) {
  ZiDiv::ReleaseSoftImageHandle(soft_image);
}

// Reads the live screen size and "Game.ini" settings, so both have to be loaded before this is
// called. Later changes to them do not reach a request already made.
GraphicsStartRequest GameGraphicsStartRequest(int desktop_color_bits, bool software) {
  GraphicsStartRequest request;
  request.screen_width = ScreenWidth();
  request.screen_height = ScreenHeight();
  // Only an exact 16 keeps 16-bit colour; a desktop of 24 bits, or an unknown depth of 0, gives
  // 32.
  request.color_bits = desktop_color_bits == 16 ? 16 : 32;
  request.software = software;
  request.old_back_end = GetGameIniSettings().old_directx == 1;
  return request;
}

// Works in three stages: install the graphics and model modules, settle the path from the
// environment and the request, then set the switches that depend on that path. The order matters,
// since the window path, the older back end and the final switches all use the decision. An
// explicit OSTEL_GRAPHICS choice is kept apart from the request's own flags, so that it can
// overrule them.
int PrepareGraphicsStart(const GraphicsStartRequest& request) {
  if (ZiDiv::IsMediaLibraryInitialised() != 0) return -1;
  ZiDiv::InstallGraphicsModule();
  ZiDiv::InstallModelModule();
  // Both model back ends are registered under their graphics API here, before the path is known,
  // so that models have a match whichever device is used.
  ZiDiv::SetModelBackend(ZiDiv::kGraphicsApiDirect3D11, ZiDiv::GetD3D11ModelBackend());
  ZiDiv::SetModelBackend(ZiDiv::kGraphicsApiDirect3D9, ZiDiv::GetD3D9ModelBackend());
  // The device is the default. A run may choose its path: OSTEL_GRAPHICS=software keeps it in
  // software and =d3d9 starts it on the older device, whatever "Game.ini" says; =d3d11 starts it
  // on a device whatever the software-mode setting says (the older one for a game that asks).
  const int device = ZiDiv::ChooseDirect3D11Backend();
  // getenv returns null when the variable is unset, hence the null test before strcmp below.
  const char* path = std::getenv("OSTEL_GRAPHICS");
  // Two values of device count as a choice: 0 forces software and 2 asks for a device. With any
  // other value the software flag of the request decides, unless the older device was named.
  const bool software_asked = device == 0;
  const bool older_asked = path != nullptr && std::strcmp(path, "d3d9") == 0;
  const bool device_asked = device == 2 || older_asked;
  // A forced software path wins outright, while the request's flag holds only if no device was
  // asked for. With request.software set and OSTEL_GRAPHICS=d3d9, device_asked is true and
  // software comes out false; with no choice made, it stays true.
  const bool software = software_asked || (request.software && !device_asked);
  // Before the window is made (platform/win32/window_system.h says why the paths differ).
  platform::DrawWindowsThroughEgl(software);
  // The Direct3D 9 back end serves a game that asks for the older device ("Old_DirectX_Use=1"),
  // and a Direct3D 11 start that fails falls back to it before the software renderer.
  const bool older = older_asked || request.old_back_end;
  // The test is on software_asked and not on software: a start that is software only through the
  // request's flag still gets this back end installed, and the switches at the end keep hardware
  // drawing off.
  if (!software_asked) ZiDiv::InstallDirect3D9Backend();
  ZiDiv::InstallFontModule();
  PrepareMediaInput();
  // Turned on first and turned off again at the end in software mode, so a 0 left by an earlier
  // call does not carry over into a device start.
  ZiDiv::SetHardwareDrawBeforeInit(1);
  ZiDiv::SetCreateGraphSwitchA(0);
  ZiDiv::SetCreateGraphSwitchB(0);
  ZiDiv::SetImageLoadSwitch(0);
  // A refused mode returns with the modules installed and the window path already chosen, unlike
  // the -1 at the top, which comes before any change.
  if (ZiDiv::SetScreenMode(request.screen_width, request.screen_height, request.color_bits, 60) != 0) {
    return -1;
  }
  // A forced software path also overrules "Old_DirectX_Use=1": older is true then, but the request
  // for that device is not made.
  if (older && !software_asked) ZiDiv::SetGraphicsBackendRequest(1);
  // Has to come after the earlier switch to 1, because the last value set is the one in force when
  // the library starts. Direct3D 11 is refused as well, so that it is not tried.
  if (software) {
    ZiDiv::SetHardwareDrawBeforeInit(0);
    ZiDiv::SetAllowDirect3D11(0);
  }
  return 0;
}

}  // namespace engine
