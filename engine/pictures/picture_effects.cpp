/*
 * Starts effects on pictures and copies pictures over a range of numbers. A timed effect is stored
 * as start, target and frame counters in the picture's fields, so starting one here only sets
 * state and does not advance it. Filters work differently: they rewrite pixels, so a picture first
 * gets a private copy of its image, while the shared image and cells are set aside and come back
 * when the copy is released. PictureList picks the pictures by number and hands the effect to
 * each, except for copy and move, which rebuild the whole list and then run the filters again for
 * each new picture.
 */
#include <algorithm>

#include "engine/data/data_services.h"
#include "engine/data/graph_functions.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_images.h"
#include "engine/pictures/picture_neighbours.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"

namespace engine {
namespace picture_effects_detail {

// An effect colour argument (-200..200, 0 neutral) as a packed channel 0..200.
int32_t ColourChannel(int32_t a) { return std::clamp(a / 2 + 100, 0, 200); }
// Each channel is at most 200, so it fits its byte and never carries into the next. Neutral
// arguments 0, 0, 0 give 100 in each channel: 100 * 65536 + 100 * 256 + 100 = 6579300.
int32_t PackColour(int32_t a, int32_t b, int32_t c) {
  return ColourChannel(a) * 65536 + ColourChannel(b) * 256 + ColourChannel(c);
}

bool SoftwareDrawing() {
  return PictureSoftwareDrawing();
}

// Cells are stored row by row, so with 3 columns the cell at row 1, column 2 has index 5. Zero
// columns or rows give an empty list. The caller owns the derived graphs returned here and has to
// release them.
std::vector<int32_t> CellsOf(int32_t image, int32_t columns, int32_t rows, int32_t width, int32_t height) {
  std::vector<int32_t> cells;
  GraphFunctions& graphs = GetGraphFunctions();
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      cells.push_back(graphs.MakeDerivedGraph(ClampToInt32(int64_t{width} * c), ClampToInt32(int64_t{height} * r), width,
                                                height, image));
    }
  }
  return cells;
}

// Erases a picture at once for a copy that replaces or moves it: its tint goes dark.
void EraseForCopy(Picture& p) {
  // A picture already being erased is left as it is, so a move whose source also lies in the
  // target range erases it only once.
  if (p.erasing != 0) return;
  // Movement stops and the tint starts from its old target, not from a value partway through a
  // running change.
  p.moveFramesLeft = p.moveFrames = 0;
  p.startTint = p.targetTint;
  p.targetTint = {-254, -254, -254};
  p.erasing = 1;
  // This has to come before the handles are zeroed, because it writes the shared image's handle
  // back into imageHandle. The shared image itself is not released here, since other pictures may
  // be using it.
  p.ReleaseFilterCopy();
  p.hidden = 1;
  p.imageHandle = p.previousImageHandle = 0;
}

}  // namespace picture_effects_detail

using namespace picture_effects_detail;

// Effects that glide first work out the value reached so far from their old start, target and
// counters, store it as the new start, and only then overwrite the target and counters. Swapping
// that order would make a picture jump when an effect is started while the previous one is still
// running.
void Picture::ApplyEffect(int32_t kind, int32_t a, int32_t b, int32_t c, int32_t frames) {
  // Durations of 2 or more are converted by the frame step, so 60 with a step of 2 becomes 30.
  // Values of 1 or less pass unchanged.
  if (frames >= 2) frames /= FrameStepAtLeastOne();
  switch (kind) {
    case 0:
      flashColor = PackColour(a, b, c);
      flashFrames = flashFramesLeft = frames;
      break;
    case 1: {
      int32_t current = 0;
      // The packed colour is taken apart and interpolated channel by channel, since interpolating
      // the whole number would let one channel spill into another. The clamp keeps every channel
      // within 0..200 before it is packed again.
      for (int shift : {16, 8, 0}) {
        const int32_t target = (targetToneColor >> shift) & 255;
        const int32_t start = (startToneColor >> shift) & 255;
        current = current * 256 + std::clamp(InterpolateInt(start, target, toneFramesLeft, toneFrames), 0, 200);
      }
      startToneColor = current;
      targetToneColor = PackColour(a, b, c);
      toneFrames = toneFramesLeft = frames;
      break;
    }
    case 2:
      startShiftX = InterpolateInt(startShiftX, targetShiftX, shiftFramesLeft, shiftFrames);
      startShiftY = InterpolateInt(startShiftY, targetShiftY, shiftFramesLeft, shiftFrames);
      targetShiftX = a, targetShiftY = b;
      shiftFrames = shiftFramesLeft = frames;
      break;
    case 3:
      shakeX = a, shakeY = b, shakeCount = c;
      // A half period of at least 1 keeps the countdown above zero. The countdown covers one full
      // period: 10 frames give 20, computed in 64 bits so that a huge duration saturates instead
      // of overflowing.
      shakeHalfPeriod = std::max(1, frames);
      shakeCountdown = ClampToInt32(int64_t{shakeHalfPeriod} * 2);
      break;
    case 4: {
      // A zoom that has run out uses its target values directly; only a running one is
      // interpolated.
      const bool gliding = zoomFramesLeft > 0;
      const int32_t percent =
          gliding ? InterpolateInt(startZoomPercent, targetZoomPercent, zoomFramesLeft, zoomFrames) : targetZoomPercent;
      // At 100 percent the centre has no visible influence, so the new centre can be taken at
      // once. At any other size a sudden change of centre would shift the picture, so the centre
      // glides from where it is now.
      if (percent == 100) {
        startZoomCentreX = a, startZoomCentreY = b;
      } else {
        startZoomCentreX = gliding ? InterpolateInt(startZoomCentreX, targetZoomCentreX, zoomFramesLeft, zoomFrames)
                                   : targetZoomCentreX;
        startZoomCentreY = gliding ? InterpolateInt(startZoomCentreY, targetZoomCentreY, zoomFramesLeft, zoomFrames)
                                   : targetZoomCentreY;
      }
      startZoomPercent = percent;
      targetZoomCentreX = a, targetZoomCentreY = b, targetZoomPercent = c;
      zoomFrames = zoomFramesLeft = frames;
      break;
    }
    case 5:
    case 6:
      blinkColor = PackColour(a, b, c);
      blinkPeriod = frames;
      blinkPhase = 0;
      blinkMode = kind - 5;
      break;
    case 7:
      pulseZoomX = a, pulseZoomY = b, pulseRest = c;
      pulseHalfPeriod = frames;
      pulseCountdown = ClampToInt32(int64_t{frames} * 2);
      break;
    case 8:
    case 9:
    case 10:
      // The animation restarts from its first cell, whatever cell was showing before.
      animFirst = a, animLast = b, animCurrent = a;
      animInterval = animCountdown = frames;
      animMode = kind - 8;
      break;
    case 11:
      startPivotX = InterpolateInt(startPivotX, targetPivotX, pivotFramesLeft, pivotFrames);
      startPivotY = InterpolateInt(startPivotY, targetPivotY, pivotFramesLeft, pivotFrames);
      targetPivotX = a, targetPivotY = b;
      pivotFrames = pivotFramesLeft = frames;
      break;
    case 12:
      startExtraZoomX = InterpolateInt(startExtraZoomX, targetExtraZoomX, extraZoomFramesLeft, extraZoomFrames);
      startExtraZoomY = InterpolateInt(startExtraZoomY, targetExtraZoomY, extraZoomFramesLeft, extraZoomFrames);
      targetExtraZoomX = a, targetExtraZoomY = b;
      extraZoomFrames = extraZoomFramesLeft = frames;
      break;
    case 13:
      startExtraAngle = InterpolateInt(startExtraAngle, targetExtraAngle, extraAngleFramesLeft, extraAngleFrames);
      targetExtraAngle = a;
      extraAngleFrames = extraAngleFramesLeft = frames;
      break;
    case 14:
      startExtraOpacity =
          InterpolateInt(startExtraOpacity, targetExtraOpacity, extraOpacityFramesLeft, extraOpacityFrames);
      targetExtraOpacity = a;
      extraOpacityFrames = extraOpacityFramesLeft = frames;
      break;
    case 17:
      peakFlashColor = PackColour(a, b, c);
      peakFlashFrames = peakFlashFramesLeft = frames;
      break;
    case 18:
      if (a <= 0) {
        GetGraphFunctions().PauseGraphMovie(imageHandle);
        movieRate = 0;
        movieState = 0;
      } else {
        // The rate argument is a percentage: 50 plays at 0.5. Zero or less takes the pause branch
        // above and is stored as rate 0.
        GetGraphFunctions().SetGraphMovieRate(imageHandle, a * 0.01);
        GetGraphFunctions().PlayGraphMovie(imageHandle, 1);
        movieRate = a;
        movieState = 1;
      }
      break;
    case 19:
      GetGraphFunctions().SeekGraphMovie(imageHandle, a);
      moviePosition = a;
      break;
    case 20:
      // The player gets the converted volume while movieVolume keeps the plain percentage. With
      // the master volume at 100, 100 percent converts to 10000 and 50 percent to 10000 - 50 * 50
      // * 50 / 100 = 8750.
      GetGraphFunctions().SetGraphMovieVolume(PictureMovieVolume(a), imageHandle);
      movieVolume = a;
      break;
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
      // Texts, shapes and movies take no filter, and nothing is recorded for them.
      if (isTextPicture != 0 || shapeKind >= 0 || isMovie == 1) break;
      // The entry is recorded so that the same filters can be run again in order on a fresh copy.
      // It stays in the list even when no copy could be made.
      filters.push_back({kind - 21, a, b, c, frames});
      ApplyFilter(filters.back());
      break;
    case 25:
      // Filters, the movie and the mask stay.
      ClearEffects();
      break;
    case 27:
      if (filteredHandle != -1) {
        ReleaseFilterCopy();
        // Releasing the copy brings back the saved cells; if none were saved, they are cut again
        // from the restored image.
        if (cellHandles.empty()) cellHandles = CellsOf(imageHandle, divisionsX, divisionsY, cellWidth, cellHeight);
      }
      break;
    default: break;
  }
}

// Runs one recorded entry on the private copy, on top of the filters already applied to it. It
// adds nothing to the filter list, so a caller can replay the list without making it grow.
void Picture::ApplyFilter(const std::vector<int32_t>& entry) {
  if (isTextPicture != 0 || shapeKind >= 0) return;
  // Values missing from a short entry count as 0.
  const auto at = [&entry](size_t i) { return i < entry.size() ? entry[i] : 0; };
  MakeFilterCopy();
  if (filteredHandle == -1) return;
  const int32_t a = at(1), b = at(2), c = at(3);
  ShellGraphics& graphics = GetShellGraphics();
  switch (at(0)) {
    // The hue is a turn in degrees, so 270 becomes -90, the same colour reached the other way
    // round.
    case 0: graphics.RunGraphFilter(imageHandle, kFilterHsb, 0, ((a % 360) + 180) % 360 - 180, b, c, 0); break;
    case 1: graphics.RunGraphFilter(imageHandle, kFilterHsb, 1, a, b, c, 0); break;
    case 2: {
      const int32_t width = a <= 7 ? 8 : a <= 11 ? 16 : 32;
      // The strength grows roughly with the square of the argument up to 16 and linearly after
      // that: 5 gives 5 * 6 * 10 = 300, and 20 gives 16 * 21 * 10 = 3360. Negative arguments give
      // 0.
      const int64_t strength = int64_t{std::clamp(a, 0, 16)} * (int64_t{a} + 1) * 10;
      graphics.RunGraphFilter(imageHandle, kFilterGauss, width, ClampToInt32(strength), 0, 0, 0);
      break;
    }
    case 3: graphics.RunGraphFilter(imageHandle, 6, 0, 0, 0, 0, 0); break;
    case 5:
      graphics.RunGraphFilter(imageHandle, 7, std::clamp(a, 0, 255), std::clamp(b, 0, 255), 100,
                              std::clamp(c, 0, 255), std::clamp(at(4), 0, 255));
      break;
    default: break;
  }
}

// Gives the picture an image of its own to filter, since the current one may be shared through the
// image cache. On failure filteredHandle stays -1 and the picture keeps its image, which callers
// have to check.
void Picture::MakeFilterCopy() {
  if (filteredHandle != -1) return;
  ShellGraphics& graphics = GetShellGraphics();
  const bool file_image = screenshotKind < 1 && shapeKind < 0;
  if (SoftwareDrawing() && file_image) {
    // The load overwrites the picture's handle and cells, so both are saved first. A failed load
    // returns before it touches them.
    const int32_t image = imageHandle;
    const std::vector<int32_t> cells = cellHandles;
    if (!LoadPictureImageUncached(*this, divisionsX, divisionsY, fileName)) return;
    unfilteredHandle = image;
    unfilteredCells = cells;
    filteredHandle = imageHandle;
    return;
  }
  const int32_t target = graphics.GetDrawTargetScreen();
  // The size comes from whole cells, so an image 100 wide in 3 columns has cells of 33 and a copy
  // of 99.
  const int32_t copy = graphics.MakeScreenGraph(ClampToInt32(int64_t{cellWidth} * divisionsX),
                                                ClampToInt32(int64_t{cellHeight} * divisionsY), SoftwareDrawing() ? 0 : 1);
  if (copy == -1) return;
  graphics.SetDrawTargetScreen(copy);
  // Neutral blending and full brightness make the copy match the source, whatever was drawn
  // before.
  graphics.SetBlendModeAndParam(kBlendNormal, 255);
  graphics.SetBrightnessRGB(255, 255, 255);
  graphics.DrawGraphAt(0, 0, imageHandle, 1);
  graphics.SetDrawTargetScreen(target);
  filteredHandle = copy;
  // The shared handles must be saved before the two assignments below replace them, or the picture
  // could not return to its own image.
  unfilteredHandle = imageHandle;
  // The shared cells stay the cache's: they are kept, never released here.
  unfilteredCells = cellHandles;
  imageHandle = filteredHandle;
  cellHandles = CellsOf(imageHandle, divisionsX, divisionsY, cellWidth, cellHeight);
}

// While a copy exists, cellHandles belongs to that copy, so its cells can be released here without
// harming the shared ones. The filter list is cleared too, so a caller that wants to filter again
// must save it first. Without a copy nothing happens and the list stays.
void Picture::ReleaseFilterCopy() {
  if (filteredHandle == -1) return;
  GraphFunctions& graphs = GetGraphFunctions();
  for (int32_t cell : cellHandles) graphs.ReleaseGraph(cell);
  graphs.ReleaseGraph(filteredHandle);
  imageHandle = unfilteredHandle;
  cellHandles = unfilteredCells;
  unfilteredCells.clear();
  filteredHandle = unfilteredHandle = -1;
  filters.clear();
}

void PictureList::ApplyEffect(PictureRange range, int32_t kind, int32_t a, int32_t b, int32_t c, int32_t frames) {
  // For copy and move the range names the destinations and a is the number of the source picture.
  if (kind == 15 || kind == 16) {
    CopyPicture(range, a, kind == 16);
    return;
  }
  // The walk relies on the list being ordered by number and stops at the first one past the range.
  // Numbers without a picture are skipped.
  for (size_t p = FindPosition(range.first); p < pictures.size() && pictures[p].number <= range.last; ++p) {
    Picture& picture = pictures[p];
    if (kind == 1001) {
      picture.maskedDraw = 1;
    } else if (kind == 1002) {
      picture.maskedDraw = 0;
    } else {
      picture.ApplyEffect(kind, a, b, c, frames);
    }
  }
}

void PictureList::CopyPicture(PictureRange range, int32_t source, bool move) {
  Picture* found = Find(source);
  if (found == nullptr) return;
  // The range may be given in either order: 5 to 3 gives low 3 and 3 numbers. The difference is
  // taken in 64 bits because the two ends can be further apart than 32 bits hold.
  const int64_t low = std::min(range.first, range.last);
  const int64_t numbers = std::abs(int64_t{range.last} - range.first) + 1;
  if (numbers > 100000) {
    DataServices& services = GetDataServices();
    services.ReportError(
        MessageCatalog::TextUtf8("[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
        std::to_string(range.first) + " - " + std::to_string(range.last),
        services.ErrorLocation());
    return;
  }
  // A copy by value is needed because the source may be erased below, and its record is moved out
  // of the list during the merge.
  Picture copy = *found;
  const bool filtered = copy.filteredHandle != -1;
  if (filtered) {
    // The copies start from the source's own image and filter it again for themselves.
    copy.imageHandle = copy.unfilteredHandle;
    copy.cellHandles = copy.unfilteredCells;
    copy.unfilteredCells.clear();
    // If the copies kept these handles, they and the source would each release the same private
    // graph.
    copy.filteredHandle = copy.unfilteredHandle = -1;
  }
  if (move) EraseForCopy(*found);
  const int32_t first = static_cast<int32_t>(low);
  const int32_t last = static_cast<int32_t>(low + numbers - 1);
  const size_t p = FindPosition(first);
  // Worked example: with pictures 1, 3 and 7 and targets 2 to 4, p is at 3 and end at 7. The merge
  // gives 1, new 2, new 3, old 3, new 4, 7, and inserted holds 1, 2 and 4.
  size_t end = p;
  while (end < pictures.size() && pictures[end].number <= last) ++end;
  std::vector<Picture> merged;
  merged.reserve(pictures.size() + static_cast<size_t>(numbers));
  for (size_t i = 0; i < p; ++i) merged.push_back(std::move(pictures[i]));
  std::vector<size_t> inserted;
  size_t next = p;
  for (int64_t k = 0; k < numbers; ++k) {
    const int32_t number = static_cast<int32_t>(first + k);
    // The merge only appends, so this position is still right once merged becomes the list.
    inserted.push_back(merged.size());
    merged.push_back(copy);
    merged.back().number = number;
    // A replaced record stands right behind its replacement until the next update removes it.
    while (next < end && pictures[next].number < number) merged.push_back(std::move(pictures[next++]));
    if (next < end && pictures[next].number == number) {
      EraseForCopy(pictures[next]);
      merged.push_back(std::move(pictures[next++]));
    }
  }
  // Starting at next instead of end keeps any record that the loop above did not take.
  for (size_t i = next; i < pictures.size(); ++i) merged.push_back(std::move(pictures[i]));
  pictures = std::move(merged);
  for (size_t at : inserted) {
    Picture& picture = pictures[at];
    picture.shownByMap = PictureCurrentMap();
    // The copies are credited to the event that runs this command, not to the one that showed the
    // source.
    PictureRunningLocation(picture.shownByEvent, picture.shownByCommonEvent, picture.shownByLine);
    if (filtered) {
      const std::vector<std::vector<int32_t>> kept = picture.filters;
      // The first filter gives each new picture its own private copy and the others build on it,
      // so no two pictures share a filtered graph.
      for (const std::vector<int32_t>& entry : kept) picture.ApplyFilter(entry);
      picture.filters = kept;
    }
  }
  // The merge has shifted positions in the list, so the index is rebuilt before anything looks up
  // a picture again.
  RebuildIndex();
}

}  // namespace engine
