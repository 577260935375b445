/*
 * Carries out the commands that show a picture from an image file, a shape, a text or four corner
 * points. A delayed command is only queued; otherwise the setup resets the picture's state, turns
 * the position into map or screen terms and loads the image. It then freezes the running move
 * where it stands, sets the new targets and lets a first image start from them. The frame counters
 * are set last, since the freezing still needs the old ones. Loading keeps the shared image cache
 * informed about which names may be released.
 */
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "engine/data/data_services.h"
#include "engine/data/graph_functions.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_images.h"
#include "engine/pictures/picture_neighbours.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace picture_setup_detail {

void Report(const std::string& message, const std::string& detail) {
  DataServices& services = GetDataServices();
  services.ReportError(message, detail, services.ErrorLocation());
}

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// A decimal number at `at`, its end going to `end`; false when no digit stands there.
bool ReadNumber(const std::string& text, size_t at, int64_t& value, size_t& end) {
  // Takes an optional minus and at most ten digits, which a 64-bit value holds without overflow;
  // callers clamp to 32 bits later. When no digit is found, end is left untouched.
  size_t i = at;
  bool negative = false;
  if (i < text.size() && text[i] == '-') negative = true, ++i;
  const size_t digits = i;
  value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0 && i - digits < 10) {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digits) return false;
  if (negative) value = -value;
  end = i;
  return true;
}

// "<CUT/X" a "-" b "/Y" c "-" d ">" and the file name.
bool ParseCut(const std::string& name, int64_t (&values)[4], std::string& file) {
  // Starts just behind the six characters of the prefix. In "<CUT/X10-50/Y0-32>a.png" the values
  // become 10, 50, 0 and 32 and the file a.png. A minus straight after a separator belongs to the
  // number, so X-5-10 reads as -5 and 10.
  size_t at = 6;
  const char* separators[4] = {"-", "/Y", "-", ">"};
  for (int i = 0; i < 4; ++i) {
    size_t end = 0;
    if (!ReadNumber(name, at, values[i], end)) return false;
    if (name.compare(end, std::char_traits<char>::length(separators[i]), separators[i]) != 0) return false;
    at = end + std::char_traits<char>::length(separators[i]);
  }
  file = name.substr(at);
  return true;
}

int32_t SystemPointSampling() {
  return PicturePointSampling() ? 1 : 0;
}

// Converts positions or offsets when a picture is tied to the map scroll or freed from it. An
// absolute position on the map always gets the scroll added, an offset only when the link is new.
// Freeing with an offset takes the scroll off: a picture at map x 500 with a scroll of 320 and
// offset 0 gets offset -320 and stands at 180, the same place on the screen.
void MapLinkPosition(Picture& p, int32_t option, int32_t relative, int32_t* xs, int32_t* ys, size_t count) {
  const int32_t sx = MapScrollPixels(true);
  const int32_t sy = MapScrollPixels(false);
  if ((option & 0x100) != 0) {
    if (relative == 0 || p.mapLinked == 0) {
      for (size_t i = 0; i < count; ++i) xs[i] = ClampToInt32(int64_t{xs[i]} + sx), ys[i] = ClampToInt32(int64_t{ys[i]} + sy);
    }
    // Set only after the test above, which needs the link state from before this command.
    p.mapLinked = 1;
  } else if (p.mapLinked != 0) {
    p.mapLinked = 0;
    if (relative != 0) {
      for (size_t i = 0; i < count; ++i) xs[i] = ClampToInt32(int64_t{xs[i]} - sx), ys[i] = ClampToInt32(int64_t{ys[i]} - sy);
    }
  }
}

// The shape of a sized picture named by a keyword; false when the name matches no shape.
bool ReadShape(Picture& p, const std::string& name) {
  // Cleared for lines and gradients, which have no outline form.
  bool frame_read = true;
  if (StartsWith(name, "<SQUARE>")) {
    p.shapeKind = 0;
  } else if (StartsWith(name, "<LINE>")) {
    p.shapeKind = 1;
    frame_read = false;
  } else if (StartsWith(name, "<CIRCLE>")) {
    p.shapeKind = 2;
  } else if (StartsWith(name, "<TRI-")) {
    p.shapeKind = 3;
    const std::string word = name.substr(5);
    if (StartsWith(word, "DOWN>")) {
      p.shapeVariant = 1;
    } else if (StartsWith(word, "LEFT>")) {
      p.shapeVariant = 2;
    } else if (StartsWith(word, "RIGHT>")) {
      p.shapeVariant = 3;
    } else if (StartsWith(word, "UP>")) {
      p.shapeVariant = 4;
    } else {
      Report(MessageCatalog::TextUtf8("[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"), name);
    }
  } else if (name.size() == 15 && (StartsWith(name, "<GRADX-") || StartsWith(name, "<GRADY-")) &&
             name[10] == '-' && name[14] == '>' &&
             std::all_of(name.begin() + 7, name.begin() + 10, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }) &&
             std::all_of(name.begin() + 11, name.begin() + 14, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    // Both three-digit groups are packed into one decimal number: "<GRADX-911-119>" gives 911119,
    // the first group being the value divided by 1000 and the second the remainder.
    p.shapeKind = name[5] == 'X' ? 4 : 5;
    p.shapeVariant = std::atoi((name.substr(7, 3) + name.substr(11, 3)).c_str());
    frame_read = false;
  } else {
    Report(std::string(MessageCatalog::TextUtf8("[ピクチャ表示]対応する図形モードがありません　＞　")) + "FileName",
           MessageCatalog::TextUtf8(
               "選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]"));
    return false;
  }
  // The word may stand anywhere in the name. It only switches filling off, so the caller has to
  // set shapeFilled to 1 beforehand.
  if (frame_read && name.find("FRAME") != std::string::npos) p.shapeFilled = 0;
  return true;
}

// The division limits of a divided picture; false when the picture is not shown.
bool DivisionsAllowed(Picture& p, int32_t& dx, int32_t& dy) {
  // Divisions below 1 are raised to 1 in the caller's variables and the picture is still shown;
  // the message appears in test play only.
  if (dx < 1 || dy < 1) {
    if (TestPlayRunning()) {
      Report(FillMessage(MessageCatalog::TextUtf8("[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"),
                         {std::to_string(p.number), std::to_string(dx), std::to_string(dy)}),
             MessageCatalog::TextUtf8("ディレイを使用していた場合は↓と位置が変わることがあります"));
    }
    dx = std::max(dx, 1);
    dy = std::max(dy, 1);
  }
  // Multiplied in 64 bits, because two large arguments would overflow an int before the limit
  // could catch them.
  const int64_t cells = int64_t{dx} * dy;
  if (cells >= 10000) {
    Report(FillMessage(MessageCatalog::TextUtf8("【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"),
                       {std::to_string(p.number), std::to_string(dx), std::to_string(dy)}),
           MessageCatalog::TextUtf8("このピクチャは表示されません。分割数は1万個以内にしてください！"));
    p.hidden = 1;
    return false;
  }
  // This limit only reports; the picture is loaded all the same.
  if (cells + GetShellGraphics().GetGraphHandleCount() >= 32000) {
    DataServices& services = GetDataServices();
    services.ReportError(
        MessageCatalog::TextUtf8("総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください"),
        services.ErrorLocation(), std::string());
  }
  return true;
}

}  // namespace picture_setup_detail

using namespace picture_setup_detail;

// Makes the place the running move has reached the start of the next one, so that a picture shown
// again does not jump. The counter first loses the current frame step and stops at -1: 10 frames
// left with a step of 1 interpolates with 9. Once no frame is left, the old targets become the
// start. Must run before SetTargets overwrites them.
void Picture::FreezeMoveForSetup() {
  moveFramesLeft = static_cast<int32_t>(std::max<int64_t>(int64_t{moveFramesLeft} - FrameStepAtLeastOne(), -1));
  const int32_t left = moveFramesLeft;
  // At least 1, so that a move set with 0 frames cannot lead to a division by zero.
  const int32_t total = std::max(1, moveFrames);
  if (left >= 1) {
    startX = TruncToInt32(InterpolateDouble(startX, targetX, left, total));
    startY = TruncToInt32(InterpolateDouble(startY, targetY, left, total));
    startZoomX = InterpolateDouble(startZoomX, targetZoomX, left, total);
    startZoomY = InterpolateDouble(startZoomY, targetZoomY, left, total);
    startAngle = InterpolateInt(startAngle, targetAngle, left, total);
    for (size_t c = 0; c < 3; ++c) startTint[c] = InterpolateInt(startTint[c], targetTint[c], left, total);
  } else {
    startX = targetX;
    startY = targetY;
    startPattern = pattern;
    startOpacity = targetOpacity;
    startBlend = targetBlend;
    startZoomX = targetZoomX;
    startZoomY = targetZoomY;
    startAngle = targetAngle;
    startTint = targetTint;
  }
  startAnchor = anchor;
}

// Does for the four corners what FreezeMoveForSetup does for the rest, but only computes the
// reduced counter without storing it. It must therefore run first: with 10 frames left and a step
// of 1 both use 9, while in the other order the corners would use 8.
void Picture::FreezeCornersForSetup() {
  const int32_t left = static_cast<int32_t>(std::max<int64_t>(int64_t{moveFramesLeft} - FrameStepAtLeastOne(), -1));
  const int32_t total = std::max(1, moveFrames);
  for (size_t i = 0; i < 4; ++i) {
    if (cornerMode != 0 && left >= 1) {
      startCornerX[i] = TruncToInt32(InterpolateDouble(startCornerX[i], targetCornerX[i], left, total));
      startCornerY[i] = TruncToInt32(InterpolateDouble(startCornerY[i], targetCornerY[i], left, total));
    } else {
      startCornerX[i] = targetCornerX[i];
      startCornerY[i] = targetCornerY[i];
    }
  }
}

// Values equal to the keep marker leave the old target alone. The blend mode sits in the low four
// bits of option and has its own marker, the tint has a marker bit, and the anchor is always
// replaced.
void Picture::SetTargets(const PictureSetup& s) {
  if (s.pattern != kPictureKeep) pattern = s.pattern;
  if (s.opacity != kPictureKeep) targetOpacity = s.opacity;
  if ((s.option & 15) != kPictureKeepBlend) targetBlend = s.option & 15;
  if (s.zoom_x != kPictureKeep) targetZoomX = s.zoom_x;
  if (s.zoom_y != kPictureKeep) targetZoomY = s.zoom_y;
  if (s.angle != kPictureKeep) targetAngle = s.angle;
  anchor = static_cast<int16_t>(s.anchor);
  if ((s.tint & kPictureKeepTintBit) == 0) TintFromPacked(s.tint, targetTint);
}

// Relies on SetTargets having run, because it copies the targets. A previous handle of 0 means no
// image was shown before; with one, the frozen start values stay and the picture moves on from
// them. Anchor and cell size are taken over in both cases.
void Picture::StartAsFirstImage(const PictureSetup& s) {
  if (previousImageHandle == 0) {
    // The first image fades in from its new values. A value the arguments keep starts where it
    // is kept: a four-corner show keeps the angle, which must not sweep in from the keep marker.
    startPattern = s.pattern != kPictureKeep ? s.pattern : pattern;
    startBlend = (s.option & 15) != kPictureKeepBlend ? s.option & 15 : targetBlend;
    startAngle = s.angle != kPictureKeep ? s.angle : targetAngle;
    startX = targetX;
    startY = targetY;
    startZoomX = targetZoomX;
    startZoomY = targetZoomY;
    // A kept tint goes on from where the running move stands.
    if ((s.tint & kPictureKeepTintBit) == 0) startTint = targetTint;
    startOpacity = 0;
  }
  startAnchor = anchor;
  startCellWidth = cellWidth;
  startCellHeight = cellHeight;
}

bool Picture::LoadDivided(int32_t dx, int32_t dy, const std::string& name) {
  if (StartsWith(name, kScreenshotName)) {
    // A new capture replaces the old one wherever it is shown; the picture keeps its place
    // even when there is nothing to show.
    screenshotKind = 2;
    // The capture is marked pending before it is requested, and the file is reloaded only when
    // CaptureScreen returns 1.
    SystemState& system = GetSystemState();
    system.captures[1].pending = 1;
    if (system.CaptureScreen(2) == 1) ReloadPictureImageFile(name);
    LoadPictureImage(*this, dx, dy, name);
    return true;
  }
  if (LoadPictureImage(*this, dx, dy, name)) return true;
  hidden = 1;
  return false;
}

// Strips a leading cut prefix from name, so callers go on with the plain file name, also when they
// compare it with fileName. A prefix that does not parse stays part of the name and is loaded as
// such.
bool Picture::LoadCutOrDivided(int32_t dx, int32_t dy, std::string& name) {
  bool cut = false;
  if (StartsWith(name, "<CUT/X") && name.size() > 13) {
    int64_t v[4] = {};
    std::string file;
    if (ParseCut(name, v, file)) {
      cutX = ClampToInt32(v[0]);
      // The second number is exclusive: X10-50 is 40 pixels wide, from 10 to 49.
      cutWidth = ClampToInt32(v[1] - v[0]);
      cutY = ClampToInt32(v[2]);
      cutHeight = ClampToInt32(v[3] - v[2]);
      cutOn = 1;
      cut = true;
      name = file;
    }
  }
  // Has to come before the clamping, which needs the cell size that the load finds out.
  if (!LoadDivided(dx, dy, name)) return false;
  if (cut) {
    // The cut stays inside one cell, at least one pixel each way.
    cutX = std::clamp(cutX, 0, std::max(cellWidth - 1, 0));
    // The corner is settled first because the room for the width and height depends on it. In a
    // cell 64 wide, X60-100 gives a start of 60 and a width of 40, which is limited to the 4
    // pixels left.
    cutY = std::clamp(cutY, 0, std::max(cellHeight - 1, 0));
    cutWidth = std::clamp(cutWidth, 1, std::max(cellWidth - cutX, 1));
    cutHeight = std::clamp(cutHeight, 1, std::max(cellHeight - cutY, 1));
    cellWidth = std::min(cellWidth, cutWidth);
    cellHeight = std::min(cellHeight, cutHeight);
  }
  return true;
}

void Picture::RestartMovie() {
  GraphFunctions& graphs = GetGraphFunctions();
  // The first call also serves as the test: a result of -1 ends here, anything else is rewound and
  // played again.
  if (graphs.PlayGraphMovie(imageHandle, 1) == -1) return;
  graphs.SeekGraphMovie(imageHandle, 0);
  graphs.PlayGraphMovie(imageHandle, 1);
}

// Offers the image held so far for release and remembers which picture had it. The new name is
// struck off the candidates last, so an image that is taken again is not released even if it was
// listed a moment ago.
void Picture::TakeName(const std::string& name) {
  PictureImageCache& cache = GetPictureImageCache();
  if (!loadedName.empty()) {
    cache.releaseCandidates.insert(loadedName);
    cache.releaseOwners[loadedName] = number;
  }
  fileName = name;
  loadedName = fileName;
  cache.releaseCandidates.erase(name);
}

void Picture::SetupImage(const PictureSetup& s, const std::string& name) {
  // A delayed command stores its numbers and its name in two lists, one entry each, so the two
  // must be pushed together. The order of the numbers is part of the operation's format. Nothing
  // on the picture changes yet, and the limits are checked when the command runs.
  if (s.delay >= 1) {
    delayedOps.push_back({s.delay, s.kind == 4 ? kDelayedSetupSized : kDelayedSetupImage, s.divisions_x,
                          s.divisions_y, s.x, s.y, s.pattern, s.opacity, s.option, s.frames, s.zoom_x, s.zoom_y,
                          s.angle, s.anchor, s.tint, s.relative});
    delayedTexts.push_back(name);
    return;
  }
  SetupImageBody(s, name);
}

// The name is taken by value because loading may strip a cut prefix from it.
void Picture::SetupImageBody(const PictureSetup& s, std::string name) {
  const bool sized = s.kind == 4;
  hidden = imageStale = erasing = isTextPicture = 0;
  sizeGiven = sized ? 1 : 0;
  shapeFilled = 1;
  screenshotKind = -1;
  cutOn = 0;
  ReleaseFilterCopy();
  pointSampling = SystemPointSampling();
  int32_t dx = s.divisions_x;
  int32_t dy = s.divisions_y;
  if (!sized && !DivisionsAllowed(*this, dx, dy)) return;
  int32_t x = s.x;
  int32_t y = s.y;
  MapLinkPosition(*this, s.option, s.relative, &x, &y, 1);
  tileFrameEdges = (s.option & 0x200) != 0 ? 1 : 0;
  // Saved before the load replaces imageHandle; the later steps tell a first image from a repeated
  // one by it.
  previousImageHandle = imageHandle;

  if (!sized) {
    if (!LoadCutOrDivided(dx, dy, name)) return;
  } else {
    if (StartsWith(name, "<")) {
      if (!ReadShape(*this, name)) {
        hidden = 1;
        return;
      }
    } else {
      // For a sized picture the image is cut into 3 by 3, and the division fields set below carry
      // the wanted width and height in pixels instead.
      if (!LoadPictureImage(*this, 3, 3, name)) {
        hidden = 1;
        return;
      }
      shapeKind = -1;
    }
    divisionsX = s.divisions_x;
    divisionsY = s.divisions_y;
  }
  // A movie shown again plays from its top (a still image ignores these calls). A shape took
  // no image: the one it still holds may be a movie another picture shows, and is left alone.
  if (!(sized && StartsWith(name, "<"))) RestartMovie();

  if (name != fileName) {
    // A different image ends the four-corner form. The corners are brought to where they stand and
    // their mean becomes the centre position: x values of 0, 100, 0 and 100 give 50. Start and
    // target are both set, so the freeze below finds the picture at rest there.
    if (cornerMode != 0) {
      const int32_t left = moveFramesLeft;
      const int32_t total = std::max(1, moveFrames);
      double sum_x = 0;
      double sum_y = 0;
      for (size_t i = 0; i < 4; ++i) {
        startCornerX[i] = left >= 1 ? TruncToInt32(InterpolateDouble(startCornerX[i], targetCornerX[i], left, total))
                                    : targetCornerX[i];
        startCornerY[i] = left >= 1 ? TruncToInt32(InterpolateDouble(startCornerY[i], targetCornerY[i], left, total))
                                    : targetCornerY[i];
        sum_x += startCornerX[i];
        sum_y += startCornerY[i];
      }
      targetX = startX = sum_x * 0.25;
      targetY = startY = sum_y * 0.25;
      cornerMode = 0;
    }
    TakeName(name);
  }

  const int16_t old_anchor = anchor;
  // Shown again by its corners, the picture goes on from where they stand, as a move does.
  if (cornerMode != 0) FreezeCornersForSetup();
  FreezeMoveForSetup();
  if (cornerMode != 0) {
    double sum_x = 0;
    for (double c : startCornerX) sum_x += c;
    double sum_y = 0;
    for (double c : startCornerY) sum_y += c;
    // The offset from the corners' mean to the new position may pass the int range.
    const int64_t dx = s.relative != 0 ? int64_t{x} : int64_t{x} - TruncToInt32(sum_x * 0.25);
    const int64_t dy = s.relative != 0 ? int64_t{y} : int64_t{y} - TruncToInt32(sum_y * 0.25);
    // All corners move by the same distance, so the shape is kept: with a mean x of 50 and a new x
    // of 80 each one goes 30 to the right.
    for (size_t i = 0; i < 4; ++i) {
      targetCornerX[i] = startCornerX[i] + static_cast<double>(dx);
      targetCornerY[i] = startCornerY[i] + static_cast<double>(dy);
    }
  } else {
    targetX = s.relative != 0 ? startX + x : x;
    targetY = s.relative != 0 ? startY + y : y;
    // A changed anchor would make the standing picture jump, so the start is shifted by the
    // difference of the two offsets at the current zoom. Offsets of 50 and 0 at zoom 50 move
    // startX by 25. A first image needs none of this, as its start is set to the target
    // afterwards.
    if (previousImageHandle != 0) {
      int32_t old_x = 0, old_y = 0, new_x = 0, new_y = 0;
      const int32_t w = sized ? divisionsX : cellWidth;
      const int32_t h = sized ? divisionsY : cellHeight;
      PictureAnchorOffsetInt(old_anchor, w, h, old_x, old_y);
      PictureAnchorOffsetInt(s.anchor, w, h, new_x, new_y);
      startX -= TruncToInt32((old_x - new_x) * startZoomX / 100);
      startY -= TruncToInt32((old_y - new_y) * startZoomY / 100);
    }
  }
  SetTargets(s);
  StartAsFirstImage(s);
  // Sized pictures skip the check, since their division fields hold a size and no cell count.
  if (!sized && PatternCheckFails()) return;
  moveFramesLeft = moveFrames = s.frames;
  loopShiftX = loopShiftY = 0;
}

// The four-corner counterpart of SetupImageBody, for divided images only. Each corner gets its own
// target, and the picture stays in corner mode afterwards.
void Picture::SetupImageExtended(const PictureSetup& s, const std::string& name_given) {
  const std::array<int32_t, 8>& c = s.corners;
  if (s.delay >= 1) {
    delayedOps.push_back({s.delay, kDelayedSetupCorners, s.divisions_x, s.divisions_y, c[0], c[1], c[2], c[3], c[4],
                          c[5], c[6], c[7], s.pattern, s.opacity, s.option, s.frames, s.zoom_x, s.zoom_y, s.angle,
                          s.anchor, s.tint, s.relative});
    delayedTexts.push_back(name_given);
    return;
  }
  std::string name = name_given;
  hidden = imageStale = erasing = isTextPicture = sizeGiven = 0;
  shapeFilled = 1;
  shapeKind = -1;
  screenshotKind = -1;
  cutOn = 0;
  ReleaseFilterCopy();
  pointSampling = SystemPointSampling();
  // A picture not yet drawn by corners takes the rectangle it was last drawn in, in the order left
  // top, right top, left bottom, right bottom. FreezeCornersForSetup copies these targets to the
  // start, so the move begins at that rectangle.
  if (cornerMode == 0) {
    targetCornerX = {drawnLeft, drawnRight, drawnLeft, drawnRight};
    targetCornerY = {drawnTop, drawnTop, drawnBottom, drawnBottom};
  }
  int32_t dx = s.divisions_x;
  int32_t dy = s.divisions_y;
  if (!DivisionsAllowed(*this, dx, dy)) return;
  // The arguments alternate x and y for each corner; they are split here so the scroll can be
  // applied to each axis.
  int32_t xs[4] = {c[0], c[2], c[4], c[6]};
  int32_t ys[4] = {c[1], c[3], c[5], c[7]};
  MapLinkPosition(*this, s.option, s.relative, xs, ys, 4);
  tileFrameEdges = (s.option & 0x200) != 0 ? 1 : 0;
  previousImageHandle = imageHandle;
  if (!LoadCutOrDivided(dx, dy, name)) return;
  if (name != fileName) TakeName(name);
  // Both freezes need the old frame counter, and the corners come first because the second call
  // lowers it.
  FreezeCornersForSetup();
  FreezeMoveForSetup();
  for (size_t i = 0; i < 4; ++i) {
    targetCornerX[i] = (s.relative != 0 ? startCornerX[i] : 0) + xs[i];
    targetCornerY[i] = (s.relative != 0 ? startCornerY[i] : 0) + ys[i];
  }
  SetTargets(s);
  StartAsFirstImage(s);
  // A first image fades in at its final corners instead of stretching from the old rectangle.
  if (previousImageHandle == 0) {
    startCornerX = targetCornerX;
    startCornerY = targetCornerY;
  }
  // Set only now, because the freeze above has to see the mode the picture had before.
  cornerMode = 1;
  if (PatternCheckFails()) return;
  moveFramesLeft = moveFrames = s.frames;
}

// Shows a text in place of an image. The picture gives up its image and its corner mode, and its
// cell size comes from measuring the text.
void Picture::SetupText(const PictureSetup& s, const std::string& text) {
  if (s.delay >= 1) {
    delayedOps.push_back({s.delay, kDelayedSetupText, 0, 0, s.x, s.y, s.pattern, s.opacity, s.option, s.frames,
                          s.zoom_x, s.zoom_y, s.angle, s.anchor, s.tint, s.relative});
    delayedTexts.push_back(text);
    return;
  }
  hidden = imageStale = erasing = 0;
  isTextPicture = 1;
  sizeGiven = 0;
  shapeKind = -1;
  shapeFilled = 1;
  screenshotKind = -1;
  cutOn = 0;
  ReleaseFilterCopy();
  pointSampling = SystemPointSampling();
  int32_t x = s.x;
  int32_t y = s.y;
  MapLinkPosition(*this, s.option, s.relative, &x, &y, 1);
  tileFrameEdges = (s.option & 0x200) != 0 ? 1 : 0;
  textBox.text = text;
  textBox.laidOutText.clear();
  textBox.showAll = 0;
  textBox.keepPointFilter = pointSampling;
  // The name must be listed before it is cleared in the next step.
  if (!loadedName.empty()) GetPictureImageCache().releaseCandidates.insert(loadedName);
  loadedName.clear();
  fileName.clear();
  // With no previous handle StartAsFirstImage treats the text as a first image every time, so it
  // starts at its target and fades in from opacity 0.
  imageHandle = previousImageHandle = 0;
  cornerMode = 0;
  // Still needed although the start is replaced below: a relative position counts from the place
  // frozen here.
  FreezeMoveForSetup();
  targetX = s.relative != 0 ? startX + x : x;
  targetY = s.relative != 0 ? startY + y : y;
  SetTargets(s);
  StartAsFirstImage(s);
  moveFramesLeft = moveFrames = s.frames;
  // Taken after StartAsFirstImage, when startX and startY hold the new position.
  textBox.originX = static_cast<float>(startX);
  textBox.originY = static_cast<float>(startY);
  textBox.textSpeed = GetSystemState().text_value;
  MeasureText();
  // StartAsFirstImage copied the cell size from before the measuring, so it is copied again now
  // that MeasureText has run.
  startCellWidth = cellWidth;
  startCellHeight = cellHeight;
  loopShiftX = loopShiftY = 0;
}

}  // namespace engine
