#include "engine/map/map_view.h"

#include <algorithm>

#include "engine/data/basic_data.h"
#include "engine/events/picture_effects.h"
#include "engine/map/game_character.h"
#include "engine/map/map_facts.h"
#include "engine/map/map_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace map_view_detail {

constexpr int32_t kPassThroughKind = 0;
constexpr int32_t kSolidKind = 1;
constexpr int32_t kAboveKind = 2;
constexpr int32_t kFollowers = 5;
constexpr int32_t kBandsReadBeyondScreen = 30;  // tile rows read below the screen
constexpr int32_t kMarkerBase = -998;
constexpr int32_t kMarkerRowBase = -1000;
constexpr size_t kOptionSmoothing = 6;

int32_t KindOf(const Game_Character& c) {
  if (c.above != 0) return kAboveKind;
  return c.passThrough != 0 ? kPassThroughKind : kSolidKind;
}

// The draw brightness of the screen tone: 255 + the channel for channels at or below 0, unless
// all three are above 0 (then the brightness stays as it is).
void ToneBrightness() { GetSystemState().DrawScreenTone(false, false, nullptr); }

}  // namespace map_view_detail

int32_t CharacterDrawOrder::BandPixels(int32_t tile) { return tile == 48 ? 3 : 2; }

void CharacterDrawOrder::MarkerPhase(int32_t tile, int32_t origin_y, int32_t& phase, int32_t& adjust) {
  const int32_t half = tile / 2;
  if (origin_y >= 0) {
    const int32_t o = origin_y % tile;
    if (tile == 16) {
      phase = o == 0 ? 0 : o <= half ? 1 : 0;
      adjust = o == 0 ? 0 : tile - o;
      return;
    }
    const int32_t x = tile * 3 / 4;
    if (o == 0) {
      phase = 2;
      adjust = tile;
    } else if (o <= half) {
      phase = 1;
      adjust = tile - o;
    } else if (o <= x) {
      phase = 0;
      adjust = tile - o;
    } else {
      phase = 2;
      adjust = 2 * tile - o;
    }
    return;
  }
  const int32_t o = static_cast<int32_t>((-int64_t{origin_y}) % tile);
  if (o >= half) {
    phase = 1;
    adjust = o;
  } else {
    phase = tile == 16 ? 0 : 2;
    adjust = tile == 16 ? o : o + tile;
  }
}

void CharacterDrawOrder::Enter(int32_t kind, int32_t entry, int32_t ground_y, int32_t cell_height, bool party,
                               bool always) {
  const int32_t t = TileSize();
  const int32_t s = t / bandPixels_;
  const int32_t visible_rows = MapState::ScreenPixelHeight() / t + 2;
  int64_t q = ground_y / bandPixels_;
  if (party && q < 0) q = 0;
  const int64_t b = q % bandCount_;
  if (!always && (b < -1 || b > (int64_t{cell_height} / t + visible_rows) * s)) return;
  buckets_[static_cast<size_t>(kind)][static_cast<size_t>(std::max<int64_t>(b + 1, 0))].push_back(entry);
}

void CharacterDrawOrder::Build() {
  using namespace map_view_detail;
  const MapState& map = CurrentMapState();
  const int32_t t = TileSize();
  bandPixels_ = BandPixels(t);
  const int32_t s = t / bandPixels_;
  const int32_t h = std::max(0, map.Height());
  const int32_t screen_rows = MapState::ScreenPixelHeight() / t;
  bandCount_ = s * (h + 1) + (h <= screen_rows ? 2 * (t / bandPixels_) : 0);
  for (auto& kind : buckets_) {
    if (kind.size() != static_cast<size_t>(bandCount_) + 1) kind.resize(static_cast<size_t>(bandCount_) + 1);
    for (std::vector<int32_t>& band : kind) band.clear();
  }
  cursorBand_ = cursorIndex_ = cursorKind_ = 0;
  markerDone_ = false;

  for (int32_t kind : {kPassThroughKind, kSolidKind}) {
    for (size_t i = 0; i < map.events.size(); ++i) {
      const Game_Event& e = *map.events[i];
      if (e.above != 0 || KindOf(e) != kind) continue;
      Enter(kind, static_cast<int32_t>(i), e.ScreenBaseY(), e.cellHeight, false, false);
    }
  }
  const Game_Character* player = map.party[0];
  const int32_t party_kind = player != nullptr ? KindOf(*player) : kSolidKind;
  for (int32_t k = kFollowers - 1; k >= 0; --k) {
    const Game_Character* follower = map.party[static_cast<size_t>(k) + 1];
    if (follower == nullptr) continue;
    Enter(party_kind, kDrawOrderFirstFollower - k, follower->ScreenBaseY(), follower->cellHeight, true, false);
  }
  if (player != nullptr) Enter(party_kind, kDrawOrderPlayer, player->ScreenBaseY(), player->cellHeight, true, true);
  for (size_t i = 0; i < map.events.size(); ++i) {
    const Game_Event& e = *map.events[i];
    if (e.above != 0) Enter(kAboveKind, static_cast<int32_t>(i), e.ScreenBaseY(), e.cellHeight, false, false);
  }
}

int32_t CharacterDrawOrder::Next(int32_t origin_y) {
  using namespace map_view_detail;
  if (bandCount_ <= 0) return kDrawOrderEnd;
  const int32_t t = TileSize();
  const int32_t s = t / bandPixels_;
  const int32_t last = std::min(bandCount_, (MapState::ScreenPixelHeight() / t + kBandsReadBeyondScreen) * t / bandPixels_);
  int32_t phase = 0, adjust = 0;
  MarkerPhase(t, origin_y, phase, adjust);
  while (true) {
    if (cursorKind_ > kAboveKind) return kDrawOrderEnd;
    if (cursorBand_ > last) {
      ++cursorKind_;
      cursorBand_ = cursorIndex_ = 0;
      markerDone_ = false;
      continue;
    }
    if (cursorKind_ == kSolidKind && cursorBand_ >= 1 && !markerDone_ && cursorBand_ % s == phase) {
      markerDone_ = true;
      return static_cast<int32_t>(kMarkerBase - cursorBand_ / s - (int64_t{origin_y} + adjust) / t);
    }
    const std::vector<int32_t>& band = buckets_[static_cast<size_t>(cursorKind_)][static_cast<size_t>(cursorBand_)];
    if (static_cast<size_t>(cursorIndex_) < band.size()) return band[static_cast<size_t>(cursorIndex_++)];
    ++cursorBand_;
    cursorIndex_ = 0;
    markerDone_ = false;
  }
}

namespace map_view_detail {

const MapView* g_active_view = nullptr;

}  // namespace map_view_detail

const MapView* ActiveMapView() { return map_view_detail::g_active_view; }

MapView::MapView() {
  GetSystemState().fog_value = 0;
  RebuildSprites();
}

MapView::~MapView() {
  if (map_view_detail::g_active_view == this) map_view_detail::g_active_view = nullptr;
}

const CharacterSprite* MapView::SpriteOf(const Game_Character* character) const {
  if (character == nullptr) return nullptr;
  if (playerSprite_ != nullptr && playerSprite_->character() == character) return playerSprite_.get();
  for (const std::unique_ptr<CharacterSprite>& sprite : followerSprites_) {
    if (sprite != nullptr && sprite->character() == character) return sprite.get();
  }
  for (const std::unique_ptr<CharacterSprite>& sprite : eventSprites_) {
    if (sprite != nullptr && sprite->character() == character) return sprite.get();
  }
  return nullptr;
}

void MapView::RebuildSprites() {
  using namespace map_view_detail;
  MapState& map = CurrentMapState();
  // The party outlives its sprites: a fresh sprite holds no overlay yet, so the overlays the
  // player and the followers wear are marked changed for it to load them again.
  for (Game_Character* member : map.party) {
    if (member != nullptr) member->overlaysChanged = 1;
  }
  playerSprite_ = std::make_unique<CharacterSprite>(map.party[0]);
  followerSprites_.clear();
  for (int32_t k = 0; k < kFollowers; ++k) {
    followerSprites_.push_back(std::make_unique<CharacterSprite>(map.party[static_cast<size_t>(k) + 1]));
  }
  eventSprites_.clear();
  for (const std::unique_ptr<Game_Event>& e : map.events) eventSprites_.push_back(std::make_unique<CharacterSprite>(e.get()));
  tileView_ = TileMapView();
  panorama_.Clear();
  fog_.Clear();
  GetSystemState().fog_value = 0;
}

void MapView::ResetMaskScreen() {
  ShellGraphics& graphics = GetShellGraphics();
  graphics.MakeMaskScreen();
  graphics.EnableMaskScreen(0);
}

void MapView::DrawEntry(int32_t entry) {
  CharacterSprite* sprite = nullptr;
  if (entry >= 0) {
    if (static_cast<size_t>(entry) < eventSprites_.size()) sprite = eventSprites_[static_cast<size_t>(entry)].get();
  } else if (entry == kDrawOrderPlayer) {
    sprite = playerSprite_.get();
  } else if (entry <= kDrawOrderFirstFollower && entry > kDrawOrderFirstFollower - 5) {
    sprite = followerSprites_[static_cast<size_t>(kDrawOrderFirstFollower - entry)].get();
  }
  if (sprite != nullptr) sprite->Draw();
}

void MapView::DrawMap() {
  using namespace map_view_detail;
  ShellGraphics& graphics = GetShellGraphics();
  PictureEffects& pictures = GetPictureEffects();
  SystemState& system = GetSystemState();
  MapState& map = CurrentMapState();
  // A sprite whose character is no longer the map's (the map or the party was rebuilt without a
  // sprite rebuild) is built again, so that no sprite draws a character that is gone.
  if (eventSprites_.size() > map.events.size()) eventSprites_.resize(map.events.size());
  for (size_t i = 0; i < map.events.size(); ++i) {
    if (i == eventSprites_.size()) eventSprites_.push_back(nullptr);
    if (eventSprites_[i] == nullptr || eventSprites_[i]->character() != map.events[i].get()) {
      eventSprites_[i] = std::make_unique<CharacterSprite>(map.events[i].get());
    }
  }
  if (playerSprite_ == nullptr || playerSprite_->character() != map.party[0]) {
    playerSprite_ = std::make_unique<CharacterSprite>(map.party[0]);
  }
  for (size_t k = 0; k < followerSprites_.size(); ++k) {
    if (followerSprites_[k]->character() != map.party[k + 1]) {
      followerSprites_[k] = std::make_unique<CharacterSprite>(map.party[k + 1]);
    }
  }
  map_view_detail::g_active_view = this;
  const bool map_filter = system.map_draw_value == 1;
  ToneBrightness();
  panorama_.Draw();
  pictures.DrawBelowMap();
  if (pictures.MaskTransitionOn()) graphics.EnableMaskScreen(0);
  ToneBrightness();
  if (map_filter) graphics.SetDrawFilterMode(1);
  tileView_.MarkVisibleRange();
  tileView_.DrawLayers(0, 0);
  graphics.SetDrawFilterMode(map_facts::Option(kOptionSmoothing));
  pictures.DrawBand(-1);
  graphics.SetDrawFilterMode(0);
  if (map_filter) graphics.SetDrawFilterMode(1);
  ToneBrightness();
  order_.Build();
  std::array<int, 3> colour{255, 255, 255};
  system.DrawScreenTone(false, false, &colour);
  while (true) {
    graphics.SetBrightnessRGB(colour[0], colour[1], colour[2]);
    const int32_t e = order_.Next(tileView_.originY);
    if (e == kDrawOrderEnd) break;
    if (e <= kDrawOrderRowMarkers) {
      tileView_.DrawLayers(1, kMarkerRowBase - e);
    } else {
      DrawEntry(e);
    }
  }
  tileView_.DrawLayers(2, 0);
  fog_.Draw();
  SpriteReloadSwitch() = false;
}

}  // namespace engine
