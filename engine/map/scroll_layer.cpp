/*
 * Loads, moves and draws one wrapping image layer, with the same code for the panorama and the
 * fog. Draw drives the loading: it compares the number in the system state with the one last
 * loaded, then looks at the text flag, and calls the matching loader. The loaders write names,
 * speeds and the parallax back into the system state and keep the cache entry and size in the
 * object. Update turns speed, map scroll and shake into a start offset within one image, and Draw
 * cuts the image at that offset into four pieces. While cacheIndex is -1, both leave the screen
 * and the offsets alone.
 */
#include "engine/map/scroll_layer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/graph_functions.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/events/event_neighbours.h"
#include "engine/map/map_state.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace scroll_layer_detail {

constexpr int32_t kImageTable = 13;
// The two negative numbers are markers: -1 stands for no image and -2 for an image named by the
// file text. Other numbers are looked up as items of the database type above.
constexpr int32_t kNoImage = -1;
constexpr int32_t kImageFromText = -2;
constexpr int32_t kParallaxLimit = 999;
constexpr int32_t kBlendMultiply = 4;
constexpr int32_t kBlendSubtract = 3;

// The settings of one layer in the system state.
struct Settings {
  // The references let a loader change the system state directly, and they show Draw the new
  // values after a load. Blend and opacity are copies taken when the struct is built.
  int32_t& number;
  std::string& file;
  uint8_t& text_flag;
  int32_t& speed_x;
  int32_t& speed_y;
  int32_t& parallax;
  int32_t blend;
  int32_t opacity;
};

Settings SettingsOf(ScrollLayerKind kind) {
  SystemState& s = GetSystemState();
  SceneState& scene = GetSceneState();
  if (kind == ScrollLayerKind::kPanorama) {
    // The panorama has no blend or opacity of its own, so fixed values fill those two places.
    return {s.panorama[0], s.panorama_file, scene.map_image_flags[0], s.panorama[1], s.panorama[2],
            s.panorama_value, 0, 255};
  }
  return {s.fog[0], s.fog_file, scene.map_image_flags[1], s.fog[1], s.fog[2], s.fog_value, s.fog[3], s.fog[4]};
}

// Optional spaces and sign, then digits; 0 when there are none.
int32_t LeadingInteger(const std::string& text) {
  // Text after the digits is ignored, so "12px" gives 12, and a number too large for 32 bits stops
  // at the limit instead of wrapping.
  return static_cast<int32_t>(std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
}

// Loads the image whole; its cache entry and size, or false.
bool LoadImage(const std::string& name, int32_t& entry, int32_t& width, int32_t& height) {
  // The outputs count only when the result is true: a failure at the size query leaves entry
  // already set. Callers therefore pass locals and copy them on success.
  if (!LoadGraphic(1, 1, 0, name)) return false;
  const GraphicCellCache& cache = GetGraphicCellCache();
  auto found = cache.name_index.find(name);
  if (found == cache.name_index.end()) return false;
  entry = found->second;
  const std::vector<int32_t>& cells = cache.entries[static_cast<size_t>(entry)];
  if (cells.empty() || GetGraphFunctions().GetGraphSize(cells[0], width, height) != 0) return false;
  return true;
}

int32_t ImageGraph(int32_t entry) {
  const GraphicCellCache& cache = GetGraphicCellCache();
  if (entry < 0 || static_cast<size_t>(entry) >= cache.entries.size() || cache.entries[entry].empty()) return -1;
  return cache.entries[static_cast<size_t>(entry)][0];
}

}  // namespace scroll_layer_detail

void ScrollLayer::Clear() {
  // As -1 differs from the number of a wanted image, the next Draw sees a mismatch and loads
  // again.
  shownNumber = -1;
  cacheIndex = -1;
  imageWidth = imageHeight = 0;
  offsetX = offsetY = accumX = accumY = 0;
}

void ScrollLayer::LoadByNumber() {
  using namespace scroll_layer_detail;
  Settings settings = SettingsOf(kind_);
  const int32_t number = settings.number;
  // Cleared before the branches, so an early return also leaves the layer at its start position
  // and without an image.
  offsetX = offsetY = accumX = accumY = 0;
  cacheIndex = -1;
  imageWidth = imageHeight = 2;
  if (number == kNoImage) {
    settings.file.clear();
    shownNumber = kNoImage;
    return;
  }
  std::string name;
  if (number == kImageFromText) {
    // The name comes from the stored text, and the speeds and parallax stay as the system state
    // holds them.
    name = UnescapeWithTextFront(settings.file);
  } else {
    Database& system = SystemDatabase();
    name = system.GetText(kImageTable, number, 0);
    settings.speed_x = system.GetNumber(kImageTable, number, 1);
    settings.speed_y = system.GetNumber(kImageTable, number, 2);
    // A database type with fewer than four items has no parallax value, so the present one stays.
    if (system.ItemCount(kImageTable) > 3) settings.parallax = system.GetNumber(kImageTable, number, 3);
  }
  if (!name.empty()) {
    int32_t entry = -1, width = 0, height = 0;
    if (!LoadImage(name, entry, width, height)) {
      const char* message = kind_ == ScrollLayerKind::kPanorama ? "遠景画像%d番に変更されましたが、画像がありません！"
                                                                 : "フォグ画像%d番に変更されましたが、画像がありません！";
      GetDataServices().ReportError(FillMessage(MessageCatalog::TextUtf8(message), {std::to_string(number)}), name,
                                     std::string());
      settings.file.clear();
      // Recording the number even after a failure keeps Draw from loading and reporting the same
      // missing image on each frame.
      shownNumber = number;
      return;
    }
    cacheIndex = entry;
    imageWidth = width;
    imageHeight = height;
    settings.file = name;
  }
  shownNumber = number;
  // Gives the draw that caused this load a valid offset at once, which already includes one frame
  // of movement.
  if (cacheIndex >= 0) Update();
}

void ScrollLayer::LoadFromText() {
  using namespace scroll_layer_detail;
  Settings settings = SettingsOf(kind_);
  // Taken back before anything can fail, so one request is parsed once.
  settings.text_flag = 0;
  std::string name;
  if (settings.file.find('\n') == std::string::npos) {
    name = UnescapeWithTextFront(settings.file);
  } else {
    std::string text = settings.file;
    // Without this, lines ending in a carriage return and a line feed would leave the carriage
    // return in the image name.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::vector<std::string> lines;
    size_t from = 0;
    while (true) {
      const size_t at = text.find('\n', from);
      lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + 1;
    }
    name = UnescapeWithTextFront(lines[0]);
    settings.file = name;
    settings.speed_x = LeadingInteger(lines[1]);
    if (lines.size() > 2) settings.speed_y = LeadingInteger(lines[2]);
    if (lines.size() > 3) settings.parallax = std::clamp(LeadingInteger(lines[3]), -kParallaxLimit, kParallaxLimit);
  }
  if (name.empty()) {
    // If another image was shown, the next Draw sees the changed number and LoadByNumber clears
    // the rest.
    settings.number = kNoImage;
    return;
  }
  int32_t entry = -1, width = 0, height = 0;
  const bool panorama = kind_ == ScrollLayerKind::kPanorama;
  if (!LoadImage(name, entry, width, height)) {
    GetDataServices().ReportError(
        MessageCatalog::TextUtf8(panorama ? "遠景画像が変更されましたが、以下の画像はありません！"
                                          : "フォグ画像が変更されましたが、以下の画像はありません！"),
        name, std::string());
    cacheIndex = -1;
    return;
  }
  cacheIndex = entry;
  imageWidth = width;
  imageHeight = height;
  const int32_t screen_width = MapState::ScreenPixelWidth(), screen_height = MapState::ScreenPixelHeight();
  // An image smaller than the screen is reported but still put to use.
  if (width < screen_width || height < screen_height) {
    GetDataServices().ReportError(
        FillMessage(MessageCatalog::TextUtf8(
                        panorama ? "変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"
                                 : "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"),
                    {std::to_string(width), std::to_string(height), std::to_string(screen_width),
                     std::to_string(screen_height)}),
        name, MessageCatalog::TextUtf8("このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
  }
  offsetX = offsetY = accumX = accumY = 0;
  settings.number = kImageFromText;
  // Both numbers become -2 together, so the next Draw finds no mismatch and does not load a second
  // time.
  shownNumber = kImageFromText;
}

void ScrollLayer::Update() {
  using namespace scroll_layer_detail;
  Settings settings = SettingsOf(kind_);
  if (settings.number == kNoImage || cacheIndex < 0 || imageWidth <= 0 || imageHeight <= 0) return;
  const MapState& map = CurrentMapState();
  const int64_t w8 = 8 * int64_t{imageWidth}, h8 = 8 * int64_t{imageHeight};
  // The panorama moves by its speed times the frame step; the fog by its speed divided by it.
  if (kind_ == ScrollLayerKind::kPanorama) {
    // One image size is added per frame to bring a negative position forward; a whole image does
    // not change the picture. With 640 pixels (5120 eighths), speed 16 and frame step 1, a start
    // at 0 gives 5136, which is cut to -5104 below and shown at offset 16, or 2 pixels.
    accumX = static_cast<int32_t>(accumX + int64_t{settings.speed_x} * FrameStep() + w8);
    accumY = static_cast<int32_t>(accumY + int64_t{settings.speed_y} * FrameStep() + h8);
  } else {
    accumX = static_cast<int32_t>(accumX + settings.speed_x / FrameStepAtLeastOne() + w8);
    accumY = static_cast<int32_t>(accumY + settings.speed_y / FrameStepAtLeastOne() + h8);
  }
  // A parallax of 0 leaves the layer out of the map scroll. A scroll of 320 with parallax 2 gives
  // -320, which moves the image 40 pixels left.
  const int64_t px = settings.parallax != 0 ? (-2 * int64_t{map.scrollX}) / settings.parallax : 0;
  const int64_t py = settings.parallax != 0 ? (-2 * int64_t{map.scrollY}) / settings.parallax : 0;
  const int64_t dx = accumX + px + map.shakeOffsetX;
  const int64_t dy = accumY + py + h8 + map.shakeOffsetY;
  // Takes off whole image sizes, so the place within the image stays the same while the sum stays
  // small. Without it, the size added on each frame would in time overflow 32 bits. The vertical
  // test differs because dy already carries one extra image height.
  if (dx > 0) accumX = static_cast<int32_t>(accumX - ((dx + w8) - ((dx + w8) % w8)));
  if (dy > h8) accumY = static_cast<int32_t>(accumY - (dy - dy % h8));
  // The start within one image: far from the map's corner dx can lie more than one image
  // behind, where the remainder takes the dividend's sign; the image repeats, so one size more
  // puts the same start on the screen instead of left of or above it, where the four pieces
  // would leave a strip of the screen bare.
  int64_t start_x = (dx + w8) % w8, start_y = dy % h8;
  if (start_x < 0) start_x += w8;
  if (start_y < 0) start_y += h8;
  offsetX = static_cast<int32_t>(start_x);
  offsetY = static_cast<int32_t>(start_y);
}

void ScrollLayer::Draw() {
  using namespace scroll_layer_detail;
  Settings settings = SettingsOf(kind_);
  if (shownNumber != settings.number) LoadByNumber();
  if (settings.text_flag != 0) LoadFromText();
  // Looked up after both loaders, because either may have changed cacheIndex.
  const int32_t graph = ImageGraph(cacheIndex);
  if (settings.number == kNoImage || graph < 0) return;
  ShellGraphics& graphics = GetShellGraphics();
  const int32_t soft = GetGameIniSettings().soft_mode;
  const bool panorama = kind_ == ScrollLayerKind::kPanorama;
  if (panorama) {
    if (soft == 0) graphics.SetBlendModeAndParam(kBlendNormal, 255);
    if (soft == 1) graphics.SetBlendModeAndParam(kBlendAlpha, 254);
  } else {
    // The soft mode value lowers the highest opacity the fog can reach: with 1, an opacity of 255
    // is drawn as 254.
    const int32_t a = std::max(0, std::min(settings.opacity, 255 - soft));
    const int32_t mode = settings.blend <= 0   ? kBlendAlpha
                         : settings.blend == 1 ? kBlendAdd
                         : settings.blend == 2 ? kBlendSubtract
                                               : kBlendMultiply;
    graphics.SetBlendModeAndParam(mode, a);
  }
  const int32_t transparent = panorama ? 0 : 1;
  const MapState& map = CurrentMapState();
  const int32_t s = WindowScaleAtLeastOne();
  const int32_t w = imageWidth, h = imageHeight;
  if (map.zoom == 100 && s == 1) {
    // The image is cut at (x, y) and its parts change places. With x at 2 and a width of 640, the
    // columns from 2 on show the image from its left edge, and columns 0 and 1 show its last two.
    const int32_t x = offsetX / 8, y = offsetY / 8;
    graphics.DrawGraphSubRect(x, y, 0, 0, w - x, h - y, graph, transparent, 0, 0);
    graphics.DrawGraphSubRect(0, 0, w - x, h - y, x, y, graph, transparent, 0, 0);
    graphics.DrawGraphSubRect(0, y, w - x, 0, x, h - y, graph, transparent, 0, 0);
    graphics.DrawGraphSubRect(x, 0, 0, h - y, w - x, y, graph, transparent, 0, 0);
    return;
  }
  // With an offset of 7 at scale 2, the split would fall at pixel 1 while x is 0, leaving that
  // column without source pixels. Rounding up to 8 makes x 1 and keeps the two in step.
  if (offsetX >= 4 && offsetX <= 7) offsetX = 8;
  if (offsetY >= 4 && offsetY <= 7) offsetY = 8;
  const int32_t x = offsetX / 8, y = offsetY / 8;
  const int64_t z = map.zoom - 100, cx = map.zoomCentreX, cy = map.zoomCentreY;
  const auto edge = [&](int64_t value) { return static_cast<int32_t>(value); };
  // Each edge p lands at p times the scale plus its distance from the centre times the extra zoom.
  // At zoom 200, centre 320, width 640 and scale 1, the left edge is -320 and the right edge 960.
  const int32_t left = edge(-(cx * z * s) / 100);
  const int32_t split_x = edge(((x - cx) * z * s) / 100 + (int64_t{offsetX} * s) / 8);
  const int32_t right = edge(((w - cx) * z * s) / 100 + int64_t{w} * s);
  const int32_t top = edge(-(cy * z * s) / 100);
  const int32_t split_y = edge(((y - cy) * z * s) / 100 + (int64_t{offsetY} * s) / 8);
  const int32_t bottom = edge(((h - cy) * z * s) / 100 + int64_t{h} * s);
  struct Piece {
    int32_t sx, sy, width, height, x1, y1, x2, y2;
  } pieces[4] = {
      {0, 0, w - x, h - y, split_x, split_y, right, bottom},
      {w - x, h - y, x, y, left, top, split_x, split_y},
      {w - x, 0, x, h - y, left, split_y, split_x, bottom},
      {0, h - y, w - x, y, split_x, top, right, split_y},
  };
  GraphFunctions& functions = GetGraphFunctions();
  for (const Piece& piece : pieces) {
    // The stretched draw takes a whole graph, so each piece becomes a temporary one. It has to be
    // released after use, or handles would pile up with every frame; a piece that could not be
    // made is left out.
    const int32_t derived = functions.MakeDerivedGraph(piece.sx, piece.sy, piece.width, piece.height, graph);
    if (derived == -1) continue;
    graphics.DrawGraphStretched(piece.x1, piece.y1, piece.x2, piece.y2, derived, transparent);
    functions.ReleaseGraph(derived);
  }
}

}  // namespace engine
