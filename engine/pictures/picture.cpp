/*
 * Finds pictures by number in a list ordered by number, resets their state, and supplies the
 * values and arithmetic that picture code needs from the rest of the engine. LivePictures gives
 * the bound list, or a fallback while none is bound, and PictureTextOf searches through it.
 * RebuildIndex samples the numbers at 31 positions, and FindPosition uses the samples as a
 * starting point which it then corrects by walking. The small Picture... functions read the
 * current map, input, event and drawing state at each call and keep no copy.
 */
#include "engine/pictures/picture.h"

#include <algorithm>
#include <cmath>

#include "engine/pictures/picture_images.h"
#include "engine/events/event_interpreter.h"
#include "engine/map/map_state.h"
#include "engine/pictures/picture_neighbours.h"
#include "engine/shell/input_state.h"
#include "engine/shell/shell_records.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/text_box.h"

namespace engine {

namespace {

// Hands out the pointer by reference so that BindLivePictures can replace it. Being a local
// static, it is ready even if it is first used during static initialisation.
PictureList*& LiveBinding() {
  static PictureList* list = nullptr;
  return list;
}

}  // namespace

// The binding is looked up at every call, so a reference kept across a BindLivePictures call still
// leads to the earlier list.
PictureList& LivePictures() {
  PictureList*& bound = LiveBinding();
  if (bound == nullptr) {
    // Tests that never build the engine's records still get one list.
    static PictureList fallback;
    return fallback;
  }
  return *bound;
}

// Returns the previous binding so that a caller can restore it later. Null brings back the
// fallback list. Nothing is deleted here, so a bound list must outlive its binding.
PictureList* BindLivePictures(PictureList* list) {
  PictureList* before = LiveBinding();
  LiveBinding() = list;
  return before;
}

// A missing picture gives a visible marker instead of an empty string, which an existing picture's
// text or file name could also be.
std::string PictureTextOf(int32_t number) {
  const Picture* picture = LivePictures().Find(number);
  if (picture == nullptr) return "<<NotFound>>";
  return picture->isTextPicture != 0 ? picture->textBox.text : picture->fileName;
}

int32_t PictureMapScroll(bool horizontal) {
  const MapState& map = CurrentMapState();
  return horizontal ? map.scrollX : map.scrollY;
}

int32_t PictureMapTiles(bool horizontal) {
  const MapState& map = CurrentMapState();
  return horizontal ? map.Width() : map.Height();
}

bool PictureMapLoops(bool horizontal) {
  const MapState& map = CurrentMapState();
  return (horizontal ? map.loopX : map.loopY) != 0;
}

int32_t PictureCurrentMap() { return CurrentMapState().mapId; }

void PictureMousePosition(int32_t& x, int32_t& y) {
  const InputState& input = GetInputState();
  x = input.mouse_x;
  y = input.mouse_y;
}

bool PictureConfirmPressed() { return GetInputState().device_buttons_pressed[0] != 0; }

void PictureRunningLocation(int32_t& map_event, int32_t& common_event, int32_t& line) {
  const EventRunState& run = GetEventRunState();
  map_event = run.location_map_event;
  common_event = run.location_common_event;
  line = run.location_line;
}

bool PictureSoftwareDrawing() { return GetTextDrawSettings().softwareDrawing; }

bool PicturePointSampling() { return GetSystemState().picture_value != 0; }

int32_t PictureDrawFilterMode() { return GetTextDrawSettings().defaultFilterMode; }

// The value runs from start at left = total to target at left = 0. With start 0, target 100, left
// 3 and total 10 it is 100 + (-100 * 3 / 10) = 70. The 64-bit product cannot overflow, and a total
// of 0 or less counts as 1, which avoids dividing by zero.
int32_t InterpolateInt(int32_t start, int32_t target, int32_t left, int32_t total) {
  const int64_t l = std::max(0, left);
  const int64_t t = std::max(1, total);
  // The division truncates toward zero, which favours the target: from 0 to 10 with 1 of 3 frames
  // left, -10 / 3 becomes -3 and the result is 7.
  return static_cast<int32_t>(target + (static_cast<int64_t>(start) - target) * l / t);
}

double InterpolateDouble(double start, double target, int32_t left, int32_t total) {
  const double l = std::max(0, left);
  const double t = std::max(1, total);
  return target + (start - target) * l / t;
}

namespace {

// One table for both forms: the halves divide in the caller's arithmetic (whole numbers
// truncate, as the sizing of a picture expects).
template <typename T>
void AnchorOffsetIn(int32_t anchor, T w, T h, T& x, T& y) {
  // Gives the anchor's distance from the top-left corner: 1 is the centre, 2 to 4 the bottom-left,
  // top-right and bottom-right corners, 5 and 6 the middle of the top and bottom edges. Other
  // values mean the top-left corner. For a width of 5, the centre is at 2 in whole numbers and at
  // 2.5 in doubles.
  switch (anchor) {
    case 1: x = w / 2, y = h / 2; break;
    case 2: x = 0, y = h; break;
    case 3: x = w, y = 0; break;
    case 4: x = w, y = h; break;
    case 5: x = w / 2, y = 0; break;
    case 6: x = w / 2, y = h; break;
    default: x = 0, y = 0; break;
  }
}

}  // namespace

void PictureAnchorOffset(int32_t anchor, double w, double h, double& x, double& y) {
  AnchorOffsetIn<double>(anchor, w, h, x, y);
}

void PictureAnchorOffsetInt(int32_t anchor, int32_t w, int32_t h, int32_t& x, int32_t& y) {
  AnchorOffsetIn<int32_t>(anchor, w, h, x, y);
}

int32_t TruncToInt32(double value) {
  // The comparison is negated so that NaN, which fails every comparison, also ends here and gives
  // INT32_MIN. Casting NaN or an out-of-range double to an integer would be undefined.
  if (!(value > -2147483648.0)) return INT32_MIN;
  if (!(value < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

int32_t ClampToInt32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// Four scroll units make one pixel. The division truncates toward zero, so 10 gives 2 and -3 gives
// 0.
int32_t MapScrollPixels(bool horizontal) {
  return PictureMapScroll(horizontal) / 4;
}

// A channel of 100 is neutral and gives 0. Values above it brighten and values below it darken,
// truncated toward zero: 150 gives 127 and 50 gives -127.
int32_t TintOffset(int32_t channel) { return static_cast<int32_t>((channel - 100) * 2.55); }

// Splits three base-256 channels, the highest first. 0x649664 holds 100, 150 and 100 and becomes
// the offsets 0, 127 and 0.
void TintFromPacked(int32_t tint, std::array<int32_t, 3>& out) {
  out[0] = TintOffset(tint / 65536);
  out[1] = TintOffset((tint % 65536) / 256);
  out[2] = TintOffset(tint % 256);
}

Picture::Picture() {
  Reset();
  number = -1;
}

// Start and target values are set equal and frame counts to 0, so no movement is left over from
// earlier use. The number becomes -1 as well, so a picture in a list needs its number back before
// Find can reach it and before the list is in order again.
void Picture::Reset() {
  // The text box, the cells, the names, the delayed texts, the filters, the kept cells, the
  // corner starts and the drawn corners stay as they are.
  imageHandle = previousImageHandle = 0;
  targetX = startX = targetY = startY = 0;
  pattern = startPattern = 1;
  targetOpacity = startOpacity = 0;
  targetBlend = startBlend = 0;
  moveFramesLeft = moveFrames = 0;
  targetAngle = startAngle = 0;
  cellWidth = startCellWidth = cellHeight = startCellHeight = 0;
  // Zooms are percentages, so their neutral value is 100 and not 0.
  targetZoomX = startZoomX = targetZoomY = startZoomY = 100;
  targetTint = startTint = {0, 0, 0};
  loopShiftX = loopShiftY = 0;
  targetCornerX = targetCornerY = {0, 0, 0, 0};
  cornerMode = 0;
  delayedOps.clear();
  isTextPicture = sizeGiven = mapLinked = tileFrameEdges = 0;
  anchor = startAnchor = 0;
  number = -1;
  divisionsX = divisionsY = 1;
  erasing = hidden = 0;
  imageStale = 1;
  drawnLeft = drawnRight = drawnTop = drawnBottom = -100;
  // Effects have their own function so that they can be cleared without touching the picture's
  // position, image or number.
  ClearEffects();
  shownByMap = shownByEvent = shownByCommonEvent = shownByLine = -1;
  movedByMap = movedByEvent = movedByCommonEvent = movedByLine = -1;
  shapeKind = -1;
  shapeVariant = -1;
  shapeFilled = 1;
  pointSampling = 0;
  moviePosition = movieState = -1;
  movieLoop = 0;
  movieSettingsChanged = 0;
  filteredHandle = unfilteredHandle = -1;
  maskedDraw = 0;
  screenshotKind = 0;
  cutOn = cutX = cutWidth = cutY = cutHeight = 0;
  isMovie = 0;
}

void Picture::ClearEffects() {
  flashColor = flashFrames = flashFramesLeft = 0;
  peakFlashColor = peakFlashFrames = peakFlashFramesLeft = 0;
  // Each byte of 0x646464 is 100, the neutral channel value that TintOffset maps to 0.
  targetToneColor = startToneColor = 0x646464;
  toneFrames = toneFramesLeft = 0;
  targetShiftX = startShiftX = targetShiftY = startShiftY = shiftFrames = shiftFramesLeft = 0;
  shakeX = shakeY = shakeCount = shakeHalfPeriod = shakeCountdown = 0;
  targetZoomCentreX = startZoomCentreX = targetZoomCentreY = startZoomCentreY = 0;
  targetZoomPercent = startZoomPercent = 100;
  zoomFrames = zoomFramesLeft = 0;
  blinkColor = blinkPeriod = blinkPhase = blinkMode = 0;
  pulseZoomX = pulseZoomY = pulseCountdown = pulseHalfPeriod = pulseRest = 0;
  animFirst = animLast = animCountdown = animInterval = animMode = animCurrent = 0;
  targetPivotX = startPivotX = targetPivotY = startPivotY = pivotFrames = pivotFramesLeft = 0;
  // These are percentages too: a 0 here would stand for no size, not for no effect.
  targetExtraZoomX = startExtraZoomX = targetExtraZoomY = startExtraZoomY = 100;
  extraZoomFrames = extraZoomFramesLeft = 0;
  targetExtraAngle = startExtraAngle = extraAngleFrames = extraAngleFramesLeft = 0;
  targetExtraOpacity = startExtraOpacity = extraOpacityFrames = extraOpacityFramesLeft = 0;
  extraZoomActive = extraAngleActive = pivotActive = 0;
}

// ---------------------------------------------------------------------------------------------
// PictureList

size_t PictureList::FindPosition(int32_t number) const {
  // Returns the position of the first picture whose number is not below the given one, which is
  // also where a new picture of that number belongs. The pictures must be in ascending order of
  // number.
  size_t p = 0;
  // The index was taken when the list had `count` records; never start past today's end.
  const int64_t sampled = std::clamp<int64_t>(count, 0, static_cast<int64_t>(pictures.size()));
  // Moves to the last sample still below the number. With 64 pictures numbered 0 to 63 the samples
  // are 2, 4, 6 and so on; for number 10 the loop stops at the fifth sample with p = 8, and the
  // forward walk ends at 10.
  for (int i = 0; i < 31; ++i) {
    if (sampleIndex[static_cast<size_t>(i)] >= number) break;
    p = static_cast<size_t>(sampled * (i + 1) / 32);
  }
  // A sample taken before records went can lie beyond the number: walk back to it.
  while (p > 0 && pictures[p - 1].number >= number) --p;
  while (p < pictures.size() && pictures[p].number < number) ++p;
  // Equals the list's size when every number is lower, so callers must check it before reading a
  // picture there.
  return p;
}

// Must use the same position formula as FindPosition. An outdated index costs longer walks but
// does not change the result, because FindPosition corrects its start in both directions.
void PictureList::RebuildIndex() {
  count = static_cast<int32_t>(std::min<size_t>(pictures.size(), INT32_MAX));
  // An empty list keeps its old samples; they do no harm, since a count of 0 makes every start
  // position 0.
  if (count <= 0) return;
  for (int i = 0; i < 31; ++i) {
    sampleIndex[static_cast<size_t>(i)] = pictures[static_cast<size_t>(static_cast<int64_t>(count) * (i + 1) / 32)].number;
  }
}

// With release_images set, the shared image cache is emptied as a whole, not just of the images
// these pictures used.
void PictureList::Clear(bool release_images) {
  pictures.clear();
  count = 0;
  sampleIndex.fill(0);
  if (release_images) GetPictureImageCache().Clear();
}

// The pointer leads into the list's own storage, so adding or removing pictures can invalidate it.
// Null means that no picture has this number.
Picture* PictureList::Find(int32_t number) {
  const size_t p = FindPosition(number);
  if (p < pictures.size() && pictures[p].number == number) return &pictures[p];
  return nullptr;
}

}  // namespace engine
