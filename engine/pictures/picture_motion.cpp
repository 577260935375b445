/*
 * Advances pictures frame by frame and answers queries about their present state. A change with a
 * delay is queued as a row of integers; a move without one freezes the running move where it
 * stands, writes new targets and sets a frame count. The list update steps each picture: due
 * operations first, then effects and movie, then the move countdown, which also ends an erase.
 * After that it removes hidden pictures with nothing queued, rebuilds its index and releases
 * unused images. Values between start and target are interpolated on demand from the frames left
 * and the total.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/data/data_services.h"
#include "engine/data/graph_functions.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_images.h"
#include "engine/pictures/picture_neighbours.h"
#include "engine/shell/shell_globals.h"

namespace engine {
namespace picture_motion_detail {

int32_t Step() { return FrameStepAtLeastOne(); }

struct Box {
  double left, top, right, bottom;
};

// Turns a position, a cell size and zoom percentages into edges, shifted by the anchor offset of
// the zoomed size. `half` goes to the right and bottom edges only: x 10 with no anchor offset, 33
// pixels at 50 percent and half 0.5 gives 10 to 27, where truncation without it would give 26.
Box RectangleOf(double x, double y, int32_t cell_w, int32_t cell_h, double zoom_x, double zoom_y, int32_t anchor,
                double half) {
  const double w = cell_w * zoom_x / 100;
  const double h = cell_h * zoom_y / 100;
  double ox = 0;
  double oy = 0;
  PictureAnchorOffset(anchor, w, h, ox, oy);
  return {x - ox, y - oy, w + half + (x - ox), h + half + (y - oy)};
}

}  // namespace picture_motion_detail

using namespace picture_motion_detail;

// Tells whether an image picture's pattern lies beyond its cells, and reports the error if so. The
// count itself is still valid: with 12 cells, 12 passes and 13 fails. Text pictures, pictures of a
// given size and pictures without cells are exempt. It reads the stored pattern, so callers have
// to set that first.
bool Picture::PatternCheckFails() {
  if (isTextPicture != 0 || sizeGiven != 0 || cellHandles.empty() || pattern <= CellCount()) return false;
  DataServices& services = GetDataServices();
  services.ReportError(
      FillMessage(MessageCatalog::TextUtf8("ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
                  {std::to_string(number), std::to_string(pattern), std::to_string(CellCount())}),
      MessageCatalog::TextUtf8("※ディレイが設定されていた場合は、↓の位置とは異なります"),
      services.ErrorLocation());
  return true;
}

// The measured text takes the place of an image's cell size, so the rectangle code can treat both
// kinds of picture alike.
void Picture::MeasureText() {
  int32_t width = 0;
  int32_t height = 0;
  textBox.Measure(width, height);
  cellWidth = width;
  cellHeight = height;
}

// Makes the present point of the running move the start of the next one. With no frames left the
// starts take the targets; otherwise they are interpolated in place, so the old targets must still
// stand when this runs.
void Picture::FreezeMove() {
  const int32_t left = moveFramesLeft;
  const int32_t total = std::max(1, moveFrames);
  if (left < 1) {
    startPattern = pattern;
    startOpacity = targetOpacity;
    startBlend = targetBlend;
    startX = targetX;
    startY = targetY;
    startCornerX = targetCornerX;
    startCornerY = targetCornerY;
    startZoomX = targetZoomX;
    startZoomY = targetZoomY;
    startAngle = targetAngle;
    startTint = targetTint;
    return;
  }
  if (cornerMode != 0) {
    for (size_t i = 0; i < 4; ++i) {
      startCornerX[i] = TruncToInt32(InterpolateDouble(startCornerX[i], targetCornerX[i], left, total));
      startCornerY[i] = TruncToInt32(InterpolateDouble(startCornerY[i], targetCornerY[i], left, total));
    }
  } else {
    startX = TruncToInt32(InterpolateDouble(startX, targetX, left, total));
    startY = TruncToInt32(InterpolateDouble(startY, targetY, left, total));
    startOpacity = InterpolateInt(startOpacity, targetOpacity, left, total);
  }
  startZoomX = InterpolateDouble(startZoomX, targetZoomX, left, total);
  startZoomY = InterpolateDouble(startZoomY, targetZoomY, left, total);
  startAngle = InterpolateInt(startAngle, targetAngle, left, total);
  for (size_t c = 0; c < 3; ++c) startTint[c] = InterpolateInt(startTint[c], targetTint[c], left, total);
}

namespace picture_motion_detail {

// Writes only the targets the request does not mark as kept. Zoom counts as one setting and stays
// only when both axes hold the keep value. The pattern does not glide: it changes as soon as it is
// stored.
void SetKeptTargets(Picture& p, const PictureMoveArgs& move) {
  if (move.pattern != kPictureKeep) p.pattern = move.pattern;
  if (move.opacity != kPictureKeep) p.targetOpacity = move.opacity;
  if (move.blend != kPictureKeepBlend) p.targetBlend = move.blend;
  if (!(move.zoom_x == kPictureKeep && move.zoom_y == kPictureKeep)) {
    p.targetZoomX = move.zoom_x;
    p.targetZoomY = move.zoom_y;
  }
  if (move.angle != kPictureKeep) p.targetAngle = move.angle;
  if ((move.tint & kPictureKeepTintBit) == 0) TintFromPacked(move.tint, p.targetTint);
}

}  // namespace picture_motion_detail

void Picture::StartMove(int32_t x, int32_t y, const PictureMoveArgs& move) {
  if (move.delay >= 1) {
    // The row holds the delay, the type and then the arguments in the order RunDelayed reads them,
    // so both places have to change together. An empty text is queued alongside to keep the
    // indexes of the two lists matched.
    delayedOps.push_back({move.delay, kDelayedMove, x, y, move.pattern, move.opacity, move.blend, move.frames,
                          move.zoom_x, move.zoom_y, move.angle, move.tint, move.relative != 0 ? 1 : 0});
    delayedTexts.emplace_back();
    return;
  }
  // The freeze counts the current step in: 10 frames left and a step of 1 freeze at 9. The floor
  // of -1 is the idle value, and the subtraction is done in 64 bits so it cannot overflow.
  moveFramesLeft = static_cast<int32_t>(std::max<int64_t>(-1, int64_t{moveFramesLeft} - Step()));
  FreezeMove();
  startAnchor = anchor;
  if (cornerMode == 0) {
    targetX = move.relative != 0 ? startX + x : x;
    targetY = move.relative != 0 ? startY + y : y;
  } else {
    // With corners, an absolute point is where the average of the four corners should go, and all
    // corners shift together so the shape stays. Corner x values 0, 100, 0, 100 average 50; an x
    // of 80 gives dx 30 and targets 30, 130, 30, 130.
    double sum_x = 0;
    double sum_y = 0;
    for (size_t i = 0; i < 4; ++i) sum_x += startCornerX[i], sum_y += startCornerY[i];
    const double dx = move.relative != 0 ? x : x - TruncToInt32(sum_x * 0.25);
    const double dy = move.relative != 0 ? y : y - TruncToInt32(sum_y * 0.25);
    for (size_t i = 0; i < 4; ++i) {
      targetCornerX[i] = startCornerX[i] + dx;
      targetCornerY[i] = startCornerY[i] + dy;
    }
  }
  SetKeptTargets(*this, move);
  if (isTextPicture != 0) MeasureText();
  // The check needs the pattern SetKeptTargets has just stored, and the new frame count is set
  // only once it passes.
  if (PatternCheckFails()) return;
  moveFramesLeft = moveFrames = move.frames;
}

// Converts the rectangle placement into four corners at the point a running move has reached.
// Start and target rectangles are both built and their edges interpolated, since cell size, zoom
// and anchor may all differ between them. With -1 frames left there is no move and the target is
// used as it is.
void Picture::CornersFromRectangle() {
  const double half = GetShellGlobals().window_scale == 1 ? 0.5 : 0;
  const Box target = RectangleOf(targetX, targetY, cellWidth, cellHeight, targetZoomX, targetZoomY, anchor, half);
  Box box = target;
  if (moveFramesLeft != -1) {
    const Box start =
        RectangleOf(startX, startY, startCellWidth, startCellHeight, startZoomX, startZoomY, startAnchor, half);
    box.left = InterpolateDouble(start.left, target.left, moveFramesLeft, moveFrames);
    box.top = InterpolateDouble(start.top, target.top, moveFramesLeft, moveFrames);
    box.right = InterpolateDouble(start.right, target.right, moveFramesLeft, moveFrames);
    box.bottom = InterpolateDouble(start.bottom, target.bottom, moveFramesLeft, moveFrames);
  }
  drawnLeft = TruncToInt32(box.left);
  drawnTop = TruncToInt32(box.top);
  drawnRight = TruncToInt32(box.right);
  drawnBottom = TruncToInt32(box.bottom);
  // The corner order is top left, top right, bottom left, bottom right.
  targetCornerX = {drawnLeft, drawnRight, drawnLeft, drawnRight};
  targetCornerY = {drawnTop, drawnTop, drawnBottom, drawnBottom};
  // The corners never had starts of their own: a running move goes on from the rectangle.
  startCornerX = targetCornerX;
  startCornerY = targetCornerY;
}

void Picture::MoveCorners(const PictureMoveArgs& move) {
  const std::array<int32_t, 8>& c = move.corners;
  if (move.delay >= 1) {
    delayedOps.push_back({move.delay, kDelayedMoveCorners, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                          move.pattern, move.opacity, move.blend, move.frames, move.zoom_x, move.zoom_y, move.angle,
                          move.tint, move.relative != 0 ? 1 : 0});
    delayedTexts.emplace_back();
    return;
  }
  // These pictures are placed by position rather than by corners, so only the first pair is used,
  // as the point of an ordinary move.
  if (isTextPicture != 0 || sizeGiven != 0) {
    StartMove(c[0], c[1], move);
    return;
  }
  const uint8_t was_cornered = cornerMode;
  // This has to run while the old rectangle targets still stand; it fills the corner starts and
  // targets that FreezeMove works on next.
  if (cornerMode == 0) CornersFromRectangle();
  // The running move is frozen along the corners; the picture is placed by them only once the
  // move has passed its pattern check.
  cornerMode = 1;
  moveFramesLeft = static_cast<int32_t>(std::max<int64_t>(-1, int64_t{moveFramesLeft} - Step()));
  FreezeMove();
  startAnchor = anchor;
  for (size_t i = 0; i < 4; ++i) {
    // The corners come as x, y pairs, so corner i sits at 2i and 2i + 1. A relative move adds the
    // value to the frozen corner: a start of 40 and a value of 15 give 55.
    targetCornerX[i] = (move.relative != 0 ? startCornerX[i] : 0) + c[2 * i];
    targetCornerY[i] = (move.relative != 0 ? startCornerY[i] : 0) + c[2 * i + 1];
  }
  SetKeptTargets(*this, move);
  if (PatternCheckFails()) {
    cornerMode = was_cornered;
    return;
  }
  moveFramesLeft = moveFrames = move.frames;
}

// Begins an erase, which runs on the move countdown. A further request is ignored while one is
// under way, so it cannot restart the count. The tint glides from its last target to the given
// colour unless the keep bit is set.
void Picture::Erase(int32_t frames, int32_t delay, int32_t colour) {
  if (delay >= 1) {
    delayedOps.push_back({delay, kDelayedErase, frames, colour});
    delayedTexts.emplace_back();
    return;
  }
  if (erasing != 0) return;
  moveFramesLeft = moveFrames = frames;
  startTint = targetTint;
  if ((colour & kPictureKeepTintBit) == 0) TintFromPacked(colour, targetTint);
  erasing = 1;
  // Without frames the picture vanishes at once. Its file name is still handed over by
  // FinishErase, which UpdateFrame reaches because the countdown is already below 1.
  if (frames < 1) {
    ReleaseFilterCopy();
    hidden = 1;
    imageHandle = previousImageHandle = 0;
  }
}

// Hides the picture and names its file for release. The cached image is left to the list update,
// because other pictures may show the same file. A hidden picture with operations still queued can
// come here again each frame; the set and the map absorb the repeated name.
void Picture::FinishErase() {
  if (!fileName.empty()) {
    PictureImageCache& cache = GetPictureImageCache();
    cache.releaseCandidates.insert(fileName);
    cache.releaseOwners[fileName] = number;
  }
  ReleaseFilterCopy();
  hidden = 1;
  imageStale = 1;
  imageHandle = previousImageHandle = 0;
}

namespace picture_motion_detail {

// Runs one delayed operation from its stored values; a list too short for its type runs nothing.
void RunDelayed(Picture& p, const std::vector<int32_t>& op, const std::string& text) {
  const auto at = [&op](size_t i) { return i < op.size() ? op[i] : 0; };
  // Slot 0 is the spent delay and slot 1 the type; arguments start at slot 2. Each minimum size
  // below is the highest slot read plus one, for example 13 for a move whose last argument is in
  // slot 12.
  const int32_t type = at(1);
  if (type == kDelayedSetupImage || type == kDelayedSetupText || type == kDelayedSetupSized) {
    if (op.size() < 16) return;
    PictureSetup s;
    s.kind = type == kDelayedSetupSized ? 4 : 0;
    s.divisions_x = at(2), s.divisions_y = at(3), s.x = at(4), s.y = at(5), s.pattern = at(6), s.opacity = at(7);
    s.option = at(8), s.frames = at(9), s.zoom_x = at(10), s.zoom_y = at(11), s.angle = at(12);
    s.anchor = at(13), s.tint = at(14), s.relative = at(15);
    if (type == kDelayedSetupText) {
      p.SetupText(s, text);
    } else {
      p.SetupImage(s, text);
    }
  } else if (type == kDelayedSetupCorners) {
    if (op.size() < 22) return;
    PictureSetup s;
    s.kind = 5;
    s.divisions_x = at(2), s.divisions_y = at(3);
    // Eight corner values stand where the plain setup has x and y, so the rest sits six slots
    // further on: the pattern is in 12 instead of 6.
    for (size_t i = 0; i < 8; ++i) s.corners[i] = at(4 + i);
    s.pattern = at(12), s.opacity = at(13), s.option = at(14), s.frames = at(15), s.zoom_x = at(16);
    s.zoom_y = at(17), s.angle = at(18), s.anchor = at(19), s.tint = at(20), s.relative = at(21);
    p.SetupImageExtended(s, text);
  } else if (type == kDelayedMove) {
    if (op.size() < 13) return;
    PictureMoveArgs m;
    m.pattern = at(4), m.opacity = at(5), m.blend = at(6), m.frames = at(7), m.zoom_x = at(8), m.zoom_y = at(9);
    m.angle = at(10), m.tint = at(11), m.relative = at(12);
    p.StartMove(at(2), at(3), m);
  } else if (type == kDelayedErase) {
    if (op.size() < 4) return;
    // The row is already due, so the delay passed on is 0; a positive one would queue the erase
    // again.
    p.Erase(at(2), 0, at(3));
  } else if (type == kDelayedMoveCorners) {
    if (op.size() < 19) return;
    PictureMoveArgs m;
    for (size_t i = 0; i < 8; ++i) m.corners[i] = at(2 + i);
    m.pattern = at(10), m.opacity = at(11), m.blend = at(12), m.frames = at(13), m.zoom_x = at(14);
    m.zoom_y = at(15), m.angle = at(16), m.tint = at(17), m.relative = at(18);
    p.MoveCorners(m);
  }
}

// One pair of an effect that glides: frames left down by one; at 0 the start takes the target.
void StepPair(int32_t& left, int32_t& start, int32_t target) {
  if (left <= 0) return;
  --left;
  if (left == 0) start = target;
}

// A countdown one frame on. A save may hold any count; the lowest stays where it is, which
// reads as run out as every count below 1 does.
void CountDown(int32_t& countdown) {
  if (countdown > INT32_MIN) --countdown;
}

}  // namespace picture_motion_detail

// Moves the effects on by one per call, whatever step the move countdown uses. The active flags
// are worked out last, from the frame counts this call has just lowered.
void Picture::StepEffects() {
  if (flashFramesLeft > 0) --flashFramesLeft;
  if (peakFlashFramesLeft > 0) --peakFlashFramesLeft;
  if (toneFramesLeft > 0) --toneFramesLeft;
  if (shiftFramesLeft > 0) --shiftFramesLeft;
  if (shakeCount > 0) {
    CountDown(shakeCountdown);
    if (shakeCountdown < 1) {
      // A count of 100000 or more never runs out: it swings between an even number and the odd one
      // above it, such as 100000 and 100001, so its parity still changes with each shake. Smaller
      // counts fall to 0 and end the shake.
      if (shakeCount >= 100000) {
        shakeCount += shakeCount % 2 == 0 ? 1 : -1;
      } else {
        --shakeCount;
      }
      shakeCountdown = static_cast<int32_t>(std::min<int64_t>(int64_t{shakeHalfPeriod} * 2, INT32_MAX));
    }
  }
  StepPair(zoomFramesLeft, startZoomPercent, targetZoomPercent);
  if (blinkPeriod > 0) {
    // Mode 0 has a cycle of two periods: a period of 10 runs the phase from 0 to 19, while in
    // other modes it runs from 0 to 9.
    const int64_t period = blinkMode == 0 ? int64_t{blinkPeriod} * 2 : blinkPeriod;
    blinkPhase = static_cast<int32_t>((int64_t{blinkPhase} + 1) % period);
  }
  if (pulseHalfPeriod > 0) {
    CountDown(pulseCountdown);
    // The countdown runs on below zero for the rest between pulses. A half period of 10 and a rest
    // of 5 count from 20 and start again on reaching -5, a cycle of 25 frames.
    if (pulseCountdown <= -static_cast<int64_t>(pulseRest)) {
      pulseCountdown = static_cast<int32_t>(std::min<int64_t>(int64_t{pulseHalfPeriod} * 2, INT32_MAX));
    }
  }
  if (animInterval > 0) {
    CountDown(animCountdown);
    if (animCountdown <= 0) {
      const int64_t span = int64_t{animLast} - animFirst;
      // The direction of travel, 1 or -1: patterns 6 to 3 give -3 / 3 = -1. Equal ends give 0, and
      // the divisor of at least 1 avoids a division by zero.
      const int32_t d = static_cast<int32_t>(span / std::max<int64_t>(1, span < 0 ? -span : span));
      switch (animMode) {
        case 0:
          // Mode 0 plays once. The last pattern stands for one more interval before the animation
          // switches itself off by clearing the interval.
          if (animCurrent == animLast) {
            animInterval = 0;
          } else {
            animCountdown = animInterval;
            animCurrent += d;
            pattern = animCurrent;
          }
          break;
        case 1:
          animCountdown = animInterval;
          animCurrent = animCurrent == animLast ? animFirst : animCurrent + d;
          break;
        case 2:
          animCountdown = animInterval;
          // Modes 2 and -2 are the two directions of a back-and-forth run. The turn steps away
          // from the end at once, so an end is not shown twice in a row: 1, 2, 3, 2, 1, 2.
          if (animCurrent == animLast) {
            animMode = -2;
            animCurrent -= d;
          } else {
            animCurrent += d;
          }
          break;
        case -2:
          animCountdown = animInterval;
          if (animCurrent == animFirst) {
            animMode = 2;
            animCurrent += d;
          } else {
            animCurrent -= d;
          }
          break;
        default:
          animInterval = 0;
          break;
      }
    }
  }
  if (pivotFramesLeft > 0) {
    --pivotFramesLeft;
    if (pivotFramesLeft == 0) startPivotX = targetPivotX, startPivotY = targetPivotY;
  }
  if (extraZoomFramesLeft > 0) {
    --extraZoomFramesLeft;
    if (extraZoomFramesLeft == 0) startExtraZoomX = targetExtraZoomX, startExtraZoomY = targetExtraZoomY;
  }
  StepPair(extraAngleFramesLeft, startExtraAngle, targetExtraAngle);
  StepPair(extraOpacityFramesLeft, startExtraOpacity, targetExtraOpacity);
  // An effect stays active while it glides or while its target is not neutral, which is 0 for
  // pivot, angle and opacity and 100 for zoom. A glide back to neutral therefore stays active
  // until its last frame.
  pivotActive = !(pivotFramesLeft <= 0 && targetPivotX == 0 && targetPivotY == 0);
  extraZoomActive = !(extraZoomFramesLeft <= 0 && targetExtraZoomX == 100 && targetExtraZoomY == 100);
  extraAngleActive = !(extraAngleFramesLeft <= 0 && extraOpacityFramesLeft <= 0 && targetExtraAngle == 0 &&
                       targetExtraOpacity == 0);
}

void Picture::StepMovie() {
  GraphFunctions& graphs = GetGraphFunctions();
  const int32_t was_playing = movieState;
  if (movieSettingsChanged == 1) {
    // The settings a save brought back reach the movie.
    movieSettingsChanged = 0;
    // Position, rate and volume are set before the movie plays or pauses. The rate is a
    // percentage, so 150 becomes 1.5. Position and state are then read back from the movie, so the
    // fields hold what it reports.
    graphs.SeekGraphMovie(imageHandle, moviePosition);
    graphs.SetGraphMovieRate(imageHandle, movieRate * 0.01);
    graphs.SetGraphMovieVolume(PictureMovieVolume(movieVolume), imageHandle);
    if (movieState == 1) {
      graphs.PlayGraphMovie(imageHandle, 1);
    } else {
      graphs.PauseGraphMovie(imageHandle);
    }
    moviePosition = graphs.TellGraphMovie(imageHandle);
    movieState = graphs.GetGraphMovieState(imageHandle) == 1 ? 1 : 0;
  }
  // A looping movie that counted as playing when this call began and now reports state 0 is
  // started again from the beginning.
  if (movieLoop == 1 && was_playing == 1 && graphs.GetGraphMovieState(imageHandle) == 0) {
    graphs.SeekGraphMovie(imageHandle, 0);
    graphs.PlayGraphMovie(imageHandle, 1);
    movieState = 1;
  }
}

void Picture::UpdateFrame() { UpdateFrame(Step()); }

// Due operations run before the move countdown, so a move of 10 frames started here already stands
// at 9 at the end of a call with step 1.
void Picture::UpdateFrame(int32_t step) {
  for (size_t i = 0; i < delayedOps.size();) {
    std::vector<int32_t>& op = delayedOps[i];
    // A delay of 3 with step 1 reaches 0 on the third update, and the operation runs on the
    // fourth.
    if (!op.empty() && op[0] > 0) {
      op[0] = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, int64_t{op[0]} - step));
      ++i;
      continue;
    }
    // The row and its text are copied out first: erasing them would leave `op` referring to the
    // next entry, and the operation may itself change the picture's lists.
    const std::vector<int32_t> due = op;
    const std::string text = i < delayedTexts.size() ? delayedTexts[i] : std::string();
    delayedOps.erase(delayedOps.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < delayedTexts.size()) delayedTexts.erase(delayedTexts.begin() + static_cast<std::ptrdiff_t>(i));
    // What runs now has delay 0 and queues nothing; the next entry moved into place i.
    RunDelayed(*this, due, text);
  }
  if (isTextPicture != 0) {
    textBox.AdvanceReveal(step);
    if (textBox.waitingForKey != 0 && PictureConfirmPressed()) textBox.waitingForKey = 0;
  }
  StepEffects();
  if (movieSettingsChanged == 1 || (isMovie == 1 && movieLoop == 1)) StepMovie();
  const int64_t left = int64_t{moveFramesLeft} - step;
  if (erasing == 0) {
    // Outside an erase the count stops at the idle value -1. During an erase it may fall further,
    // and any value below 1 finishes the erase.
    moveFramesLeft = static_cast<int32_t>(std::max<int64_t>(left, -1));
  } else {
    moveFramesLeft = static_cast<int32_t>(std::max<int64_t>(left, INT32_MIN));
    if (moveFramesLeft < 1) FinishErase();
  }
}

void PictureList::UpdateFrame() {
  // The step is read once so that all pictures advance by the same amount in this update.
  const int32_t step = Step();
  bool removable = false;
  for (size_t i = 0; i < pictures.size(); ++i) {
    Picture& picture = pictures[i];
    picture.UpdateFrame(step);
    removable = removable || (picture.hidden != 0 && picture.delayedOps.empty());
  }
  // Removal waits until the loop is over, so no index shifts under it. A hidden picture with
  // queued operations stays, since one of them may set it up again. Index and image release
  // follow, so both work on the shortened list.
  if (removable) std::erase_if(pictures, [](const Picture& p) { return p.hidden != 0 && p.delayedOps.empty(); });
  RebuildIndex();
  ReleaseUnusedPictureImages();
}

namespace picture_motion_detail {

// The angle the point (0, 0) subtends between two corner vectors.
double Subtended(double ax, double ay, double bx, double by) {
  // The lengths are cut to whole numbers, which can push the cosine above 1: two vectors (1, 1)
  // have a dot product of 2 and cut lengths of 1. The clamp turns that 2 into 1, an angle of 0,
  // where acos would otherwise give NaN. A point less than one unit from a corner has length 0 and
  // also yields 0.
  const double la = std::trunc(std::sqrt(ax * ax + ay * ay));
  const double lb = std::trunc(std::sqrt(bx * bx + by * by));
  if (la * lb == 0) return 0;
  return std::acos(std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0));
}

// This lies 0.05 below two pi, so a sum left slightly short by the cut lengths still counts as a
// full turn.
constexpr double kFullTurn = 6.233185307;

// Adds up the angles under which the point sees each edge. From inside they make a full turn, as
// with four right angles at the centre of a square; from outside they make less. The points must
// follow the outline, since each is joined to the next and the last to the first.
bool InsidePolygon(const double* xs, const double* ys, int count, double px, double py) {
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    const int j = (i + 1) % count;
    sum += Subtended(xs[i] - px, ys[i] - py, xs[j] - px, ys[j] - py);
  }
  return sum > kFullTurn;
}

}  // namespace picture_motion_detail

// Both ends are cut to whole pixels before interpolating. The limits let an idle picture, with -1
// frames left, read as a finished move and keep the total above zero.
int32_t Picture::CurrentCornerX(size_t i) const {
  return TruncToInt32(InterpolateDouble(TruncToInt32(startCornerX[i]), TruncToInt32(targetCornerX[i]),
                                        std::max(0, moveFramesLeft), std::max(1, moveFrames)));
}

int32_t Picture::CurrentCornerY(size_t i) const {
  return TruncToInt32(InterpolateDouble(TruncToInt32(startCornerY[i]), TruncToInt32(targetCornerY[i]),
                                        std::max(0, moveFramesLeft), std::max(1, moveFrames)));
}

// Answers one query by its number; a number without a meaning gives -1. Movement values are worked
// out for the present frame, while the hit test uses the edges and corners last stored as drawn.
int32_t Picture::CurrentValue(int32_t kind) const {
  const int32_t left = std::max(0, moveFramesLeft);
  const int32_t total = std::max(1, moveFrames);
  const int32_t shift_x = mapLinked != 0 ? MapScrollPixels(true) : 0;
  const int32_t shift_y = mapLinked != 0 ? MapScrollPixels(false) : 0;
  const auto corner_x = [&](size_t i) { return CurrentCornerX(i); };
  const auto corner_y = [&](size_t i) { return CurrentCornerY(i); };
  const double zoom_x = InterpolateDouble(startZoomX, targetZoomX, left, total);
  const double zoom_y = InterpolateDouble(startZoomY, targetZoomY, left, total);
  switch (kind) {
    case 0:
    case 1: {
      const bool x = kind == 0;
      int64_t value = 0;
      // A cornered picture reports the average of its corners, cut towards zero. Map scroll and
      // loop shift are applied afterwards, in 64 bits, and the result is limited to the 32-bit
      // range.
      if (cornerMode != 0) {
        for (size_t i = 0; i < 4; ++i) value += x ? corner_x(i) : corner_y(i);
        value /= 4;
      } else {
        value = x ? TruncToInt32(InterpolateDouble(startX, targetX, left, total))
                  : TruncToInt32(InterpolateDouble(startY, targetY, left, total));
      }
      value -= x ? shift_x : shift_y;
      value += x ? loopShiftX : loopShiftY;
      return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    }
    // For a picture of a given size the division fields hold that size, so 200 at a target zoom of
    // 50 reports 100. Other pictures report the cell size without zoom.
    case 2: return sizeGiven != 0 ? TruncToInt32(divisionsX * targetZoomX / 100) : cellWidth;
    case 3: return sizeGiven != 0 ? TruncToInt32(divisionsY * targetZoomY / 100) : cellHeight;
    case 4: return pattern;
    case 5: return InterpolateInt(startOpacity, targetOpacity, left, total);
    case 6: return InterpolateInt(startAngle, targetAngle, left, total);
    // One number stands for both zooms: the horizontal one, unless it is exactly 100. Zooms of 100
    // and 150 give 150, while 80 and 150 give 80.
    case 7: return TruncToInt32(zoom_x == 100 ? zoom_y : zoom_x);
    case 8: {
      if (hidden != 0) return 0;
      int32_t mx = 0;
      int32_t my = 0;
      PictureMousePosition(mx, my);
      const int32_t angle = InterpolateInt(startAngle, targetAngle, left, total) +
                            (extraAngleActive != 0
                                 ? InterpolateInt(startExtraAngle, targetExtraAngle, extraAngleFramesLeft,
                                                  extraAngleFrames)
                                 : 0);
      if (EditorVersion() > 229 && sizeGiven == 0 && (cornerMode != 0 || angle != 0)) {
        if (cornerMode != 0) {
          // These are the four ways to choose three of the four corners, so the result does not
          // depend on which diagonal splits the shape.
          const std::array<std::array<int, 3>, 4> triangles{{{0, 2, 3}, {0, 1, 2}, {1, 2, 3}, {3, 0, 1}}};
          for (const auto& t : triangles) {
            const double xs[3] = {drawnCornerX[t[0]], drawnCornerX[t[1]], drawnCornerX[t[2]]};
            const double ys[3] = {drawnCornerY[t[0]], drawnCornerY[t[1]], drawnCornerY[t[2]]};
            if (InsidePolygon(xs, ys, 3, mx, my)) return 1;
          }
          return 0;
        }
        // Angles are in tenths of a degree, so 900 is a quarter turn. The edges are rotated about
        // the rectangle's centre to match.
        const double theta = angle * 3.1415926535 / 1800;
        const double cx = std::trunc((drawnLeft + drawnRight) / 2);
        const double cy = std::trunc((drawnTop + drawnBottom) / 2);
        // The points go round the outline, as InsidePolygon needs, unlike the row-by-row order of
        // the stored corners.
        const double bx[4] = {drawnLeft, drawnRight, drawnRight, drawnLeft};
        const double by[4] = {drawnTop, drawnTop, drawnBottom, drawnBottom};
        double xs[4];
        double ys[4];
        for (int i = 0; i < 4; ++i) {
          xs[i] = cx + (bx[i] - cx) * std::cos(theta) - (by[i] - cy) * std::sin(theta);
          ys[i] = cy + (bx[i] - cx) * std::sin(theta) + (by[i] - cy) * std::cos(theta);
        }
        return InsidePolygon(xs, ys, 4, mx, my) ? 1 : 0;
      }
      double l = drawnLeft, r = drawnRight, t = drawnTop, b = drawnBottom;
      // The plain test uses an upright box, edges included; for a cornered picture that is the box
      // around all its corners.
      if (cornerMode != 0) {
        l = *std::min_element(drawnCornerX.begin(), drawnCornerX.end());
        r = *std::max_element(drawnCornerX.begin(), drawnCornerX.end());
        t = *std::min_element(drawnCornerY.begin(), drawnCornerY.end());
        b = *std::max_element(drawnCornerY.begin(), drawnCornerY.end());
      }
      return mx >= l && mx <= r && my >= t && my <= b ? 1 : 0;
    }
    // An erase whose frames have run out counts as gone even before the picture is marked hidden.
    case 9: return hidden == 0 && !(erasing != 0 && moveFramesLeft < 1) ? 1 : 0;
    case 10: {
      if (isTextPicture == 0) return -1;
      // The count as it stood before this frame's growth, plus one: a reveal that grows by part
      // of a byte a frame counts its part (the count is not cut to whole bytes here).
      const double revealed = textBox.shownChars + textBox.codeBytes + 1 - Step() * textBox.textSpeed / 30;
      // At a text speed of 30 and a step of 1 the part taken off is 1, which cancels the added
      // one.
      return revealed >= static_cast<double>(textBox.text.size()) ? 1 : 0;
    }
    case 11: return TruncToInt32(zoom_x);
    case 12: return TruncToInt32(zoom_y);
    case 21:
    case 22: {
      // The movie's length: frame time (1 when not positive) x frames / 1000.
      GraphFunctions& graphs = GetGraphFunctions();
      const int64_t frame_time = graphs.GetGraphMovieFrameTime(imageHandle);
      // A frame time of 33333 and 90 frames give 2999970 / 1000 = 2999.
      const int64_t length = (frame_time > 0 ? frame_time : 1) * graphs.GetGraphMovieFrameCount(imageHandle) / 1000;
      const int32_t clamped = static_cast<int32_t>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
      if (kind == 22) return clamped;
      // A stopped movie within 25 ms of its end reports its length.
      const int32_t now = graphs.TellGraphMovie(imageHandle);
      if (graphs.GetGraphMovieState(imageHandle) != 1 && length > 0 && std::llabs(length - now) < 25) return clamped;
      return now;
    }
    default:
      if (kind >= 13 && kind <= 20) {
        if (cornerMode == 0) return -1;
        // Each corner takes two numbers, x then y: 17 is the x of corner 2 and 18 its y. Without
        // corners the answer is -1.
        const size_t i = static_cast<size_t>((kind - 13) / 2);
        return (kind - 13) % 2 == 0 ? corner_x(i) - shift_x : corner_y(i) - shift_y;
      }
      return -1;
  }
}

}  // namespace engine
