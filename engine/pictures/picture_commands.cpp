/*
 * Carries out picture commands on the live picture list. A show copies its arguments into a
 * PictureSetup and passes through ShowRange, which first gives each number of the range a record,
 * keeping the list sorted by number, and then runs the chosen set-up on those records. Commands
 * for one picture look it up by number at the moment of the call and keep no pointer afterwards,
 * since a later show rebuilds the vector and moves the records. A number without a picture is no
 * error: changes are ignored and queries answer with a fallback.
 */
#include "engine/pictures/picture_commands.h"

#include <algorithm>

#include "engine/data/data_services.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/mask_transition.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_neighbours.h"

namespace engine {
namespace picture_commands_detail {

// The most numbers one show fills.
constexpr int64_t kMostShown = 100000;

// The range warning, and the refusal of a range no list should be made to hold.
bool RangeAllowed(PictureRange range) {
  // Widened to 64 bits before subtracting: a range from the lowest to the highest 32-bit number
  // would overflow an int32_t.
  const int64_t span = int64_t{range.last} - range.first;
  // A reversed range is refused without a report, so the callers need no check of their own.
  if (span < 0) return false;
  // The report alone refuses nothing; the show goes on as long as the limit below holds.
  if (span > 9999) {
    DataServices& services = GetDataServices();
    services.ReportError(
        MessageCatalog::TextUtf8("[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
        std::to_string(range.first) + " - " + std::to_string(range.last),
        services.ErrorLocation());
  }
  // The span is one less than the count of numbers: 0 to 99,999 is 100,000 numbers and allowed, 0
  // to 100,000 is refused.
  return span + 1 <= kMostShown;
}

void MarkShown(Picture& picture) {
  picture.shownByMap = PictureCurrentMap();
  PictureRunningLocation(picture.shownByEvent, picture.shownByCommonEvent, picture.shownByLine);
}

// The parameters share one type, so the compiler can't catch two swapped ones. The corners and the
// kind keep their defaults, and callers that need others set them afterwards.
PictureSetup SetupOf(int32_t cells_x, int32_t cells_y, int32_t x, int32_t y, int32_t cell, int32_t opacity,
                     int32_t display, int32_t frames, int32_t zoom_x, int32_t zoom_y, int32_t angle, int32_t anchor,
                     int32_t tint, int32_t delay, int32_t relative) {
  PictureSetup s;
  s.divisions_x = cells_x, s.divisions_y = cells_y, s.x = x, s.y = y, s.pattern = cell, s.opacity = opacity;
  s.option = display, s.frames = frames, s.zoom_x = zoom_x, s.zoom_y = zoom_y, s.angle = angle;
  s.anchor = anchor, s.tint = tint, s.delay = delay, s.relative = relative;
  return s;
}

}  // namespace picture_commands_detail

using namespace picture_commands_detail;

// Relies on the list being sorted with no number twice. With records 1, 3 and 7 and a range of 2
// to 4, p is 1 and end is 2; the merge gives 1, 2, 3, 4, 7, where 3 keeps its old record and 2 and
// 4 are new.
template <typename SetUp>
void PictureList::ShowRange(PictureRange range, SetUp set_up) {
  if (!RangeAllowed(range)) return;
  count = static_cast<int32_t>(std::min<size_t>(pictures.size(), INT32_MAX));
  const size_t p = FindPosition(range.first);
  // The records of the range lie at p onwards: one pass merges the new ones in.
  size_t end = p;
  while (end < pictures.size() && pictures[end].number <= range.last) ++end;
  const int64_t numbers = int64_t{range.last} - range.first + 1;
  std::vector<Picture> merged;
  // The exact final size, the records outside the range plus one for each number in it, so the
  // vector is allocated once.
  merged.reserve(pictures.size() - (end - p) + static_cast<size_t>(numbers));
  for (size_t i = 0; i < p; ++i) merged.push_back(std::move(pictures[i]));
  size_t next = p;
  for (int64_t k = 0; k < numbers; ++k) {
    const int32_t number = static_cast<int32_t>(range.first + k);
    // A picture already shown is moved over with all its state, which lets the set-up start from
    // what is on the screen. Only a missing number gets a default record.
    if (next < end && pictures[next].number == number) {
      merged.push_back(std::move(pictures[next++]));
    } else {
      merged.emplace_back();
      merged.back().number = number;
    }
  }
  for (size_t i = end; i < pictures.size(); ++i) merged.push_back(std::move(pictures[i]));
  pictures = std::move(merged);
  // The positions have changed, so the index is rebuilt before the set-ups run.
  RebuildIndex();
  for (int64_t k = 0; k < numbers; ++k) {
    // The merge made the range contiguous, so number first + k lies at p + k and needs no lookup.
    Picture& picture = pictures[p + static_cast<size_t>(k)];
    set_up(picture);
    MarkShown(picture);
  }
  RebuildIndex();
}

// The lambda holds references to the caller's arguments, which is sound because ShowRange has
// finished with it on return. All pictures of the range get the same setup and name.
void PictureList::ShowPicture(PictureRange range, const PictureSetup& setup, const std::string& name) {
  ShowRange(range, [&](Picture& p) { p.SetupImage(setup, name); });
}

void PictureList::ShowPictureExtended(PictureRange range, const PictureSetup& setup, const std::string& name) {
  ShowRange(range, [&](Picture& p) { p.SetupImageExtended(setup, name); });
}

void PictureList::ShowStringPicture(PictureRange range, const PictureSetup& setup, const std::string& text) {
  ShowRange(range, [&](Picture& p) { p.SetupText(setup, text); });
}

void LivePictureOperations::ShowPicture(const PictureShow& show) {
  PictureSetup s = SetupOf(show.cells_x, show.cells_y, show.x, show.y, show.cell, show.opacity, show.display,
                           show.frames, show.zoom_x, show.zoom_y, show.angle, show.anchor, show.tint, show.delay,
                           show.relative);
  // For the sized kind, the drawing reads the picture's divisions as its width and height instead
  // of as a cell grid.
  s.kind = show.window != 0 ? 4 : 0;
  LivePictures().ShowPicture({show.first, show.last}, s, show.name);
}

void LivePictureOperations::ShowPictureExtended(const PictureCornersShow& show) {
  // The position is passed as 0, 0 because the four corners below give the place.
  PictureSetup s = SetupOf(show.cells_x, show.cells_y, 0, 0, show.cell, show.opacity, show.display, show.frames,
                           show.zoom_x, show.zoom_y, show.angle, show.anchor, show.tint, show.delay, show.relative);
  s.kind = 5;
  s.corners = {show.x1, show.y1, show.x2, show.y2, show.x3, show.y3, show.x4, show.y4};
  LivePictures().ShowPictureExtended({show.first, show.last}, s, show.name);
}

void LivePictureOperations::ShowStringPicture(const StringPictureShow& show) {
  const PictureSetup s = SetupOf(0, 0, show.x, show.y, show.cell, show.opacity, show.display, show.frames,
                                 show.zoom_x, show.zoom_y, show.angle, show.anchor, show.tint, show.delay,
                                 show.relative);
  LivePictures().ShowStringPicture({show.first, show.last}, s, show.text);
}

bool LivePictureOperations::HasPicture(int32_t number) { return LivePictures().Find(number) != nullptr; }

// Finds the first picture at or after a number, for walking over the shown ones: with 3 and 8
// shown, asking for 4 gives 8, and asking for 9 returns false and leaves the output untouched.
bool LivePictureOperations::NextPicture(int32_t number, int32_t* found) {
  const PictureList& list = LivePictures();
  const size_t p = list.FindPosition(number);
  if (p >= list.pictures.size()) return false;
  *found = list.pictures[p].number;
  return true;
}

void LivePictureOperations::StartMove(int32_t number, const PictureMove& move) {
  Picture* picture = LivePictures().Find(number);
  if (picture == nullptr) return;
  // The corners stay zero here, as StartMove takes the position as separate arguments.
  PictureMoveArgs m;
  m.pattern = move.cell, m.opacity = move.opacity, m.blend = move.display, m.frames = move.frames;
  m.zoom_x = move.zoom_x, m.zoom_y = move.zoom_y, m.angle = move.angle, m.tint = move.tint;
  m.delay = move.delay, m.relative = move.relative;
  picture->StartMove(move.x, move.y, m);
}

void LivePictureOperations::Move(int32_t number, const PictureCornersMove& move) {
  Picture* picture = LivePictures().Find(number);
  if (picture == nullptr) return;
  PictureMoveArgs m;
  m.corners = {move.x1, move.y1, move.x2, move.y2, move.x3, move.y3, move.x4, move.y4};
  m.pattern = move.cell, m.opacity = move.opacity, m.blend = move.display, m.frames = move.frames;
  m.zoom_x = move.zoom_x, m.zoom_y = move.zoom_y, m.angle = move.angle, m.tint = move.tint;
  m.delay = move.delay, m.relative = move.relative;
  picture->MoveCorners(m);
}

void LivePictureOperations::Erase(int32_t number, int32_t frames, int32_t delay, int32_t tint) {
  if (Picture* picture = LivePictures().Find(number)) picture->Erase(frames, delay, tint);
}

// Drops what is still waiting, operations and texts together; a move or effect already running
// goes on.
void LivePictureOperations::ClearDelayed(int32_t number) {
  if (Picture* picture = LivePictures().Find(number)) {
    picture->delayedOps.clear();
    picture->delayedTexts.clear();
  }
}

// The two moves above don't record who made them, so the caller has to report it here.
void LivePictureOperations::SetLastMover(int32_t number, const PictureMover& mover) {
  if (Picture* picture = LivePictures().Find(number)) {
    picture->movedByMap = mover.map_id;
    picture->movedByEvent = mover.map_event;
    picture->movedByCommonEvent = mover.common_event;
    picture->movedByLine = mover.line;
  }
}

// The -1 for an absent picture can also be a real value, such as a position; HasPicture tells the
// two apart.
int32_t LivePictureOperations::CurrentValue(int32_t number, int32_t property) {
  const Picture* picture = LivePictures().Find(number);
  return picture != nullptr ? picture->CurrentValue(property) : -1;
}

void LivePictureOperations::DrawBand(int32_t band) { LivePictures().DrawBand(band); }

bool LivePictureOperations::FileName(int32_t number, std::string* name) {
  const Picture* picture = LivePictures().Find(number);
  if (picture == nullptr) return false;
  *name = picture->fileName;
  return true;
}

std::string LivePictureOperations::PictureText(int32_t number) { return PictureTextOf(number); }

void LivePictureEffects::DrawBelowMap() { LivePictures().DrawBand(kPictureBandLowest); }

void LivePictureEffects::DrawBand(int32_t band) { LivePictures().DrawBand(band); }

void LivePictureEffects::ApplyEffect(int32_t first, int32_t last, int32_t effect, int32_t a, int32_t b, int32_t c,
                                     int32_t frames) {
  LivePictures().ApplyEffect(PictureRange{first, last}, effect, a, b, c, frames);
}

// Reads the same flag that Picture::Draw tests before it switches the mask screen.
bool LivePictureEffects::MaskTransitionOn() { return GetMaskTransition().maskScreenMade != 0; }

void LivePictureEffects::MarkMaskTransitionOn() { GetMaskTransition().maskScreenMade = 1; }

void LivePictureEffects::SetMaskTransition(int32_t a, int32_t b, int32_t c, int32_t fill, const std::string& text) {
  GetMaskTransition().Set(a, b, c, fill, text);
}

void LivePictureEffects::ResetMaskTransition() { GetMaskTransition().Reset(); }

void LivePictureEffects::LoadMaskImage(int32_t a, int32_t b, int32_t mode, int32_t option,
                                       const std::string& file_name) {
  GetMaskTransition().LoadImage(a, b, mode, option, file_name);
}

}  // namespace engine
