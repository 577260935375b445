#include "engine/map/map_event.h"

#include "engine/data/common_event.h"
#include "engine/events/event_interpreter.h"
#include "engine/map/map_facts.h"
#include "engine/map/map_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"

namespace engine {

namespace map_event_detail {

// Option-4 flag bits of a page's route.
constexpr uint8_t kStepAnim = 0x01, kWalkAnim = 0x02, kFixedDirection = 0x04, kPassThrough = 0x08,
                  kAbove = 0x10, kTall = 0x20, kStartHalfUp = 0x40, kStartHalfLeft = 0x80;

bool EventListRunning() {
  const InterpreterHandle& main = GetSystemState().main_interpreter;
  return main != nullptr && main->Running();
}

// A list holding nothing but its end counts as empty.
bool ListEmpty(const std::vector<EventCommand>& list) {
  return list.empty() || (list.size() == 1 && list[0].code() == kEndOfList);
}

}  // namespace map_event_detail

Game_Event::Game_Event(int32_t map_id, const MapEventData& source) : homeMapId(map_id), record(source) {
  using namespace map_event_detail;
  id = record.id;
  erased = 0;
  startRequest = 0;
  passThrough = 1;
  PlaceAt(record.x, record.y, 0);
  int32_t start_page = PickPage();
  if (start_page < 0 && !record.pages.empty()) start_page = 0;
  if (start_page >= 0) {
    const uint8_t flags = record.pages[static_cast<size_t>(start_page)].move_route.options[4];
    const int32_t t2 = TileSize() * 2;
    if ((flags & kStartHalfUp) != 0) {
      gridY = static_cast<int32_t>(int64_t{record.y} * 2 - 1);
      posY = gridY * t2;
    }
    if ((flags & kStartHalfLeft) != 0) {
      gridX = static_cast<int32_t>(int64_t{record.x} * 2 - 1);
      posX = gridX * t2;
    }
  }
  Refresh();
}

int32_t Game_Event::PickPage() const {
  if (erased) return -1;
  for (int32_t n = static_cast<int32_t>(record.pages.size()) - 1; n >= 0; --n) {
    if (record.pages[static_cast<size_t>(n)].ConditionsHold(id)) return n;
  }
  return -1;
}

void Game_Event::RequestStart() {
  if (!map_event_detail::ListEmpty(commands) && eraseDuration == -1) startRequest = 1;
}

bool Game_Event::IsSeeThrough() {
  if (ShowsGraphic() && !passThrough) return false;
  return CurrentMapState().CanPass(gridX, gridY, 0, map_facts::Option(8) + 1);
}

void Game_Event::Refresh() {
  using namespace map_event_detail;
  const int32_t n = PickPage();
  if (n == currentPage) return;
  if (n == -1) {
    currentPage = -1;
    startRequest = 0;
    tileGraphic = -1;
    SetGraphicFile(std::string_view());
    SetTextSlot(std::string_view(), 1);
    passThrough = 1;
    moveType = 0;
    trigger = 0;
    commands.clear();
    interpreters.clear();
    return;
  }
  page = record.pages[static_cast<size_t>(n)];
  currentPage = n;
  startRequest = 0;
  tileGraphic = page.graphic_tile;
  const uint8_t* options = page.move_route.options;
  const uint8_t flags = options[4];
  if (!CurrentMapState().restoringPages) {
    SetGraphicFile(page.graphic_file);
    walkAnim = (flags & kWalkAnim) != 0;
    stepAnim = (flags & kStepAnim) != 0;
    opacity = page.opacity;
    blend = page.blend;
    moveType = options[0];
    moveSpeed = options[2];
    moveFrequency = options[3];
    animSpeed = options[1];
  }
  if (baseDirection != page.direction) {
    direction = baseDirection = page.direction;
    savedDirection = 0;
  }
  if (basePattern != page.pattern) pattern = basePattern = page.pattern;
  if (!routeTemporary) {
    route = page.move_route;
    routeIndex = 0;
  } else {
    savedRoute = page.move_route;
    savedRouteIndex = 0;
  }
  eraseRemaining = eraseDuration = -1;
  tallCollision = (flags & kTall) != 0;
  fixedDirection = (flags & kFixedDirection) != 0;
  passThrough = (flags & kPassThrough) != 0;
  above = (flags & kAbove) != 0;
  trigger = page.trigger;
  commands = page.commands;
  pageExtras = page.extra_bytes;
  stepWidth = map_facts::WholeTileSteps() ? 2 : 1;
  interpreters.clear();
  if (trigger == 2) {
    InterpreterHandle interpreter = ParallelInterpreterFactory()();
    if (interpreter != nullptr) {
      interpreter->Clear();
      interpreters.push_back(std::move(interpreter));
    }
  }
  if (trigger == 4 && !EventListRunning()) {
    const Game_Character* player = CurrentMapState().party[0];
    if (player != nullptr) {
      const int64_t rx = pageExtras.size() >= 3 ? pageExtras[1] : 0;
      const int64_t ry = pageExtras.size() >= 3 ? pageExtras[2] : 0;
      const int64_t pt = player->tallCollision ? 1 : 0;
      const int64_t below = tallCollision ? 0 : pt;
      const int64_t px = player->gridX, py = player->gridY;
      const bool inside = gridY - ry - pt <= py && py <= gridY + ry + below && gridX - rx - 1 <= px &&
                          px <= gridX + rx + 1;
      if (inside && IsSeeThrough()) RequestStart();
    }
  }
  if (trigger == 1) RequestStart();
}

}  // namespace engine

namespace engine {

namespace map_event_detail {

// value / m rounded toward minus infinity (m > 0).
int64_t FloorDiv(int64_t value, int64_t m) { return value >= 0 ? value / m : -((-value + m - 1) / m); }

}  // namespace map_event_detail

void Game_Event::Update() {
  using map_event_detail::FloorDiv;
  const int32_t f = FrameStepAtLeastOne();
  if (eraseDuration != -1 && !erased) {
    if (eraseRemaining < 1) {
      erased = 1;
      Refresh();
    }
    eraseRemaining -= f;
    const int64_t duration = eraseDuration == 0 ? 1 : eraseDuration;
    opacity = static_cast<int16_t>(int64_t{eraseStartOpacity} * eraseRemaining / duration);
  }
  UpdateMotion();
  const MapState& map = CurrentMapState();
  const int64_t t = TileSize();
  if (map.loopX && map.Width() > 0) {
    const int64_t w2 = int64_t{map.Width()} * 2, rest = gridX * t * 2, span = map.Width() * t * 4;
    if ((gridX < 0 && posX >= rest) || (gridX >= w2 && posX <= rest)) {
      const int64_t turns = FloorDiv(gridX, w2);
      gridX = static_cast<int32_t>(gridX - turns * w2);
      posX = static_cast<int32_t>(posX - turns * span);
    }
  }
  if (map.loopY && map.Height() > 0) {
    const int64_t h2 = int64_t{map.Height()} * 2, rest = gridY * t * 2, span = map.Height() * t * 4;
    if ((gridY < 0 && posY <= rest) || (gridY >= h2 && posY >= rest)) {
      const int64_t turns = FloorDiv(gridY, h2);
      gridY = static_cast<int32_t>(gridY - turns * h2);
      posY = static_cast<int32_t>(posY - turns * span);
    }
  }
  pixelMoved = pixelGridChanged = 0;
  pixelRequestX = pixelRequestY = 0;
  pixelDoneX = pixelDoneY = 0;
}

}  // namespace engine
