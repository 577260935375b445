/*
 * Keeps a map character's place, its image names and its saved form. The grid position leads and
 * the precise one follows from it: at rest posX is gridX x 2T + shiftX x 4 for tile size T, the
 * rule that IsMoving tests, PlaceAt sets up and ReadSaveSection restores. The screen methods turn
 * the precise position, less the map's scroll, into pixels. The closing functions look up speeds
 * and animation intervals, the latter in a table that must be bound first.
 */
#include "engine/map/game_character.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/data/save_text.h"
#include "engine/map/map_facts.h"
#include "engine/map/map_state.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/shell_globals.h"

namespace engine {

namespace character_detail {

// The longest overlay name the record stores (its reader holds 256 bytes with the zero).
constexpr size_t kMaxOverlayName = 255;
constexpr int32_t kMaxOverlaySlots = 5;

// d / 4 rounded toward plus infinity.
int32_t QuarterUp(int64_t d) { return static_cast<int32_t>(d >= 0 ? (d + 3) / 4 : -((-d) / 4)); }

// value raised by whole spans until it is no longer negative.
int64_t Positive(int64_t value, int64_t span) {
  // The remainder keeps the sign of value, so one span added to a negative one is enough: -3 with
  // span 10 gives 7.
  const int64_t r = value % span;
  return r < 0 ? r + span : r;
}

}  // namespace character_detail

Game_Character::Game_Character() {
  SetGraphicFile(std::string_view());
  eightDirSheet = map_facts::EightDirectionSheets() ? 1 : 0;
  pattern = map_facts::PatternsPerDirection() == 5 ? 2 : 1;
  RefreshSettings();
}

Game_Character::~Game_Character() = default;

void Game_Character::RefreshSettings() {
  tallCollision = map_facts::TallCollision() ? 1 : 0;
  stepWidth = map_facts::WholeTileSteps() ? 2 : 1;
  const int32_t patterns = map_facts::PatternsPerDirection();
  if (patterns == 3) centrePattern = basePattern = 1;
  if (patterns == 5) centrePattern = basePattern = 2;
}

bool Game_Character::IsMoving() {
  const int64_t t2 = int64_t{TileSize()} * 2;
  // The pixel shift is taken out first, four quarter pixels each, so a shifted character at rest
  // does not count as moving: with tile size 16, gridX 3 and shiftX 2, posX 104 - 8 equals 3 x 32.
  moving = (posX - int64_t{shiftX} * 4 != gridX * t2 || posY - int64_t{shiftY} * 4 != gridY * t2) ? 1 : 0;
  return moving != 0;
}

void Game_Character::PlaceAt(int32_t x, int32_t y, int32_t half_tiles) {
  const MapState& map = CurrentMapState();
  const int32_t w = map.Width(), h = map.Height();
  const int32_t unit = half_tiles + 1;
  // unit is 1 for tiles and 2 for half tiles: on a map 20 tiles wide, tile 20 and half tile 40 are
  // both beyond the edge.
  if (x / unit >= w || y / unit >= h) {
    DataServices& services = GetDataServices();
    const std::string ids[] = {std::to_string(id), std::to_string(x), std::to_string(y), std::to_string(map.mapId),
                               std::to_string(w - 1), std::to_string(h - 1)};
    services.ReportError(
        FillMessage(MessageCatalog::TextUtf8("エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"),
                    {ids[0], ids[1], ids[2], ids[3]}),
        FillMessage(MessageCatalog::TextUtf8("強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"),
                    {ids[4], ids[5]}),
        services.ErrorLocation());
    x = std::min(x, w - 1);
    y = std::min(y, h - 1);
  }
  // The map change refuses maps 0 tiles wide or high; a record without a map keeps the value.
  const int64_t w2 = int64_t{w} * 2, h2 = int64_t{h} * 2;
  gridX = static_cast<int32_t>((w2 > 0 ? x % w2 : x) * (2 - half_tiles));
  gridY = static_cast<int32_t>((h2 > 0 ? y % h2 : y) * (2 - half_tiles));
  shiftX = shiftY = 0;
  savedDirection = 0;
  // Derived after the shifts are cleared, so IsMoving finds the character at rest: tile 5 is half
  // tile 10, and 640 quarter pixels at tile size 32.
  posX = gridX * TileSize() * 2;
  posY = gridY * TileSize() * 2;
}

void Game_Character::SetGraphicFile(std::string_view name) {
  graphicFile = std::string(name);
  sheetForm = 0;
  auto has = [&](std::string_view a, std::string_view b) {
    return name.find(a) != std::string_view::npos || name.find(b) != std::string_view::npos;
  };
  // The endings are looked for anywhere in the name and in two spellings only; a later match
  // overrides an earlier one.
  if (has("T.png", "T.PNG")) sheetForm = 1;
  if (has("TX.png", "TX.PNG")) sheetForm = 2;
  if (has("$.png", "$.PNG")) sheetForm = -1;
}

void Game_Character::SetTextSlot(std::string_view name, int32_t slot) {
  slot = std::clamp(slot, 1, character_detail::kMaxOverlaySlots);
  // Setting slot 3 of an empty list creates two empty slots before it; clearing slot 3 again lets
  // the closing loop drop them too, so the list ends at the last used slot.
  if (overlayFiles.size() < static_cast<size_t>(slot)) overlayFiles.resize(static_cast<size_t>(slot));
  overlayFiles[static_cast<size_t>(slot - 1)] = std::string(name);
  overlaysChanged = 1;
  while (!overlayFiles.empty() && overlayFiles.back().empty()) overlayFiles.pop_back();
}

int32_t Game_Character::ScreenX(bool wrap) const {
  const MapState& map = CurrentMapState();
  const int32_t t = TileSize();
  // The tile's horizontal centre: half tile 10 at tile size 32 without scroll gives 640 / 4 + 16 =
  // 176.
  int64_t sx = character_detail::QuarterUp(int64_t{posX} - map.scrollX) + t / 2;
  const int64_t span = int64_t{map.Width()} * t;
  if (map.loopX && span > 0) {
    if (wrap && sx < 0) sx = character_detail::Positive(sx, span);
    const int64_t screen = MapState::ScreenPixelWidth();
    // Past the screen by more than half of the unseen map, the character is placed on the left
    // side instead: with span 640 and screen 320, a place at 500 becomes -140.
    if (sx > std::max<int64_t>(0, (span - screen) / 2) + screen) sx -= span;
  }
  return static_cast<int32_t>(drawOffsetX + sx);
}

int32_t Game_Character::ScreenY(bool wrap) const {
  const MapState& map = CurrentMapState();
  const int32_t t = TileSize();
  const int64_t off_peak = std::abs(int64_t{jumpRemaining} - jumpPeak);
  // A parabola that is 0 when jumpRemaining is twice the peak or 0, and highest at the peak: peak
  // 10 at tile size 32 lifts by 300 / 5 = 60 pixels, negative because up is smaller y.
  const int64_t lift = ((off_peak * off_peak - int64_t{jumpPeak} * jumpPeak) * 3) / (160 / t);
  int64_t sy = lift + character_detail::QuarterUp(int64_t{posY} - map.scrollY) - height + t;
  const int64_t span = int64_t{map.Height()} * t;
  if (map.loopY && span > 0) {
    if (wrap && sy < 0) sy = character_detail::Positive(sy, span);
    if (sy > span) sy -= span;
    if (sy <= 0) sy += span;
  }
  return static_cast<int32_t>(drawOffsetY + sy);
}

int32_t Game_Character::ScreenBaseY() const {
  const MapState& map = CurrentMapState();
  const int32_t t = TileSize();
  // Unlike ScreenY this leaves out the jump lift and the height, so it stays on the ground under a
  // jumping character.
  int64_t sy = character_detail::QuarterUp(int64_t{posY} - map.scrollY) + t;
  const int64_t span = int64_t{map.Height()} * t;
  if (map.loopY && span > 0) {
    if (sy < 0) sy = character_detail::Positive(sy, span);
    if (sy > span - map.scrollY / 4) sy -= span;
    if (sy <= 0) sy += span;
  }
  return static_cast<int32_t>(drawOffsetY + sy);
}

bool Game_Character::WriteSaveSection(BinaryCursor& out) const {
  // The order of the fields is the format, and ReadSaveSection must mirror it. posX and posY are
  // not written; the reader rebuilds them from grid and shift, so a character saved in mid-step
  // comes back at the step's end.
  out.WriteInt32(id);
  out.WriteInt32(gridX);
  out.WriteInt32(gridY);
  out.WriteInt32(height);
  out.WriteByte(erased);
  out.WriteInt32(tileGraphic);
  WriteSaveTextInt16(out, graphicFile);
  for (int16_t v : {opacity, blend, direction, pattern}) out.WriteInt16(v);
  out.WriteByte(routeTemporary);
  out.WriteByte(passThrough);
  route.WriteTo(out);
  savedRoute.WriteTo(out);
  for (int16_t v : {moveType, moveSpeed, moveFrequency, animSpeed, routeIndex, savedRouteIndex}) out.WriteInt16(v);
  out.WriteByte(fixedDirection);
  out.WriteByte(above);
  out.WriteByte(locked);
  out.WriteInt32(static_cast<int32_t>(spareValues.size()));
  for (int32_t v : spareValues) out.WriteInt32(v);
  out.WriteByte(walkAnim);
  out.WriteByte(stepAnim);
  for (int32_t v : {blinkColour, blinkPeriod, blinkCounter, blinkMode, stepWidth, opacityTarget, opacityDuration,
                    opacityRemaining}) {
    out.WriteInt32(v);
  }
  const size_t slots = std::min(overlayFiles.size(), size_t{character_detail::kMaxOverlaySlots});
  out.WriteInt16(static_cast<int16_t>(slots));
  for (size_t i = 0; i < slots; ++i) {
    const size_t stored = std::min(overlayFiles[i].size(), character_detail::kMaxOverlayName);
    out.WriteInt16(static_cast<int16_t>(stored + 1));
    out.WriteBytes(overlayFiles[i].data(), static_cast<int32_t>(stored));
    out.WriteByte(0);
  }
  out.WriteInt32(fixedCell);
  out.WriteByte(maskMode);
  out.WriteInt32(shiftX);
  out.WriteInt32(shiftY);
  return true;
}

bool Game_Character::ReadSaveSection(BinaryCursor& in) {
  // Fields newer than this version are skipped and keep the values the object had.
  const int32_t version = SaveImageTextForm().version;
  in.ReadInt32(id);
  in.ReadInt32(gridX);
  in.ReadInt32(gridY);
  in.ReadInt32(height);
  in.ReadByte(erased);
  if (!in.ReadInt32(tileGraphic)) return false;
  const int64_t t2 = int64_t{TileSize()} * 2;
  posX = static_cast<int32_t>(gridX * t2);
  posY = static_cast<int32_t>(gridY * t2);
  std::string name;
  if (!ReadSaveTextInt16(in, name, SaveEscapes::kKeep)) return false;
  SetGraphicFile(name);
  for (int16_t* f : {&opacity, &blend, &direction, &pattern}) in.ReadInt16(*f);
  in.ReadByte(routeTemporary);
  if (!in.ReadByte(passThrough)) return false;
  if (!route.ReadFrom(in) || !savedRoute.ReadFrom(in)) {
    in.overrun = true;
    return false;
  }
  for (int16_t* f : {&moveType, &moveSpeed, &moveFrequency, &animSpeed, &routeIndex, &savedRouteIndex}) in.ReadInt16(*f);
  in.ReadByte(fixedDirection);
  in.ReadByte(above);
  in.ReadByte(locked);
  int32_t count = 0;
  if (!in.ReadInt32(count)) return false;
  // Checked before the resize, so a damaged count cannot ask for more memory than the bytes left
  // could fill: 100 bytes allow 25 values.
  if (count < 0 || count > in.remaining() / 4) {
    in.overrun = true;
    return false;
  }
  spareValues.resize(static_cast<size_t>(count));
  if (!ReadInt32Run(in, spareValues.data(), count)) return false;
  if (version >= 112) {
    in.ReadByte(walkAnim);
    in.ReadByte(stepAnim);
  }
  if (version >= 115) {
    for (int32_t* f : {&blinkColour, &blinkPeriod, &blinkCounter, &blinkMode}) in.ReadInt32(*f);
  }
  if (version >= 120) in.ReadInt32(stepWidth);
  if (version >= 133) {
    for (int32_t* f : {&opacityTarget, &opacityDuration, &opacityRemaining}) in.ReadInt32(*f);
  }
  if (in.overrun) return false;
  if (version < kSaveVersionAllAutoTiles) return true;
  int16_t slots = 0;
  if (!in.ReadInt16(slots)) return false;
  if (slots < 0 || slots > in.remaining() / 2) {
    in.overrun = true;
    return false;
  }
  for (int32_t i = 0; i < slots; ++i) {
    int16_t length = 0;
    if (!in.ReadInt16(length)) return false;
    if (length < 0 || length > in.remaining()) {
      in.overrun = true;
      return false;
    }
    std::string slot_name(static_cast<size_t>(length), '\0');
    if (!in.ReadBytes(slot_name.data(), length)) return false;
    slot_name.resize(slot_name.find('\0') == std::string::npos ? slot_name.size() : slot_name.find('\0'));
    // An empty slot may be trimmed at once, but a later filled one grows the list back to its
    // place.
    SetTextSlot(slot_name, i + 1);
  }
  in.ReadInt32(fixedCell);
  in.ReadByte(maskMode);
  in.ReadInt32(shiftX);
  if (!in.ReadInt32(shiftY)) return false;
  // Added only now because the shift sits at the end of the record: 3 pixels are 12 quarter
  // pixels.
  posX = static_cast<int32_t>(posX + int64_t{shiftX} * 4);
  posY = static_cast<int32_t>(posY + int64_t{shiftY} * 4);
  return true;
}

void AnimationIntervals::DecideAtFirstMotion(int32_t patterns) {
  if (decided) return;
  // Set before the pattern test, so that a first call with another count settles the table as
  // well.
  decided = true;
  if (patterns != 5) return;
  for (size_t i = 1; i <= 4; ++i) frames[i] /= 2;
  // Multiplying first matters in whole numbers: 60 x 2 / 3 is 40, while 2 / 3 alone is 0.
  frames[5] = frames[5] * 2 / 3;
  frames[6] = frames[6] * 3 / 4;
}

namespace character_detail {

AnimationIntervals* bound_intervals = nullptr;

}  // namespace character_detail

AnimationIntervals* BindAnimationIntervals(AnimationIntervals* intervals) {
  AnimationIntervals* before = character_detail::bound_intervals;
  character_detail::bound_intervals = intervals;
  return before;
}

AnimationIntervals& RunAnimationIntervals() {
  if (character_detail::bound_intervals == nullptr) {
    GetDataServices().EndProcess(1);
    static AnimationIntervals fallback;  // reached only when a test's end handler returns
    return fallback;
  }
  return *character_detail::bound_intervals;
}

int32_t AnimationInterval(int32_t anim_speed) {
  return RunAnimationIntervals().frames[static_cast<size_t>(map_facts::Clamp06(anim_speed))];
}

int32_t MoveSpeedTable(int32_t move_speed, bool party) {
  const int32_t i = map_facts::Clamp06(move_speed);
  // Party and event speeds alternate from number 1 on: speed 3 reads number 7 for the party and 8
  // for an event. A missing number falls back to 2 to the power of the speed, here 8.
  const size_t number = static_cast<size_t>(1 + 2 * i + (party ? 0 : 1));
  const auto& numbers = GetBasicData().numbers;
  return number < numbers.size() ? numbers[number] : (1 << i);
}

int64_t MoveFrequencyWait(int32_t move_frequency) { return int64_t{move_frequency} * move_frequency * 20; }

}  // namespace engine
