/*
 * Turns a face slot, size, outline width and quality into a font handle, creating the font on
 * first request and keeping it in a list indexed by size. SelectFontFaces has to run before Get,
 * since it fills in the face names, character sets and font types that Get passes on.
 * SelectFontFaces, SetFace and Get can each empty the table through Clear, so a caller that keeps
 * a handle must compare generation before using it again.
 */
#include "engine/text_sound/font_cache.h"

#include <algorithm>
#include <initializer_list>

#include "engine/data/basic_data.h"
#include "engine/shell/error_report.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace font_cache_detail {

constexpr size_t kOptionFontOption = 14;
constexpr size_t kOptionFontRegion = 17;
constexpr size_t kTextFirstFace = 3;
constexpr int kCharSet = 7;

int32_t Option(size_t index, int32_t fallback) {
  const BasicData& data = GetBasicData();
  return index < data.options.size() ? data.options[index] : fallback;
}

std::string GameFace(size_t slot) {
  const BasicData& data = GetBasicData();
  const size_t index = kTextFirstFace + slot;
  return index < data.texts.size() ? data.texts[index] : std::string();
}

// The first installed face of the region's row, else the row's last resort.
std::string FallbackFace(int32_t region, const std::string& current) {
  struct Row {
    std::initializer_list<const char*> tried;
    const char* last;
  };
  static const Row rows[] = {
      {{"Meiryo"}, "MS UI Gothic"},
      {{"Malgun Gothic", "Batang", "Gulim"}, "Malgun Gothic"},
      {{"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體"}, "Microsoft JhengHei"},
      {{"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun", "宋体", "SimSun-ExtB", "中易宋体"},
       "Microsoft YaHei"},
      {{"Arial", "Segoe UI", "Times New Roman", "MS Serif", "System"}, "Arial"},
      {{"Segoe UI", "Times New Roman", "MS Serif"}, "Arial"},
  };
  // Regions up to 1 use row 0; 2 to 5 use the row one below their number, so region 3 reads row 2;
  // 6 and 7 share row 5. From 8 on there is no row and the current face stays.
  size_t row = 0;
  if (region >= 8) return current;
  if (region >= 6) {
    row = 5;
  } else if (region >= 2) {
    row = static_cast<size_t>(region - 1);
  }
  ShellGraphics& graphics = GetShellGraphics();
  for (const char* face : rows[row].tried) {
    if (graphics.IsFontFaceInstalled(face, -1)) return face;
  }
  return rows[row].last;
}

}  // namespace font_cache_detail

FontCache::FontCache() {
  for (std::vector<int32_t>& list : fontLists) list.assign(kListLength, 0);
}

FontCache& GetFontCache() {
  static FontCache cache;
  return cache;
}

void FontCache::SelectFontFaces() {
  using namespace font_cache_detail;
  ShellGraphics& graphics = GetShellGraphics();
  for (size_t slot = 0; slot < faces.size(); ++slot) faces[slot] = GameFace(slot);
  graphics.SetDefaultFontSize(10);
  graphics.SetDefaultFontThickness(5);
  // The last two digits of the option pick the region: 103 gives 3, hence row 2. This has to come
  // before the loop that hands defaultFace to slots without a name.
  defaultFace = FallbackFace(Option(kOptionFontRegion, 1) % 100, defaultFace);
  textCharFormat = 65001;
  GetSystemState().font_work_text = defaultFace;
  graphics.SetDefaultFontFace(defaultFace, kCharSet);
  for (size_t slot = 0; slot < faces.size(); ++slot) {
    if (faces[slot].empty()) faces[slot] = defaultFace;
    slotCharSet[slot] = kCharSet;
  }
  Clear();
  textScale = 100;
  switch (Option(kOptionFontOption, 0)) {
    case 0:
      plainFontType = 34;
      edgeFontType = 35;
      defaultQuality = 1;
      break;
    case 1:
      plainFontType = 0;
      edgeFontType = 1;
      defaultQuality = 0;
      break;
    case 2:
      textScale = 200;
      plainFontType = 0;
      edgeFontType = 1;
      break;
    default:
      break;
  }
}

int32_t FontCache::Get(int32_t slot, int32_t size, int32_t thickness, int32_t edge, int32_t quality) {
  ShellGraphics& graphics = GetShellGraphics();
  graphics.SetFontCacheUseTexture(1);
  graphics.SetFontCacheCharCount(250);
  int32_t list_quality = defaultQuality;
  int32_t plain = plainFontType;
  int32_t outline = edgeFontType;
  if (quality == 0) {
    list_quality = 0;
    plain = 0;
    outline = 1;
  } else if (quality == 1) {
    list_quality = 1;
    plain = 34;
    outline = 35;
  }
  // A size beyond the lists (the ruby size reaches here unchecked) or a slot or width outside
  // the table would index past it.
  size = std::clamp(size, 1, kMaxSize);
  slot = std::clamp(slot, 0, kSlots - 1);
  edge = std::clamp(edge, 0, kEdgeWidths - 1);
  list_quality = std::clamp(list_quality, 0, kQualities - 1);
  const int32_t type = edge >= 1 ? outline : plain;
  // The test comes before the lookup: with 51 fonts made, the next call empties the table even if
  // its font is already there, and handles returned earlier are gone.
  if (createdCount > kCreationLimit) Clear();
  std::vector<int32_t>& list = List(slot, edge, list_quality);
  // The size is the index itself, so size 500 needs 501 entries, one more than a list starts with.
  if (list.size() < static_cast<size_t>(size) + 1) list.resize(static_cast<size_t>(size) + 1, 0);
  int32_t& entry = list[static_cast<size_t>(size)];
  if (entry != 0) return entry;
  // Slot 4 has no face of its own: it is the default face.
  const size_t face_slot = static_cast<size_t>(std::min(slot, 3));
  // A reference, so that the fallback below overwrites the slot's stored name and later sizes of
  // that slot start from the default face.
  std::string& face = slot < 4 ? faces[face_slot] : defaultFace;
  const int32_t char_set = slotCharSet[face_slot];
  int32_t font = graphics.CreateFontToHandle(face, size, thickness, type, char_set, edge, 0);
  // Clear frees every handle and the same face is tried again; a second failure is reported and
  // switches to defaultFace.
  if (font <= 0) {
    Clear();
    font = graphics.CreateFontToHandle(face, size, thickness, type, char_set, edge, 0);
    if (font <= 0) {
      ReportError("This font was not generable.", face, "");
      face = defaultFace;
      font = graphics.CreateFontToHandle(face, size, thickness, type, char_set, edge, 0);
    }
  }
  // A clear between the attempts gave every list its 500 entries back: the list is looked up
  // again and grown once more to hold this size.
  std::vector<int32_t>& stored = List(slot, edge, list_quality);
  if (stored.size() < static_cast<size_t>(size) + 1) stored.resize(static_cast<size_t>(size) + 1, 0);
  stored[static_cast<size_t>(size)] = font;
  ++createdCount;
  return font;
}

// The counter is shared by all tables and goes up before it is returned, so the first number is 1
// and no two tables hold the same one.
uint64_t FontCache::NextGeneration() {
  static uint64_t last = 0;
  return ++last;
}

// Lists that grew are cut back to 500 entries, so a reference to an entry must not be used across
// this call.
void FontCache::Clear() {
  GetShellGraphics().DeleteAllFontHandles();
  Renew();
  createdCount = 0;
  for (std::vector<int32_t>& list : fontLists) list.assign(kListLength, 0);
}

bool FontCache::SetFace(int32_t slot, const std::string& name) {
  using namespace font_cache_detail;
  if (slot < 0 || slot >= kSlots) return true;
  SystemState& system = GetSystemState();
  const size_t index = static_cast<size_t>(slot);
  if (system.font_faces.size() <= index) system.font_faces.resize(index + 1);
  if (system.font_work_values.size() <= index) system.font_work_values.resize(index + 1, 0);
  // The requested name is recorded even when the face is not installed. font_work_values tells the
  // cases apart: 1 installed, -1 not installed, 0 an empty name.
  system.font_faces[index] = name;
  if (!name.empty() && GetShellGraphics().IsFontFaceInstalled(name, kCharSet)) {
    system.font_work_values[index] = 1;
    if (slot < 4) {
      faces[index] = name;
    } else {
      system.font_work_text = name;
    }
  } else {
    system.font_work_values[index] = -1;
    if (slot < 4) {
      faces[index] = GameFace(index);
      if (faces[index].empty()) faces[index] = defaultFace;
    } else {
      system.font_work_text = defaultFace;
    }
    if (name.empty()) system.font_work_values[index] = 0;
  }
  // The lists hold handles made with the old face, which Get would otherwise go on returning.
  Clear();
  return true;
}

}  // namespace engine
